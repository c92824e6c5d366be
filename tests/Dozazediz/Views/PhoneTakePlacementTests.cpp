// Where a phone take lands after the guide changed to a take that the project had lined
// up away from zero: the real hub, the pairing model and the store wired by the main
// window's actions, and a test phone paired over TLS on 127.0.0.1 that downloads the new
// guide and sends a take whose clock evidence starts at the guide's first frame.

#include <gtest/gtest.h>

#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Services/CaptureImportFixture.h"
#include "Dozazediz/Stores/PairingFixtures.h"
#include "Dozazediz/Views/MainWindowActions.h"
#include "DozazedizLocalTransport/ResumableGuideDownloader.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "Platform/Files/Files.h"
#include "WindowPairing.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/StoreHarness.h"
#include "fixtures/TestPhone.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using dz::testing::TestPhoneLink;

namespace {

// Sends the phone's authenticated hello with the pairing sheet's session, project and one-time
// token, encoded as compact sorted JSON. The reply's content is discarded, so a caller learns only
// whether the request succeeded, through the task's outcome.
loop::Task<void> hello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    const capture::AuthenticatedHello hello{payload.sessionID, payload.projectID, payload.oneTimeToken,
                                            "Studio iPhone", "iPhone15,2", "1.0"};
    const std::string text = json::encodeText(hello, json::Style::compactSorted);
    co_await link->request(capture::LocalMessageType::hello, transport::Bytes(text.begin(), text.end()));
}

// A fixture that only owns the hub. Each test builds its own model, store and actions and must
// release them before this fixture's destructor drops the hub.
class PhoneTakePlacement : public ::testing::Test {
protected:
    dz::testing::TemporaryFolder applicationSupport;
    dz::testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    const Date epoch = Date::fromUnixSeconds(1'800'000'000);
    // Maps the loop's virtual time onto dates from a fixed epoch: at loop.now() of 5 s it returns
    // epoch plus 5 s. Anything the model times with this clock therefore moves only when the loop
    // advances.
    const PhonePairingViewModel::Clock clock = [this] {
        return epoch.adding(std::chrono::duration<double>(loop.now()).count());
    };
    std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub;

    PhoneTakePlacement() {
        // Set before the hub is built so that anything the hub writes under application support
        // lands in this test's own temporary folder; the destructor restores the default only
        // after the hub is gone.
        files::setApplicationSupportRootForTesting(applicationSupport.path());
        hub = presentation::testing::listeningHub(loop, executor, clock);
    }
    ~PhoneTakePlacement() override {
        // Dropping the hub first and then running the loop until idle lets any work queued by its
        // teardown finish while the redirected folder is still in place.
        hub.reset();
        loop.runUntilIdle();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }
};

}  // namespace

TEST_F(PhoneTakePlacement, ATakeRecordedAgainstAGuideLinedUpEarlyLandsWhereThatGuidePlays) {
    auto model = std::make_unique<PhonePairingViewModel>(
        hub, PhonePairingViewModel::Services{loop, executor, clock, nullptr, nullptr}, std::nullopt, 15.0, 2.0);
    auto harness = std::make_unique<dz::testing::StoreHarness>(loop, executor, folder / "store");
    stores::ProjectStore& store = harness->store;
    dz::testing::WindowPairing window(*model);
    auto actions = std::make_unique<views::MainWindowActions>(store, window, views::MainWindowActions::Services{});

    // The early take was lined up 2 s before the lead; it becomes the guide.
    dz::testing::writeTone(folder / "Lead.mov", 220, 12000);
    dz::testing::writeTone(folder / "Early.mov", 330, 12000);
    const models::StackClip early = dz::testing::takeAt("Early", 0.25, -2, folder.path());
    store.setProject(dz::testing::projectWith({dz::testing::takeAt("Lead", 0.25, 0, folder.path()), early}));
    // The reference clip is set before pairing, so the descriptor the phone reads already names
    // the early take as its guide.
    store.setReferenceClip(early.id);
    actions->recordWithPhone();
    // Waits until Record with iPhone has presented the pairing window once, which also fills in
    // the window's project ID and package root used just below.
    ASSERT_TRUE(loop.runUntil([&] { return window.presented == 1; }));
    model->start(MainWindowPresentation::pairingSheetInputs(store.project(), store.guideClip(), window.projectID,
                                                            window.packageRoot, store.isMetronomeLocked()));
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->pairingDisplayState().has_value(); }))
        << model->errorMessage().value_or("");
    loop.runUntilIdle();
    // The payload carries the port and the certificate hash that the link pins, and also the
    // session and token that hello sends back.
    const capture::PairingPayload payload = model->presentation()->payload;
    auto link = TestPhoneLink::connect(loop, *payload.endpointPort, payload.certificateSHA256);
    link->address = {payload.sessionID, payload.projectID};
    ASSERT_TRUE(dz::testing::runTask(loop, hello(link, payload)).succeeded());
    // The model reports a connected device only after the hub has accepted hello.
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->connectedDevice().has_value(); }));

    auto reply = dz::testing::runTask(loop, link->request(capture::LocalMessageType::getProjectDescriptor));
    ASSERT_TRUE(reply.succeeded());
    const auto served = TestPhoneLink::decodePayload<capture::ProjectDescriptor>(std::move(reply).get());
    // A reference clip is set, so the descriptor must offer a guide to download.
    ASSERT_TRUE(served.guide);
    auto downloaded = dz::testing::runTask(
        loop, transport::ResumableGuideDownloader::download(executor, *served.guide, folder / "phone" / "guides",
                                                            65536, link->guideTransport(false)));
    ASSERT_TRUE(downloaded.succeeded());

    // The phone heard the guide from its first frame as the take began.
    dz::testing::CaptureTake take;
    take.projectID = payload.projectID;
    take.video = dz::testing::captureMovie().bytes;
    take.duration = dz::testing::captureMovie().duration;
    take.settings.videoWidth = 36;
    take.settings.videoHeight = 64;
    take.settings.frameRateNumerator = 30;
    take.settings.frameRateDenominator = 1;
    take.observations = dz::testing::clockSamples(10000);
    take.chunkSize = 65536;
    // Stamps the served guide's asset ID and hash into the manifest, so the take counts as
    // recorded against the current guide and is not refused for a different revision.
    take.editManifest = [&](capture::CaptureManifest& m) {
        m.guideAssetID = served.guide->assetID;
        m.guideSHA256 = served.guide->sha256;
        m.verification.guideHashMatched = true;
        m.verification.mediaPlayable = true;
    };
    const auto package = take.writeSources(folder / "phone" / "take");
    auto committed = dz::testing::runTask(
        loop, transport::ResumableTransferUploader::upload(loop, package.transfer, package.sources,
                                                          link->uploadTransport(), 4, 3));
    ASSERT_TRUE(committed.succeeded()) << store.statusMessage();
    ASSERT_EQ(store.project().clips().size(), 3u) << store.statusMessage();
    // The project held two clips before this one, so index 2 is the received take.
    const crypto::Uuid takeID = store.project().clips()[2].id;
    const auto placed = [&] { return store.project().clips()[2]; };
    EXPECT_EQ(placed().syncStatus, models::ClipSyncStatus::synced);
    // Minus two seconds is where the guide was lined up, so the take starts exactly where its
    // guide plays.
    EXPECT_EQ(domain::RationalTime(placed().timelineStart.time()), domain::RationalTime(-2, 1));

    // The first draft places the take from its time map: at the same moment.
    store.buildPerformance();
    // Building a draft may rewrite the clip list, so the ID is checked before the position is
    // compared again.
    ASSERT_EQ(placed().id, takeID);
    EXPECT_EQ(domain::RationalTime(placed().timelineStart.time()), domain::RationalTime(-2, 1)) << store.statusMessage();
    ASSERT_TRUE(store.project().draftPlan);
    const auto& ambiguous = store.project().draftPlan->ambiguousClipIDs;
    EXPECT_EQ(std::count(ambiguous.begin(), ambiguous.end(), takeID), 0);

    // Tears down in the same order as the other phone tests: the model is stopped and the actions,
    // link and store are released before the model. All of this happens before the fixture drops
    // the hub.
    model->stop();
    actions.reset();
    link.reset();
    harness->closeStoreAndDrain();
    harness.reset();
    model.reset();
}
