/*
 * Tests how WaveformLane turns pointer input into signals, how its bars show a placeholder and a
 * colour, and which keys SyncModeKeyCaptureView turns into commands. LaneFixture builds a lane
 * showing a 30 s clip with 100 flat samples in a window from 5 s to 15 s. It then shows the lane
 * and processes events, so the bars have their laid-out width before any mouse event is sent. On a
 * guide lane, a short press becomes a sync-line click and a longer drag becomes live translation
 * followed by dragEnded. A take lane ignores clicks and short drags. A focused text field keeps
 * its keys from the capture.
 */
#include "Dozazediz/Views/SyncModeLanes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

#include "Platform/MediaTime/MediaTime.h"

namespace dz::views {
namespace {

// Builds a take named Take from a start and a duration in seconds, each converted by fromSeconds
// with 60000 as its second argument.
models::StackClip clip(double startSeconds, double durationSeconds) {
    models::StackClip::Parameters p;
    p.name = "Take";
    p.duration = media::MediaTime::fromSeconds(durationSeconds, 60000);
    p.timelineStart = media::MediaTime::fromSeconds(startSeconds, 60000);
    return models::StackClip::make(std::move(p));
}

struct LaneFixture {
    WaveformLane lane;
    // Resizing comes before setContent and show, so the bars are laid out inside the 420 by 170
    // box.
    explicit LaneFixture(WaveformLane::Kind kind) : lane(kind) {
        lane.resize(420, 170);
        // The visible window starts at 5 s and spans 10 s, as the click test's expected second
        // confirms.
        lane.setContent(clip(0, 30), std::vector<double>(100, 0.5), 5, 10, 0);
        lane.show();
        // Lets show and layout settle, so the width and height read below are the final ones.
        QApplication::processEvents();
    }
    QWidget* area() const { return lane.bars(); }
    int width() const { return lane.bars()->width(); }
    // Presses land on the vertical middle of the bars so that they stay inside the widget.
    int y() const { return lane.bars()->height() / 2; }
};

TEST(WaveformLane, AShortGuidePressSetsTheLineWhereItWasReleased) {
    LaneFixture f(WaveformLane::Kind::guide);
    EXPECT_EQ(f.width(), 400);  // the box less its two 10-point insets
    QSignalSpy clicks(&f.lane, &WaveformLane::syncLineClicked);
    QSignalSpy ends(&f.lane, &WaveformLane::dragEnded);
    // The pointer travels only 2 points, which counts as a short press rather than a drag.
    QTest::mousePress(f.area(), Qt::LeftButton, {}, QPoint(100, f.y()));
    QTest::mouseMove(f.area(), QPoint(102, f.y()));
    QTest::mouseRelease(f.area(), Qt::LeftButton, {}, QPoint(102, f.y()));
    ASSERT_EQ(clicks.count(), 1);
    // The release x of 102, not the press x of 100, is used: 5 + 10 * 102 / 400 = 7.55 s.
    EXPECT_DOUBLE_EQ(clicks.at(0).at(0).toDouble(), 5 + 10 * 102.0 / 400);
    // A short press must neither end a drag nor leave any translation behind.
    EXPECT_EQ(ends.count(), 0);
    EXPECT_EQ(f.lane.dragTranslation(), 0);
}

TEST(WaveformLane, AGuideDragFollowsThePointerAndReportsItsEnd) {
    LaneFixture f(WaveformLane::Kind::guide);
    QSignalSpy live(&f.lane, &WaveformLane::dragTranslationChanged);
    QSignalSpy clicks(&f.lane, &WaveformLane::syncLineClicked);
    QSignalSpy ends(&f.lane, &WaveformLane::dragEnded);
    // A clip from 6 s to 8 s lies wholly inside the 5 to 15 s window, so its outline has a first
    // point that moves visibly.
    f.lane.setContent(clip(6, 2), std::vector<double>(100, 0.5), 5, 10, 0);  // wholly in view
    // Records the x of the outline's first upper point, so the shift during the drag can be
    // measured.
    const double before = f.lane.bars()->outline().upper.front().x;
    QTest::mousePress(f.area(), Qt::LeftButton, {}, QPoint(100, f.y()));
    QTest::mouseMove(f.area(), QPoint(200, f.y()));
    // While the button is still down, the translation equals the pointer's 100-point travel.
    EXPECT_EQ(f.lane.dragTranslation(), 100);
    EXPECT_NEAR(f.lane.bars()->outline().upper.front().x - before, 100, 1e-9);  // drawn where the pointer is
    QTest::mouseRelease(f.area(), Qt::LeftButton, {}, QPoint(200, f.y()));
    EXPECT_EQ(clicks.count(), 0);
    ASSERT_EQ(ends.count(), 1);
    // dragEnded carries the translation first and the bars' width of 400 second.
    EXPECT_EQ(ends.at(0).at(0).toDouble(), 100);
    EXPECT_EQ(ends.at(0).at(1).toDouble(), 400);
    EXPECT_GE(live.count(), 1);
}

// On a take lane, a click and an 8-point drag emit nothing at all. Only the 60-point drag
// afterwards produces dragEnded, and it produces no click.
TEST(WaveformLane, TakeClicksAndShortDragsDoNothing) {
    LaneFixture f(WaveformLane::Kind::take);
    QSignalSpy live(&f.lane, &WaveformLane::dragTranslationChanged);
    QSignalSpy clicks(&f.lane, &WaveformLane::syncLineClicked);
    QSignalSpy ends(&f.lane, &WaveformLane::dragEnded);
    QTest::mouseClick(f.area(), Qt::LeftButton, {}, QPoint(100, f.y()));
    QTest::mousePress(f.area(), Qt::LeftButton, {}, QPoint(100, f.y()));
    QTest::mouseMove(f.area(), QPoint(108, f.y()));
    QTest::mouseRelease(f.area(), Qt::LeftButton, {}, QPoint(108, f.y()));
    EXPECT_EQ(live.count(), 0);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(ends.count(), 0);

    QTest::mousePress(f.area(), Qt::LeftButton, {}, QPoint(100, f.y()));
    QTest::mouseMove(f.area(), QPoint(40, f.y()));
    QTest::mouseRelease(f.area(), Qt::LeftButton, {}, QPoint(40, f.y()));
    ASSERT_EQ(ends.count(), 1);
    // A drag to the left gives a negative translation: 40 - 100 = -60.
    EXPECT_EQ(ends.at(0).at(0).toDouble(), -60);
    EXPECT_EQ(clicks.count(), 0);
}

TEST(WaveformBars, PlaceholderWhileThereAreNoSamples) {
    WaveformLane lane(WaveformLane::Kind::take);
    lane.resize(420, 170);
    // With an empty sample list, both the placeholder widget and the outline's flag are set.
    lane.setContent(clip(0, 30), {}, 0, 10, 0);
    lane.show();
    EXPECT_TRUE(lane.bars()->placeholder()->isVisible());
    EXPECT_TRUE(lane.bars()->outline().isPlaceholder);
    // Two samples are enough to hide the placeholder.
    lane.setContent(clip(0, 30), {0.2, 0.4}, 0, 10, 0);
    EXPECT_FALSE(lane.bars()->placeholder()->isVisible());
    // The take lane is green, the guide lane the accent.
    EXPECT_EQ(lane.bars()->colour(), kSystemGreen.opacity(0.72));
    // A temporary guide lane is built only to read its colour, with the same 0.72 opacity as the
    // take lane.
    EXPECT_EQ(WaveformLane(WaveformLane::Kind::guide).bars()->colour(), presentation::EditorTheme::accent.opacity(0.72));
}

// The field is added first and the capture second, and the window is activated, so the capture's
// own focus request can be checked.
TEST(SyncModeKeyCaptureView, RoutesKeysUnlessAFocusedTextFieldKeepsThem) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    auto* capture = new SyncModeKeyCaptureView(&window);
    std::vector<presentation::SyncModeKeyboardCommand> commands;
    capture->setOnCommand([&](const auto& c) { commands.push_back(c); });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::processEvents();  // the capture asks for the focus on the next turn
    ASSERT_TRUE(capture->hasFocus());
    EXPECT_TRUE(capture->isMonitoring());

    // Shift+Left maps to move(-250), Alt+Shift+Right to move(10) and plain Space to playPause.
    // Shift+Space and Control+Left produce no command.
    QTest::keyClick(capture, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(capture, Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(capture, Qt::Key_Space);
    QTest::keyClick(capture, Qt::Key_Space, Qt::ShiftModifier);  // passes on
    QTest::keyClick(capture, Qt::Key_Left, Qt::ControlModifier);  // Command: passes on
    using C = presentation::SyncModeKeyboardCommand;
    // Exactly three commands are expected, in the order their keys were sent, so neither of the
    // passed-on keys added one.
    EXPECT_EQ(commands, (std::vector<C>{C::move(-250), C::move(10), C::playPause()}));

    // A focused text field keeps its keys.
    field->setFocus();
    QApplication::processEvents();
    // Typing a space and pressing Shift+Left in the field must leave "ab " with a selection. The
    // command count stays at 3, so neither key reached the capture.
    QTest::keyClicks(field, "ab ");
    QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "ab ");
    EXPECT_TRUE(field->hasSelectedText());
    EXPECT_EQ(commands.size(), 3u);

    // Routed but with no callback: still handled.
    capture->setOnCommand(nullptr);
    capture->setFocus();
    QApplication::processEvents();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // With no callback set, handle still reports the Left key as handled.
    EXPECT_TRUE(capture->handle(left));
}

}  // namespace
}  // namespace dz::views
