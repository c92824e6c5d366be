/*
 * Tests the pairing sheet against a PairingModelFixture with a fake issuer, pasteboard and
 * revealer, driving the model through hub callbacks and virtual time. SheetFixture builds the view
 * with its inputs and a dismiss counter; presenting is what starts a session, so each test calls
 * present() or show() before the model has a code. Widgets are found by objectName and read
 * through helpers that cast to the views' own classes and check visibility relative to the sheet.
 * The cases cover the QR code, renewals, failed starts, dismissal, copying, the metronome line,
 * plain-text names, transfer and recovery, scrolling, the import clock, reconnection and the
 * received card.
 */
#include "Dozazediz/Views/PhonePairingView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QAbstractButton>

#include "Dozazediz/Stores/PairingFixtures.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "QrDecoding.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using namespace dz::services;
using namespace dz::stores::testing;
using dz::views::PhonePairingView;
using dz::views::SymbolLabel;

namespace {

// Records every path it is asked to reveal, so a test can check what the diagnostics button
// passed.
class FakeRevealer final : public FileRevealer {
public:
    void reveal(const fs::path& file) override { revealed.push_back(file); }
    std::vector<fs::path> revealed;
};

// A full receipt; warningCount 2 drives the "2 items need review" line, and guideMatched chooses
// which guide-check text appears.
StudioCaptureReceipt receipt(bool guideMatched) {
    StudioCaptureReceipt r;
    r.takeName = "Take 2";
    r.timingTitle = "Synchronized automatically";
    r.timingDetail = "Placed by the phone's clock.";
    r.residualDetail = "Clock fit p95: 1.20 ms";
    r.audioSourceDetail = "Audio source: iPhone microphone";
    r.audioVideoSyncDetail = "Audio/video sync: within a frame";
    r.warningCount = 2;
    r.guideHashMatched = guideMatched;
    r.diagnosticsURL = "/tmp/Diagnostics/ABC-import.json";
    return r;
}

// Owns the sheet built on the fixture's model, loop, revealer and clock; setting the inputs in the
// constructor starts nothing until the sheet is shown.
struct SheetFixture : PairingModelFixture {
    std::shared_ptr<FakeRevealer> revealer = std::make_shared<FakeRevealer>();
    std::unique_ptr<PhonePairingView> view;
    int dismissals = 0;

    SheetFixture() {
        view = std::make_unique<PhonePairingView>(*model, loop, revealer, clock);
        view->setInputs(request());
        view->setDismissAction([this] { ++dismissals; });
    }
    // Destroys the sheet while the model it refers to still exists.
    ~SheetFixture() { view.reset(); }

    // Presents the sheet and lets the start run.
    void present() {
        view->show();
        loop.runUntilIdle();
    }

    // By name and then by C++ type: the views' own widget classes carry no Qt meta-object
    // of their own, so findChild<T*> cannot tell them from a plain QWidget.
    template <class T>
    T* find(const char* name) const {
        T* widget = dynamic_cast<T*>(view->findChild<QWidget*>(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Assumes the sheet has a single QStackedWidget; the name of its current page tells which
    // state is shown.
    QString page() const { return view->findChild<QStackedWidget*>()->currentWidget()->objectName(); }
    bool shown(const char* name) const {
        auto* widget = view->findChild<QWidget*>(name);
        // A missing widget counts as not shown rather than failing, so tests can check that a
        // block is absent.
        return widget != nullptr && widget->isVisibleTo(view.get());
    }
    QString text(const char* name) const {
        QWidget* widget = view->findChild<QWidget*>(name);
        if (auto* label = dynamic_cast<SymbolLabel*>(widget)) return label->text();
        if (auto* label = dynamic_cast<QLabel*>(widget)) return label->text();
        ADD_FAILURE() << "no label " << name;
        return {};
    }

    // Whether the whole of a widget lies inside the visible part of the instruction column,
    // once the window has handled its pending layout work as it would before painting.
    bool inView(const char* name) const {
        // mapTo gives the widget's top-left corner in viewport coordinates; the check passes only
        // when its whole rectangle fits inside the viewport.
        QApplication::processEvents();
        auto* widget = view->findChild<QWidget*>(name);
        auto* viewport = view->findChild<QScrollArea*>()->viewport();
        if (widget == nullptr || !widget->isVisibleTo(view.get())) return false;
        const QRect area(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        return viewport->rect().contains(area);
    }

    // Reports a transfer with `verifiedBytes` of `totalBytes` received; returns the report.
    transport::TransferProgress receive(std::uint64_t verifiedBytes, std::uint64_t totalBytes) {
        // Only the state and the two byte counts are set, so throughput stays at its default and
        // the detail reads "Measuring speed".
        transport::TransferProgress progress;
        progress.state = capture::TransferState::receiving;
        progress.verifiedBytes = verifiedBytes;
        progress.totalBytes = totalBytes;
        hub->callbacks().onTransferProgress(progress);
        loop.runUntilIdle();
        return progress;
    }

    // Uses the fixture's phone info with a chosen device name and lets the model update the sheet.
    void connectPhone(const std::string& name = "Test iPhone") {
        auto info = phone();
        info.deviceName = name;
        hub->callbacks().onPairingChanged(info);
        loop.runUntilIdle();
    }
};

}  // namespace

// The start is issued when the sheet is shown, not at setInputs: the page is empty before show(),
// the spinner is up right after, and the code appears once the loop runs.
TEST(PhonePairingView, PresentingStartsTheSessionAndShowsTheCodeThatAPhoneCanScan) {
    SheetFixture f;
    EXPECT_EQ(f.page(), "pairing-empty") << "the start is issued as the sheet appears";
    f.view->show();
    EXPECT_TRUE(f.model->isStarting());
    EXPECT_EQ(f.page(), "pairing-spinner");
    f.loop.runUntilIdle();
    ASSERT_EQ(f.page(), "pairing-row");
    EXPECT_EQ(f.text("pairing-status"), "Waiting for iPhone\u2026");
    EXPECT_FALSE(f.shown("pairing-reconnection"));
    EXPECT_EQ(f.find<QPushButton>("pairing-copy-link")->text(), "Copy pairing link");

    auto* qr = f.find<QLabel>("pairing-qr");
    EXPECT_EQ(qr->accessibleName(), "Dozazediz pairing QR code");
    EXPECT_EQ(qr->size(), QSize(300, 300));
    const std::string link = f.model->presentation()->payload.url();
    const auto* image = f.model->qrImage();
    // The model's luminance buffer holds one byte per pixel with a stride equal to the width, so
    // it wraps directly as an 8-bit grayscale QImage.
    const QImage rendered(image->luminance.data(), image->width, image->height, image->width,
                          QImage::Format_Grayscale8);
    // The same link must decode from the model's raw image, from the label's pixmap and from a
    // screenshot of the whole sheet.
    EXPECT_EQ(dz::views::testing::decodeQRCodes(rendered), std::vector<std::string>{link});
    EXPECT_EQ(dz::views::testing::decodeQRCodes(qr->pixmap().toImage()), std::vector<std::string>{link});
    EXPECT_EQ(dz::views::testing::decodeQRCodes(f.view->grab().toImage()), std::vector<std::string>{link});

    // Presenting again while the code is up changes nothing.
    f.view->hide();
    f.view->show();
    f.loop.runUntilIdle();
    // Hiding and showing again leaves the generation at 1 and the issuer at a single call.
    EXPECT_EQ(f.model->lifecycleGeneration(), 1u);
    EXPECT_EQ(f.issuer.calls.size(), 1u);
}

TEST(PhonePairingView, ARenewedCodeReplacesTheImageInPlace) {
    SheetFixture f;
    f.present();
    const std::string first = f.model->presentation()->payload.url();
    // Advancing virtual time by 585 s is enough for the model to issue a different link, which the
    // sheet shows in the same label without leaving the code page.
    f.advance(585);
    const std::string second = f.model->presentation()->payload.url();
    ASSERT_NE(first, second);
    EXPECT_EQ(f.page(), "pairing-row");
    EXPECT_EQ(f.text("pairing-status"), "Pairing code refreshed \u2014 waiting for iPhone\u2026");
    EXPECT_EQ(dz::views::testing::decodeQRCodes(f.find<QLabel>("pairing-qr")->pixmap().toImage()),
              std::vector<std::string>{second});
}

// A failed start shows the error page with the issuer's error text; after the failure is cleared,
// Try Again shows the spinner at once and ends on the code after a second issuer call.
TEST(PhonePairingView, AFailedStartShowsTheErrorPanelAndTryAgainStartsAfresh) {
    SheetFixture f;
    f.issuer.failure = localhub::LocalHubError::Kind::listenerUnavailable;
    f.present();
    ASSERT_EQ(f.page(), "pairing-error");
    EXPECT_EQ(f.text("pairing-error-message").toStdString(),
              localhub::LocalHubError(localhub::LocalHubError::Kind::listenerUnavailable).what());
    f.issuer.failure.reset();
    QTest::mouseClick(f.find<QPushButton>("pairing-try-again"), Qt::LeftButton);
    EXPECT_EQ(f.page(), "pairing-spinner") << "the spinner wins while starting";
    f.loop.runUntilIdle();
    EXPECT_EQ(f.page(), "pairing-row");
    EXPECT_EQ(f.issuer.calls.size(), 2u);
}

// Done and a plain Escape each call the dismiss action, Shift+Escape does nothing, and the session
// keeps its code and generation.
TEST(PhonePairingView, DoneAndEscapeOnlyDismiss) {
    SheetFixture f;
    f.present();
    auto* done = f.find<QPushButton>("pairing-done");
    EXPECT_EQ(done->toolTip(), "Hide this window. The paired iPhone and any transfer remain active.");
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(f.dismissals, 1);
    EXPECT_FALSE(done->hasFocus()) << "clicking takes no focus";
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    EXPECT_EQ(f.dismissals, 2);
    QTest::keyClick(f.view.get(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(f.dismissals, 2) << "only a plain Escape";
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.model->pairingDisplayState()) << "the session goes on";
    EXPECT_EQ(f.model->lifecycleGeneration(), 1u);
}

TEST(PhonePairingView, CopyingTheLinkPutsItOnTheClipboardAndSaysSo) {
    SheetFixture f;
    f.present();
    auto* copy = f.find<QPushButton>("pairing-copy-link");
    EXPECT_EQ(copy->toolTip(),
              "Copy the one-time link for manual entry on the iPhone if the camera cannot scan the QR code");
    QTest::mouseClick(copy, Qt::LeftButton);
    // The link goes to the fake pasteboard, and the button's own label confirms the copy.
    EXPECT_EQ(f.pasteboard->text, f.model->presentation()->payload.url());
    EXPECT_EQ(copy->text(), "Pairing link copied");
}

// Works without presenting: setInputs alone updates the metronome line. A volume of 0.5 reads as
// 50%, and the line is tinted with the accent colour when on and the muted colour when off.
TEST(PhonePairingView, TheMetronomeLineFollowsTheProjectsMetronome) {
    SheetFixture f;
    auto inputs = f.request();
    inputs.metronome = domain::MetronomeSettings(true, 120, 0.5);
    f.view->setInputs(inputs);
    auto* metronome = f.find<SymbolLabel>("pairing-metronome");
    EXPECT_EQ(metronome->text(), "Metronome on \u00B7 120 BPM \u00B7 50% volume \u00B7 editable for first take");
    EXPECT_EQ(metronome->colour(), dz::views::toQColor(EditorTheme::accentText));
    inputs.metronome = domain::MetronomeSettings(false, 120, 0.5);
    inputs.metronomeLocked = true;
    f.view->setInputs(inputs);
    EXPECT_EQ(metronome->text(), "Metronome off \u00B7 locked after the first real take");
    EXPECT_EQ(metronome->colour(), dz::views::toQColor(EditorTheme::mutedText));
}

// After the host stops the old session, new inputs for another project while the sheet is shown
// start a session for that project.
TEST(PhonePairingView, ANewProjectWhileShownAsksForItsSession) {
    SheetFixture f;
    f.present();
    f.model->stop();  // the host ends the old project's session first
    const domain::ProjectID other;
    f.view->setInputs(f.request(other));
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.model->presentation());
    EXPECT_EQ(f.model->presentation()->payload.projectID, other);
}

// A device name containing markup is shown character for character, and no label anywhere in the
// sheet uses rich text.
TEST(PhonePairingView, APhonesNameIsShownAsPlainText) {
    SheetFixture f;
    f.present();
    f.connectPhone("<b>x</b><img src=\"file:///etc/passwd\">");
    auto* status = f.find<SymbolLabel>("pairing-status");
    EXPECT_EQ(status->text(), "Connected: <b>x</b><img src=\"file:///etc/passwd\">");
    EXPECT_EQ(status->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(status->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(f.text("pairing-connected-note"),
              "Secure pairing is complete. You can hide this window; Capture sends the finished take back to this "
              "Zavazu.");
    for (QLabel* label : f.view->findChildren<QLabel*>())
        EXPECT_NE(label->textFormat(), Qt::RichText) << label->objectName().toStdString();
}

// Progress before a phone connects is ignored, even once one does; after that the block follows
// the reports, pauses while the connection recovers and goes when the phone leaves.
TEST(PhonePairingView, TheTransferBlockFollowsProgressAndRecovery) {
    SheetFixture f;
    f.present();
    auto progress = f.receive(125, 1000);
    EXPECT_FALSE(f.shown("pairing-transfer")) << "nothing of a transfer without a phone";

    f.connectPhone();
    EXPECT_FALSE(f.shown("pairing-transfer")) << "a report from before the phone connected is none of its";
    progress = f.receive(125, 1000);
    ASSERT_TRUE(f.shown("pairing-transfer"));
    EXPECT_EQ(f.find<QProgressBar>("pairing-transfer-progress")->value(), 125);
    // 125 of 1000 bytes is 12.5%, shown as 13%; the bar reads 125 thousandths.
    EXPECT_EQ(f.text("pairing-transfer-status"), "Receiving take \u00B7 13%");
    EXPECT_EQ(f.text("pairing-transfer-detail"), "Measuring speed");
    progress.throughputBytesPerSecond = 1'250'000;
    // 5'374'875 bytes left at 1'250'000 B/s is just under 4.3 s, shown rounded up as 5s, with
    // 1'000'000 resumed bytes as 1 MB and the retry count appended.
    progress.totalBytes = 5'375'000;  // 4.2 s left
    progress.resumedBytes = 1'000'000;
    progress.retryCount = 2;
    f.hub->callbacks().onTransferProgress(progress);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.text("pairing-transfer-detail"),
              "1.3 MB/s \u00B7 about 5s left \u00B7 resumed 1 MB \u00B7 retried 2");

    f.hub->callbacks().onConnectionStatus(localhub::LocalHubConnectionStatus::recovering);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.text("pairing-transfer-status"), "Transfer paused \u00B7 waiting for local Wi\u2011Fi\u2026");
    EXPECT_EQ(f.text("pairing-status"), "Connection recovering: Test iPhone");
    EXPECT_EQ(f.find<SymbolLabel>("pairing-status")->symbol(), "wifi.exclamationmark");

    // Hidden and presented again mid-transfer, the sheet shows the current progress at once.
    f.view->hide();
    // The report and the status change arrive while the sheet is hidden, and must show as soon as
    // it is shown.
    progress.state = capture::TransferState::verifying;
    f.hub->callbacks().onConnectionStatus(localhub::LocalHubConnectionStatus::connected);
    f.hub->callbacks().onTransferProgress(progress);
    f.loop.runUntilIdle();
    f.view->show();
    EXPECT_TRUE(f.shown("pairing-transfer"));
    EXPECT_EQ(f.text("pairing-transfer-status"), "Verifying take in Zavazu\u2026");

    f.hub->callbacks().onPairingChanged(std::nullopt);  // the phone leaves: the connected block goes
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.shown("pairing-transfer"));
    EXPECT_TRUE(f.shown("pairing-reconnection"));
    EXPECT_EQ(f.text("pairing-status"), "Fresh pairing code ready \u2014 waiting for iPhone\u2026");
}

// Each change of state brings its status into the scroll area's visible part without the user
// scrolling.
TEST(PhonePairingView, TheConnectionStateIsInViewWithoutScrolling) {
    SheetFixture f;
    f.present();
    EXPECT_TRUE(f.inView("pairing-instructions-title")) << "the column opens on its instructions";

    f.connectPhone();
    EXPECT_TRUE(f.inView("pairing-status"));
    EXPECT_TRUE(f.inView("pairing-connected-note"));
    f.receive(500, 1000);
    EXPECT_TRUE(f.inView("pairing-status"));
    EXPECT_TRUE(f.inView("pairing-transfer-status"));

    // The phone leaves: the fresh code's status and why it is there.
    f.hub->callbacks().onPairingChanged(std::nullopt);
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.inView("pairing-status"));
    EXPECT_TRUE(f.inView("pairing-reconnection"));

    // A phone that pairs while the sheet is hidden is the first thing seen when it comes back.
    f.view->hide();
    // Scrolls back to the top while hidden, so the next check proves that showing the sheet brings
    // the new connection's status into view.
    f.view->findChild<QScrollArea*>()->verticalScrollBar()->setValue(0);
    f.connectPhone("Second iPhone");
    f.view->show();
    EXPECT_EQ(f.text("pairing-status"), "Connected: Second iPhone");
    EXPECT_TRUE(f.inView("pairing-status"));

    // A new session opens on the instructions again.
    f.model->stop();
    f.model->start(f.request());
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.inView("pairing-instructions-title"));
}

// The import hook finishes after 65 s of virtual time; the elapsed line counts whole seconds while
// it runs and leaves no timer queued afterwards.
TEST(PhonePairingView, TheImportClockTicksOnlyWhileImporting) {
    SheetFixture f;
    f.present();
    f.connectPhone();
    f.model->setOnPackageReceived([&](fs::path, loop::CancellationToken) {
        return importAfter(&f.loop, 65, StudioCaptureImportOutcome::received(receipt(true)));
    });
    auto answer = std::make_shared<std::optional<bool>>();
    loop::startDetached(f.hub->callbacks().onTransferCommitted(f.folder / "package", {}),
                        [answer](loop::Outcome<bool> o) { *answer = std::move(o).get(); });
    ASSERT_TRUE(f.shown("pairing-import-status"));
    EXPECT_EQ(f.text("pairing-import-status"), "Adding the take to this project\u2026 \u00B7 elapsed 00:00");
    f.advance(1);
    EXPECT_EQ(f.text("pairing-import-status"), "Adding the take to this project\u2026 \u00B7 elapsed 00:01");
    f.advance(63.5);
    // 1 + 63.5 = 64.5 s elapsed, shown as 01:04 because part-seconds are dropped.
    EXPECT_EQ(f.text("pairing-import-status"), "Adding the take to this project\u2026 \u00B7 elapsed 01:04");
    // This brings the total to 65 s, the point at which the import hook completes and the commit
    // answers true.
    f.advance(0.5);
    EXPECT_EQ(*answer, true);
    EXPECT_FALSE(f.shown("pairing-import-status"));
    EXPECT_EQ(f.loop.queuedCount(), 0u) << "no tick is left once the import ended";
    EXPECT_TRUE(f.shown("pairing-received-card"));
}

// A second connection after the phone leaves starts with no transfer, received card or import
// error from the first; only its own reports appear.
TEST(PhonePairingView, APhoneThatConnectsAgainStartsWithoutTheLastConnectionsTransferAndTake) {
    SheetFixture f;
    f.present();
    f.connectPhone();
    f.receive(1000, 1000);
    f.model->setOnPackageReceived([&](fs::path, loop::CancellationToken) {
        return importAfter(&f.loop, 0, StudioCaptureImportOutcome::received(receipt(true)));
    });
    loop::startDetached(f.hub->callbacks().onTransferCommitted(f.folder / "package", {}), [](loop::Outcome<bool>) {});
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.shown("pairing-transfer"));
    // A complete receive stays at 100% while the import finishes, and the card appears beside it.
    ASSERT_EQ(f.text("pairing-transfer-status"), "Receiving take \u00B7 100%");
    ASSERT_TRUE(f.shown("pairing-received-card"));

    // The phone leaves and scans the fresh code.
    f.hub->callbacks().onPairingChanged(std::nullopt);
    f.loop.runUntilIdle();
    f.connectPhone("Second iPhone");
    EXPECT_EQ(f.text("pairing-status"), "Connected: Second iPhone");
    EXPECT_FALSE(f.shown("pairing-transfer"));
    EXPECT_FALSE(f.shown("pairing-received-card"));
    EXPECT_FALSE(f.shown("pairing-import-error"));

    // What this connection sends shows as it comes.
    f.receive(250, 1000);
    ASSERT_TRUE(f.shown("pairing-transfer"));
    EXPECT_EQ(f.text("pairing-transfer-status"), "Receiving take \u00B7 25%");
}

// The received card shows the take's title, keeps its timing details collapsed until toggled and
// reveals the receipt's diagnostics path; a later failed import replaces the card with its error
// in plain text.
TEST(PhonePairingView, TheReceivedCardShowsTheReceiptAndRevealsItsDiagnostics) {
    SheetFixture f;
    f.present();
    f.connectPhone();
    f.model->setOnPackageReceived(
        [&](fs::path, loop::CancellationToken) { return importAfter(&f.loop, 0, StudioCaptureImportOutcome::received(receipt(false))); });
    loop::startDetached(f.hub->callbacks().onTransferCommitted(f.folder / "package", {}), [](loop::Outcome<bool>) {});
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.shown("pairing-received-card"));
    EXPECT_EQ(f.text("pairing-received-title"), "Take 2 is in the stack");
    EXPECT_FALSE(f.shown("pairing-guide-check")) << "timing details start collapsed";
    QTest::mouseClick(f.find<dz::views::DisclosureGroup>("pairing-timing-details")->toggle(), Qt::LeftButton);
    ASSERT_TRUE(f.shown("pairing-guide-check"));
    // The receipt's guide hash did not match, so the guide check reads unavailable with a warning
    // triangle.
    EXPECT_EQ(f.text("pairing-guide-check"), "Guide check unavailable");
    EXPECT_EQ(f.find<SymbolLabel>("pairing-guide-check")->symbol(), "exclamationmark.triangle");
    EXPECT_EQ(f.text("pairing-review-count"), "2 items need review");
    QTest::mouseClick(f.find<QPushButton>("pairing-reveal-diagnostics"), Qt::LeftButton);
    EXPECT_EQ(f.revealer->revealed, std::vector<fs::path>{"/tmp/Diagnostics/ABC-import.json"});

    f.model->setOnPackageReceived([&](fs::path, loop::CancellationToken) {
        return importAfter(&f.loop, 0, StudioCaptureImportOutcome::failed("The take's video <b>could not</b> be read."));
    });
    loop::startDetached(f.hub->callbacks().onTransferCommitted(f.folder / "package", {}), [](loop::Outcome<bool>) {});
    f.loop.runUntilIdle();
    EXPECT_FALSE(f.shown("pairing-received-card"));
    ASSERT_TRUE(f.shown("pairing-import-error"));
    // The markup in the failure message is shown literally.
    EXPECT_EQ(f.text("pairing-import-error"), "The take's video <b>could not</b> be read.");
}
