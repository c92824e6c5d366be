// A phone session that outlives a change of the project's guide: the real hub, the
// pairing model and the store wired by the main window's actions, and a test phone paired
// over TLS on 127.0.0.1 that reads the project, downloads the guide and sends a take.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Services/CaptureImportFixture.h"
#include "Dozazediz/Stores/PairingFixtures.h"
#include "Dozazediz/Views/MainWindowActions.h"
#include "Dozazediz/Views/PhoneCaptureStatusBanner.h"
#include "DozazedizLocalTransport/ResumableGuideDownloader.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "Platform/Files/Files.h"
#include "WindowPairing.h"
#include "fixtures/BusyWorkers.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/StoreHarness.h"
#include "fixtures/TestPhone.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using namespace dz::stores;
using dz::testing::TestPhoneLink;

namespace {

loop::Task<void> hello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    const capture::AuthenticatedHello hello{payload.sessionID, payload.projectID, payload.oneTimeToken,
                                            "Studio iPhone", "iPhone15,2", "1.0"};
    const std::string text = json::encodeText(hello, json::Style::compactSorted);
    co_await link->request(capture::LocalMessageType::hello, transport::Bytes(text.begin(), text.end()));
}

// The Mac's end of the link on virtual time: a hub listening for the test phone, its
// identity in a data folder of the test's own, and the window's model, store and actions
// over it. A test lets go of what it made on the hub before the hub goes.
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
    std::unique_ptr<PhonePairingViewModel> model;
    std::unique_ptr<dz::testing::StoreHarness> harness;
    std::unique_ptr<dz::testing::WindowPairing> window;
    std::unique_ptr<views::MainWindowActions> actions;
    std::shared_ptr<TestPhoneLink> link;
    capture::PairingPayload payload;

    PhoneSessionGuide() {
        files::setApplicationSupportRootForTesting(applicationSupport.path());
        hub = stores::testing::listeningHub(loop, executor, clock);
        model = std::make_unique<PhonePairingViewModel>(
            hub, PhonePairingViewModel::Services{loop, executor, clock, nullptr, nullptr}, std::nullopt, 15.0, 2.0);
        harness = std::make_unique<dz::testing::StoreHarness>(loop, executor, folder / "store");
        window = std::make_unique<dz::testing::WindowPairing>(*model);
        actions = std::make_unique<views::MainWindowActions>(store(), *window, views::MainWindowActions::Services{});
    }
    ~PhoneSessionGuide() override {
        model->stop();
        actions.reset();
        link.reset();
        harness->closeStoreAndDrain();
        harness.reset();
        window.reset();
        model.reset();
        hub.reset();
        loop.runUntilIdle();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }

    stores::ProjectStore& store() { return harness->store; }

    // A sung take of its own tone, placed at `start` seconds.
    models::StackClip sung(const std::string& name, double hertz, int start = 0) {
        dz::testing::writeTone(folder / (name + ".mov"), hertz, 12000);
        return dz::testing::takeAt(name, 0.25, start, folder.path());
    }

    // Record with iPhone, as the window does it, then the phone pairs with the code shown.
    void pairThePhone() {
        actions->recordWithPhone();
        ASSERT_TRUE(loop.runUntil([&] { return window->presented == 1; }));
        model->start(MainWindowPresentation::pairingSheetInputs(store().project(), store().guideClip(),
                                                                window->projectID, window->packageRoot,
                                                                store().isMetronomeLocked()));
        ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->pairingDisplayState().has_value(); }))
            << model->errorMessage().value_or("");
        loop.runUntilIdle();
        payload = model->presentation()->payload;
        link = TestPhoneLink::connect(loop, *payload.endpointPort, payload.certificateSHA256);
        link->address = {payload.sessionID, payload.projectID};
        ASSERT_TRUE(dz::testing::runTask(loop, hello(link, payload)).succeeded());
        ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->connectedDevice().has_value(); }));
    }

    // The project's guide as the phone reads it from the descriptor and downloads it.
    capture::CaptureGuideReference downloadTheGuide() {
        auto reply = dz::testing::runTask(loop, link->request(capture::LocalMessageType::getProjectDescriptor));
        EXPECT_TRUE(reply.succeeded());
        const auto served = TestPhoneLink::decodePayload<capture::ProjectDescriptor>(std::move(reply).get());
        EXPECT_TRUE(served.guide);
        auto downloaded = dz::testing::runTask(
            loop, transport::ResumableGuideDownloader::download(executor, *served.guide, folder / "phone" / "guides",
                                                                65536, link->guideTransport(false)));
        EXPECT_TRUE(downloaded.succeeded());
        EXPECT_EQ(dz::testing::sha256Of(files::readFileBytes(std::move(downloaded).get().url)), served.guide->sha256);
        return *served.guide;
    }

    // A take whose clock evidence says it began as the phone played the guide's first
    // frame, written on the phone once, to be sent as often as the test says.
    dz::testing::CapturePackage recordATakeAgainst(const capture::CaptureGuideReference& guide) {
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
            m.guideAssetID = guide.assetID;
            m.guideSHA256 = guide.sha256;
            m.verification.guideHashMatched = true;
            m.verification.mediaPlayable = true;
        };
        return take.writeSources(folder / "phone" / ("take-" + take.captureID.rawValue().string()));
    }

    // The phone's uploader, each chunk tried `attempts` times (the pauses between tries
    // take virtual time, which stands still while the test waits for the network).
    loop::Task<capture::TransferStatus> upload(const dz::testing::CapturePackage& package, int attempts = 3) {
        return transport::ResumableTransferUploader::upload(loop, package.transfer, package.sources,
                                                            link->uploadTransport(), 4, attempts);
    }

    loop::Outcome<capture::TransferStatus> sendATakeRecordedAgainst(const capture::CaptureGuideReference& guide) {
        return dz::testing::runTask(loop, upload(recordATakeAgainst(guide)));
    }

    std::filesystem::path quarantine() { return store().localProjectPackageRoot() / "Diagnostics" / "Quarantine"; }
};

}  // namespace

TEST_F(PhoneSessionGuide, AGuideChangedDuringTheSessionReachesThePhoneBeforeItsNextTake) {
    // Two sung takes; the lead is the guide.
    const models::StackClip alto = sung("Alto", 330);
    store().setProject(dz::testing::projectWith({sung("Lead", 220), alto}));
    ASSERT_NO_FATAL_FAILURE(pairThePhone());

    // The alto becomes the guide while the phone stays paired.
    store().setReferenceClip(alto.id);
    loop.runUntilIdle();
    ASSERT_TRUE(store().guideClip() && store().guideClip()->assetID);
    const domain::AssetID guideAsset = *store().guideClip()->assetID;
    ASSERT_TRUE(store().project().guideSHA256);
    const std::vector<std::uint8_t> guideDigest = *store().project().guideSHA256;

    const capture::CaptureGuideReference served = downloadTheGuide();
    EXPECT_EQ(served.assetID, guideAsset);
    EXPECT_EQ(served.sha256, guideDigest);

    // A take recorded against the new guide is placed by it.
    auto committed = sendATakeRecordedAgainst(served);
    ASSERT_TRUE(committed.succeeded()) << store().statusMessage();
    EXPECT_EQ(std::move(committed).get().state, capture::TransferState::committed);
    ASSERT_EQ(store().project().clips().size(), 3u) << store().statusMessage();
    EXPECT_EQ(store().project().clips()[2].syncStatus, models::ClipSyncStatus::synced);
}

TEST_F(PhoneSessionGuide, ATakeRecordedAgainstAGuideLinedUpEarlyLandsWhereThatGuidePlays) {
    // The early take was lined up 2 s before the lead; it becomes the guide.
    const models::StackClip early = sung("Early", 330, -2);
    store().setProject(dz::testing::projectWith({sung("Lead", 220), early}));
    store().setReferenceClip(early.id);
    ASSERT_NO_FATAL_FAILURE(pairThePhone());

    // The phone heard the guide from its first frame as the take began.
    auto committed = sendATakeRecordedAgainst(downloadTheGuide());
    ASSERT_TRUE(committed.succeeded()) << store().statusMessage();
    ASSERT_EQ(store().project().clips().size(), 3u) << store().statusMessage();
    const crypto::Uuid takeID = store().project().clips()[2].id;
    const auto placed = [&] { return store().project().clips()[2]; };
    EXPECT_EQ(placed().syncStatus, models::ClipSyncStatus::synced);
    EXPECT_EQ(domain::RationalTime(placed().timelineStart.time()), domain::RationalTime(-2, 1));

    // The first draft places the take from its time map: at the same moment.
    store().buildPerformance();
    ASSERT_EQ(placed().id, takeID);
    EXPECT_EQ(domain::RationalTime(placed().timelineStart.time()), domain::RationalTime(-2, 1))
        << store().statusMessage();
    ASSERT_TRUE(store().project().draftPlan);
    const auto& ambiguous = store().project().draftPlan->ambiguousClipIDs;
    EXPECT_EQ(std::count(ambiguous.begin(), ambiguous.end(), takeID), 0);
}

TEST_F(PhoneSessionGuide, ATakeCommittedWhileTheGuideIsSetToAnotherTakeAndBackIsPlacedByItsGuide) {
    const models::StackClip lead = sung("Lead", 220);
    const models::StackClip alto = sung("Alto", 330);
    store().setProject(dz::testing::projectWith({lead, alto}));
    ASSERT_NO_FATAL_FAILURE(pairThePhone());
    const capture::CaptureGuideReference guide = downloadTheGuide();

    // A first take is being added while a question holds the project's writes, so the
    // next one waits for it at the capture gate.
    std::optional<stores::ProjectStore::WriteHold> hold(store().holdWrites());
    auto first = std::make_shared<std::optional<loop::Outcome<capture::TransferStatus>>>();
    loop::startDetached(upload(recordATakeAgainst(guide)),
                        [first](loop::Outcome<capture::TransferStatus> o) { *first = std::move(o); });
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->isImportingTake(); }));

    // The take is committed and waits to be added...
    const dz::testing::CapturePackage package = recordATakeAgainst(guide);
    auto second = std::make_shared<std::optional<loop::Outcome<capture::TransferStatus>>>();
    loop::startDetached(upload(package), [second](loop::Outcome<capture::TransferStatus> o) { *second = std::move(o); });
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] {
        const auto& progress = model->transferProgress();
        return progress && progress->transferID == package.transfer.transferID &&
               progress->state == capture::TransferState::committed;
    }));
    // ...while the alto is set as the guide and the lead again. The first take is added,
    // and the second begins, before the lead has been prepared for the phone again.
    // The first take has done its background work and waits only for the answer: were it
    // still at it, the workers kept busy below would keep it from the project.
    loop.runUntilIdle();
    std::optional<dz::testing::BusyWorkers> preparing(executor);
    store().setReferenceClip(alto.id);
    store().setReferenceClip(lead.id);
    hold.reset();
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] {
        return store().project().clips().size() == 3 && store().statusMessage() == "Verifying received take\u2026";
    })) << store().project().clips().size() << " clips; " << store().statusMessage();
    preparing.reset();
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return first->has_value() && second->has_value(); }));
    ASSERT_TRUE((*first)->succeeded()) << store().statusMessage();
    ASSERT_TRUE((*second)->succeeded()) << store().statusMessage();
    EXPECT_EQ(std::move(**second).get().state, capture::TransferState::committed);

    ASSERT_EQ(store().project().clips().size(), 4u) << store().statusMessage();
    const models::StackClip& take = store().project().clips()[3];
    EXPECT_EQ(take.id, package.capture.captureID.rawValue());
    EXPECT_EQ(take.syncStatus, models::ClipSyncStatus::synced);
    ASSERT_TRUE(model->receivedTake());
    EXPECT_TRUE(model->receivedTake()->guideHashMatched);
    EXPECT_TRUE(model->receivedTake()->automaticallyPlaced);
    EXPECT_FALSE(std::filesystem::exists(quarantine()) && !std::filesystem::is_empty(quarantine()));
    EXPECT_EQ(store().project().guideSHA256, guide.sha256);
}

TEST_F(PhoneSessionGuide, ATakeRefusedForAnotherGuideIsTakenWhenSentAgainOnceItsGuideIsBack) {
    const models::StackClip lead = sung("Lead", 220);
    const models::StackClip alto = sung("Alto", 330);
    store().setProject(dz::testing::projectWith({lead, alto}));
    ASSERT_NO_FATAL_FAILURE(pairThePhone());
    const capture::CaptureGuideReference guide = downloadTheGuide();
    const dz::testing::CapturePackage package = recordATakeAgainst(guide);

    // The alto is the guide, prepared for the phone, when the take recorded against the
    // lead comes in: refused, and moved aside.
    store().setReferenceClip(alto.id);
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return store().project().guideSHA256.has_value(); }));
    EXPECT_FALSE(dz::testing::runTask(loop, upload(package, 1)).succeeded());
    EXPECT_EQ(store().project().clips().size(), 2u);
    EXPECT_EQ(model->importErrorMessage(),
              "Could not receive that take: This take was recorded against a different guide revision.");
    EXPECT_EQ(dz::testing::entryNames(quarantine()).size(), 2u);

    // The lead is the guide again; the phone sends the take again and it is taken.
    store().setReferenceClip(lead.id);
    auto again = dz::testing::runTask(loop, upload(package));
    ASSERT_TRUE(again.succeeded()) << store().statusMessage();
    EXPECT_EQ(std::move(again).get().state, capture::TransferState::committed);
    ASSERT_EQ(store().project().clips().size(), 3u) << store().statusMessage();
    EXPECT_EQ(store().project().clips()[2].syncStatus, models::ClipSyncStatus::synced);
    ASSERT_TRUE(model->receivedTake());
    EXPECT_FALSE(model->receivedTake()->alreadyInProject);
}

TEST_F(PhoneSessionGuide, ATakeRefusedForAFullProjectAndSentAgainAfterATakeWasDeletedIsToldAsReceived) {
    std::vector<models::StackClip> clips{sung("Lead", 220)};
    for (int i = 1; i < 8; ++i) clips.push_back(sung("Take " + std::to_string(i), 220 + 20 * i));
    store().setProject(dz::testing::projectWith(clips));
    ASSERT_NO_FATAL_FAILURE(pairThePhone());
    views::PhoneCaptureStatusBanner banner(*model);
    const auto title = [&] {
        return banner.findChild<QLabel*>("capture-banner-title")->property("fullText").toString().toStdString();
    };
    const dz::testing::CapturePackage package = recordATakeAgainst(downloadTheGuide());

    // Eight takes: the phone hears that its take could not be added.
    EXPECT_FALSE(dz::testing::runTask(loop, upload(package, 1)).succeeded());
    EXPECT_EQ(model->importErrorMessage(), "Could not receive that take: Dozazediz accepts up to 8 takes.");

    // A take is deleted; Record with iPhone brings the pairing window back and recovers
    // the waiting take into the room made.
    store().setSelectedClipID(clips[3].id);
    store().removeSelectedClip();
    actions->recordWithPhone();
    ASSERT_TRUE(loop.runUntil([&] { return window->presented == 2; }));
    ASSERT_EQ(store().project().clips().size(), 8u);
    const std::string name = store().project().clips().back().name;
    // That take is in the project: the row no longer says it could not be received, and
    // the banner says it was, now and while the phone is quiet.
    for (int second = 0; second <= 30; second += 5) {
        SCOPED_TRACE(second);
        EXPECT_FALSE(store().statusFailure()) << store().statusFailure()->message;
        EXPECT_FALSE(model->importErrorMessage()) << *model->importErrorMessage();
        EXPECT_EQ(title(), "Take received by Zavazu \u00B7 " + name);
        EXPECT_FALSE(banner.findChild<QProgressBar*>("capture-banner-progress")->isVisibleTo(&banner));
        loop.advance(std::chrono::seconds(5));
    }

    // The phone sends it again and is answered that it is in; the banner says it was
    // received, and still does once the phone has gone quiet.
    auto again = dz::testing::runTask(loop, upload(package));
    ASSERT_TRUE(again.succeeded()) << store().statusMessage();
    EXPECT_EQ(std::move(again).get().state, capture::TransferState::committed);
    EXPECT_EQ(title(), "Take received by Zavazu \u00B7 " + name);
    loop.advance(std::chrono::seconds(30));
    EXPECT_EQ(title(), "Take received by Zavazu \u00B7 " + name);
    EXPECT_EQ(store().project().clips().size(), 8u);
    EXPECT_EQ(store().statusMessage().rfind(name + " received. ", 0), 0u) << store().statusMessage();
}
