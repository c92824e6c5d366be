#pragma once
// The Mac side of one phone capture session for the open project. A start lays out the
// project package, has the guide prepared, writes the project's capture descriptor,
// configures the hub's transfer service and asks the hub for a one-time pairing code,
// which it renders as a QR image and renews before the code expires. It then follows what
// the hub reports (the phone, transfer progress, connection health, committed takes),
// hands every committed take to the owner's import handler, answers the hub yes or no,
// and publishes the outcome for the pairing window and the capture status banner.
//
// Threads: everything runs on the loop. Every piece of work that resumes after a wait
// first compares the lifecycle generation it began in (each start and each stop moves it
// on), so a session that was stopped or restarted never receives late results.
//
// Observers hear of every change of a published property right after it; setting a
// property to the value it holds tells nobody.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Presentation/DesktopIntegration.h"
#include "Dozazediz/Presentation/PhonePairingPresentation.h"
#include "Dozazediz/Presentation/QuitQuestionPresentation.h"
#include "Dozazediz/Services/StudioCaptureReceipt.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/MetronomeSettings.h"
#include "DozazedizLocalHub/LocalCaptureHubCoordinator.h"
#include "DozazedizLocalHub/LocalHubPairing.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "Platform/Json/Date.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/Task.h"

namespace dz::stores {

// A pairing code's QR code as an 8-bit grey bitmap, row by row: 0 is a dark module, 255
// the light ground.
struct PairingQRImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luminance;
    friend bool operator==(const PairingQRImage&, const PairingQRImage&) = default;
};

// The one failure of rendering a code that is not the code's own.
class PairingDisplayError : public std::exception {
public:
    enum class Kind { qrCodeRenderingFailed };
    explicit PairingDisplayError(Kind kind = Kind::qrCodeRenderingFailed) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return "Zavazu could not render the pairing QR code."; }
    friend bool operator==(const PairingDisplayError& a, const PairingDisplayError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// The keep-awake reason, as the desktop shows it.
inline constexpr std::string_view kLocalCaptureActivityReason = "Keep the local Rivazezir ezariva session available";
// The size a code is rendered at.
inline constexpr int kPairingQRImageSize = 320;

class PhonePairingViewModel {
public:
    enum class Property {
        pairingDisplayState,
        connectedDevice,
        isStarting,
        errorMessage,
        transferProgress,
        reconnectionMessage,
        isConnectionRecovering,
        isImportingTake,
        importStartedAt,
        receivedTake,
        importErrorMessage,
    };
    using Observer = std::function<void(Property)>;
    using Clock = std::function<Date()>;

    // The code on show.
    struct PairingDisplayState {
        localhub::PairingPresentation presentation;
        PairingQRImage qrImage;
        std::string waitingStatus;
        // The link of this code (or of the code it replaced, kept up to date) was copied.
        bool hasCopiedPairingLink = false;
        friend bool operator==(const PairingDisplayState& a, const PairingDisplayState& b);
    };

    // What the model takes from outside, all called on the loop.
    struct Dependencies {
        // A fresh one-time code from the hub.
        std::function<loop::Task<localhub::PairingPresentation>(domain::ProjectID)> beginPairing;
        // The code's QR image; throws the payload's errors or PairingDisplayError.
        std::function<PairingQRImage(const capture::PairingPayload&)> renderQRCode;
        // Returns at the date, or throws loop::CancellationError as soon as the token is
        // cancelled.
        std::function<loop::Task<void>(Date, loop::CancellationToken)> sleepUntil;
        // Puts the link on the clipboard; true when written.
        std::function<bool(const std::string& link)> writePairingLink;
        // Replaces the old link with the new one only while the clipboard still holds
        // exactly the old one; true when replaced.
        std::function<bool(const std::string& oldLink, const std::string& newLink)> replacePairingLink;

        // The hub's codes, rendered at 320 x 320, loop timers on `clock`'s dates, and the
        // pasteboard (none: nothing is ever copied).
        static Dependencies live(std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub, loop::MainLoop& loop,
                                 Clock clock, std::shared_ptr<presentation::Pasteboard> pasteboard);
    };

    struct Services {
        loop::MainLoop& loop;
        loop::BackgroundExecutor& executor;  // guide preparation
        Clock clock = [] { return Date::now(); };
        std::shared_ptr<presentation::KeepAwake> keepAwake;    // none: nothing is kept awake
        std::shared_ptr<presentation::Pasteboard> pasteboard;  // used by the live dependencies only
    };

    // The owner's import of a committed package into the open project, on the loop. The
    // token is cancelled when the hub stops waiting for the answer (90 s).
    using PackageReceivedHandler =
        std::function<loop::Task<services::StudioCaptureImportOutcome>(std::filesystem::path, loop::CancellationToken)>;
    // The prepared guide's SHA-256, which becomes the project's guide digest.
    using GuidePreparedHandler = std::function<void(const std::vector<std::uint8_t>&)>;

    // `dependencies` none means Dependencies::live, which also warms the hub's identity.
    // Negative delays count as 0. Installs the hub's four callbacks, replacing any, and
    // begins keeping the machine awake.
    PhonePairingViewModel(std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub, Services services,
                          std::optional<Dependencies> dependencies, double renewalLeadTime, double refreshRetryDelay);
    // Cancels its own waits; stops neither the hub nor the keep-awake (the owner's stop()
    // does that). Late hub callbacks are ignored.
    ~PhonePairingViewModel();
    PhonePairingViewModel(const PhonePairingViewModel&) = delete;
    PhonePairingViewModel& operator=(const PhonePairingViewModel&) = delete;

    // ---- published state

    const std::optional<PairingDisplayState>& pairingDisplayState() const;
    const std::optional<localhub::PairingSessionInfo>& connectedDevice() const;
    bool isStarting() const;
    const std::optional<std::string>& errorMessage() const;
    const std::optional<transport::TransferProgress>& transferProgress() const;
    const std::optional<std::string>& reconnectionMessage() const;
    bool isConnectionRecovering() const;
    bool isImportingTake() const;
    const std::optional<Date>& importStartedAt() const;
    const std::optional<services::StudioCaptureReceipt>& receivedTake() const;
    const std::optional<std::string>& importErrorMessage() const;

    // Of the code on show; none without one.
    const localhub::PairingPresentation* presentation() const;
    const PairingQRImage* qrImage() const;
    // "Waiting for iPhone…" without a code.
    std::string waitingStatus() const;
    // True while a session runs and something besides a code is worth reporting.
    bool showsCaptureStatus() const;
    // What the banner reads.
    presentation::CaptureStatus captureStatus() const;

    int addObserver(Observer observer);
    void removeObserver(int key);

    // ---- the owner's handlers, set before each start

    void setOnPackageReceived(PackageReceivedHandler handler);
    void setOnGuidePrepared(GuidePreparedHandler handler);

    // ---- operations

    // Starts the session for the project; does nothing while starting or while a code is
    // on show. Returns at once; the work runs in a task of its own.
    void start(presentation::PhonePairingStartRequest request);
    // The project's guide changed while a session runs for it. The hub stops offering the
    // old guide at once; the new one is prepared into the session's package (its digest
    // reported), and the capture descriptor and the hub are brought up to date, while the
    // code, the phone and its transfers stay. A start under way starts again with the new
    // guide. When the new guide cannot be prepared the session ends and errorMessage says
    // why. Nothing while idle, nor for the guide already served.
    void updateGuide(std::optional<std::filesystem::path> guideURL, std::optional<domain::AssetID> guideAssetID);
    // These takes have been added to the project from their packages since they were sent
    // (a recovery): one that the banner says could not be received is told as received.
    void takesAddedToProject(const std::vector<services::StudioCaptureReceipt>& takes);
    // Puts the link of the code on show on the clipboard.
    void copyPairingLink();
    // Ends the session and stops the hub; callable in any state, repeatedly.
    void stop();

    // ---- for tests

    std::uint64_t lifecycleGeneration() const;
    const std::optional<domain::ProjectID>& activeProjectID() const;
    double renewalLeadTime() const;
    double refreshRetryDelay() const;
    bool isKeepingAwake() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The payload's QR code (valid at `now`) scaled nearest-neighbour to size x size. Throws
// the payload's validation error, or PairingDisplayError when no code comes out.
PairingQRImage renderPairingQRImage(const capture::PairingPayload& payload, Date now, int size = kPairingQRImageSize);

// What the pairing is doing now, as the quit question names it.
presentation::QuitQuestionPresentation::PhoneActivity phoneActivity(const PhonePairingViewModel& pairing);

}  // namespace dz::stores
