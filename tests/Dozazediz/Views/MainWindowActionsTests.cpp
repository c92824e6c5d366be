#include "Dozazediz/Views/MainWindowActions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Stores/PairingFixtures.h"
#include "Platform/Files/Files.h"
#include "WindowPairing.h"
#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

using presentation::GuidedFirstExportAction;
using testing::projectWith;
using testing::takeAt;
using stores::testing::RecordingLinks;
using stores::testing::RecordingRevealer;
using testing::WindowPairing;

// The window's actions on a store and a pairing model that share one headless loop.
struct ActionsFixture : stores::testing::PairingModelFixture {
    // Declared before the harness, because members are built in declaration order and the harness
    // needs this folder's path.
    dz::testing::TemporaryFolder storeFolder;
    std::unique_ptr<dz::testing::StoreHarness> harness =
        std::make_unique<dz::testing::StoreHarness>(loop, executor, storeFolder.path());
    stores::ProjectStore& store = harness->store;
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    WindowPairing window{*model};
    std::unique_ptr<MainWindowActions> actions;

    // The actions are built after every service they are handed already exists. The fourth service
    // is left null.
    ActionsFixture() {
        actions = std::make_unique<MainWindowActions>(
            store, window, MainWindowActions::Services{pasteboard, revealer, links, nullptr});
    }
    // The actions go first because they refer to the store. The store is then closed and its
    // pending work drained before the harness is dropped. The folder is destroyed last, after the
    // destructor body.
    ~ActionsFixture() {
        actions.reset();
        harness->closeStoreAndDrain();
        harness.reset();
    }
    // Advancing one second is enough for the delayed work these tests wait on.
    void settle() { loop.advance(std::chrono::seconds(1)); }
};

TEST(MainWindowActions, GuidedActionsReachTheStore) {
    ActionsFixture f;
    // Choose guide without clips clears the guide.
    f.actions->performGuidedAction(GuidedFirstExportAction::chooseGuide);
    EXPECT_EQ(f.store.project().referenceClipID(), std::nullopt);

    // With clips, chooseGuide makes the first clip the guide.
    f.store.setProject(projectWith({takeAt("Lead", 10), takeAt("Alto", 10)}, false));
    f.actions->performGuidedAction(GuidedFirstExportAction::chooseGuide);
    EXPECT_EQ(f.store.project().referenceClipID(), f.store.project().clips().front().id);

    // Revealing before any export only sets a status message and reveals nothing.
    f.actions->performGuidedAction(GuidedFirstExportAction::revealMP4);
    EXPECT_EQ(f.store.statusMessage(), "Export an MP4 before revealing it.");
    EXPECT_TRUE(f.revealer->revealed.empty());

    // The next take to sync is the second clip, the one after the guide.
    f.actions->performGuidedAction(GuidedFirstExportAction::syncNextTake);
    EXPECT_EQ(f.store.syncModeClipID(), f.store.project().clips()[1].id);
}

// recordTake has three outcomes: a message for the synthetic demo, a message when no guide is set,
// and otherwise a slate recording. That recording is stopped before the fixture is torn down.
TEST(MainWindowActions, RecordingATakeSaysWhyItCannot) {
    ActionsFixture f;
    auto demo = projectWith({takeAt("Lead", 10), takeAt("Alto", 10)});
    demo.isSyntheticDemo = true;
    f.store.setProject(demo);
    f.actions->performGuidedAction(GuidedFirstExportAction::recordTake);
    EXPECT_EQ(f.store.statusMessage(),
              "Synthetic demo only. Import a real guide and takes before recording with iPhone.");

    f.store.setProject(projectWith({takeAt("Lead", 10)}, false));
    f.actions->performGuidedAction(GuidedFirstExportAction::recordTake);
    EXPECT_EQ(f.store.statusMessage(), "Choose a guide before recording a take.");

    f.store.setProject(projectWith({takeAt("Lead", 10)}));
    f.actions->performGuidedAction(GuidedFirstExportAction::recordTake);
    EXPECT_TRUE(f.store.slateRecordingStatus().has_value());
    f.store.stopRecordingSlate();
}

TEST(MainWindowActions, CaptionMailAndPages) {
    ActionsFixture f;
    // The pasteboard starts with other text, so the check shows the caption replaced it.
    f.pasteboard->text = "something else";
    f.actions->copyShareCaption();
    EXPECT_EQ(f.pasteboard->text, "Headphones recommended.\n\nMade with Dozazediz.");
    EXPECT_EQ(f.store.statusMessage(), "Post caption copied.");

    f.store.setStatusMessage("Before.");
    // The report only opens a mail link, so the status line is left alone.
    f.actions->sendExportReport();
    EXPECT_EQ(f.store.statusMessage(), "Before.") << "the report draft leaves the status line";
    f.actions->needHelp();
    EXPECT_EQ(f.store.statusMessage(), presentation::LaunchOfferPresentation::purchaseHelp().statusLine);
    f.actions->buyOffer(2);
    EXPECT_EQ(f.store.statusMessage(), presentation::LaunchOfferPresentation::offer2().statusLine);
    // Each link action records one URL, in call order: the report mail link, the help page, then
    // checkout for offer 2.
    EXPECT_EQ(f.links->opened, (std::vector<std::string>{presentation::ExportReportPresentation::mailtoURL(),
                                                          std::string(presentation::LaunchOfferPresentation::purchaseHelpURL()),
                                                          std::string(presentation::LaunchOfferPresentation::offerCheckoutURL2())}));
}

TEST(MainWindowActions, RecordingWithThePhoneKeepsTheModelForTheSameProject) {
    ActionsFixture f;
    f.store.setProject(projectWith({takeAt("Lead", 10)}));
    // The lifecycle generation changes whenever the model is stopped, so comparing it shows
    // whether the capture link was kept.
    const auto generation = f.model->lifecycleGeneration();
    f.actions->recordWithPhone();
    f.settle();
    EXPECT_EQ(f.window.presented, 1);
    EXPECT_EQ(f.window.projectID, f.store.project().id);
    EXPECT_EQ(f.window.packageRoot, f.harness->packageRoot());
    EXPECT_NE(f.model->lifecycleGeneration(), generation) << "the first run stops the idle model";

    const auto afterFirst = f.model->lifecycleGeneration();
    f.actions->recordWithPhone();
    f.settle();
    EXPECT_EQ(f.window.presented, 2);
    EXPECT_EQ(f.model->lifecycleGeneration(), afterFirst) << "the same project keeps its capture link";

    f.store.setProject(projectWith({takeAt("Other", 10)}));
    f.actions->recordWithPhone();
    f.settle();
    EXPECT_EQ(f.window.presented, 3);
    EXPECT_NE(f.model->lifecycleGeneration(), afterFirst) << "another project stops the link first";
    EXPECT_EQ(f.window.projectID, f.store.project().id);
}

// The capture gate is held while a project switch happens, so preparation for the earlier project
// must not show a sheet for the new one.
TEST(MainWindowActions, AProjectOpenedWhileCaptureIsPreparedGetsNoSheet) {
    ActionsFixture f;
    f.store.setProject(projectWith({takeAt("Lead", 10)}));
    f.actions->recordWithPhone();
    f.settle();
    const auto preparedFor = f.window.projectID;
    const auto generation = f.model->lifecycleGeneration();

    f.store.setProject(projectWith({takeAt("Lead", 10)}));
    // A received take being imported holds the capture gate, so preparing waits for it.
    loop::startDetached(f.store.importCapturedPackage(f.folder.path() / "missing-package"),
                        [](loop::Outcome<services::StudioCaptureImportOutcome>) {});
    f.actions->recordWithPhone();
    ASSERT_EQ(f.window.presented, 1) << "preparing waits for the capture gate";
    // The project switches again before the loop runs. After that, no sheet may appear, and the
    // model keeps its generation and its earlier project.
    f.store.setProject(projectWith({takeAt("Third", 10)}));
    f.settle();
    EXPECT_EQ(f.window.presented, 1);
    EXPECT_EQ(f.window.projectID, preparedFor);
    EXPECT_EQ(f.model->lifecycleGeneration(), generation);
}

TEST(MainWindowActions, ASessionIsGivenTheGuideOfTheProjectOpenedAgain) {
    ActionsFixture f;
    // Real media files give the takes asset IDs and hashes, which the capture descriptor records
    // for the guide.
    const std::filesystem::path media = f.storeFolder.path() / "Media";
    std::filesystem::create_directories(media);
    const auto lead = testing::solidTake(media, "Lead", testing::kRed, 0.5);
    const auto alto = testing::solidTake(media, "Alto", testing::kBlue, 0.5);
    f.store.setProject(projectWith({lead, alto}));
    const std::filesystem::path file = f.storeFolder.path() / "Duet.dozazediz.json";
    f.store.save(file);
    f.actions->recordWithPhone();
    f.settle();
    // Starting the model with the sheet inputs creates the session whose code is compared at the
    // end.
    f.model->start(presentation::MainWindowPresentation::pairingSheetInputs(
        f.store.project(), f.store.guideClip(), f.window.projectID, f.window.packageRoot, f.store.isMetronomeLocked()));
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->pairingDisplayState());
    const auto code = f.shownSession();

    // The project was saved meanwhile with the alto as its guide, and is opened again.
    auto reguided = f.store.project();
    reguided.setReferenceClip(alto.id);
    models::writeProjectDocument(reguided, file);
    f.store.load(file);
    f.loop.runUntilIdle();

    ASSERT_TRUE(f.store.guideClip() && f.store.guideClip()->assetID);
    // The descriptor in the package root now names the reloaded guide's asset and the project's
    // guide hash, while the shown session code stays the same.
    const auto descriptor = json::decodeText<capture::ProjectDescriptor>(
        files::readFile(*f.window.packageRoot / "Manifests/project-capture-descriptor.json"));
    ASSERT_TRUE(descriptor.guide);
    EXPECT_EQ(descriptor.guide->assetID, *f.store.guideClip()->assetID);
    EXPECT_EQ(f.store.project().guideSHA256, descriptor.guide->sha256);
    EXPECT_EQ(f.shownSession(), code) << "the pairing stays";
}

TEST(MainWindowActions, ThePairingModelHandsTakesAndTheGuideToTheStore) {
    ActionsFixture f;
    f.store.setProject(projectWith({takeAt("Lead", 10)}));
    f.actions->recordWithPhone();
    f.settle();
    ASSERT_EQ(f.window.presented, 1);

    // A package that is not there fails in the store and comes back to the model.
    f.startAndShowCode();
    // The hub's commit callback is given a missing package, so the store's import fails and the
    // error returns to the model.
    loop::startDetached(f.hub->callbacks().onTransferCommitted(f.folder.path() / "missing-package", {}),
                        [](loop::Outcome<bool>) {});
    f.settle();
    ASSERT_TRUE(f.model->importErrorMessage().has_value());
    // rfind at position 0 checks a prefix: the status line starts with the fixed text and also
    // contains the model's error message.
    EXPECT_EQ(f.store.statusMessage().rfind("Could not receive that take: ", 0), 0u) << f.store.statusMessage();
    EXPECT_NE(f.store.statusMessage().find(*f.model->importErrorMessage()), std::string::npos);
}

}  // namespace
}  // namespace dz::views
