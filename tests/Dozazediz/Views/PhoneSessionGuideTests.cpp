// A phone session that outlives a change of the project's guide: the real hub, the
// pairing model and the store wired by the main window's actions, and a test phone paired
// over TLS on 127.0.0.1 that reads the project, downloads the guide and sends a take.

#include <gtest/gtest.h>

#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Stores/PairingFixtures.h"
#include "Dozazediz/Services/CaptureImportFixture.h"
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

loop::Task<void> hello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    const capture::AuthenticatedHello hello{payload.sessionID, payload.projectID, payload.oneTimeToken,
                                            "Studio iPhone", "iPhone15,2", "1.0"};
    const std::string text = json::encodeText(hello, json::Style::compactSorted);
    co_await link->request(capture::LocalMessageType::hello, transport::Bytes(text.begin(), text.end()));
}

// The Mac's end of the link on virtual time: a hub listening for the test phone, its
// identity in a data folder of the test's own. A test lets go of what it made on the hub
// before the hub goes.
class PhoneSessionGuide : public ::testing::Test {
protected:
    dz::testing::TemporaryFolder applicationSupport;
    dz::testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    const Date epoch = Date::fromUnixSeconds(1'800'000'000);
    const PhonePairingViewModel::Clock clock = [this] {
        return epoch.adding(std::chrono::duration<double>(loop.now()).count());
    };
    std::shared_ptr<localhub::LocalCaptureHubCoordinator> hub;

    PhoneSessionGuide() {
        files::setApplicationSupportRootForTesting(applicationSupport.path());
        hub = presentation::testing::listeningHub(loop, executor, clock);
    }
    ~PhoneSessionGuide() override {
        hub.reset();
        loop.runUntilIdle();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }
};

}  // namespace

TEST_F(PhoneSessionGuide, AGuideChangedDuringTheSessionReachesThePhoneBeforeItsNextTake) {
    auto model = std::make_unique<PhonePairingViewModel>(
        hub, PhonePairingViewModel::Services{loop, executor, clock, nullptr, nullptr}, std::nullopt, 15.0, 2.0);
    auto harness = std::make_unique<dz::testing::StoreHarness>(loop, executor, folder / "store");
    stores::ProjectStore& store = harness->store;
    dz::testing::WindowPairing window(*model);
    auto actions = std::make_unique<views::MainWindowActions>(store, window, views::MainWindowActions::Services{});

    // Two sung takes; the lead is the guide.
    auto sung = [&](const std::string& name, double hertz) {
        dz::testing::writeTone(folder / (name + ".mov"), hertz, 12000);
        return dz::testing::takeAt(name, 0.25, 0, folder.path());
    };
    const models::StackClip alto = sung("Alto", 330);
    store.setProject(dz::testing::projectWith({sung("Lead", 220), alto}));
    actions->recordWithPhone();
    ASSERT_TRUE(loop.runUntil([&] { return window.presented == 1; }));
    model->start(MainWindowPresentation::pairingSheetInputs(store.project(), store.guideClip(), window.projectID,
                                                            window.packageRoot, store.isMetronomeLocked()));
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->pairingDisplayState().has_value(); }))
        << model->errorMessage().value_or("");
    const capture::PairingPayload payload = model->presentation()->payload;
    auto link = TestPhoneLink::connect(loop, *payload.endpointPort, payload.certificateSHA256);
    link->address = {payload.sessionID, payload.projectID};
    ASSERT_TRUE(dz::testing::runTask(loop, hello(link, payload)).succeeded());
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->connectedDevice().has_value(); }));

    // The alto becomes the guide while the phone stays paired.
    store.setReferenceClip(alto.id);
    loop.runUntilIdle();
    ASSERT_TRUE(store.guideClip() && store.guideClip()->assetID);
    const domain::AssetID guideAsset = *store.guideClip()->assetID;
    ASSERT_TRUE(store.project().guideSHA256);
    const std::vector<std::uint8_t> guideDigest = *store.project().guideSHA256;

    auto reply = dz::testing::runTask(loop, link->request(capture::LocalMessageType::getProjectDescriptor));
    ASSERT_TRUE(reply.succeeded());
    const auto served = TestPhoneLink::decodePayload<capture::ProjectDescriptor>(std::move(reply).get());
    ASSERT_TRUE(served.guide);
    EXPECT_EQ(served.guide->assetID, guideAsset);
    EXPECT_EQ(served.guide->sha256, guideDigest);
    auto downloaded = dz::testing::runTask(
        loop, transport::ResumableGuideDownloader::download(executor, *served.guide, folder / "phone" / "guides",
                                                            65536, link->guideTransport(false)));
    ASSERT_TRUE(downloaded.succeeded());
    EXPECT_EQ(dz::testing::sha256Of(files::readFileBytes(std::move(downloaded).get().url)), guideDigest);

    // A take recorded against the new guide is placed by it.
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
    take.editManifest = [&](capture::CaptureManifest& m) {
        m.guideAssetID = guideAsset;
        m.guideSHA256 = guideDigest;
        m.verification.guideHashMatched = true;
        m.verification.mediaPlayable = true;
    };
    const auto package = take.writeSources(folder / "phone" / "take");
    auto committed = dz::testing::runTask(
        loop, transport::ResumableTransferUploader::upload(loop, package.transfer, package.sources,
                                                          link->uploadTransport(), 4, 3));
    ASSERT_TRUE(committed.succeeded()) << store.statusMessage();
    EXPECT_EQ(std::move(committed).get().state, capture::TransferState::committed);
    ASSERT_EQ(store.project().clips().size(), 3u) << store.statusMessage();
    EXPECT_EQ(store.project().clips()[2].syncStatus, models::ClipSyncStatus::synced);

    model->stop();
    actions.reset();
    link.reset();
    harness->closeStoreAndDrain();
    harness.reset();
    model.reset();
}
