/*
 * Routes the main window's guided-strip and header commands to the project store, the pairing host
 * and whichever desktop services were given, each optional service being skipped when absent. The
 * constructor subscribes to the store's project changes so that a pairing session for the open
 * project follows its guide, and the destructor cancels the alive token before unsubscribing.
 * Recording with the phone runs as a detached coroutine: it waits for the store to prepare the
 * capture project, then checks the token and the open project before it touches the pairing host,
 * wires the model's callbacks to the store and presents the sheet.
 */
#include "Dozazediz/Views/MainWindowActions.h"

#include <utility>

#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "Dozazediz/Stores/TaskSlot.h"

namespace dz::views {

using Action = presentation::GuidedFirstExportAction;

MainWindowActions::MainWindowActions(stores::ProjectStore& store, PairingHost& pairing, Services services)
    : store_(store), pairing_(pairing), services_(std::move(services)) {
    // The returned key is kept so the destructor can remove exactly this observer; only project
    // changes matter here, and every other property is ignored.
    storeObserver_ = store_.addObserver([this](stores::ProjectStore::Property property) {
        if (property == stores::ProjectStore::Property::project) keepCaptureGuideInStep();
    });
}

MainWindowActions::~MainWindowActions() {
    alive_.cancel();
    store_.removeObserver(storeObserver_);
}

void MainWindowActions::performGuidedAction(presentation::GuidedFirstExportAction action) {
    switch (action) {
    case Action::tryDemo:
        // A demo action set by the window takes precedence; without one the store creates the demo
        // project in a detached task, passing no argument.
        if (openDemo_) {
            openDemo_();
        } else {
            stores::startDetachedTask(store_.createDemoProject(std::nullopt));
        }
        return;
    case Action::importVideos: store_.importPanel(); return;
    case Action::recordTake:
        // When recording is not possible, the message depends on whether the open project is the
        // synthetic demo.
        if (store_.canRecordTake()) {
            store_.startRecordingSlate();
        } else if (store_.project().isSyntheticDemo) {
            store_.setStatusMessage(
                "Synthetic demo only. Import a real guide and takes before recording with iPhone.");
        } else {
            store_.setStatusMessage("Choose a guide before recording a take.");
        }
        return;
    case Action::chooseGuide: {
        const auto& clips = store_.project().clips();
        // The first clip becomes the reference; with no clips the reference is cleared by passing
        // an empty optional.
        store_.setReferenceClip(clips.empty() ? std::nullopt : std::optional<crypto::Uuid>(clips.front().id));
        return;
    }
    case Action::syncNextTake: store_.openNextUnsyncedTake(); return;
    case Action::exportMP4: store_.exportPanel(); return;
    case Action::revealMP4: revealLastExport(); return;
    }
}

void MainWindowActions::copyShareCaption() {
    if (services_.pasteboard) services_.pasteboard->replaceContents(shareCaption);
    store_.setStatusMessage("Post caption copied.");
}

void MainWindowActions::sendExportReport() {
    if (services_.links) services_.links->open(presentation::ExportReportPresentation::mailtoURL());
}

void MainWindowActions::openPage(const presentation::MakerPage& page) {
    store_.setStatusMessage(std::string(page.statusLine));
    if (services_.links) services_.links->open(std::string(page.url));
}

void MainWindowActions::needHelp() { openPage(presentation::LaunchOfferPresentation::purchaseHelp()); }

// Any number other than 1, 2 or 3 opens no page and leaves the status line as it is.
void MainWindowActions::buyOffer(int offer) {
    namespace offers = presentation::LaunchOfferPresentation;
    if (offer == 1) openPage(offers::offer1());
    if (offer == 2) openPage(offers::offer2());
    if (offer == 3) openPage(offers::offer3());
}

void MainWindowActions::revealLastExport() {
    const auto& url = store_.lastExportURL();
    // No export yet: only the status line changes and nothing is revealed.
    if (!url) {
        store_.setStatusMessage("Export an MP4 before revealing it.");
        return;
    }
    if (services_.revealer) services_.revealer->reveal(*url);
    // Only the file name goes on the status line, not the full path.
    store_.setStatusMessage("Revealing " + url->filename().string() + ".");
}

// The task gets a copy of the alive token, so it can tell once this object has been destroyed.
void MainWindowActions::recordWithPhone() { stores::startDetachedTask(runRecordWithPhone(alive_)); }

loop::Task<void> MainWindowActions::runRecordWithPhone(loop::CancellationToken alive) {
    // The project the user asked to record for; preparing it can take a while, during
    // which another project may be opened.
    const domain::ProjectID requested = store_.project().id;
    const auto root = co_await store_.prepareLocalCaptureProject();
    // Checked straight after the await and before any member is used, because this object may have
    // gone while the project was being prepared.
    alive.throwIfCancelled();
    if (!root) co_return;
    // Another project came in meanwhile: its capture must not be prepared with this one's
    // package, and whatever runs for it stays as it is.
    if (store_.project().id != requested) co_return;
    // A session already running for this same project is kept; one for another project is stopped
    // before the pairing is pointed at this project and its package root.
    if (pairing_.phonePairingProjectID() != requested) pairing_.pairingModel().stop();
    pairing_.setPhonePairingProject(requested, root);
    pairing_.pairingModel().takesAddedToProject(store_.recoveredTakes());
    wirePairingModel();
    pairing_.setPhonePairingPresented(true);
}

void MainWindowActions::wirePairingModel() {
    stores::ProjectStore& store = store_;
    stores::PhonePairingViewModel& model = pairing_.pairingModel();
    // Both callbacks capture the store by reference rather than this object, so they stay valid
    // without depending on this object's lifetime.
    model.setOnPackageReceived([&store](std::filesystem::path url, loop::CancellationToken token) {
        return store.importCapturedPackage(std::move(url), std::move(token));
    });
    model.setOnGuidePrepared([&store](const std::vector<std::uint8_t>& digest) { store.setGuideSHA256(digest); });
}

void MainWindowActions::keepCaptureGuideInStep() {
    stores::PhonePairingViewModel& model = pairing_.pairingModel();
    // Sessions for another project are left alone.
    if (model.activeProjectID() != store_.project().id) return;
    const models::StackClip* guide = store_.guideClip();
    if (!guide) {
        // With no guide, both the path and the asset id are cleared.
        model.updateGuide(std::nullopt, std::nullopt);
        return;
    }
    // Takes are matched to the guide by its asset id, so the phone is given the guide under
    // the project's own id. Giving it one changes the project again, which comes back here.
    if (!guide->assetID) {
        store_.ensureGuideAssetID();
        return;
    }
    model.updateGuide(std::filesystem::path(guide->filePath), guide->assetID);
}

void MainWindowActions::requestReviewIfEligible() {
    // Without a window callback the prompt is told there is no window.
    if (services_.review) services_.review->requestReviewIfEligible(hasWindow_ ? hasWindow_() : false);
}

}  // namespace dz::views
