/*
 * Tests two views through the names of their child widgets. StripTest drives
 * GuidedFirstExportStripView directly: present() builds a GuidedFirstExportPresentation from a
 * project, the chosen flag, the last export path and any progress, then feeds it to setInputs. The
 * strip's handlers record every action, preset and counter so that clicks can be checked.
 * StatusBarTest places StatusBarView in a window over the store bridge and drives the real store
 * with messages, reported failures, imports, exports and slate recording. It then checks which
 * named rows of the bar are visible.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <memory>
#include <vector>

#include "Dozazediz/Presentation/ExportPresentation.h"
#include "Dozazediz/Stores/StoreMovies.h"
#include "Dozazediz/Views/GuidedFirstExportStripView.h"
#include "Dozazediz/Views/StatusBarView.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {
namespace {

using presentation::GuidedFirstExportAction;
using presentation::GuidedFirstExportPresentation;
using testing::projectWith;
using testing::syncedTakeAt;
using testing::takeAt;

struct StripTest : ::testing::Test {
    // What the strip's handlers have reported so far, one field per handler.
    std::vector<GuidedFirstExportAction> performed;
    std::vector<models::LayoutPreset> presets;
    int drafts = 0, captions = 0, reports = 0, help = 0;
    std::vector<int> offers;
    std::unique_ptr<GuidedFirstExportStripView> strip;

    void SetUp() override {
        // Aggregate initialisation is positional, so these lambdas must stay in the order of the
        // Handlers fields.
        strip = std::make_unique<GuidedFirstExportStripView>(GuidedFirstExportStripView::Handlers{
            [this](GuidedFirstExportAction a) { performed.push_back(a); },
            [this](models::LayoutPreset p) { presets.push_back(p); }, [this] { ++drafts; }, [this] { ++captions; },
            [this] { ++reports; }, [this] { ++help; }, [this](int offer) { offers.push_back(offer); }});
        strip->resize(800, 80);
        strip->show();
    }
    void present(const models::StackProject& project, bool chosen = false, bool exportDisabled = false,
                 std::optional<std::filesystem::path> last = std::nullopt,
                 std::optional<presentation::ExportProgressState> progress = std::nullopt) {
        strip->setInputs(GuidedFirstExportPresentation(project, progress, last, chosen), exportDisabled,
                         "Build first draft");
        // Lets relayout and visibility changes land before the test queries children.
        QApplication::processEvents();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        // Hidden children are skipped, so a name is found only while the current step shows it;
        // nullptr when none is visible.
        for (auto* found : strip->findChildren<T*>(name))
            if (found->isVisibleTo(strip.get())) return found;
        return nullptr;
    }
    // The visible buttons of the step row, left to right.
    QStringList buttons() const {
        QStringList names;
        for (auto* b : strip->findChildren<QPushButton*>())
            if (b->isVisibleTo(strip.get())) names << b->objectName();
        return names;
    }
    static QStringList entries(QMenu* menu) {
        QStringList names;
        // Separators appear as "--" so a menu's dividers count in the comparison.
        for (auto* a : menu->actions()) names << (a->isSeparator() ? QString("--") : a->objectName());
        return names;
    }
};

// An empty project offers the demo and import. The two-take project here offers import and
// choosing a guide.
TEST_F(StripTest, EachStepOffersItsButtons) {
    present(models::StackProject());
    EXPECT_EQ(buttons(), (QStringList{"guided-try-demo", "guided-import-videos"}));
    EXPECT_EQ(child<QLabel>("guided-step-caption")->text(), "Import videos");
    EXPECT_EQ(child<QPushButton>("guided-import-videos")->toolTip(), "Import videos");
    QTest::mouseClick(child<QPushButton>("guided-try-demo"), Qt::LeftButton);
    EXPECT_EQ(performed, std::vector{GuidedFirstExportAction::tryDemo});

    present(projectWith({syncedTakeAt("A"), syncedTakeAt("B")}, false));
    EXPECT_EQ(buttons(), (QStringList{"guided-import-videos", "guided-choose-guide"}));
}

// With one synced take and no choice made, the only row is the layout menu, with its five presets
// and no step caption. Triggering one entry reports its preset.
TEST_F(StripTest, ChoosingALayoutShowsOnlyTheChoiceRow) {
    present(projectWith({syncedTakeAt("Lead")}));
    EXPECT_EQ(buttons(), (QStringList{"change-layout-menu"}));
    EXPECT_EQ(child<QWidget>("guided-step-caption"), nullptr);
    auto* menu = child<QPushButton>("change-layout-menu")->menu();
    EXPECT_EQ(entries(menu), (QStringList{"layout-2-stack", "layout-2-side-by-side", "layout-4-grid", "layout-8-grid",
                                          "layout-main-plus-insets"}));
    menu->findChild<QAction*>("layout-4-grid")->trigger();
    EXPECT_EQ(presets, std::vector{models::LayoutPreset::fourGrid});
}

// Once a layout is chosen the stack menu and export appear. mid(5) skips the first five entries to
// check that a separator and the draft entry close the menu.
TEST_F(StripTest, ReadyToExportAddsTheStackMenuWithTheDraftEntry) {
    present(projectWith({syncedTakeAt("Lead")}), true);
    EXPECT_EQ(buttons(), (QStringList{"stack-layout-menu", "guided-export-mp4"}));
    auto* menu = child<QPushButton>("stack-layout-menu")->menu();
    EXPECT_EQ(entries(menu).mid(5), (QStringList{"--", "stack-draft-action"}));
    menu->findChild<QAction*>("stack-draft-action")->trigger();
    EXPECT_EQ(drafts, 1);
    EXPECT_EQ(child<QPushButton>("stack-layout-menu")->accessibleName(), "Stack actions");
}

// The export-disabled flag greys out export alone, and on an empty project it leaves import and
// the demo usable.
TEST_F(StripTest, ExportDisabledDisablesOnlyExport) {
    present(projectWith({syncedTakeAt("Lead")}), true, true);
    EXPECT_FALSE(child<QPushButton>("guided-export-mp4")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("stack-layout-menu")->isEnabled());
    present(models::StackProject(), false, true);
    EXPECT_TRUE(child<QPushButton>("guided-import-videos")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("guided-try-demo")->isEnabled());
}

// Progress given to the presentation replaces every button, and the helper label carries the
// progress message.
TEST_F(StripTest, ExportingShowsTheMessageAndNoButton) {
    present(projectWith({syncedTakeAt("Lead")}), true, true, std::nullopt,
            presentation::ExportProgressState{0.4, "Encoding final video", "/tmp/a.mp4"});
    EXPECT_TRUE(buttons().isEmpty());
    EXPECT_EQ(child<ElidedLabel>("guided-helper")->fullText(), "Encoding final video");
}

// A last export path turns the row to its finished step. The caption button reaches its own
// handler rather than performed. The More menu lists three fixed entries, a separator and three
// numbered offers, and each offer reports its number.
TEST_F(StripTest, ExportedOffersShowCaptionAndMore) {
    present(projectWith({syncedTakeAt("Lead")}), true, false, std::filesystem::path("/tmp/Duet.mp4"));
    EXPECT_EQ(buttons(), (QStringList{"export-show", "export-caption", "export-more"}));
    EXPECT_EQ(child<QLabel>("guided-step-caption")->text(), "Video ready");
    QTest::mouseClick(child<QPushButton>("export-show"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("export-caption"), Qt::LeftButton);
    EXPECT_EQ(performed, std::vector{GuidedFirstExportAction::revealMP4});
    EXPECT_EQ(captions, 1);
    auto* more = child<QPushButton>("export-more")->menu();
    EXPECT_EQ(entries(more), (QStringList{"export-more-caption", "export-more-report", "export-more-help", "--",
                                          "export-more-offer-1", "export-more-offer-2", "export-more-offer-3"}));
    more->findChild<QAction*>("export-more-report")->trigger();
    more->findChild<QAction*>("export-more-help")->trigger();
    more->findChild<QAction*>("export-more-offer-3")->trigger();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(help, 1);
    EXPECT_EQ(offers, std::vector{3});
}

TEST_F(StripTest, AClickThatChangesTheStepDoesNotPullTheButtonAway) {
    // The window answers a click by presenting the next step at once.
    strip = std::make_unique<GuidedFirstExportStripView>(GuidedFirstExportStripView::Handlers{
        [this](GuidedFirstExportAction a) {
            performed.push_back(a);
            present(projectWith({syncedTakeAt("Lead")}));
        }});
    strip->show();
    present(models::StackProject());
    QTest::mouseClick(child<QPushButton>("guided-import-videos"), Qt::LeftButton);
    // Lets any deferred rebuild of the row finish before the buttons are read.
    QApplication::processEvents();
    EXPECT_EQ(buttons(), (QStringList{"change-layout-menu"}));
}

// ---- the status bar

struct StatusBarTest : testing::StoreViewTest {
    // Owned by the window it is parented to.
    StatusBarView* bar = nullptr;
    // In a column of its own, as the window holds it.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        bar = new StatusBarView(*bridge, window.get());
        auto* column = new QVBoxLayout(window.get());
        // The stretch above leaves the bar at the bottom of the column.
        column->addStretch(1);
        column->addWidget(bar);
        window->resize(700, 60);
        window->show();
        QApplication::processEvents();
    }
    // Judged against the window, so this reflects whether the bar itself has been hidden.
    bool visible() const { return bar->isVisibleTo(window.get()); }
    // Judged against the bar, so a row counts as shown even before the bar itself is visible.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(bar); }
};

TEST_F(StatusBarTest, ShowsWorkAndProblemsOnly) {
    // No message has been set yet, so the bar starts hidden.
    EXPECT_FALSE(visible()) << "the first status line is no news";
    store.setStatusMessage("Could not import those video files.");
    EXPECT_TRUE(visible());
    EXPECT_EQ(find<ElidedLabel>("status-message")->fullText(), "Could not import those video files.");
    EXPECT_FALSE(shown("status-export-progress"));
    store.setStatusMessage("Take synced to the guide.");
    EXPECT_FALSE(visible());
    store.setStatusMessage("Resyncing stack from slate sweeps...");
    EXPECT_TRUE(visible());
    // A plain message row keeps the bar at least 28 pixels tall.
    EXPECT_EQ(bar->minimumHeight(), 28);
}

// Four ways an import can fail, including a mix where one take loads. Each run starts from a new
// project, a confirmation line and no failure, so the bar must begin hidden. rfind with position 0
// checks only that the message starts with the case's text.
TEST_F(StatusBarTest, EveryImportFailureShows) {
    const std::filesystem::path media = tmp / "Media";
    std::filesystem::create_directories(media);
    std::ofstream(media / "empty.mov").flush();
    testing::writeMovie(media / "voice.mov", testing::quiet(1), false);
    std::ofstream(media / "notes.mp4") << "not a movie at all";
    const std::filesystem::path good = testing::writeMovie(media / "good.mov", testing::quiet(1));
    const struct {
        std::vector<std::filesystem::path> files;
        const char* starts;
    } cases[] = {
        {{media / "empty.mov"}, "empty.mov"},
        {{media / "voice.mov"}, "voice.mov has no readable video track."},
        {{media / "notes.mp4"}, "notes.mp4: "},
        {{good, media / "notes.mp4"}, "1 take loaded. notes.mp4: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.starts);
        store.setProject(stores::ProjectStore::untitledProject());
        store.setStatusMessage("Take synced to the guide.");
        store.dismissFailure();
        ASSERT_FALSE(visible());
        // Runs the store's import until it finishes, so the message is final when read.
        harness.run(store.importVideos(c.files));
        EXPECT_EQ(store.statusMessage().rfind(c.starts, 0), 0u) << store.statusMessage();
        EXPECT_TRUE(visible()) << store.statusMessage();
        EXPECT_EQ(find<ElidedLabel>("status-failure-message")->fullText().toStdString(), store.statusMessage());
        // The failure's text shows in the failure row only, not a second time as the message.
        EXPECT_FALSE(shown("status-message")) << "the line once, in the failure's row";
    }
    // After the loop the last failure still stands; only the dismiss button clears it.
    store.setStatusMessage("Take synced to the guide.");
    EXPECT_TRUE(visible()) << "a plain line leaves the failure in view";
    QTest::mouseClick(find<QPushButton>("status-failure-dismiss"), Qt::LeftButton);
    EXPECT_FALSE(visible()) << "dismissed, with nothing else worth a glance";
}

TEST_F(StatusBarTest, AFailureStaysInViewAboveTheProgressUntilTheUserDismissesIt) {
    // The details hold markup on purpose, to show that they appear as written.
    const std::string details = "empty.mov: The file holds no movie.\nvoice.mov has no readable video track.\n"
                                "notes.mov: <b>not</b> a movie";
    store.reportFailure("Could not import 3 files: empty.mov, voice.mov, notes.mov.",
                        stores::FailureTopic::importing, details);
    ASSERT_TRUE(visible());
    EXPECT_TRUE(shown("status-failure"));
    EXPECT_EQ(find<ElidedLabel>("status-failure-message")->fullText(),
              "Could not import 3 files: empty.mov, voice.mov, notes.mov.");
    EXPECT_FALSE(shown("status-message"));

    // Why each failed: a hover away, as written, and a click away.
    QApplication::processEvents();
    auto* more = find<QPushButton>("status-failure-details");
    ASSERT_TRUE(more->isVisibleTo(bar));
    // The details button's tooltip carries the details exactly, markup included.
    EXPECT_EQ(testing::shownToolTip(more).toStdString(), details);
    EXPECT_FALSE(shown("status-failure-details-text"));
    QTest::mouseClick(more, Qt::LeftButton);
    auto* listed = find<QLabel>("status-failure-details-text");
    EXPECT_TRUE(shown("status-failure-details-text"));
    EXPECT_EQ(listed->text().toStdString(), details);
    // Plain-text format is what keeps the markup in the details from being rendered.
    EXPECT_EQ(listed->textFormat(), Qt::PlainText);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_FALSE(shown("status-failure-details-text")) << "a second click closes them";
    // A third click reopens the details, so the later check that a newer failure closes them is
    // meaningful.
    QTest::mouseClick(more, Qt::LeftButton);

    // Work that follows shows under it; confirmations do not push it away.
    store.setStatusMessage("Importing 2 videos\u2026");
    EXPECT_TRUE(shown("status-failure"));
    ASSERT_TRUE(shown("status-message"));
    EXPECT_EQ(find<ElidedLabel>("status-message")->fullText(), "Importing 2 videos\u2026");
    store.setStatusMessage("Take synced to the guide.");
    EXPECT_TRUE(visible());
    EXPECT_TRUE(shown("status-failure"));
    EXPECT_FALSE(shown("status-message"));

    // An export's percentage and bar under it.
    std::vector<models::StackClip> clips;
    // Two solid-colour clips, each with a short audio track, written into the temporary folder as
    // real files.
    for (const auto& [name, colour] : {std::pair{"red", testing::kRed}, {"blue", testing::kBlue}}) {
        testing::SolidClipSpec recipe;
        recipe.colour = colour;
        recipe.audioSeconds = 0.2;
        testing::writeSolidClip(tmp / (std::string(name) + ".mov"), recipe);
        clips.push_back(takeAt(name, 0.2, 0, tmp.path()));
    }
    auto project = projectWith(std::move(clips), true, "Duet");
    project.canvas = {64, 112, 30};
    store.setProject(project);
    store.exportPanel();
    // Waits until the export has made some progress, so the percentage and the bar are both up.
    ASSERT_TRUE(loop.runUntil([&] { return store.exportProgress() && store.exportProgress()->fractionComplete > 0; }));
    EXPECT_TRUE(shown("status-failure"));
    EXPECT_TRUE(shown("status-export-percent"));
    EXPECT_TRUE(shown("status-export-progress"));
    EXPECT_EQ(find<ElidedLabel>("status-message")->fullText().toStdString(), store.statusMessage());
    // Waits for the export to end, then idles so the bar has reacted before the failure row is
    // checked again.
    ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value(); }));
    loop.runUntilIdle();
    EXPECT_TRUE(shown("status-failure")) << "the export's end leaves it too";

    // A newer failure takes its place; dismissing it puts the bar away.
    store.reportFailure("Could not save Duet: There is no room left on the disk for Duet.dozazediz.json.");
    EXPECT_EQ(find<ElidedLabel>("status-failure-message")->fullText().toStdString(), store.statusMessage());
    EXPECT_FALSE(more->isVisibleTo(bar)) << "nothing more to tell";
    EXPECT_FALSE(shown("status-failure-details-text"));
    QTest::mouseClick(find<QPushButton>("status-failure-dismiss"), Qt::LeftButton);
    EXPECT_FALSE(store.statusFailure());
    EXPECT_FALSE(visible());
}

// A guide is imported first, then a take with no audio match beside two broken files. The failure
// names only the two files, while the take's line waits in the message row. The details must leave
// the take out.
TEST_F(StatusBarTest, FilesThatFailedBesideATakeForReviewKeepTheirOwnRowWhenTheTakeIsLinedUp) {
    const std::filesystem::path media = tmp / "Media";
    std::filesystem::create_directories(media);
    std::ofstream(media / "empty.mov").flush();
    std::ofstream(media / "notes.mp4") << "not a movie at all";
    harness.run(store.importVideos({testing::writeMovie(media / "guide.mov", testing::performance(11, 0, 14))}));
    harness.run(store.importVideos({testing::writeMovie(media / "bass-late-7.mov", testing::performance(99, 0, 9)),
                                    media / "empty.mov", media / "notes.mp4"}));
    ASSERT_TRUE(visible());
    EXPECT_EQ(find<ElidedLabel>("status-failure-message")->fullText(),
              "Could not import 2 files: empty.mov, notes.mp4.");
    ASSERT_TRUE(shown("status-message")) << "the take waits for the user in Sync Mode";
    EXPECT_EQ(find<ElidedLabel>("status-message")->fullText(),
              "No reliable audio match for bass-late-7.mov. Line it up in Sync Mode.");
    auto* more = find<QPushButton>("status-failure-details");
    ASSERT_TRUE(more->isVisibleTo(bar));
    QTest::mouseClick(more, Qt::LeftButton);
    const QString details = find<QLabel>("status-failure-details-text")->text();
    EXPECT_TRUE(details.startsWith("empty.mov")) << details.toStdString();
    EXPECT_TRUE(details.contains("\nnotes.mp4: ")) << details.toStdString();
    EXPECT_FALSE(details.contains("bass-late-7")) << details.toStdString();

    // The take is fine-tuned in Sync Mode: its line goes, the failure stays with its details.
    store.fineTuneSyncTake(*store.syncModeClipID(), 20);
    EXPECT_EQ(store.statusMessage(), "");
    EXPECT_FALSE(shown("status-message"));
    EXPECT_TRUE(shown("status-failure"));
    EXPECT_EQ(find<ElidedLabel>("status-failure-message")->fullText(),
              "Could not import 2 files: empty.mov, notes.mp4.");
    EXPECT_TRUE(shown("status-failure-details-text"));
}

// Two imported takes are saved, their media folder is renamed and the project is reloaded. The
// failure counts the missing files. A later previewing failure leaves that message in place, and
// the details name every missing file with the path where it was expected.
TEST_F(StatusBarTest, EveryMissingMediaFileIsNamedAndThePreviewsFailureDoesNotHideThem) {
    // Two takes whose media folder was renamed.
    const std::filesystem::path media = tmp / "Media";
    std::filesystem::create_directories(media);
    std::vector<models::StackClip> takes;
    for (const char* name : {"take0", "take1"}) {
        testing::SolidClipSpec recipe;
        recipe.audioSeconds = 0.2;
        testing::writeSolidClip(media / (std::string(name) + ".mp4"), recipe);
        harness.run(store.importVideos({media / (std::string(name) + ".mp4")}));
    }
    const std::filesystem::path file = tmp / "Duet.dozazediz.json";
    store.save(file);
    std::filesystem::rename(media, tmp / "Media (old)");
    // Loading from the saved file after the rename is what leaves both takes without their media.
    store.load(file);
    loop.runUntilIdle();

    ASSERT_TRUE(shown("status-failure"));
    EXPECT_EQ(find<ElidedLabel>("status-failure-message")->fullText(),
              "Loaded Duet.dozazediz.json. 2 media file(s) need to be reconnected.");
    // What the canvas reports when the preview cannot be built for want of one of them.
    store.reportFailure("The media file \u201Ctake1.mp4\u201D does not exist.", stores::FailureTopic::previewing);
    EXPECT_EQ(find<ElidedLabel>("status-failure-message")->fullText(),
              "Loaded Duet.dozazediz.json. 2 media file(s) need to be reconnected.");
    QTest::mouseClick(find<QPushButton>("status-failure-details"), Qt::LeftButton);
    const QString details = find<QLabel>("status-failure-details-text")->text();
    for (const char* name : {"take0.mp4", "take1.mp4"})
        EXPECT_TRUE(details.contains(QString(name) + ": not found at " + QString::fromStdString((media / name).string())))
            << details.toStdString();

    QTest::mouseClick(find<QPushButton>("status-failure-dismiss"), Qt::LeftButton);
    EXPECT_FALSE(shown("status-failure"));
}

// Starting slate recording swaps the message for the slate bar, which needs 40 pixels and shows
// the timer symbol while preparing. Stopping leaves a stop message that does not keep the bar up.
TEST_F(StatusBarTest, TheSlateBarReplacesTheMessageAndStops) {
    store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}));
    store.startRecordingSlate();
    ASSERT_TRUE(visible());
    EXPECT_TRUE(shown("recording-slate-bar"));
    EXPECT_FALSE(shown("status-message"));
    EXPECT_EQ(bar->minimumHeight(), 40);
    EXPECT_EQ(find<SymbolLabel>("recording-slate-title")->symbol(), "timer") << "Preparing";
    EXPECT_EQ(find<QPushButton>("recording-slate-stop")->accessibleName(), "Cancel guide playback");
    QTest::mouseClick(find<QPushButton>("recording-slate-stop"), Qt::LeftButton);
    EXPECT_EQ(store.statusMessage(), "Recording slate stopped.");
    EXPECT_FALSE(visible());
}

TEST_F(StatusBarTest, ExportedMessagesCarryTheNextSteps) {
    // Only this message gets the next-steps help as its tooltip; the one below gets its own text.
    store.setStatusMessage("Exported Duet.mp4 to Warnings.");  // an attention word in a folder name
    ASSERT_TRUE(visible());
    EXPECT_EQ(find<QLabel>("status-message")->toolTip().toStdString(),
              presentation::ExportDestinationPresentation::nextStepsHelp());
    store.setStatusMessage("Failed: not Exported yet.");
    EXPECT_EQ(find<QLabel>("status-message")->toolTip(), "Failed: not Exported yet.");
}

TEST_F(StatusBarTest, MessagesAndWarningsThatLookLikeMarkupShowAsWrittenInTheirTooltips) {
    // Messages name takes and files, whose names come from files and phones.
    const std::string message = "Could not import <img src=\"/etc/dozazediz.png\">.mov";
    // The tooltip must show the text as written, not render it as markup.
    store.setStatusMessage(message);
    ASSERT_TRUE(shown("status-message"));
    EXPECT_EQ(testing::shownToolTip(find<QWidget>("status-message")).toStdString(), message);

    // A standalone slate bar, not tied to the store, is fed its status directly so its warning can
    // be checked.
    RecordingSlateStatusBar slate;
    slate.resize(700, 30);
    slate.show();
    const std::string warning = "Output <b>USB Headset</b> was slow to prepare.";
    slate.setStatus({"Recording", "Take 2", warning});
    auto* shownWarning = slate.findChild<QWidget*>("recording-slate-warning");
    ASSERT_TRUE(shownWarning->isVisible());
    EXPECT_EQ(testing::shownToolTip(shownWarning).toStdString(), warning);
    // While recording, the title carries the record.circle symbol rather than the timer used while
    // preparing.
    EXPECT_EQ(slate.findChild<SymbolLabel*>("recording-slate-title")->symbol(), "record.circle");
}

}  // namespace
}  // namespace dz::views
