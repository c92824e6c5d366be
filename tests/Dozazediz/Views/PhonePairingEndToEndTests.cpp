// The phone link against the real hub: the test phone scans the code off the screen,
// pairs over TLS on 127.0.0.1, reads the project, sends a take and hears it was added,
// while the sheet and then the banner follow; and a guide changed during a session
// reaches the phone before its next take.

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>

#include <set>

#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Presentation/PairingFixtures.h"
#include "Dozazediz/Services/CaptureImportFixture.h"
#include "Dozazediz/Views/PhoneCaptureStatusBanner.h"
#include "Dozazediz/Views/PhonePairingView.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "DozazedizLocalTransport/ResumableGuideDownloader.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "Platform/Files/Files.h"
#include "QrDecoding.h"
#include "fixtures/CapturePackageFixtures.h"
#include "WindowPairing.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/StoreHarness.h"
#include "fixtures/TestPhone.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using namespace dz::services;
using dz::testing::TestPhoneLink;

namespace {

class NoReveal final : public FileRevealer {
public:
    void reveal(const fs::path&) override {}
};

loop::Task<StudioCaptureImportOutcome> addTake(std::vector<fs::path>* imported, fs::path url) {
    imported->push_back(url);
    StudioCaptureReceipt receipt;
    receipt.takeName = "Take 1";
    receipt.timingTitle = "Received and synchronized";
    receipt.guideHashMatched = true;
    co_return StudioCaptureImportOutcome::received(receipt);
}

loop::Task<void> sayHello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    capture::AuthenticatedHello hello{payload.sessionID, payload.projectID, payload.oneTimeToken,
                                      "Studio iPhone", "iPhone15,2", "1.0"};
    const std::string text = json::encodeText(hello, json::Style::compactSorted);
    co_await link->request(capture::LocalMessageType::hello, transport::Bytes(text.begin(), text.end()));
}

QString labelText(QWidget* root, const char* name) {
    QWidget* widget = root->findChild<QWidget*>(name);
    if (auto* symbol = dynamic_cast<dz::views::SymbolLabel*>(widget)) return symbol->text();
    if (auto* label = dynamic_cast<QLabel*>(widget)) return label->text();
    return {};
}

// The Mac's end of the link on virtual time: a hub listening for the test phone, its
// identity in a data folder of the test's own. A test lets go of what it made on the hub
// before the hub goes.
class PhonePairingEndToEnd : public ::testing::Test {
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

    PhonePairingEndToEnd() {
        files::setApplicationSupportRootForTesting(applicationSupport.path());
        hub = presentation::testing::listeningHub(loop, executor, clock);
    }
    ~PhonePairingEndToEnd() override {
        hub.reset();
        loop.runUntilIdle();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }
};

}  // namespace

TEST_F(PhonePairingEndToEnd, ThePhonePairsFromTheScreenAndTheSheetAndBannerFollowItsTake) {
    auto keepAwake = std::make_shared<presentation::testing::FakeKeepAwake>();
    auto pasteboard = std::make_shared<presentation::testing::FakePasteboard>();
    auto model = std::make_unique<PhonePairingViewModel>(
        hub, PhonePairingViewModel::Services{loop, executor, clock, keepAwake, pasteboard}, std::nullopt, 15.0, 2.0);

    std::vector<fs::path> imported;
    std::vector<std::uint8_t> guideDigest;
    model->setOnPackageReceived([&](fs::path url, loop::CancellationToken) { return addTake(&imported, std::move(url)); });
    model->setOnGuidePrepared([&](const std::vector<std::uint8_t>& digest) { guideDigest = digest; });

    PhonePairingStartRequest inputs;
    inputs.projectName = "Duet";
    inputs.guideURL = dz::testing::writeTone(folder / "guide.m4a", 220, 12000);
    inputs.projectPackageRoot = folder / "Package";

    auto sheet = std::make_unique<views::PhonePairingView>(*model, loop, std::make_shared<NoReveal>(), clock);
    auto banner = std::make_unique<views::PhoneCaptureStatusBanner>(*model);
    sheet->setInputs(inputs);
    sheet->show();
    auto* stateArea = sheet->findChild<QStackedWidget*>();
    EXPECT_EQ(stateArea->currentWidget()->objectName(), "pairing-spinner");

    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->pairingDisplayState().has_value(); }))
        << model->errorMessage().value_or("");
    EXPECT_EQ(stateArea->currentWidget()->objectName(), "pairing-row");
    EXPECT_EQ(labelText(sheet.get(), "pairing-status"), "Waiting for iPhone\u2026");
    const std::string descriptor = files::readFile(folder / "Package/Manifests/project-capture-descriptor.json");
    EXPECT_NE(descriptor.find(R"("component":"Dozazediz.Zavazu")"), std::string::npos);
    EXPECT_FALSE(model->showsCaptureStatus());

    // The phone's camera: the link comes off the screen, not out of the model.
    const auto links = views::testing::decodeQRCodes(sheet->grab().toImage());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], model->presentation()->payload.url());
    const auto payload = capture::PairingPayload::fromPairingURL(links[0], clock());
    EXPECT_EQ(payload.endpointHosts, std::vector<text::CanonicalString>{"192.168.77.5"});
    ASSERT_TRUE(payload.endpointPort);

    auto link = TestPhoneLink::connect(loop, *payload.endpointPort, payload.certificateSHA256);
    link->address = {payload.sessionID, payload.projectID};
    ASSERT_TRUE(dz::testing::runTask(loop, sayHello(link, payload)).succeeded());
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->connectedDevice().has_value(); }));
    EXPECT_EQ(labelText(sheet.get(), "pairing-status"), "Connected: Studio iPhone");
    EXPECT_TRUE(model->showsCaptureStatus());
    EXPECT_EQ(banner->findChild<QLabel*>("capture-banner-title")->property("fullText").toString(), "iPhone connected");

    auto reply = dz::testing::runTask(loop, link->request(capture::LocalMessageType::getProjectDescriptor));
    const auto served = TestPhoneLink::decodePayload<capture::ProjectDescriptor>(std::move(reply).get());
    EXPECT_EQ(served.projectName, "Duet");
    ASSERT_TRUE(served.guide);
    EXPECT_EQ(served.guide->sha256, guideDigest);
    EXPECT_EQ(guideDigest, dz::testing::sha256Of(files::readFileBytes(folder / "Package/Assets/Guide/capture-guide.caf")));

    // The sheet is hidden; the banner follows the take, and the sheet shows it all again
    // when it comes back.
    sheet->hide();
    std::set<std::string> sheetTexts;
    std::set<std::string> bannerTitles;
    model->addObserver([&](PhonePairingViewModel::Property) {
        sheetTexts.insert(labelText(sheet.get(), "pairing-transfer-status").toStdString());
        bannerTitles.insert(
            banner->findChild<QLabel*>("capture-banner-title")->property("fullText").toString().toStdString());
    });
    dz::testing::CaptureTake take;
    take.projectID = payload.projectID;
    take.video = dz::testing::patternBytes(200000, 8);
    take.chunkSize = 65536;
    const auto package = take.writeSources(folder / "phone" / "take");
    auto committed = dz::testing::runTask(
        loop, transport::ResumableTransferUploader::upload(loop, package.transfer, package.sources,
                                                          link->uploadTransport(), 4, 3));
    EXPECT_EQ(std::move(committed).get().state, capture::TransferState::committed);
    loop.runUntilIdle();
    ASSERT_EQ(imported.size(), 1u);

    EXPECT_TRUE(std::any_of(sheetTexts.begin(), sheetTexts.end(), [](const std::string& t) {
        return t.rfind("Receiving take \u00B7 ", 0) == 0 && t.back() == '%';
    }));
    EXPECT_TRUE(sheetTexts.count("Verifying take in Zavazu\u2026"));
    EXPECT_TRUE(std::any_of(bannerTitles.begin(), bannerTitles.end(), [](const std::string& t) {
        return t.rfind("Sending take to Zavazu \u00B7 ", 0) == 0;
    }));
    EXPECT_TRUE(bannerTitles.count("Adding take to the project\u2026"));
    EXPECT_EQ(banner->findChild<QLabel*>("capture-banner-title")->property("fullText").toString(),
              "Take received by Zavazu \u00B7 Take 1");

    sheet->show();
    EXPECT_EQ(labelText(sheet.get(), "pairing-received-title"), "Take 1 is in the stack");
    EXPECT_TRUE(sheet->findChild<QWidget*>("pairing-received-card")->isVisible());
    EXPECT_EQ(model->lifecycleGeneration(), 1u) << "presenting again started nothing";

    model->stop();
    EXPECT_TRUE(keepAwake->active.empty());
    sheet.reset();
    banner.reset();
    model.reset();
    link.reset();
}

TEST_F(PhonePairingEndToEnd, AGuideChangedDuringTheSessionReachesThePhoneBeforeItsNextTake) {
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
    ASSERT_TRUE(dz::testing::runTask(loop, sayHello(link, payload)).succeeded());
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
