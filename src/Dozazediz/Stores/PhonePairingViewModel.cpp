/*
 * Drives the pairing of a phone with the local capture hub for one project, from preparing the
 * project package and guide to showing a renewable QR code and reporting transfers and imported
 * takes. All state lives in Impl, held by a shared pointer, and the public class only forwards to
 * it. Start, guide update, renewal and hub reports run as tasks posted to the main loop. Each task
 * holds the Impl, captures the lifecycle generation and a cancellation token, and drops its result
 * once begin or stop has moved the generation on or its token was cancelled. Every state change
 * goes through publish, which notifies observers only of real changes and only while the owner
 * still holds the model. The constructor installs the hub callbacks, which reach the model through
 * weak pointers.
 */
#include "Dozazediz/Stores/PhonePairingViewModel.h"

#include <algorithm>

#include <cmath>
#include <map>
#include <utility>

#include "DozazedizCaptureProtocol/ProtocolSchemasGuide.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizLocalHub/GuidePreparation.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Files/Files.h"
#include "Platform/Json/Json.h"
#include "Platform/Loop/FifoGate.h"
#include "Platform/Loop/ObserverList.h"

namespace dz::stores {

// The pairing texts, the start request and the desktop hooks this model works with.
using namespace presentation;

namespace fs = std::filesystem;
using localhub::PairingPresentation;
using localhub::PairingSessionInfo;
using Property = PhonePairingViewModel::Property;
using PairingDisplayState = PhonePairingViewModel::PairingDisplayState;

namespace {

// The first three texts are chosen by waitingText from the reason for a new code.
// kCodeAndLinkRefreshed replaces that text when the copied link on the pasteboard was renewed
// along with the code.
constexpr const char* kWaitingForPhone = "Waiting for iPhone\u2026";
constexpr const char* kCodeRefreshed = "Pairing code refreshed \u2014 waiting for iPhone\u2026";
constexpr const char* kFreshCodeReady = "Fresh pairing code ready \u2014 waiting for iPhone\u2026";
constexpr const char* kCodeAndLinkRefreshed = "Pairing code and copied link refreshed \u2014 waiting for iPhone\u2026";
constexpr const char* kRefreshPaused = "Pairing refresh paused \u2014 retrying automatically\u2026";
// Prefixes joined with the error's description: the first when a refresh fails with no code on
// screen, the last by endSession.
constexpr const char* kFreshCodeFailed = "Could not create a fresh pairing code: ";
constexpr const char* kConnectionEnded =
    "Connection ended. A fresh one-time code is ready; scan it to resume the saved transfer.";
constexpr const char* kNoImportHandler = "The take reached this Mac, but Zavazu could not start the import.";
constexpr const char* kGuideNotPrepared = "The guide changed, but Zavazu could not prepare it for iPhone: ";

// A renewal never comes sooner than this after its code was installed: a lead time at or
// past the code's lifetime would otherwise renew every new code at once, endlessly.
constexpr double kMinimumRenewalInterval = 1.0;

// Why a new code is installed; it only selects the waiting text shown with that code.
enum class PairingRefreshReason { initial, scheduledRefresh, connectionEnded };

// The return after the switch covers a value outside the named cases, which falls back to the
// plain waiting text.
const char* waitingText(PairingRefreshReason reason) {
    switch (reason) {
    case PairingRefreshReason::initial: return kWaitingForPhone;
    case PairingRefreshReason::scheduledRefresh: return kCodeRefreshed;
    case PairingRefreshReason::connectionEnded: return kFreshCodeReady;
    }
    return kWaitingForPhone;
}

// The generic sentence is the fallback handed to errorDescription for the given error.
std::string describe(const std::exception_ptr& error) {
    return loop::errorDescription(error, "The operation could not be completed.");
}

// Turns an absolute date into a pause measured from the clock's current time, so the wait ends at
// the date rather than after a fixed span.
loop::Task<void> sleepUntilOn(loop::MainLoop& loop, PhonePairingViewModel::Clock clock, Date date,
                              loop::CancellationToken token) {
    const double interval = date.secondsSince2001 - clock().secondsSince2001;
    // A date at or before now returns at once, and so does a NaN interval, because the negated
    // comparison is true for NaN.
    if (!(interval > 0)) co_return;
    // Rounding up keeps the pause from ending before the date. For example, 1.5 s gives 1.5e9 ns.
    const double nanoseconds = std::ceil(interval * 1e9);
    // Intervals at or past 9.2e18 ns, near the int64 limit, become Duration::max, so the cast
    // below cannot overflow.
    const loop::Duration wait = nanoseconds >= 9.2e18 ? loop::Duration::max()
                                                      : loop::Duration(static_cast<std::int64_t>(nanoseconds));
    co_await loop::pause(loop, wait, std::move(token));
}

}  // namespace

// Compares only the listed presentation fields (payload, service name and type, certificate
// digest, port), then the image, the waiting text and the copied flag. publish relies on this to
// skip notifying when a new state equals the old one.
bool operator==(const PairingDisplayState& a, const PairingDisplayState& b) {
    const auto& p = a.presentation;
    const auto& q = b.presentation;
    return p.payload == q.payload && p.serviceName == q.serviceName && p.serviceType == q.serviceType &&
           p.certificateSHA256 == q.certificateSHA256 && p.listenerPort == q.listenerPort && a.qrImage == b.qrImage &&
           a.waitingStatus == b.waitingStatus && a.hasCopiedPairingLink == b.hasCopiedPairingLink;
}

// Scales the QR matrix to a size×size row-major greyscale image by nearest-module sampling: pixel
// x reads module x*matrix.size/size, rounded down. For example, with a 25-module matrix and size
// 100, pixels 0–3 read module 0 and pixels 96–99 read module 24. Dark modules become 0 and light
// ones become 255.
PairingQRImage renderPairingQRImage(const capture::PairingPayload& payload, Date now, int size) {
    const qr::QrMatrix matrix = localhub::PairingQRCodeGenerator::image(payload, now);
    // Expected module count. The max makes the product 0 for a negative matrix size, so the check
    // below fails instead of comparing against a wrapped value.
    const auto modules = static_cast<std::size_t>(matrix.size) * static_cast<std::size_t>(std::max(matrix.size, 0));
    // An empty or mismatched matrix, or a non-positive size, throws PairingDisplayError, so isDark
    // is only read inside the module array.
    if (matrix.size <= 0 || size <= 0 || matrix.modules.size() != modules) throw PairingDisplayError();
    PairingQRImage image;
    image.width = size;
    image.height = size;
    image.luminance.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        // The 64-bit product keeps y*matrix.size from overflowing int for large images.
        const int my = static_cast<int>(static_cast<std::int64_t>(y) * matrix.size / size);
        for (int x = 0; x < size; ++x) {
            const int mx = static_cast<int>(static_cast<std::int64_t>(x) * matrix.size / size);
            image.luminance[static_cast<std::size_t>(y) * size + x] = matrix.isDark(mx, my) ? 0 : 255;
        }
    }
    return image;
}

// Wires each hook to the real hub, clock, loop and pasteboard. The hub and pasteboard are captured
// by shared pointer, but the loop is captured by reference, so it must outlive these hooks.
PhonePairingViewModel::Dependencies PhonePairingViewModel::Dependencies::live(
    std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub, loop::MainLoop& loop, Clock clock,
    std::shared_ptr<Pasteboard> pasteboard) {
    Dependencies d;
    d.beginPairing = [hub](domain::ProjectID projectID) { return hub->beginPairing(projectID); };
    d.renderQRCode = [clock](const capture::PairingPayload& payload) {
        return renderPairingQRImage(payload, clock());
    };
    d.sleepUntil = [&loop, clock](Date date, loop::CancellationToken token) {
        return sleepUntilOn(loop, clock, date, std::move(token));
    };
    // Without a pasteboard, copying reports failure and the copied flag stays unset.
    d.writePairingLink = [pasteboard](const std::string& link) {
        return pasteboard != nullptr && pasteboard->replaceContents(link);
    };
    // Overwrites the pasteboard only while it still holds exactly the old link, so anything the
    // user copied since then is left alone.
    d.replacePairingLink = [pasteboard](const std::string& oldLink, const std::string& newLink) {
        if (!pasteboard) return false;
        const auto current = pasteboard->plainText();
        if (!current || *current != oldLink) return false;
        return pasteboard->replaceContents(newLink);
    };
    return d;
}

// ---- the model's state and its work -------------------------------------------------

struct PhonePairingViewModel::Impl : std::enable_shared_from_this<Impl> {
    // Non-positive and NaN times are stored as 0, since a comparison with NaN is false.
    Impl(std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub, Services services, Dependencies dependencies,
         double renewalLeadTime, double refreshRetryDelay)
        : loop(services.loop),
          executor(services.executor),
          clock(std::move(services.clock)),
          keepAwake(std::move(services.keepAwake)),
          hub(std::move(hub)),
          dependencies(std::move(dependencies)),
          renewalLeadTime(renewalLeadTime > 0 ? renewalLeadTime : 0),
          refreshRetryDelay(refreshRetryDelay > 0 ? refreshRetryDelay : 0) {}

    loop::MainLoop& loop;
    loop::BackgroundExecutor& executor;
    Clock clock;
    std::shared_ptr<KeepAwake> keepAwake;
    std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub;
    Dependencies dependencies;
    // Seconds before a code's expiry at which its renewal is due, and seconds between a failed
    // refresh and its retry.
    const double renewalLeadTime;
    const double refreshRetryDelay;

    // Published.
    std::optional<PairingDisplayState> pairingDisplayState;
    // Set while a phone is connected. While it is set, no code is installed, renewed or retried.
    std::optional<PairingSessionInfo> connectedDevice;
    // True from begin until the start of the current generation settles, whether it succeeds or
    // fails.
    bool isStarting = false;
    std::optional<std::string> errorMessage;
    std::optional<transport::TransferProgress> transferProgress;
    std::optional<std::string> reconnectionMessage;
    bool isConnectionRecovering = false;
    bool isImportingTake = false;
    // When the import under way began, held only while isImportingTake is true.
    std::optional<Date> importStartedAt;
    std::optional<services::StudioCaptureReceipt> receivedTake;
    std::optional<std::string> importErrorMessage;
    // The package of the take that importErrorMessage says could not be received.
    std::optional<fs::path> refusedPackage;

    PackageReceivedHandler onPackageReceived;
    GuidePreparedHandler onGuidePrepared;
    // Set by begin and cleared by stop. Every hub report is ignored while it is unset.
    std::optional<domain::ProjectID> activeProjectID;
    // Token of the start in flight, cancelled by the next begin or by stop.
    std::optional<loop::CancellationToken> startTask;
    // Token of the single pending timed renewal or retry. Scheduling another renewal, a connection
    // or stop cancels it.
    std::optional<loop::CancellationToken> renewalTask;
    // The request of the session that runs: its package root once the start settled it,
    // and the guide it serves now. None while idle.
    std::optional<PhonePairingStartRequest> sessionRequest;
    // Token of the running guide update, so a newer update, a begin or a stop can cancel it.
    std::optional<loop::CancellationToken> guideUpdateTask;
    // Incremented by every begin and stop. A task that captured an older value publishes nothing
    // of its result.
    std::uint64_t lifecycleGeneration = 0;
    // Held while the model keeps the system awake. It is taken at construction and again by a
    // begin after a stop, and stop ends it.
    std::optional<KeepAwake::Token> localCaptureActivity;
    bool alive = true;  // false once the model's owner let it go

    // Observers receive the Property that changed, not its value, and read the value through the
    // getters.
    loop::ObserverList<Property> observers;
    // One guide preparation per guide folder at a time: a start after a stop waits for the
    // preparation the stopped start left running, so the digest it reports is the file's.
    std::map<fs::path, std::shared_ptr<loop::FifoGate>> guideGates;

    // ---- publishing

    template <class T>
    void publish(T& field, T value, Property property) {
        // An unchanged value notifies no one.
        if (field == value) return;
        field = std::move(value);
        // After the destructor cleared alive, fields still change but no observer is called.
        if (alive) observers.notify(property);
    }

    // Work is current while the model lives, no begin or stop has run since it captured
    // generation, and its own token is uncancelled.
    bool isCurrent(std::uint64_t generation, const loop::CancellationToken& token) const {
        return alive && lifecycleGeneration == generation && !token.isCancelled();
    }

    // Runs a task of its own on the loop, after the work already queued; nothing once the
    // model is gone.
    template <class Make>
    void spawn(Make make) {
        // The posted closure holds only a weak pointer, while the task it starts gets a strong
        // self for its whole run. The outcome is discarded, so each spawned task must catch its
        // own failures, as runStart and runGuideUpdate do.
        loop.post([weak = weak_from_this(), make = std::move(make)]() mutable {
            auto self = weak.lock();
            if (!self || !self->alive) return;
            loop::startDetached(make(self), [](loop::Outcome<void>) {});
        });
    }

    void beginKeepingAwake() {
        // Without a keep-awake service a zero Token is still stored. isKeepingAwake then reads
        // true, and begin does not try again.
        localCaptureActivity = keepAwake ? keepAwake->begin(kLocalCaptureActivityReason) : KeepAwake::Token{0};
    }

    std::shared_ptr<loop::FifoGate> guideGate(const fs::path& folder) {
        // operator[] inserts an empty entry for a new folder, which is filled on the next line.
        // Gates stay in the map once made.
        auto& gate = guideGates[folder];
        if (!gate) gate = std::make_shared<loop::FifoGate>(loop);
        return gate;
    }

    // What the last session reported of its phone, transfers and imports.
    void clearSessionReports() {
        // Clears seven session reports. connectedDevice and errorMessage are left to the callers,
        // which handle them differently.
        publish(transferProgress, {}, Property::transferProgress);
        publish(reconnectionMessage, {}, Property::reconnectionMessage);
        publish(isConnectionRecovering, false, Property::isConnectionRecovering);
        publish(isImportingTake, false, Property::isImportingTake);
        publish(importStartedAt, {}, Property::importStartedAt);
        publish(receivedTake, {}, Property::receivedTake);
        publish(importErrorMessage, {}, Property::importErrorMessage);
    }

    // ---- start

    void start(PhonePairingStartRequest request) {
        // A second start is ignored while a code is shown or a start runs. begin, which
        // updateGuide also calls, restarts regardless.
        if (pairingDisplayState || isStarting) return;
        begin(std::move(request));
    }

    void begin(PhonePairingStartRequest request) {
        // Everything of the previous session is cancelled before the generation is bumped, so none
        // of it can publish afterwards.
        if (startTask) startTask->cancel();
        cancelGuideUpdate();
        if (renewalTask) renewalTask->cancel();
        renewalTask.reset();
        const std::uint64_t generation = ++lifecycleGeneration;
        // The keep-awake activity is taken again only when a stop ended it. It is held from
        // construction otherwise.
        if (!localCaptureActivity) beginKeepingAwake();
        publish(isStarting, true, Property::isStarting);
        publish(errorMessage, {}, Property::errorMessage);
        clearSessionReports();
        activeProjectID = request.projectID;
        // A copy kept so updateGuide can restart or reprepare. startSteps fills in its package
        // root.
        sessionRequest = request;
        loop::CancellationToken token;
        startTask = token;
        // Spawned rather than run inline, so the start begins after work already queued on the
        // loop.
        spawn([generation, token, request = std::move(request)](std::shared_ptr<Impl> self) mutable {
            return runStart(std::move(self), generation, token, std::move(request));
        });
    }

    // Turns a failure of startSteps into a visible error. A failure while still current clears the
    // code and shows the message, and a superseded or stopped start shows nothing.
    static loop::Task<void> runStart(std::shared_ptr<Impl> self, std::uint64_t generation,
                                     loop::CancellationToken token, PhonePairingStartRequest request) {
        std::exception_ptr failure;
        try {
            auto steps = startSteps(self, generation, token, std::move(request));
            co_await std::move(steps);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self->isCurrent(generation, token)) {
            self->publish(self->pairingDisplayState, {}, Property::pairingDisplayState);
            self->publish(self->errorMessage, std::optional<std::string>(describe(failure)), Property::errorMessage);
        }
        // Only the start of the current generation clears isStarting and startTask. A superseded
        // one leaves both to the start that replaced it.
        if (self->lifecycleGeneration == generation) {
            self->publish(self->isStarting, false, Property::isStarting);
            self->startTask.reset();
        }
    }

    static loop::Task<void> startSteps(std::shared_ptr<Impl> self, std::uint64_t generation,
                                       loop::CancellationToken token, PhonePairingStartRequest request) {
        if (!self->isCurrent(generation, token)) co_return;
        // Uses the request's own package root, or the project's default location when it has none.
        const fs::path root = request.projectPackageRoot
                                  ? *request.projectPackageRoot
                                  : localhub::LocalProjectPackageLocation::projectRoot(request.projectID);
        const localhub::LocalProjectPackageLayout layout = localhub::LocalProjectPackageLayout(root).createDirectories();
        // A later change of the guide is prepared into the same package.
        self->sessionRequest->projectPackageRoot = layout.root;
        auto serving = prepareAndServe(self, generation, token, request, layout);
        // False means the start went stale during preparation, so no pairing code is requested.
        if (!co_await std::move(serving)) co_return;

        auto pairing = self->dependencies.beginPairing(request.projectID);
        PairingPresentation presentation = co_await std::move(pairing);
        // Checked again because a stop, a new begin or a cancellation may have come while the hub
        // was pairing.
        if (!self->isCurrent(generation, token)) co_return;
        self->installPairingPresentation(presentation, request.projectID, generation, token,
                                         PairingRefreshReason::initial);
    }

    // Prepares the request's guide, when it has one, into the package's guide folder (one
    // preparation per folder at a time) and reports its digest, then writes the capture
    // descriptor and has the hub serve both. False, with nothing more done, once the work
    // is no longer current. Throws the first failure.
    static loop::Task<bool> prepareAndServe(std::shared_ptr<Impl> self, std::uint64_t generation,
                                            loop::CancellationToken token, PhonePairingStartRequest request,
                                            localhub::LocalProjectPackageLayout layout) {
        // Evaluated afresh at each use, since every await can make the work stale.
        const auto current = [&] { return self->isCurrent(generation, token); };
        std::optional<capture::CaptureGuideReference> guideReference;
        std::optional<fs::path> guideFile;
        std::optional<fs::path> visualFile;
        if (request.guideURL) {
            // Without an asset ID, a default-constructed AssetID is passed on.
            const domain::AssetID asset = request.guideAssetID.value_or(domain::AssetID());
            const auto gate = self->guideGate(layout.guideAssets);
            // Waits its turn at this folder's gate and holds the lease across the whole
            // preparation.
            auto lease = co_await gate->acquire();
            if (!current()) co_return false;
            const localhub::CaptureGuidePreparationSettings settings{48000, 0};
            auto preparation = localhub::GuidePreparationEngine::prepare(
                self->executor, *request.guideURL, request.projectID, asset, layout.guideAssets, settings);
            localhub::PreparedCaptureGuide prepared = co_await std::move(preparation);
            // The lease is released before the staleness check, so the next preparation of the
            // folder proceeds even when this result is dropped.
            lease.release();
            if (!current()) co_return false;
            guideReference = prepared.reference;
            guideFile = prepared.guideURL;
            visualFile = prepared.visualURL;
            // The digest is reported before the descriptor is written or served, and only for a
            // preparation that is still current.
            if (self->onGuidePrepared) self->onGuidePrepared(prepared.reference.sha256);
        }
        // For a request without a guide, this is the only staleness check in this method.
        if (!current()) co_return false;

        // A fresh descriptor is built on each call. Its guide stays empty when the request has
        // none.
        capture::ProjectDescriptor descriptor;
        descriptor.schemaVersion = 1;
        descriptor.projectID = request.projectID;
        descriptor.projectName = request.projectName;
        descriptor.guide = guideReference;
        descriptor.metronome = request.metronome;
        descriptor.metronomeLocked = request.metronomeLocked;
        descriptor.transferCapabilities = {4'194'304, 8'388'608, 4};
        descriptor.producer = domain::ProducerVersion::current("Dozazediz.Zavazu", "0.1.0");
        // The descriptor file is complete before the hub is told to serve it. A throw from either
        // step goes to the caller, which shows or ends the session.
        files::writeFileAtomically(layout.projectCaptureDescriptor,
                                   json::encodeText(descriptor, json::Style::compactOrdered));
        self->hub->configureTransfer(layout.root, request.projectID, descriptor, guideReference, guideFile,
                                     visualFile);
        co_return true;
    }

    // ---- a new guide for the running session

    void updateGuide(std::optional<fs::path> guideURL, std::optional<domain::AssetID> guideAssetID) {
        // Ignored while idle and when neither the guide nor its asset changed.
        if (!activeProjectID || !sessionRequest) return;
        if (sessionRequest->guideURL == guideURL && sessionRequest->guideAssetID == guideAssetID) return;
        sessionRequest->guideURL = std::move(guideURL);
        sessionRequest->guideAssetID = guideAssetID;
        // The start under way prepares the old guide: it starts again with the new one.
        if (isStarting) {
            // begin cancels the running start and runs a new one with the updated request under a
            // new generation.
            begin(*sessionRequest);
            return;
        }
        // Without a code nothing is served: the next start prepares the guide it is given.
        if (!pairingDisplayState || !sessionRequest->projectPackageRoot) return;

        cancelGuideUpdate();
        loop::CancellationToken token;
        guideUpdateTask = token;
        const localhub::LocalProjectPackageLayout layout(*sessionRequest->projectPackageRoot);
        // From now on the phone is offered nothing of the old guide; the pairing and the
        // transfers stay (the journal carries them over).
        try {
            // The old guide is withdrawn before the new one is prepared. If withdrawing throws,
            // the session ends with the error.
            hub->configureTransfer(layout.root, *activeProjectID, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt);
        } catch (...) {
            endSession(std::current_exception());
            return;
        }
        // A guide update does not bump the generation. A stop or begin still makes it stale, and
        // its own token lets a newer update supersede it.
        const std::uint64_t generation = lifecycleGeneration;
        // The request and layout are copied now, so later edits to sessionRequest do not reach
        // this run.
        spawn([generation, token, request = *sessionRequest, layout](std::shared_ptr<Impl> self) {
            return runGuideUpdate(std::move(self), generation, token, request, layout);
        });
    }

    static loop::Task<void> runGuideUpdate(std::shared_ptr<Impl> self, std::uint64_t generation,
                                           loop::CancellationToken token, PhonePairingStartRequest request,
                                           localhub::LocalProjectPackageLayout layout) {
        std::exception_ptr failure;
        try {
            auto serving = prepareAndServe(self, generation, token, std::move(request), std::move(layout));
            co_await std::move(serving);
        } catch (...) {
            failure = std::current_exception();
        }
        // A success needs nothing more, because prepareAndServe already reconfigured the hub. Only
        // a current failure ends the session.
        if (!failure || !self->isCurrent(generation, token)) co_return;
        self->endSession(failure);
    }

    void cancelGuideUpdate() {
        if (guideUpdateTask) guideUpdateTask->cancel();
        guideUpdateTask.reset();
    }

    // A session that can no longer offer the phone the project's guide ends, saying why.
    void endSession(const std::exception_ptr& failure) {
        // stop clears errorMessage, so the reason is published after it.
        stop();
        publish(errorMessage, std::optional<std::string>(kGuideNotPrepared + describe(failure)),
                Property::errorMessage);
    }

    // ---- codes

    // Throws the renderer's and the pasteboard link's errors.
    void installPairingPresentation(const PairingPresentation& presentation, const domain::ProjectID& projectID,
                                    std::uint64_t generation, const loop::CancellationToken& token,
                                    PairingRefreshReason reason) {
        // Rendered before the staleness check. A throw from rendering propagates, becoming a start
        // error in runStart or a paused refresh in refreshPairingCode.
        PairingQRImage image = dependencies.renderQRCode(presentation.payload);
        // A code that arrives after a phone connected is dropped without scheduling anything.
        if (!isCurrent(generation, token) || connectedDevice) return;
        PairingDisplayState state{presentation, std::move(image), waitingText(reason), false};
        // The copied flag carries over only when the previous code's link was copied and the
        // pasteboard still held it and took the new link. Otherwise the new state starts uncopied.
        if (pairingDisplayState && pairingDisplayState->hasCopiedPairingLink &&
            dependencies.replacePairingLink(pairingDisplayState->presentation.payload.url(),
                                            presentation.payload.url())) {
            state.waitingStatus = kCodeAndLinkRefreshed;
            state.hasCopiedPairingLink = true;
        }
        publish(pairingDisplayState, std::optional<PairingDisplayState>(std::move(state)),
                Property::pairingDisplayState);
        publish(errorMessage, {}, Property::errorMessage);
        // Each installed code schedules its own renewal, which replaces any pending one.
        schedulePairingRenewal(presentation, projectID, generation);
    }

    void schedulePairingRenewal(const PairingPresentation& presentation, const domain::ProjectID& projectID,
                                std::uint64_t generation) {
        if (lifecycleGeneration != generation || connectedDevice) return;
        if (renewalTask) renewalTask->cancel();
        renewalTask.reset();
        // For example, a code expiring at now+300 s with a 60 s lead renews at now+240 s. A lead
        // of 300 s or more gives a deadline at or before now, so the next line moves it to now+1
        // s. A NaN deadline also fails the comparison and takes the earliest time.
        Date deadline = presentation.payload.expiresAt.adding(-renewalLeadTime);
        const Date earliest = clock().adding(kMinimumRenewalInterval);
        if (!(deadline >= earliest)) deadline = earliest;
        startTimedRefresh(deadline, generation, presentation.payload.sessionID, projectID);
    }

    void schedulePairingRefreshRetry(const domain::ProjectID& projectID, std::uint64_t generation,
                                     const domain::SessionID& expectedSessionID) {
        if (lifecycleGeneration != generation || connectedDevice) return;
        // The task it replaces is the running renewal that asks for the retry: not cancelled.
        startTimedRefresh(clock().adding(refreshRetryDelay), generation, expectedSessionID, projectID);
    }

    // Each timed refresh gets a fresh token stored in renewalTask, which replaces the previous
    // token.
    void startTimedRefresh(Date deadline, std::uint64_t generation, domain::SessionID expectedSessionID,
                           domain::ProjectID projectID) {
        loop::CancellationToken token;
        renewalTask = token;
        // Everything is captured by value, so the task keeps its own deadline, session and
        // project.
        spawn([=](std::shared_ptr<Impl> self) {
            return timedRefresh(std::move(self), deadline, generation, expectedSessionID, projectID, token);
        });
    }

    static loop::Task<void> timedRefresh(std::shared_ptr<Impl> self, Date deadline, std::uint64_t generation,
                                         domain::SessionID expectedSessionID, domain::ProjectID projectID,
                                         loop::CancellationToken token) {
        // A sleep that throws ends the task without a refresh.
        bool slept = true;
        try {
            auto sleep = self->dependencies.sleepUntil(deadline, token);
            co_await std::move(sleep);
        } catch (...) {
            slept = false;
        }
        // Also dropped when the code on screen is no longer the one this renewal was scheduled
        // for, or when no code is shown.
        if (!slept || !self->isCurrent(generation, token) || self->connectedDevice || !self->pairingDisplayState ||
            self->pairingDisplayState->presentation.payload.sessionID != expectedSessionID)
            co_return;
        auto refresh = refreshPairingCode(self, projectID, generation, token, PairingRefreshReason::scheduledRefresh);
        co_await std::move(refresh);
    }

    static loop::Task<void> refreshPairingCode(std::shared_ptr<Impl> self, domain::ProjectID projectID,
                                               std::uint64_t generation, loop::CancellationToken token,
                                               PairingRefreshReason reason) {
        // Stale once the work is no longer current or a phone has connected.
        const auto stale = [&] { return !self->isCurrent(generation, token) || self->connectedDevice.has_value(); };
        if (stale()) co_return;
        std::exception_ptr failure;
        try {
            auto pairing = self->dependencies.beginPairing(projectID);
            PairingPresentation presentation = co_await std::move(pairing);
            if (stale()) co_return;
            self->installPairingPresentation(presentation, projectID, generation, token, reason);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || stale()) co_return;
        // With a code on screen, that code stays shown with the paused text and any error is
        // cleared, and a retry follows after refreshRetryDelay. Without a code, the failure is
        // shown as an error.
        if (self->pairingDisplayState) {
            PairingDisplayState paused = *self->pairingDisplayState;
            paused.waitingStatus = kRefreshPaused;
            const domain::SessionID session = paused.presentation.payload.sessionID;
            self->publish(self->pairingDisplayState, std::optional<PairingDisplayState>(std::move(paused)),
                          Property::pairingDisplayState);
            self->publish(self->errorMessage, {}, Property::errorMessage);
            // The retry expects the paused code's session ID, so a newer code installed meanwhile
            // makes it do nothing.
            self->schedulePairingRefreshRetry(projectID, generation, session);
        } else {
            self->publish(self->errorMessage, std::optional<std::string>(kFreshCodeFailed + describe(failure)),
                          Property::errorMessage);
        }
    }

    // Nothing happens without a code, and nothing happens when the link cannot be formed. A failed
    // pasteboard write leaves the copied flag unset.
    void copyPairingLink() {
        if (!pairingDisplayState) return;
        std::string link;
        try {
            link = pairingDisplayState->presentation.payload.url();
        } catch (const std::exception&) {
            return;
        }
        if (!dependencies.writePairingLink(link)) return;
        PairingDisplayState copied = *pairingDisplayState;
        copied.hasCopiedPairingLink = true;
        publish(pairingDisplayState, std::optional<PairingDisplayState>(std::move(copied)),
                Property::pairingDisplayState);
    }

    // ---- what the hub reports

    static loop::Task<void> pairingDidChange(std::shared_ptr<Impl> self, std::optional<PairingSessionInfo> info) {
        // Reports arrive only while a session is active. A report for another project is ignored,
        // and an empty report means the phone disconnected.
        if (!self->activeProjectID) co_return;
        if (info && info->projectID != *self->activeProjectID) co_return;
        const std::uint64_t generation = self->lifecycleGeneration;
        const bool wasConnected = self->connectedDevice.has_value();
        // A connection is new when none was held or its session ID differs from the held one.
        const bool newConnection = info && (!wasConnected || self->connectedDevice->sessionID != info->sessionID);
        if (newConnection) {
            // What the last connection moved and received is not this one's: a transfer it
            // resumes reports its progress again. A take still being added stays in view.
            self->publish(self->transferProgress, {}, Property::transferProgress);
            self->publish(self->receivedTake, {}, Property::receivedTake);
            self->publish(self->importErrorMessage, {}, Property::importErrorMessage);
        }
        self->publish(self->connectedDevice, info, Property::connectedDevice);
        // On connecting, the pending renewal is cancelled and recovery reports are cleared. The
        // code stays in the state but is no longer renewed.
        if (info) {
            if (self->renewalTask) self->renewalTask->cancel();
            self->renewalTask.reset();
            self->publish(self->isConnectionRecovering, false, Property::isConnectionRecovering);
            self->publish(self->reconnectionMessage, {}, Property::reconnectionMessage);
            co_return;
        }
        // An empty report without a prior connection changes nothing.
        if (!wasConnected) co_return;
        self->publish(self->isConnectionRecovering, false, Property::isConnectionRecovering);
        self->publish(self->reconnectionMessage, std::optional<std::string>(kConnectionEnded),
                      Property::reconnectionMessage);
        // A default token is passed, so this refresh is stopped only by a generation change or a
        // new connection. The code it installs schedules its own renewal.
        auto refresh = refreshPairingCode(self, *self->activeProjectID, generation, loop::CancellationToken(),
                                          PairingRefreshReason::connectionEnded);
        co_await std::move(refresh);
    }

    // A transfer with a new ID clears the previous take's receipt and error before its progress is
    // shown.
    void transferProgressDidChange(const transport::TransferProgress& progress) {
        if (!activeProjectID) return;
        if (!transferProgress || transferProgress->transferID != progress.transferID) {
            publish(receivedTake, {}, Property::receivedTake);
            publish(importErrorMessage, {}, Property::importErrorMessage);
        }
        publish(transferProgress, std::optional<transport::TransferProgress>(progress), Property::transferProgress);
    }

    void connectionStatusDidChange(localhub::LocalHubConnectionStatus status) {
        if (!activeProjectID) return;
        // Any status other than recovering clears the flag.
        publish(isConnectionRecovering, status == localhub::LocalHubConnectionStatus::recovering,
                Property::isConnectionRecovering);
    }

    // Called directly by the hub rather than spawned, and reaches the model through a weak
    // pointer. It returns true only when the import's receipt was shown. hubWaiting is handed to
    // the import, and its cancellation means the hub no longer waits for the outcome.
    static loop::Task<bool> transferDidCommit(std::weak_ptr<Impl> weak, fs::path packageURL,
                                              loop::CancellationToken hubWaiting) {
        auto self = weak.lock();
        if (!self || !self->alive || !self->activeProjectID) co_return false;
        const std::uint64_t generation = self->lifecycleGeneration;
        // The import state is published before the handler runs, so the UI shows the import while
        // it is under way.
        self->publish(self->isImportingTake, true, Property::isImportingTake);
        self->publish(self->importStartedAt, std::optional<Date>(self->clock()), Property::importStartedAt);
        self->publish(self->receivedTake, {}, Property::receivedTake);
        self->publish(self->importErrorMessage, {}, Property::importErrorMessage);

        std::optional<services::StudioCaptureImportOutcome> outcome;
        if (self->onPackageReceived) {
            try {
                auto import = self->onPackageReceived(packageURL, hubWaiting);
                outcome = co_await std::move(import);
            } catch (...) {
                outcome = services::StudioCaptureImportOutcome::failed(describe(std::current_exception()));
            }
        } else {
            // With no handler installed, the outcome is a failure that explains the import could
            // not start.
            outcome = services::StudioCaptureImportOutcome::failed(kNoImportHandler);
        }

        // The outcome is shown only if no begin or stop came during the import and the hub still
        // waits for it.
        const bool shown = self->alive && self->lifecycleGeneration == generation && !hubWaiting.isCancelled();
        if (shown) {
            if (const auto* receipt = outcome->receipt()) {
                self->publish(self->receivedTake, std::optional<services::StudioCaptureReceipt>(*receipt),
                              Property::receivedTake);
            } else {
                // The refused package is remembered, so takesAddedToProject can clear the error
                // once that take is added after all.
                self->refusedPackage = packageURL;
                self->publish(self->importErrorMessage, std::optional<std::string>(*outcome->failureText()),
                              Property::importErrorMessage);
            }
        }
        // The import flags are cleared whether or not the outcome was shown.
        self->publish(self->isImportingTake, false, Property::isImportingTake);
        self->publish(self->importStartedAt, {}, Property::importStartedAt);
        co_return shown && outcome->receipt() != nullptr;
    }

    // Every callback captures a weak pointer, so the hub does not keep the model alive.
    void installHubCallbacks() {
        std::weak_ptr<Impl> weak = weak_from_this();
        auto& callbacks = hub->callbacks();
        // Each report is handled in a task of its own on the loop, after the hub's own work.
        callbacks.onPairingChanged = [weak](const std::optional<PairingSessionInfo>& info) {
            if (auto self = weak.lock())
                self->spawn([info](std::shared_ptr<Impl> s) { return pairingDidChange(std::move(s), info); });
        };
        // The commit task is returned to the hub to await instead of being posted, so the hub can
        // use the returned bool.
        callbacks.onTransferCommitted = [weak](fs::path packageURL, loop::CancellationToken hubWaiting) {
            return transferDidCommit(weak, std::move(packageURL), std::move(hubWaiting));
        };
        callbacks.onTransferProgress = [weak](const transport::TransferProgress& progress) {
            if (auto self = weak.lock()) {
                // Progress and status are posted rather than spawned because their handlers are
                // synchronous. The alive check runs again when the post runs.
                self->loop.post([weak, progress] {
                    auto s = weak.lock();
                    if (s && s->alive) s->transferProgressDidChange(progress);
                });
            }
        };
        callbacks.onConnectionStatus = [weak](localhub::LocalHubConnectionStatus status) {
            if (auto self = weak.lock()) {
                self->loop.post([weak, status] {
                    auto s = weak.lock();
                    if (s && s->alive) s->connectionStatusDidChange(status);
                });
            }
        };
    }

    // ---- stop

    void stop() {
        // The generation is bumped first, so every task awaiting now finds its work stale.
        ++lifecycleGeneration;
        if (startTask) startTask->cancel();
        startTask.reset();
        cancelGuideUpdate();
        if (renewalTask) renewalTask->cancel();
        renewalTask.reset();
        if (localCaptureActivity) {
            if (keepAwake) keepAwake->end(*localCaptureActivity);
            localCaptureActivity.reset();
        }
        // The hub is stopped on every call, even when no session was running.
        hub->stop();
        publish(pairingDisplayState, {}, Property::pairingDisplayState);
        publish(connectedDevice, {}, Property::connectedDevice);
        clearSessionReports();
        publish(errorMessage, {}, Property::errorMessage);
        activeProjectID.reset();
        sessionRequest.reset();
        publish(isStarting, false, Property::isStarting);
    }
};

// ---- the public face ----------------------------------------------------------------

PhonePairingViewModel::PhonePairingViewModel(std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub,
                                             Services services, std::optional<Dependencies> dependencies,
                                             double renewalLeadTime, double refreshRetryDelay) {
    // When no dependencies are given, the live ones are built, and only then is the hub's identity
    // warmed.
    const bool live = !dependencies;
    if (live) dependencies = Dependencies::live(hub, services.loop, services.clock, services.pasteboard);
    impl_ = std::make_shared<Impl>(std::move(hub), std::move(services), std::move(*dependencies), renewalLeadTime,
                                   refreshRetryDelay);
    // The system is kept awake from construction, before any start.
    impl_->beginKeepingAwake();
    if (live) impl_->hub->warmIdentity();
    impl_->installHubCallbacks();
}

PhonePairingViewModel::~PhonePairingViewModel() {
    // Running tasks keep the Impl alive through their own shared pointers. With alive false they
    // publish nothing, and isCurrent fails for all of them.
    impl_->alive = false;
    if (impl_->startTask) impl_->startTask->cancel();
    impl_->cancelGuideUpdate();
    if (impl_->renewalTask) impl_->renewalTask->cancel();
}

const std::optional<PairingDisplayState>& PhonePairingViewModel::pairingDisplayState() const {
    return impl_->pairingDisplayState;
}
const std::optional<PairingSessionInfo>& PhonePairingViewModel::connectedDevice() const {
    return impl_->connectedDevice;
}
bool PhonePairingViewModel::isStarting() const { return impl_->isStarting; }
const std::optional<std::string>& PhonePairingViewModel::errorMessage() const { return impl_->errorMessage; }
const std::optional<transport::TransferProgress>& PhonePairingViewModel::transferProgress() const {
    return impl_->transferProgress;
}
const std::optional<std::string>& PhonePairingViewModel::reconnectionMessage() const {
    return impl_->reconnectionMessage;
}
bool PhonePairingViewModel::isConnectionRecovering() const { return impl_->isConnectionRecovering; }
bool PhonePairingViewModel::isImportingTake() const { return impl_->isImportingTake; }
const std::optional<Date>& PhonePairingViewModel::importStartedAt() const { return impl_->importStartedAt; }
const std::optional<services::StudioCaptureReceipt>& PhonePairingViewModel::receivedTake() const {
    return impl_->receivedTake;
}
const std::optional<std::string>& PhonePairingViewModel::importErrorMessage() const {
    return impl_->importErrorMessage;
}

// Points into the stored state and is null without a code. The pointer no longer holds once that
// state is cleared.
const PairingPresentation* PhonePairingViewModel::presentation() const {
    return impl_->pairingDisplayState ? &impl_->pairingDisplayState->presentation : nullptr;
}

const PairingQRImage* PhonePairingViewModel::qrImage() const {
    return impl_->pairingDisplayState ? &impl_->pairingDisplayState->qrImage : nullptr;
}

// Without a code, the plain waiting text is returned.
std::string PhonePairingViewModel::waitingStatus() const {
    return impl_->pairingDisplayState ? impl_->pairingDisplayState->waitingStatus : kWaitingForPhone;
}

// True only while a session is active and at least one connection, transfer or import report
// exists.
bool PhonePairingViewModel::showsCaptureStatus() const {
    const Impl& m = *impl_;
    if (!m.activeProjectID) return false;
    return m.connectedDevice || m.transferProgress || m.reconnectionMessage || m.isConnectionRecovering ||
           m.isImportingTake || m.receivedTake || m.importErrorMessage;
}

// The aggregate's fields are filled in declaration order, so this list must follow CaptureStatus's
// member order.
CaptureStatus PhonePairingViewModel::captureStatus() const {
    const Impl& m = *impl_;
    return {m.receivedTake,    m.importErrorMessage, m.isConnectionRecovering,    m.reconnectionMessage,
            m.isImportingTake, m.transferProgress,   m.connectedDevice.has_value()};
}

// The returned key is the one removeObserver takes.
int PhonePairingViewModel::addObserver(Observer observer) { return impl_->observers.add(std::move(observer)); }

void PhonePairingViewModel::removeObserver(int key) { impl_->observers.remove(key); }

// When the take whose import failed shows up among the added takes, its error is replaced by that
// take's receipt. It is matched by equal path or, failing that, by the same file on disk.
void PhonePairingViewModel::takesAddedToProject(const std::vector<services::StudioCaptureReceipt>& takes) {
    Impl& m = *impl_;
    if (!m.importErrorMessage || !m.refusedPackage) return;
    const auto refused = std::find_if(takes.begin(), takes.end(), [&](const services::StudioCaptureReceipt& take) {
        std::error_code error;
        // The error_code overload of equivalent does not throw, and any failure there counts as no
        // match.
        return take.packageURL == *m.refusedPackage || fs::equivalent(take.packageURL, *m.refusedPackage, error);
    });
    if (refused == takes.end()) return;
    m.refusedPackage.reset();
    m.publish(m.importErrorMessage, {}, Property::importErrorMessage);
    m.publish(m.receivedTake, std::optional<services::StudioCaptureReceipt>(*refused), Property::receivedTake);
}

void PhonePairingViewModel::setOnPackageReceived(PackageReceivedHandler handler) {
    impl_->onPackageReceived = std::move(handler);
}

void PhonePairingViewModel::setOnGuidePrepared(GuidePreparedHandler handler) {
    impl_->onGuidePrepared = std::move(handler);
}

void PhonePairingViewModel::start(PhonePairingStartRequest request) { impl_->start(std::move(request)); }
void PhonePairingViewModel::updateGuide(std::optional<std::filesystem::path> guideURL,
                                        std::optional<domain::AssetID> guideAssetID) {
    impl_->updateGuide(std::move(guideURL), guideAssetID);
}
void PhonePairingViewModel::copyPairingLink() { impl_->copyPairingLink(); }
void PhonePairingViewModel::stop() { impl_->stop(); }

std::uint64_t PhonePairingViewModel::lifecycleGeneration() const { return impl_->lifecycleGeneration; }
const std::optional<domain::ProjectID>& PhonePairingViewModel::activeProjectID() const {
    return impl_->activeProjectID;
}
double PhonePairingViewModel::renewalLeadTime() const { return impl_->renewalLeadTime; }
double PhonePairingViewModel::refreshRetryDelay() const { return impl_->refreshRetryDelay; }
// Also true with the zero Token stored when no keep-awake service exists.
bool PhonePairingViewModel::isKeepingAwake() const { return impl_->localCaptureActivity.has_value(); }

// Reduces the model to the connected phone's name, the recovery flag, the transfer state and the
// import flag for the quit question.
presentation::QuitQuestionPresentation::PhoneActivity phoneActivity(const PhonePairingViewModel& pairing) {
    std::optional<std::string> connectedPhone;
    if (const auto& device = pairing.connectedDevice()) connectedPhone = device->deviceName;
    std::optional<capture::TransferState> transferState;
    if (const auto& transfer = pairing.transferProgress()) transferState = transfer->state;
    return presentation::QuitQuestionPresentation::phoneActivity(connectedPhone, pairing.isConnectionRecovering(),
                                                                 transferState, pairing.isImportingTake());
}

}  // namespace dz::stores
