/*
 * Tests SyncModeView through StoreViewTest's store and bridge. open marks the take as the store's
 * Sync Mode clip, builds the view below a text field in a 1000 by 860 window, and waits for
 * activation plus one event turn, so the key capture holds focus. Tests read the view window
 * through state() and click controls by title with press, which first expands the precision
 * controls if the button is hidden. The cases cover the opening window, zoom and fit, nudges,
 * mouse drags on both lanes, keys, audition playback, leaving Sync Mode and moving on to the next
 * take.
 */
#include "Dozazediz/Views/SyncModeView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <vector>

#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SyncModeLanes.h"

namespace dz::views {
namespace {

using testing::projectWith;
using testing::takeAt;

using testing::at;
using testing::seconds;

struct SyncMode : testing::StoreViewTest {
    engines::TimelinePlayer& player = store.timelinePlayer();
    QLineEdit* field = nullptr;
    SyncModeView* view = nullptr;

    // Sync Mode on take `index` against the guide, in a window that also has a text field.
    SyncModeView* open(std::size_t index = 1) {
        // The store is told which take is open before the view is built on it.
        store.setSyncModeClipID(clip(index).id);
        auto* container = new QWidget;
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit;
        layout->addWidget(field);
        // The view gets the take at index as the take and clip 0 as the guide.
        view = new SyncModeView(*bridge, clip(index), clip(0));
        layout->addWidget(view, 1);
        // window takes ownership of the container and replaces any earlier one. That is what lets
        // a test call open() once per case in a loop.
        window.reset(container);
        container->resize(1000, 860);
        container->show();
        container->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(container));
        QApplication::processEvents();  // the key capture takes the focus on the next turn
        return view;
    }
    const presentation::SyncModeViewWindow& state() const { return view->viewWindow(); }
    void press(std::string_view title) {
        QPushButton* b = view->button(title);
        ASSERT_NE(b, nullptr) << title;
        // Hidden titles live in the collapsed precision controls, so expanding them makes the
        // button clickable.
        if (!b->isVisible()) view->precisionControls()->setExpanded(true);
        ASSERT_TRUE(b->isVisible()) << title;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Plays the preview's playback task out.
    void runPlayback() { loop.runUntilIdle(); }
    QWidget* area(WaveformLane* lane) const { return lane->bars(); }
};

TEST_F(SyncMode, OpensOnTheGuidePointWithTenSecondsAndPreparesBothWaveforms) {
    store.setProject(projectWith({takeAt("Guide", 20, 2), takeAt("Alto", 20)}));
    editClip(0, [](models::StackClip& c) { c.guideSyncPoint = models::CodableCMTime(at(1.5)); });
    open();
    EXPECT_DOUBLE_EQ(state().syncLineSeconds, 3.5);
    EXPECT_DOUBLE_EQ(state().visibleCenterSeconds, 3.5);
    EXPECT_DOUBLE_EQ(state().visibleDurationSeconds, 10);
    EXPECT_EQ(view->takeNameLabel()->text(), "Alto");
    // The guide's placeholder shows until the loop has produced waveforms for both clips.
    EXPECT_TRUE(view->guideLane()->bars()->placeholder()->isVisible());
    ASSERT_TRUE(loop.runUntil([&] { return store.clipWaveforms().size() == 2; }));
    EXPECT_FALSE(view->guideLane()->bars()->placeholder()->isVisible()) << "the lanes redraw with their samples";
    EXPECT_FALSE(view->takeLane()->bars()->placeholder()->isVisible());
}

TEST_F(SyncMode, WithoutPointsTheLineOpensAtThePlayheadElseAtTheGuidesStart) {
    const struct {
        double guideStart, playhead, line;
    } cases[] = {{2, 4, 4}, {2, 0, 2}, {-1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guideStart);
        store.setProject(projectWith({takeAt("Guide", 20, c.guideStart), takeAt("Alto", 20)}));
        // The player gets a 30 s duration before seeking to the case's playhead.
        player.setDuration(at(30));
        player.seek(at(c.playhead));
        open();
        EXPECT_DOUBLE_EQ(state().syncLineSeconds, c.line);
    }
}

TEST_F(SyncMode, ZoomAndFit) {
    duet();
    open();
    std::vector<double> shown;
    for (int i = 0; i < 5; ++i) {
        press("Zoom In");
        shown.push_back(state().visibleDurationSeconds);
    }
    // Each Zoom In multiplies the span by 0.6: 10, 6, 3.6, 2.16, 1.296. The next step, 0.7776, is
    // held at the 1 s floor.
    const std::vector<double> zoomedIn = {6, 3.6, 2.16, 1.296, 1};
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], zoomedIn[i], 1e-12);
    // Fit: clips within 2 s show 4 s; clips spanning 300 s show 180 s centred on them.
    editClip(0, [](models::StackClip& c) {
        c.duration = models::CodableCMTime(at(1));
        c.timelineStart = models::CodableCMTime(at(0.5));
    });
    editClip(1, [](models::StackClip& c) {
        c.duration = models::CodableCMTime(at(1));
        c.timelineStart = models::CodableCMTime(at(0));
    });
    // The clips now cover 0 to 1.5 s, a span within 2 s. So 4 s are shown, centred on 0.75.
    press("Fit");
    EXPECT_DOUBLE_EQ(state().visibleDurationSeconds, 4);
    EXPECT_DOUBLE_EQ(state().visibleCenterSeconds, 0.75);
    editClip(1, [](models::StackClip& c) { c.duration = models::CodableCMTime(at(300)); });
    press("Fit");
    // Clip 1 now covers 0 to 300 s, so the centre is 150 and the span is 180 s. That is wider than
    // the 120 s limit of Zoom Out.
    EXPECT_DOUBLE_EQ(state().visibleDurationSeconds, 180);
    EXPECT_DOUBLE_EQ(state().visibleCenterSeconds, 150);
    press("Center on Sync Line");
    EXPECT_DOUBLE_EQ(state().visibleCenterSeconds, state().syncLineSeconds);
}

TEST_F(SyncMode, ZoomOutReachesTwoMinutesAndSendsNothing) {
    duet();
    open();
    const auto project = store.project();
    // Each Zoom Out multiplies by 1.5, from 10 up to 113.90625. The next step, 170.859375, is held
    // at 120.
    const std::vector<double> expected = {15, 22.5, 33.75, 50.625, 75.9375, 113.90625, 120, 120};
    for (double e : expected) {
        press("Zoom Out");
        EXPECT_DOUBLE_EQ(state().visibleDurationSeconds, e);
    }
    // Zooming changes only the view window, never the stored project.
    EXPECT_EQ(store.project(), project);
}

TEST_F(SyncMode, NudgesByButtonAndFrame) {
    duet();
    open();
    const struct {
        std::string_view button;
        double rate;
        double moved;  // milliseconds
    } cases[] = {
        {"Earlier 40 ms", 30, -40}, {"Later 40 ms", 30, 40},     {"-10 ms", 30, -10},   {"+10 ms", 30, 10},
        {"-1 frame", 30, -1000.0 / 30}, {"+1 frame", 25, 40},   {"-1 frame", 0.5, -1000}, {"-1 frame", 0, -1000},
        {"+1 frame", std::nan(""), 1000},
    };
    // Each case sets the canvas frame rate through the project first. One frame at 30 is -33.33 ms
    // and at 25 it is +40 ms. Rates of 0.5, 0 and NaN each move a full 1000 ms rather than 1000 /
    // rate.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.button << " at " << c.rate);
        auto project = store.project();
        project.canvas.frameRate = c.rate;
        store.setProject(project);
        // Nudges accumulate across cases, so the start is read again before each press.
        const double before = seconds(clip(1).timelineStart);
        press(c.button);
        EXPECT_NEAR((seconds(clip(1).timelineStart) - before) * 1000, c.moved, 1e-6);
    }
    // After any of these nudges the take is marked fineTuned.
    EXPECT_EQ(clip(1).syncStatus, models::ClipSyncStatus::fineTuned);
}

TEST_F(SyncMode, TheLanesByMouse) {
    duet();
    open();
    QWidget* guide = area(view->guideLane());
    QWidget* take = area(view->takeLane());
    const int w = guide->width();
    const int y = guide->height() / 2;
    ASSERT_GT(w, 100);
    const double start = state().visibleStartSeconds();

    // A press that travels under 3 points sets the line where it was released.
    QTest::mousePress(guide, Qt::LeftButton, {}, QPoint(w / 2 + 40, y));
    QTest::mouseMove(guide, QPoint(w / 2 + 42, y));
    QTest::mouseRelease(guide, Qt::LeftButton, {}, QPoint(w / 2 + 42, y));
    // The 2-point move is a short press, so the line lands at the release x: start + 10 s * x / w.
    const double line = start + 10.0 * (w / 2 + 42) / w;
    EXPECT_NEAR(state().syncLineSeconds, line, 1e-9);
    EXPECT_NEAR(state().visibleCenterSeconds, line, 1e-9);
    EXPECT_EQ(store.statusMessage(), "Sync line set on the guide.");
    ASSERT_TRUE(clip(0).guideSyncPoint);
    // The guide's stored sync point matches the line to within one 1/60000 s step.
    EXPECT_NEAR(seconds(*clip(0).guideSyncPoint), line, 1.0 / 60000);

    // A quarter-width drag to the right with 10 s shown: the line 2.5 s earlier.
    QTest::mousePress(guide, Qt::LeftButton, {}, QPoint(100, y));
    // The intermediate move carries the drag past its threshold before the final position.
    QTest::mouseMove(guide, QPoint(100 + w / 8, y));
    QTest::mouseMove(guide, QPoint(100 + w / 4, y));
    QTest::mouseRelease(guide, Qt::LeftButton, {}, QPoint(100 + w / 4, y));
    const double quarter = 10.0 * (w / 4) / w;
    EXPECT_NEAR(state().syncLineSeconds, line - quarter, 1e-9);
    EXPECT_NEAR(state().visibleCenterSeconds, line - quarter, 1e-9);
    // Once released, the drag's translation resets to 0.
    EXPECT_EQ(view->guideLane()->dragTranslation(), 0);

    // A click or a drag under 10 points on the take changes nothing.
    const auto project = store.project();
    QTest::mouseClick(take, Qt::LeftButton, {}, QPoint(200, y));
    QTest::mousePress(take, Qt::LeftButton, {}, QPoint(200, y));
    // A 9-point drag on the take stays below its threshold, so the project is unchanged.
    QTest::mouseMove(take, QPoint(209, y));
    QTest::mouseRelease(take, Qt::LeftButton, {}, QPoint(209, y));
    EXPECT_EQ(store.project(), project);

    // A longer one slides the take by the same share of the window.
    QTest::mousePress(take, Qt::LeftButton, {}, QPoint(200, y));
    // 30 points clears the threshold, and the following move lands at a quarter of the width.
    QTest::mouseMove(take, QPoint(230, y));
    QTest::mouseMove(take, QPoint(200 + w / 4, y));
    QTest::mouseRelease(take, Qt::LeftButton, {}, QPoint(200 + w / 4, y));
    // Clip 1's start ends at the quarter, to within one 1/60000 s step, and the move is flagged as
    // a manual timing correction.
    EXPECT_NEAR(seconds(clip(1).timelineStart), quarter, 1.0 / 60000);
    EXPECT_EQ(view->takeLane()->dragTranslation(), 0);
    EXPECT_TRUE(clip(1).manualTimingCorrection);
}

TEST_F(SyncMode, ArrowKeysNudgeWhileTheTextFieldKeepsItsOwn) {
    duet();
    open();
    ASSERT_TRUE(view->keyCapture()->hasFocus());
    // Shift+Left moves the take -0.25 s. Alt+Shift+Right adds 0.01 s, giving -0.24. A plain Right
    // adds 0.04 s, giving -0.2.
    QTest::keyClick(view->keyCapture(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(seconds(clip(1).timelineStart), -0.25, 1e-9);
    QTest::keyClick(view->keyCapture(), Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_NEAR(seconds(clip(1).timelineStart), -0.24, 1e-9);
    QTest::keyClick(view->keyCapture(), Qt::Key_Right);
    EXPECT_NEAR(seconds(clip(1).timelineStart), -0.2, 1e-9);
    QTest::keyClick(view->keyCapture(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NEAR(seconds(clip(1).timelineStart), -0.2, 1e-9) << "Command passes on";

    // Clicking a control leaves the keys with Sync Mode.
    press("Zoom In");
    // A clicked button does not take focus away from the key capture.
    EXPECT_TRUE(view->keyCapture()->hasFocus());

    field->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(field, "ab");
    // Inside the field, Shift+Left selects the last character and Space types. The take's start
    // stays at -0.2 and the player stays stopped.
    QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(field->selectedText(), "b");
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), "ab ");
    EXPECT_NEAR(seconds(clip(1).timelineStart), -0.2, 1e-9);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(SyncMode, SpacePlaysFromTheLinePausesAndResumesAndStopRewinds) {
    duet();
    editClip(0, [](models::StackClip& c) { c.guideSyncPoint = models::CodableCMTime(at(3)); });
    open();
    // Segment 2 of the audition control selects takeOnly.
    QTest::mouseClick(view->auditionControl()->segment(2), Qt::LeftButton);
    EXPECT_EQ(view->auditionMode(), engines::SyncAuditionMode::takeOnly);

    QTest::keyClick(view->keyCapture(), Qt::Key_Space);
    // Playback starts in a task, so the loop runs before the checks.
    runPlayback();
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(store.statusMessage(), "Playing from sync line.");
    EXPECT_EQ(player.currentTime(), at(3));
    // Reads the audio-mix volume for a track. A track missing from the mix counts as full volume,
    // 1.0.
    const auto volume = [&](std::size_t track) {
        for (const auto& input : player.player().audioMix())
            if (input.track == track) return input.volume;
        return 1.0f;
    };
    EXPECT_EQ(volume(0), 0) << "only the take is heard";
    EXPECT_GT(volume(1), 0);

    // One second after starting at 3 s, the playhead is at 4. followPlaybackIfNeeded centres the
    // window there while the line stays at 3.
    loop.advance(std::chrono::seconds(1));
    view->followPlaybackIfNeeded();
    EXPECT_DOUBLE_EQ(state().visibleCenterSeconds, 4) << "the lanes follow the playhead";
    EXPECT_DOUBLE_EQ(state().syncLineSeconds, 3);

    QTest::keyClick(view->keyCapture(), Qt::Key_Space);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(store.statusMessage(), "Sync playback paused.");
    EXPECT_EQ(volume(0), 0) << "the audition mix stays until Stop";
    loop.advance(std::chrono::seconds(1));
    view->followPlaybackIfNeeded();
    EXPECT_DOUBLE_EQ(state().visibleCenterSeconds, 4) << "nothing follows a paused player";

    // The second Space after the pause resumes from 4 s, not from the line.
    QTest::keyClick(view->keyCapture(), Qt::Key_Space);
    runPlayback();
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), at(4)) << "resumes where it stood";

    // Stop rewinds the player to 0 and restores the normal mix. Play afterwards starts from the
    // line at 3 s again.
    press("Stop");
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), at(0));
    EXPECT_EQ(store.statusMessage(), "Sync playback stopped.");
    EXPECT_GT(volume(0), 0) << "the normal mix is back";

    press("Play");
    runPlayback();
    EXPECT_EQ(player.currentTime(), at(3));
}

TEST_F(SyncMode, EscapeAndDoneLeave) {
    duet();
    open();
    QTest::keyClick(view->keyCapture(), Qt::Key_Escape);
    EXPECT_FALSE(store.syncModeClipID());
    EXPECT_EQ(store.statusMessage(), "Closed Sync Mode.");
    // A text field keeps its Escape; any other control leaves it to Sync Mode.
    store.setSyncModeClipID(clip(1).id);
    // The message is cleared so that the next check sees a new "Closed Sync Mode.".
    store.setStatusMessage({});
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(store.syncModeClipID());
    view->button("Next take")->setFocus();
    // Escape from a focused button closes Sync Mode without committing a take sync point. Done, by
    // contrast, commits one.
    QTest::keyClick(view->button("Next take"), Qt::Key_Escape);
    EXPECT_FALSE(store.syncModeClipID());
    EXPECT_EQ(store.statusMessage(), "Closed Sync Mode.");
    EXPECT_FALSE(clip(1).takeSyncPoint);

    store.setSyncModeClipID(clip(1).id);
    press("Done");
    EXPECT_FALSE(store.syncModeClipID());
    EXPECT_EQ(store.statusMessage(), "Closed Sync Mode.");
    ASSERT_TRUE(clip(1).takeSyncPoint) << "committed at the sync line";
    EXPECT_EQ(clip(1).syncStatus, models::ClipSyncStatus::synced);
}

TEST_F(SyncMode, NextTakeCommitsAndMovesOnOrSaysAllAreSynced) {
    store.setProject(projectWith({takeAt("Guide", 20), takeAt("Alto", 20), takeAt("Tenor", 20, 1)}));
    open(1);
    // Zoom In changes the span to 6 s, so the reset to 10 s on the next take can be seen.
    press("Zoom In");
    press("Next take");
    EXPECT_EQ(store.syncModeClipID(), clip(2).id);
    EXPECT_EQ(clip(1).syncStatus, models::ClipSyncStatus::synced);
    EXPECT_EQ(view->take().id, clip(2).id) << "the view starts again on the next take";
    EXPECT_EQ(view->takeNameLabel()->text(), "Tenor");
    EXPECT_DOUBLE_EQ(state().visibleDurationSeconds, 10);

    // Clip 2 is the last take, so Next take only reports that all are synced and stays where it
    // is.
    press("Next take");
    EXPECT_EQ(store.statusMessage(), "All takes are synced.");
    EXPECT_EQ(store.syncModeClipID(), clip(2).id);
    EXPECT_EQ(view->take().id, clip(2).id);
}

}  // namespace
}  // namespace dz::views
