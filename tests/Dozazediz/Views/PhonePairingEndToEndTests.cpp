// The pairing sheet against the real hub: the test phone scans the code off the screen,
// pairs over TLS on 127.0.0.1, reads the project, sends a take and hears it was added,
// while the sheet and then the banner follow.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QStackedWidget>

#include <set>

#include "Dozazediz/Stores/PairingFixtures.h"
#include "Dozazediz/Views/PhoneCaptureStatusBanner.h"
#include "Dozazediz/Views/PhonePairingView.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "Platform/Files/Files.h"
#include "QrDecoding.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/TestPhone.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using namespace dz::stores;
using namespace dz::services;
using dz::testing::TestPhoneLink;

namespace {

// A revealer that ignores requests, for sheets whose diagnostics button is never used in these
// flows.
class NoReveal final : public FileRevealer {
public:
    void reveal(const fs::path&) override {}
};

// Import hook for the model: records each package path it is handed, then reports a received take
// whose guide hash matched.
loop::Task<StudioCaptureImportOutcome> addTake(std::vector<fs::path>* imported, fs::path url) {
    imported->push_back(url);
    StudioCaptureReceipt receipt;
    receipt.takeName = "Take 1";
    receipt.timingTitle = "Received and synchronized";
    receipt.guideHashMatched = true;
    co_return StudioCaptureImportOutcome::received(receipt);
}

// Sends the phone's hello with the one-time token and IDs taken from the scanned payload, encoded
// as compact sorted JSON, and waits for the hub's reply.
loop::Task<void> sayHello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    capture::AuthenticatedHello hello{payload.sessionID, payload.projectID, payload.oneTimeToken,
                                      "Studio iPhone", "iPhone15,2", "1.0"};
    const std::string text = json::encodeText(hello, json::Style::compactSorted);
    co_await link->request(capture::LocalMessageType::hello, transport::Bytes(text.begin(), text.end()));
}

// SymbolLabel is checked first because the views' own widget classes need a C++ cast to be told
// apart; a missing or unknown widget yields an empty string.
QString labelText(QWidget* root, const char* name) {
    QWidget* widget = root->findChild<QWidget*>(name);
    if (auto* symbol = dynamic_cast<dz::views::SymbolLabel*>(widget)) return symbol->text();
    if (auto* label = dynamic_cast<QLabel*>(widget)) return label->text();
    return {};
}

// The real hub and pairing model on virtual time, in a data folder of their own; the
// machine's network interfaces are `interfaces`, which a test may change.
struct LiveHub : stores::testing::PairingWorld {
    std::vector<net::InterfaceAddress> interfaces;

    // The hub asks the lambda for interfaces each time it needs them, so a change to `interfaces`
    // made later in a test is seen on the next try.
    explicit LiveHub(std::vector<net::InterfaceAddress> machineInterfaces) : interfaces(std::move(machineInterfaces)) {
        hub = stores::testing::hubAsking(loop, executor, clock, [this] { return interfaces; });
        model = std::make_unique<PhonePairingViewModel>(
            hub,
            PhonePairingViewModel::Services{loop, executor, clock, keepAwake,
                                            std::make_shared<stores::testing::FakePasteboard>()},
            std::nullopt, 15.0, 2.0);
    }
    // Ends the shared world on teardown, even when a test stops early at a failed ASSERT.
    ~LiveHub() { end(); }
};

}  // namespace

// One full run: start from the sheet, decode the code from a screenshot, pair over the test link,
// read the project, upload a take and watch the sheet and banner through it.
TEST(PhonePairingEndToEnd, ThePhonePairsFromTheScreenAndTheSheetAndBannerFollowItsTake) {
    LiveHub live({{"en0", "192.168.77.5", true, false}});
    auto& loop = live.loop;
    auto& folder = live.folder;
    const auto& clock = live.clock;
    auto& model = live.model;

    std::vector<fs::path> imported;
    std::vector<std::uint8_t> guideDigest;
    // Both hooks are set before the sheet starts, so the guide's digest and the committed package
    // are captured from the first event.
    model->setOnPackageReceived([&](fs::path url, loop::CancellationToken) { return addTake(&imported, std::move(url)); });
    model->setOnGuidePrepared([&](const std::vector<std::uint8_t>& digest) { guideDigest = digest; });

    // A 220 Hz tone of 12000 frames at 48000 Hz, a quarter of a second, written as the project's
    // guide.
    dz::testing::ClipSpec guide;
    guide.width = 0;
    guide.sampleRate = 48000;
    guide.audioFrames = 12000;
    guide.sound = dz::testing::sineTone(220, 48000);
    dz::testing::writeClip(folder / "guide.m4a", guide);
    PhonePairingStartRequest inputs;
    inputs.projectName = "Duet";
    inputs.guideURL = folder / "guide.m4a";
    inputs.projectPackageRoot = folder / "Package";

    // The sheet and the banner share one model, which is how both can follow the same connection
    // and take.
    auto sheet = std::make_unique<views::PhonePairingView>(*model, loop, std::make_shared<NoReveal>(), clock);
    auto banner = std::make_unique<views::PhoneCaptureStatusBanner>(*model);
    sheet->setInputs(inputs);
    sheet->show();
    // The sheet's single QStackedWidget holds the spinner, code, error and empty pages, named by
    // objectName.
    auto* stateArea = sheet->findChild<QStackedWidget*>();
    EXPECT_EQ(stateArea->currentWidget()->objectName(), "pairing-spinner");

    // Waits on the real network loop until a code is shown; on failure the model's error message
    // explains why.
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->pairingDisplayState().has_value(); }))
        << model->errorMessage().value_or("");
    EXPECT_EQ(stateArea->currentWidget()->objectName(), "pairing-row");
    EXPECT_EQ(labelText(sheet.get(), "pairing-status"), "Waiting for iPhone\u2026");
    // Starting writes the capture descriptor into the package, and it must name the component the
    // phone expects.
    const std::string descriptor = files::readFile(folder / "Package/Manifests/project-capture-descriptor.json");
    EXPECT_NE(descriptor.find(R"("component":"Dozazediz.Zavazu")"), std::string::npos);
    // No capture status is shown until a phone is connected.
    EXPECT_FALSE(model->showsCaptureStatus());

    // The phone's camera: the link comes off the screen, not out of the model.
    const auto links = views::testing::decodeQRCodes(sheet->grab().toImage());
    // Exactly one QR code must be readable in the whole window, and it must carry the same link
    // the model presents.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], model->presentation()->payload.url());
    const auto payload = capture::PairingPayload::fromPairingURL(links[0], clock());
    EXPECT_EQ(payload.endpointHosts, std::vector<text::CanonicalString>{"192.168.77.5"});
    ASSERT_TRUE(payload.endpointPort);

    // Connects to the advertised port and checks the server certificate against the SHA-256
    // carried in the code.
    auto link = TestPhoneLink::connect(loop, *payload.endpointPort, payload.certificateSHA256);
    link->address = {payload.sessionID, payload.projectID};
    ASSERT_TRUE(dz::testing::runTask(loop, sayHello(link, payload)).succeeded());
    // The hello alone is not enough; the test waits until the model itself reports the connected
    // device.
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->connectedDevice().has_value(); }));
    EXPECT_EQ(labelText(sheet.get(), "pairing-status"), "Connected: Studio iPhone");
    EXPECT_TRUE(model->showsCaptureStatus());
    EXPECT_EQ(banner->findChild<QLabel*>("capture-banner-title")->property("fullText").toString(), "iPhone connected");

    auto reply = dz::testing::runTask(loop, link->request(capture::LocalMessageType::getProjectDescriptor));
    const auto served = TestPhoneLink::decodePayload<capture::ProjectDescriptor>(std::move(reply).get());
    EXPECT_EQ(served.projectName, "Duet");
    ASSERT_TRUE(served.guide);
    // The digest handed to setOnGuidePrepared is the one served to the phone and the SHA-256 of
    // the guide file written into the package.
    EXPECT_EQ(served.guide->sha256, guideDigest);
    EXPECT_EQ(guideDigest, dz::testing::sha256Of(files::readFileBytes(folder / "Package/Assets/Guide/capture-guide.caf")));

    // The sheet is hidden; the banner follows the take, and the sheet shows it all again
    // when it comes back.
    sheet->hide();
    // Sets keep every distinct text seen at each model change, since the intermediate states pass
    // during the upload and are gone by its end.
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
    // Uploads the take in chunks of 65536 bytes through the phone link's upload transport and runs
    // until the uploader finishes.
    auto committed = dz::testing::runTask(
        loop, transport::ResumableTransferUploader::upload(loop, package.transfer, package.sources,
                                                          link->uploadTransport(), 4, 3));
    EXPECT_EQ(std::move(committed).get().state, capture::TransferState::committed);
    loop.runUntilIdle();
    // The commit must reach the import hook exactly once.
    ASSERT_EQ(imported.size(), 1u);

    EXPECT_TRUE(std::any_of(sheetTexts.begin(), sheetTexts.end(), [](const std::string& t) {
        // rfind with position 0 is a starts-with test; any percentage is accepted because which
        // reports arrive depends on timing.
        return t.rfind("Receiving take \u00B7 ", 0) == 0 && t.back() == '%';
    }));
    EXPECT_TRUE(sheetTexts.count("Verifying take in Zavazu\u2026"));
    EXPECT_TRUE(std::any_of(bannerTitles.begin(), bannerTitles.end(), [](const std::string& t) {
        return t.rfind("Sending take to Zavazu \u00B7 ", 0) == 0;
    }));
    EXPECT_TRUE(bannerTitles.count("Adding take to the project\u2026"));
    // After the import the banner shows the receipt's take name.
    EXPECT_EQ(banner->findChild<QLabel*>("capture-banner-title")->property("fullText").toString(),
              "Take received by Zavazu \u00B7 Take 1");

    sheet->show();
    EXPECT_EQ(labelText(sheet.get(), "pairing-received-title"), "Take 1 is in the stack");
    EXPECT_TRUE(sheet->findChild<QWidget*>("pairing-received-card")->isVisible());
    // Showing the sheet again only redraws the current state and starts no new session.
    EXPECT_EQ(model->lifecycleGeneration(), 1u) << "presenting again started nothing";

    model->stop();
    // Stopping releases every keep-awake hold that the session took.
    EXPECT_TRUE(live.keepAwake->active.empty());
}

// Without a reachable local address the start fails with advice, and Try Again succeeds once an
// address appears without rebuilding the hub.
TEST(PhonePairingEndToEnd, WithoutALocalNetworkTheSheetSaysWhatToDoAndTryAgainWorksOnceOneIsThere) {
    // Only an address no phone on a local network could reach: the machine is not on one.
    LiveHub live({{"eth0", "203.0.113.7", true, false}});
    auto& loop = live.loop;
    auto& model = live.model;
    PhonePairingStartRequest inputs;
    inputs.projectName = "Duet";
    inputs.projectPackageRoot = live.folder / "Package";
    auto sheet = std::make_unique<views::PhonePairingView>(*model, loop, std::make_shared<NoReveal>(), live.clock);
    sheet->setInputs(inputs);
    sheet->show();
    auto* stateArea = sheet->findChild<QStackedWidget*>();

    // Waits until the start has finished, whichever way it went.
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return !model->isStarting(); }));
    EXPECT_EQ(stateArea->currentWidget()->objectName(), "pairing-error");
    EXPECT_EQ(labelText(sheet.get(), "pairing-error-message"),
              "This computer has no local network address that an iPhone on the same Wi-Fi can reach. Connect to a "
              "Wi-Fi or local network, then try again.");

    // The computer joins a Wi-Fi; Try Again finds it without restarting anything.
    live.interfaces.push_back({"wlan0", "192.168.4.23", true, false});
    // The new wlan0 address is found because the hub reads `interfaces` again on this start.
    QTest::mouseClick(sheet->findChild<QPushButton*>("pairing-try-again"), Qt::LeftButton);
    ASSERT_TRUE(dz::testing::runWithNetwork(loop, [&] { return model->pairingDisplayState().has_value(); }))
        << model->errorMessage().value_or("");
    EXPECT_EQ(stateArea->currentWidget()->objectName(), "pairing-row");
    const auto links = views::testing::decodeQRCodes(sheet->grab().toImage());
    ASSERT_EQ(links.size(), 1u);
    const auto payload = capture::PairingPayload::fromPairingURL(links[0], live.clock());
    // Only the new private address is offered; the unreachable eth0 address stays out of the code.
    EXPECT_EQ(payload.endpointHosts, std::vector<text::CanonicalString>{"192.168.4.23"});

    // Stopping at the end leaves the hub idle for the LiveHub destructor.
    model->stop();
}
