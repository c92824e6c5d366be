/*
 * Checks the Sync tab of the clip inspector against a real store, through what the tab shows and
 * what its buttons write back. Each test builds a project with the store fixture, edits clips, and
 * then calls `open`, which shows an inspector column, selects one take and checks that the column
 * landed on the Sync tab. The tests then read the tab's labels, or click its buttons by object
 * name and read the store. They cover how the guide and the other takes differ, the status derived
 * from the two sync points, the audio-match and slate sections, every nudge button's exact move,
 * and playback refreshes that must not count as user edits.
 */
#include "Dozazediz/Views/ClipSyncTab.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Dozazediz/Presentation/TimingNudgePresentation.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/InspectorView.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "Dozazediz/Views/SyncModeLanes.h"

namespace dz::views {
namespace {

using Property = stores::ProjectStore::Property;
using presentation::InspectorTab;
using testing::projectWith;
using testing::takeAt;

using testing::at;
using testing::seconds;

// Keeps the inspector from the last `open`, so a test can read its header caption as well as the
// tab.
struct SyncTab : testing::StoreViewTest {
    ClipInspectorView* inspector = nullptr;

    // The column with take `index` selected, on the Sync tab (the project has no draft).
    ClipSyncTab* open(std::size_t index) {
        InspectorView* view = show<InspectorView>(316, 1600);
        store.setSelectedClipID(clip(index).id);
        inspector = view->clipInspector();
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // that return void, and this one returns the tab.
        EXPECT_EQ(inspector->activeTab(), InspectorTab::sync);
        return inspector->syncTab();
    }
    void openFineTiming(ClipSyncTab* tab) {
        // The ASSERT on the next line ends only this helper on failure, not the calling test,
        // since gtest fatal failures return from the current function alone.
        QTest::mouseClick(tab->fineTiming()->toggle(), Qt::LeftButton, {}, QPoint(8, 5));
        ASSERT_TRUE(tab->fineTiming()->isExpanded());
    }
    // Clicks the button with this identifier.
    void click(const char* name) {
        auto* button = find<QPushButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        // A button that exists but is hidden fails here, with its identifier streamed into the
        // message, so no test ever clicks a control the user could not reach.
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// A guide has nothing to line up to, so its status, audio match, slate, line-up and quick
// fine-tune are all hidden; only the cue marker, the sync point and a collapsed fine-timing
// section remain.
TEST_F(SyncTab, TheGuideShowsOnlyItsCueControls) {
    duet();
    ClipSyncTab* tab = open(0);
    EXPECT_EQ(inspector->headerCaption()->text(), "Guide take");
    EXPECT_EQ(tab->titleLabel()->text(), "Guide");
    EXPECT_EQ(tab->subtitleLabel()->text(),
              "Mark the cue everyone followed, such as a clap, count-in, lyric, or first note.");
    EXPECT_TRUE(find<QPushButton>("sync-set-marker")->text().endsWith("Mark guide cue"));
    EXPECT_EQ(tab->positionCaption()->text(), "Guide");
    EXPECT_FALSE(tab->statusLabel()->isVisible());
    EXPECT_FALSE(tab->audioMatch()->isVisible());
    EXPECT_FALSE(tab->slate()->isVisible());
    EXPECT_FALSE(find<QPushButton>("sync-align-to-guide")->isVisible());
    EXPECT_FALSE(tab->quickFineTune()->isVisible());
    EXPECT_TRUE(tab->syncPoint()->isVisible());
    EXPECT_TRUE(tab->fineTiming()->isVisible());
    EXPECT_FALSE(tab->fineTiming()->isExpanded());
}

TEST_F(SyncTab, WithoutAGuideATakeShowsNoStatus) {
    // The project here is built without a guide; the take is 12.5 s long, which the readout below
    // shows as its end.
    store.setProject(projectWith({takeAt("Alto", 12.5), takeAt("Tenor", 10)}, false));
    ClipSyncTab* tab = open(0);
    EXPECT_EQ(tab->titleLabel()->text(), "Sync");
    EXPECT_EQ(tab->subtitleLabel()->text(), "Mark the same cue in this take, then line it up to the guide.");
    EXPECT_TRUE(find<QPushButton>("sync-set-marker")->text().endsWith("Mark take cue"));
    EXPECT_EQ(tab->positionCaption()->text(), "Take");
    EXPECT_FALSE(tab->statusLabel()->isVisible());
    // Position over length: the playhead at 0 and the take's 12.5 s, both with three decimals.
    EXPECT_EQ(tab->positionReadout()->text(), "0.000s / 12.500s");
    EXPECT_EQ(tab->syncPoint()->valueLabel()->text(), "Not marked");
    // With no guide there is nothing to line up to, so the button stays disabled.
    EXPECT_FALSE(find<QPushButton>("sync-align-to-guide")->isEnabled());
}

TEST_F(SyncTab, TheStatusFollowsTheMarksAndLiningUpTurnsItGreen) {
    duet();
    ClipSyncTab* tab = open(1);
    EXPECT_EQ(tab->statusLabel()->text(), "Needs guide point");
    EXPECT_EQ(tab->statusLabel()->symbol(), "mappin.and.ellipse");
    editClip(1, [](models::StackClip& c) { c.takeSyncPoint = models::CodableCMTime(at(2)); });
    // The guide's point is checked first, so a take point alone leaves the status unchanged.
    EXPECT_EQ(tab->statusLabel()->text(), "Needs guide point") << "whatever the take has";
    editClip(0, [](models::StackClip& c) { c.guideSyncPoint = models::CodableCMTime(at(1)); });
    EXPECT_EQ(tab->statusLabel()->text(), "Ready to line up");
    EXPECT_EQ(tab->statusLabel()->colour(), toQColor(presentation::EditorTheme::mutedText));
    auto* lineUp = find<QPushButton>("sync-align-to-guide");
    ASSERT_TRUE(lineUp->isEnabled());
    QTest::mouseClick(lineUp, Qt::LeftButton);
    // The take's point at 2 s is moved onto the guide's point at 1 s; with the guide starting at 0
    // the take starts at 1 − 2 = −1 s.
    EXPECT_DOUBLE_EQ(seconds(clip(1).timelineStart), -1);
    EXPECT_EQ(tab->statusLabel()->text(), "Lined up");
    EXPECT_EQ(tab->statusLabel()->colour(), toQColor(kSystemGreen));
    // The take's own point is still set here, as the status change after clearing it shows, yet
    // this row reads "Not marked".
    EXPECT_EQ(tab->syncPoint()->valueLabel()->text(), "Not marked");

    editClip(1, [](models::StackClip& c) { c.takeSyncPoint.reset(); });
    // The status is derived again from the marks on every change, so clearing the take's point
    // undoes "Lined up" even after the move.
    EXPECT_EQ(tab->statusLabel()->text(), "Needs take point");
}

TEST_F(SyncTab, AudioMatchAndSlateSuggestion) {
    duet();
    timemap::ExternalSyncEvidence evidence;
    evidence.decision = timemap::ExternalSyncDecision::review;
    editClip(1, [&](models::StackClip& c) {
        c.externalSyncEvidence = evidence;
        c.slateSuggestion = models::SlateSyncSuggestion::make(at(3), 0.125, 1);
    });
    ClipSyncTab* tab = open(1);
    ASSERT_TRUE(tab->audioMatch()->isVisible());
    EXPECT_EQ(tab->audioMatchLabel()->text(), "Review sync");
    EXPECT_EQ(tab->audioMatchLabel()->symbol(), "waveform.badge.exclamationmark");
    EXPECT_EQ(tab->audioMatchSummary()->text(),
              "More than one plausible audio match was found. Check this take in Sync Mode.");
    ASSERT_TRUE(tab->slate()->isVisible());
    // The slate was made with 0.125 above, and it shows as 13%, that is 12.5 rounded up.
    EXPECT_EQ(tab->slateConfidence()->text(), "13%");

    // Ignoring the slate drops the suggestion from the clip, names the take in the status message
    // and hides the whole slate section.
    QTest::mouseClick(tab->slateIgnore(), Qt::LeftButton);
    EXPECT_FALSE(clip(1).slateSuggestion);
    EXPECT_EQ(store.statusMessage(), "Slate ignored for Alto.");
    EXPECT_FALSE(tab->slate()->isVisible());
}

TEST_F(SyncTab, TheAudioMatchStopsAskingOnceTheTakeIsLinedUp) {
    duet();
    timemap::ExternalSyncEvidence evidence;
    evidence.decision = timemap::ExternalSyncDecision::insufficientEvidence;
    editClip(1, [&](models::StackClip& c) {
        c.externalSyncEvidence = evidence;
        c.syncStatus = models::ClipSyncStatus::needsSync;
    });
    ClipSyncTab* tab = open(1);
    EXPECT_EQ(tab->audioMatchLabel()->text(), "Needs sync");

    // Nudged by ear and committed in Sync Mode, as the summary asked.
    store.fineTuneSyncTake(clip(1).id, 40);
    // The label follows the clip's sync status, and a fine-tune alone does not change it from
    // "Needs sync".
    EXPECT_EQ(tab->audioMatchLabel()->text(), "Needs sync") << "nudging alone does not line it up";
    store.commitSyncTake(clip(1).id, at(1));
    // After the commit, the same insufficient-evidence decision reads "Fine-tuned" with a
    // check-mark symbol, and the summary says the take has been lined up.
    EXPECT_EQ(tab->audioMatchLabel()->text(), "Fine-tuned");
    EXPECT_EQ(tab->audioMatchLabel()->symbol(), "waveform.badge.checkmark");
    EXPECT_EQ(tab->audioMatchSummary()->text(),
              "No reliable common audio match was found. This take has since been lined up.");
}

TEST_F(SyncTab, MarkingAtThePlayheadUnderADecimalComma) {
    duet();
    ClipSyncTab* tab = open(1);
    // While this object lives, the number formatting uses a decimal comma; the readout, the status
    // message and the point row are still expected to use a decimal point.
    const testing::CommaLocales comma;
    // A 20 s timeline, so that the seek to 1.25 s falls inside it.
    store.timelinePlayer().setDuration(at(20));
    store.timelinePlayer().seek(at(1.25));
    EXPECT_EQ(tab->positionReadout()->text(), "1.250s / 20.000s");
    QTest::mouseClick(find<QPushButton>("sync-set-marker"), Qt::LeftButton);
    EXPECT_EQ(store.statusMessage(), "Marked take point on Alto at 1.250s.");
    EXPECT_EQ(tab->syncPoint()->valueLabel()->text(), "1.250 s");
}

TEST_F(SyncTab, EveryNudgeReachesTheStore) {
    duet();
    ClipSyncTab* tab = open(1);
    openFineTiming(tab);
    // Each case names a button, the canvas frame rate to set before clicking it, and the change in
    // seconds expected in the take's start.
    const struct {
        const char* name;
        double canvasRate;
        double moved;  // seconds
    } cases[] = {
        {"sync-nudge-minus-5000ms", 30, -5},        {"sync-nudge-minus-1000ms", 30, -1},
        {"sync-nudge-plus-1000ms", 30, 1},          {"sync-nudge-plus-5000ms", 30, 5},
        {"sync-nudge-minus-100ms", 30, -0.1},       {"sync-nudge-minus-10ms", 30, -0.01},
        {"sync-nudge-plus-10ms", 30, 0.01},         {"sync-nudge-plus-100ms", 30, 0.1},
        {"sync-nudge-earlier-10ms", 30, -0.01},     {"sync-nudge-later-10ms", 30, 0.01},
        {"sync-quick-fine-tune-earlier-100ms", 30, -0.1}, {"sync-quick-fine-tune-later-100ms", 30, 0.1},
        {"sync-nudge-plus-1-frame", 25, 0.04},      {"sync-nudge-minus-1-frame", 25, -0.04},
        {"sync-nudge-plus-1-frame", 0, 1.0 / 30},   {"sync-nudge-plus-1-frame", -5, 1.0 / 30},
        {"sync-nudge-plus-1-frame", std::numeric_limits<double>::infinity(), 1.0 / 30},
        {"sync-nudge-plus-1-frame", std::nan(""), 1.0 / 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " at " << c.canvasRate);
        auto project = store.project();
        // The frame rate is set before each click, so that the frame nudges can be checked at 25
        // fps, which gives 0.04 s, and at 0, a negative rate, infinity and NaN, where a frame
        // comes out as 1/30 s.
        project.canvas.frameRate = c.canvasRate;
        store.setProject(project);
        const double before = seconds(clip(1).timelineStart);
        click(c.name);
        EXPECT_NEAR(seconds(clip(1).timelineStart) - before, c.moved, 1e-9);
        // The start keeps the editing timescale after every nudge, whatever frame rate is in
        // force.
        EXPECT_EQ(clip(1).timelineStart.timescale, models::kEditingTimescale);
    }
    // Once all the nudges are in, the clip carries a manual timing correction and reads as
    // fine-tuned.
    ASSERT_TRUE(clip(1).manualTimingCorrection);
    EXPECT_EQ(clip(1).syncStatus, models::ClipSyncStatus::fineTuned) << "the quick fine-tune is Sync Mode's nudge";
    // The start-offset row must show exactly what the presentation formats for the clip's current
    // start.
    EXPECT_EQ(tab->startOffset()->valueLabel()->text(),
              QString::fromStdString(presentation::SyncTabPresentation::startOffsetText(seconds(clip(1).timelineStart))));

    auto project = store.project();
    project.canvas.frameRate = 30;  // a project holding NaN equals no project
    store.setProject(project);
    click("sync-loop-marker-help");
    EXPECT_EQ(store.statusMessage(), "Build preview before looping.");
    // The help button under the loop marker only sets a message, and the project compares equal to
    // the one set just before.
    EXPECT_EQ(store.project(), project);
}

TEST_F(SyncTab, RefreshesRecordNothing) {
    duet();
    editClip(1, [](models::StackClip& c) { c.timelineStart = models::CodableCMTime(at(150)); });
    ClipSyncTab* tab = open(1);
    openFineTiming(tab);
    // The same 150 s start is shown with three decimals as an offset and with two on the
    // take-start slider.
    EXPECT_EQ(tab->startOffset()->valueLabel()->text(), "150.000 s");
    EXPECT_EQ(tab->takeStart()->valueLabel()->text(), "150.00 s");
    // These spies count only the signals for user edits, so any programmatic refresh that emits
    // them would show up as a nonzero count.
    QSignalSpy seeks(tab->positionSlider(), &DoubleSlider::valueEdited);
    QSignalSpy startEdits(tab->takeStart(), &InspectorSliderRow::valueEdited);

    // The playhead moves through the take while the preview plays.
    editClip(1, [](models::StackClip& c) { c.timelineStart = models::CodableCMTime(at(0)); });
    store.toggleTransport();
    loop.runUntilIdle();
    ASSERT_TRUE(store.timelinePlayer().isPlaying());
    // The log is cleared once playback has started, so only writes made while it runs are counted
    // below.
    harness.log.told.clear();
    // Two seconds of the test loop's clock, at the end of which the player must sit at exactly 2
    // s.
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(store.timelinePlayer().currentTime(), at(2));
    EXPECT_EQ(tab->positionReadout()->text(), "2.000s / 20.000s");
    EXPECT_NEAR(tab->positionSlider()->doubleValue(), 2, 1e-3);
    EXPECT_EQ(seeks.count(), 0);
    EXPECT_EQ(startEdits.count(), 0);
    // Playback updated the readout and the slider, yet it wrote nothing to the project.
    EXPECT_EQ(harness.log.count(Property::project), 0);

    // Moving the slider by hand seeks.
    QTest::keyClick(tab->positionSlider(), Qt::Key_Right);
    EXPECT_EQ(seeks.count(), 1);
    EXPECT_NEAR(store.timelinePlayer().currentTime().seconds(), 2.2, 1e-3);
}

TEST_F(SyncTab, ATakeOfNoLengthStillHasASlider) {
    duet(20, 0);
    ClipSyncTab* tab = open(1);
    // A take with no length still gets a range from 0 to 0.001 s, so the slider never has an empty
    // range.
    EXPECT_EQ(tab->positionSlider()->doubleRange(), (engines::ClosedRange{0, 0.001}));
}

}  // namespace
}  // namespace dz::views
