/*
 * Tests the capture status banner by driving the hub callbacks of a PairingModelFixture and
 * reading the banner's named child widgets. BannerFixture builds the banner on the fixture's
 * model, counts calls to the open-pairing action and brings the session to a shown code. Each hub
 * callback is followed by loop.runUntilIdle, so the model's queued updates reach the banner before
 * anything is read. The cases cover a take being sent with its estimate, the phone leaving
 * mid-send, a receipt that outranks a later status, a failure that stays up, an over-long take
 * name and the open-pairing button.
 */
#include "Dozazediz/Views/PhoneCaptureStatusBanner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Dozazediz/Stores/PairingFixtures.h"
#include "Dozazediz/Views/EditorStyle.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using namespace dz::services;
using namespace dz::stores::testing;
using dz::views::PhoneCaptureStatusBanner;

namespace {

// Owns one banner built on the fixture's model, shown at 900 by 48 so that layout and elision have
// a real width to work against.
struct BannerFixture : PairingModelFixture {
    std::unique_ptr<PhoneCaptureStatusBanner> banner;
    // Counts calls to the host action passed to setOpenPairingAction; the banner itself starts or
    // stops nothing.
    int opened = 0;

    BannerFixture() {
        banner = std::make_unique<PhoneCaptureStatusBanner>(*model);
        banner->setOpenPairingAction([this] { ++opened; });
        banner->resize(900, 48);
        banner->show();
        // Runs after the banner exists, so the banner observes the session's start from its first
        // step.
        startAndShowCode();
    }
    // Drops the banner first, while the model it holds a reference to still exists.
    ~BannerFixture() { banner.reset(); }

    // Reads the "fullText" property rather than text(), because the label's visible text may be
    // cut short with an ellipsis.
    QString title() const {
        return banner->findChild<QLabel*>("capture-banner-title")->property("fullText").toString();
    }
    QString detail() const { return banner->findChild<QLabel*>("capture-banner-detail")->text(); }
    QString symbol() const { return banner->findChild<QLabel*>("capture-banner-icon")->property("symbol").toString(); }
    QColor colour() const {
        return banner->findChild<QLabel*>("capture-banner-icon")->property("colour").value<QColor>();
    }
    // Visibility is judged relative to the banner, so it does not depend on whether a parent
    // window is on screen.
    bool barShown() const { return banner->findChild<QProgressBar*>("capture-banner-progress")->isVisibleTo(banner.get()); }

    // Feeds one progress report through the hub's callback and lets the model push the change to
    // the banner.
    void report(const transport::TransferProgress& progress) {
        hub->callbacks().onTransferProgress(progress);
        loop.runUntilIdle();
    }
    void importWith(StudioCaptureImportOutcome outcome) {
        // The import hook completes at once with the given outcome, so the banner sees the result
        // within the same runUntilIdle.
        model->setOnPackageReceived([outcome](fs::path, loop::CancellationToken) -> loop::Task<StudioCaptureImportOutcome> { co_return outcome; });
        // The commit callback's own result is discarded here; only the banner's response to the
        // outcome matters.
        loop::startDetached(hub->callbacks().onTransferCommitted(folder / "package", {}), [](loop::Outcome<bool>) {});
        loop.runUntilIdle();
    }
};

// Builds a receiving report with nothing yet verified, so the title's percentage always reads 0%
// and only the detail line varies.
transport::TransferProgress sending(double throughput, std::uint64_t total, std::uint64_t resumed) {
    transport::TransferProgress p;
    p.state = capture::TransferState::receiving;
    p.totalBytes = total;
    p.verifiedBytes = 0;
    p.throughputBytesPerSecond = throughput;
    p.resumedBytes = resumed;
    return p;
}

}  // namespace

// The banner names itself "capture-banner". It shows the connected phone with no bar, then the
// sending state with its speed, time left and resumed amount.
TEST(PhoneCaptureStatusBanner, FollowsTheSendingTakeAndItsEstimate) {
    BannerFixture f;
    EXPECT_EQ(f.banner->objectName(), "capture-banner");
    f.hub->callbacks().onPairingChanged(f.phone());
    f.loop.runUntilIdle();
    EXPECT_EQ(f.title(), "iPhone connected");
    EXPECT_EQ(f.symbol(), "iphone.gen3.radiowaves.left.and.right");
    EXPECT_FALSE(f.barShown());

    // 5'250'000 bytes at 1'250'000 B/s with nothing verified is 4.2 s; the expected text shows the
    // speed as 1.3 MB/s, the time rounded up to 5s and the resumed 2'000'000 bytes as 2 MB.
    f.report(sending(1'250'000, 5'250'000, 2'000'000));  // 4.2 s left
    EXPECT_EQ(f.title(), "Sending take to Zavazu \u00B7 0%");
    EXPECT_EQ(f.detail(), "1.3 MB/s \u00B7 about 5s left \u00B7 resumed 2 MB");
    EXPECT_EQ(f.symbol(), "arrow.up.circle");
    EXPECT_EQ(f.colour(), dz::views::toQColor(EditorTheme::accent));
    EXPECT_TRUE(f.barShown());
    // The accessible name joins the prefix, the title and the detail with ". ", so a screen reader
    // hears the whole state at once.
    EXPECT_EQ(f.banner->accessibleName(),
              "iPhone capture status: Sending take to Zavazu \u00B7 0%. 1.3 MB/s \u00B7 about 5s left \u00B7 resumed 2 MB");

    // A throughput of zero gives no estimate, so the detail falls back to a lowercase "measuring
    // speed".
    f.report(sending(0, 1000, 0));
    EXPECT_EQ(f.detail(), "measuring speed");
}

// When the phone leaves in the middle of a send, the bar and the upload symbol stay and only the
// tone turns orange, with the model's reconnection message as the detail.
TEST(PhoneCaptureStatusBanner, AReconnectionWithProgressKeepsTheBar) {
    BannerFixture f;
    f.hub->callbacks().onPairingChanged(f.phone());
    f.report(sending(1000, 1000, 0));
    f.hub->callbacks().onPairingChanged(std::nullopt);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.title(), "Zavazu connection ended");
    EXPECT_EQ(f.detail().toStdString(), *f.model->reconnectionMessage());
    EXPECT_EQ(f.symbol(), "arrow.up.circle");
    EXPECT_EQ(f.colour(), dz::views::toQColor(pairingToneColor(PairingTone::orange)));
    EXPECT_TRUE(f.barShown());
}

// A receipt keeps its place even when the connection later starts recovering, and once the take is
// received the bar is hidden.
TEST(PhoneCaptureStatusBanner, TheReceiptWinsAndHidesTheBar) {
    BannerFixture f;
    f.hub->callbacks().onPairingChanged(f.phone());
    f.report(sending(1000, 1000, 0));
    StudioCaptureReceipt receipt;
    receipt.takeName = "Take <i>3</i>";
    receipt.timingTitle = "Check timing";
    f.importWith(StudioCaptureImportOutcome::received(receipt));
    f.hub->callbacks().onConnectionStatus(localhub::LocalHubConnectionStatus::recovering);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.title(), "Take received by Zavazu \u00B7 Take <i>3</i>");
    // The title is plain text, so the markup in the take name is shown literally rather than
    // rendered.
    EXPECT_EQ(f.banner->findChild<QLabel*>("capture-banner-title")->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.detail(), "Check timing");
    EXPECT_EQ(f.symbol(), "checkmark.circle.fill");
    EXPECT_FALSE(f.barShown());

    // With an empty take name the title drops its " · name" suffix entirely.
    receipt.takeName.clear();
    f.importWith(StudioCaptureImportOutcome::received(receipt));
    EXPECT_EQ(f.title(), "Take received by Zavazu");
}

// Sends a take in full and verifies it, so the bar stands at its maximum, then fails the import
// and checks that the failure and the hidden bar outlast time, reconnection and the phone leaving.
TEST(PhoneCaptureStatusBanner, ATakeThatCouldNotBeReceivedShowsNoProgress) {
    BannerFixture f;
    f.hub->callbacks().onPairingChanged(f.phone());
    transport::TransferProgress allSent = sending(1'000'000, 1'000'000, 0);
    allSent.state = capture::TransferState::verifying;
    allSent.verifiedBytes = allSent.totalBytes;
    f.report(allSent);
    ASSERT_TRUE(f.barShown()) << "sent in full";
    // The bar counts in thousandths of the take: 1'000'000 of 1'000'000 bytes reads 1000.
    EXPECT_EQ(f.banner->findChild<QProgressBar*>("capture-banner-progress")->value(), 1000);

    const std::string told = "Could not receive that take: the package is damaged.";
    f.importWith(StudioCaptureImportOutcome::failed(told));
    ASSERT_EQ(f.detail().toStdString(), told);
    // Read while the failure stands, through what may come after it short of another take.
    const std::vector<std::pair<const char*, std::function<void()>>> meanwhile = {
        {"as it is told", [] {}},
        {"after a minute", [&] { f.loop.advance(std::chrono::minutes(1)); }},
        {"as the connection recovers",
         [&] { f.hub->callbacks().onConnectionStatus(localhub::LocalHubConnectionStatus::recovering); }},
        {"as it is back", [&] { f.hub->callbacks().onConnectionStatus(localhub::LocalHubConnectionStatus::connected); }},
        {"as the phone goes", [&] { f.hub->callbacks().onPairingChanged(std::nullopt); }},
    };
    // Each step runs on the same fixture in turn, so every later check also carries the effects of
    // the steps before it.
    for (const auto& [when, step] : meanwhile) {
        step();
        f.loop.runUntilIdle();
        EXPECT_EQ(f.detail().toStdString(), told) << when;
        EXPECT_FALSE(f.barShown()) << when;
    }
}

// A 400-character name must be elided with U+2026 and must not push the title label beyond the
// banner's 900-pixel width.
TEST(PhoneCaptureStatusBanner, ALongTakeNameIsCutShortNotWidened) {
    BannerFixture f;
    StudioCaptureReceipt receipt;
    receipt.takeName = std::string(400, 'W');
    f.importWith(StudioCaptureImportOutcome::received(receipt));
    auto* title = f.banner->findChild<QLabel*>("capture-banner-title");
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    EXPECT_LE(title->width(), f.banner->width());
}

// Clicking Open pairing calls the host action once; the model keeps its first lifecycle generation
// and its shown code, so nothing was restarted.
TEST(PhoneCaptureStatusBanner, OpenPairingOnlyAsksTheHost) {
    BannerFixture f;
    auto* open = f.banner->findChild<QPushButton*>("capture-banner-open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Open pairing");
    EXPECT_EQ(open->toolTip(), "Show the iPhone pairing window and transfer details");
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(f.opened, 1);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.model->lifecycleGeneration(), 1u);
    EXPECT_TRUE(f.model->pairingDisplayState());
}
