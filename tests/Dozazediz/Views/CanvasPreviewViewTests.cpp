/*
 * Drives CanvasPreviewView against a real project store through StoreTest's harness and event
 * loop. The tests cover fitting the 9:16 canvas into the view, which overlay shows in each state,
 * when a preview build starts, moving and scaling takes on the selection overlay, the outlines'
 * accessibility, and the transport bar. Widgets are found by object name through child(). Tests
 * that need a finished preview call waitForTheBuild after makeView, and harness.builds() counts
 * the builds that ran. TransportTest adds helpers for the transport's buttons and scrubber on the
 * same fixture.
 */
#include "Dozazediz/Views/CanvasPreviewView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "Dozazediz/Views/AccessibleElement.h"
#include "Dozazediz/Views/CanvasLayerViews.h"
#include "Dozazediz/Views/ClipSelectionOverlay.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/PlayerLayerHostView.h"
#include "Dozazediz/Views/PreviewTransportView.h"
#include "fixtures/ColourClips.h"
#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

using testing::projectWith;
using testing::takeAt;
using media::MediaTime;

struct CanvasPreviewTest : testing::StoreTest {
    // Members are initialised after the StoreTest base, so the bridge wraps the store the base has
    // already set up. The player refers to that store's own timeline player.
    std::unique_ptr<StoreBridge> bridge = std::make_unique<StoreBridge>(store);
    std::unique_ptr<CanvasPreviewView> view;
    engines::TimelinePlayer& player = store.timelinePlayer();

    void TearDown() override {
        // The view was built from the bridge, so it goes first, then the bridge, and both before
        // StoreTest tears down the store.
        view.reset();
        bridge.reset();
        StoreTest::TearDown();
    }

    // 800 x 596 shows the 1080 x 1920 canvas at 270 x 480.
    CanvasPreviewView& makeView(QSize size = {800, 596}, bool shown = true) {
        view = std::make_unique<CanvasPreviewView>(*bridge);
        view->resize(size);
        // A view left hidden still has all its widgets but starts no build, which the thumbnails
        // test relies on.
        if (shown) view->show();
        return *view;
    }
    template <class T>
    T* child(const char* name) const {
        T* found = view->findChild<T*>(name);
        // A missing name is recorded as a failure and null is returned.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Uses isVisibleTo the view rather than isVisible, so the answer also holds for a view that
    // was never shown.
    bool shows(const char* name) const { return child<QWidget>(name)->isVisibleTo(view.get()); }
    QString label(const char* name) const { return child<QLabel>(name)->text(); }
    PreviewMessageView* status() const { return child<PreviewMessageView>("canvas-status-overlay"); }
    QWidget* overlay() const { return view->selectionOverlay(); }
    void waitForTheBuild() {
        // Fails the test if runUntil returns false before the player stops building.
        ASSERT_TRUE(loop.runUntil([&] { return !player.isBuildingPreview(); }));
    }

    // One take in the middle of the canvas at `scale`, selected or not.
    models::StackClip placeOneTake(double scale, double rotation = 0, bool selected = false) {
        auto take = takeAt("Take 1", 4);
        take.visualLayout.scale = scale;
        take.visualLayout.rotationDegrees = rotation;
        // Replaces the whole project, so each call starts from exactly one take; the selection is
        // set afterwards on that take.
        store.setProject(projectWith({take}));
        store.setSelectedClipID(selected ? std::optional(take.id) : std::nullopt);
        return take;
    }
    // Reads from the store's current project, so it sees what a drag has just written.
    const models::ClipVisualLayout& layout() const { return store.project().clips().front().visualLayout; }

    void drag(QPoint from, QPoint by) {
        // The press, a halfway move, the final move and the release all go to the selection
        // overlay in its own coordinates. This gives the overlay a move event between the press
        // and the end point.
        QTest::mousePress(overlay(), Qt::LeftButton, {}, from);
        QTest::mouseMove(overlay(), from + by / 2);
        QTest::mouseMove(overlay(), from + by);
        QTest::mouseRelease(overlay(), Qt::LeftButton, {}, from + by);
    }
};

TEST_F(CanvasPreviewTest, AnEmptyProjectInvitesAnImportAndBuildsNothing) {
    makeView({800, 700});
    // The canvas is 584 high, and 584 * 9 / 16 = 328.5 wide. The widget rounds this to 329, and
    // the transport takes the same width.
    EXPECT_DOUBLE_EQ(view->fittedCanvas().width, 328.5);
    EXPECT_DOUBLE_EQ(view->fittedCanvas().height, 584);
    EXPECT_EQ(view->canvas()->size(), QSize(329, 584));
    EXPECT_EQ(view->transport()->width(), 329);
    EXPECT_TRUE(shows("canvas-empty-prompt"));
    EXPECT_TRUE(shows("canvas-guides"));
    EXPECT_TRUE(shows("canvas-caption"));
    EXPECT_FALSE(shows("canvas-selection-overlay"));
    EXPECT_FALSE(shows("canvas-status-overlay"));
    EXPECT_EQ(label("canvas-caption-title"), "Vertical Canvas");
    EXPECT_EQ(label("canvas-caption-detail"), "1080 x 1920 at 30 fps");
    EXPECT_EQ(label("canvas-caption-aspect"), "9:16");
    loop.runUntilIdle();
    EXPECT_EQ(harness.builds(), 0);
    EXPECT_EQ(store.statusMessage(), stores::ProjectStore::kInitialStatus);
    EXPECT_EQ(player.duration(), MediaTime::zero());
    // With nothing built, the preview render size stays 540 x 960, half of 1080 x 1920.
    EXPECT_EQ(store.previewRenderSize(), (media::Size{540, 960}));
}

TEST_F(CanvasPreviewTest, TheCanvasFitsTheViewWithItsFloors) {
    makeView({800, 300});
    // At 800 x 300 the height stops at 260, and 260 * 9 / 16 = 146.25, so the widget is 146 wide.
    // At 200 x 700 the width limits the canvas to 180, and 180 * 16 / 9 = 320.
    EXPECT_DOUBLE_EQ(view->fittedCanvas().width, 146.25);
    EXPECT_EQ(view->canvas()->size(), QSize(146, 260));
    view->resize(200, 700);
    EXPECT_EQ(view->canvas()->size(), QSize(180, 320));
}

TEST_F(CanvasPreviewTest, TheCanvasMessagesShowWholeOnANarrowCanvas) {
    // Every label of a message is as wide as its text, or wraps within the height it has.
    const auto fitsWhole = [](const QLabel* label) {
        const int width = label->contentsRect().width();
        // A wrapping label fits when the height it needs at its own width is within its height. A
        // single-line label fits when its text's advance fits its content width.
        if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
        return label->fontMetrics().horizontalAdvance(label->text()) <= width;
    };
    // Names the first non-empty label that does not fit.
    const auto allFit = [&](const QWidget* message) {
        for (const QLabel* label : message->findChildren<QLabel*>())
            if (!label->text().isEmpty() && !fitsWhole(label))
                return ::testing::AssertionFailure() << label->text().toStdString();
        return ::testing::AssertionSuccess();
    };
    // The usual size, a short one and a narrow one. Each round first shows the empty prompt on an
    // empty project, then the status overlay for a one-take project.
    for (const QSize size : {QSize(800, 596), QSize(800, 430), QSize(200, 700)}) {
        // Wrapped labels settle their heights over a few layout passes.
        store.setProject(models::StackProject{});
        makeView(size);
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        EXPECT_TRUE(allFit(child<QWidget>("canvas-empty-prompt"))) << size.width() << "x" << size.height();
        store.setProject(projectWith({takeAt("Guide", 4)}));
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        ASSERT_TRUE(shows("canvas-status-overlay"));
        EXPECT_TRUE(allFit(status())) << size.width() << "x" << size.height();
    }
}

TEST_F(CanvasPreviewTest, TakesNeverBuiltShowTheirThumbnailsUnderReadyToPreview) {
    store.setProject(projectWith({takeAt("Guide", 4), takeAt("Take 2", 3)}));
    // The view is never shown, so no build starts. The thumbnails stand in for the player surface
    // under the ready message.
    makeView({800, 596}, /*shown=*/false);
    EXPECT_TRUE(shows("canvas-thumbnails"));
    EXPECT_FALSE(shows("canvas-player-surface"));
    EXPECT_TRUE(shows("canvas-selection-overlay"));
    EXPECT_TRUE(shows("canvas-status-overlay"));
    EXPECT_EQ(status()->title(), "Ready to preview");
    EXPECT_EQ(status()->message(), "Press Space to check timing before export.");
    EXPECT_DOUBLE_EQ(status()->backdropOpacity(), 0.72);
    EXPECT_EQ(harness.builds(), 0);
}

TEST_F(CanvasPreviewTest, ComingOnScreenBuildsOnceAndAKeyWithinTwoPixelsDoesNotRebuild) {
    store.setProject(projectWith({takeAt("Guide", 4), takeAt("Take 2", 3, 2)}));
    makeView({800, 700});
    // Showing the view starts the build at once, so the preparing message is already up before the
    // loop runs.
    EXPECT_EQ(status()->title(), "Preparing preview");
    EXPECT_EQ(status()->message(), "Building the preview with your sync, layout, and sound settings.");
    EXPECT_DOUBLE_EQ(status()->backdropOpacity(), 0.72);
    waitForTheBuild();
    EXPECT_EQ(harness.builds(), 1);
    EXPECT_TRUE(shows("canvas-player-surface"));
    EXPECT_FALSE(shows("canvas-thumbnails"));
    EXPECT_FALSE(shows("canvas-status-overlay"));
    EXPECT_EQ(player.duration(), MediaTime::make(5, 1));
    // The store's preview render size is the 328 x 584 canvas, and the build key pairs it with
    // revision 0.
    EXPECT_EQ(store.previewRenderSize(), (media::Size{328, 584}));
    EXPECT_EQ(view->currentBuildKey(), (presentation::PreviewBuildKey{0, 328, 584}));

    // Two pixels more each way: a new key, the same preview.
    view->resize(800, 702);
    // The resize makes a 330 x 586 key, yet the build count stays 1, as the test's name puts it
    // for keys within two pixels.
    EXPECT_EQ(view->currentBuildKey(), (presentation::PreviewBuildKey{0, 330, 586}));
    loop.runUntilIdle();
    EXPECT_FALSE(player.isBuildingPreview());
    EXPECT_EQ(harness.builds(), 1);

    // A new revision rebuilds, under the live picture darkened by a quarter.
    QTest::mouseClick(child<QPushButton>("transport-refresh"), Qt::LeftButton);
    // The refresh button raises the revision to 1, which starts a build straight away. The old
    // picture stays on screen under a lighter backdrop.
    EXPECT_EQ(store.previewRevision(), 1);
    EXPECT_TRUE(player.isBuildingPreview());
    EXPECT_TRUE(shows("canvas-player-surface"));
    EXPECT_DOUBLE_EQ(status()->backdropOpacity(), 0.25);
    waitForTheBuild();
    EXPECT_EQ(harness.builds(), 2);
}

TEST_F(CanvasPreviewTest, AFailedBuildShowsPreviewUnavailableAlsoWithPendingEdits) {
    // The project given here builds with an error. That error message becomes both the unavailable
    // message's text and the store's status.
    store.setProject(projectWith({takeAt("Guide", 4)}, true, "broken"));
    makeView();
    waitForTheBuild();
    ASSERT_TRUE(player.errorMessage());
    EXPECT_TRUE(shows("canvas-preview-unavailable"));
    const auto* unavailable = child<PreviewMessageView>("canvas-preview-unavailable");
    EXPECT_EQ(unavailable->title(), "Preview unavailable");
    EXPECT_EQ(unavailable->message().toStdString(), *player.errorMessage());
    EXPECT_EQ(store.statusMessage(), *player.errorMessage());
    EXPECT_FALSE(shows("canvas-selection-overlay"));
    EXPECT_FALSE(shows("canvas-status-overlay"));

    // After a failure, pending visual edits leave the unavailable message up instead of showing
    // the thumbnails.
    store.setHasPendingVisualPreviewEdits(true);
    EXPECT_TRUE(shows("canvas-preview-unavailable"));
    EXPECT_FALSE(shows("canvas-thumbnails"));
}

TEST_F(CanvasPreviewTest, DraggingATakeMovesItByTheProjectCanvasAndPinsItAtTheEdges) {
    const auto take = placeOneTake(0.5);
    makeView();
    waitForTheBuild();
    // The canvas shows 1080 x 1920 at 270 x 480, so one pixel is 4 project points.
    ASSERT_EQ(view->canvas()->size(), QSize(270, 480));

    // The (27, 48) drag moves the take's centre from (540, 960) by (108, 192). Project y grows
    // upward, so x becomes 648 and y becomes 960 - 192 = 768.
    drag({135, 240}, {27, 48});
    EXPECT_EQ(store.selectedClipID(), take.id);
    EXPECT_DOUBLE_EQ(layout().x, 648);
    EXPECT_DOUBLE_EQ(layout().y, 768);
    EXPECT_DOUBLE_EQ(layout().scale, 0.5);
    EXPECT_TRUE(store.hasPendingVisualPreviewEdits());
    EXPECT_TRUE(shows("canvas-thumbnails"));  // the moving thumbnails until the refresh

    // The take now sits at (162, 288); past the top left corner it stops at the edges.
    drag({162, 288}, {-400, -600});
    // The position is clamped to the canvas, 0..1080 and 0..1920, so the overshoot lands exactly
    // on the top left corner.
    EXPECT_DOUBLE_EQ(layout().x, 0);
    EXPECT_DOUBLE_EQ(layout().y, 1920);
    // (QTest reads a null point as the widget's centre, so press one point in.)
    drag({1, 1}, {500, 700});
    EXPECT_DOUBLE_EQ(layout().x, 1080);
    EXPECT_DOUBLE_EQ(layout().y, 0);

    // The deferred refresh clears the pending edits and rebuilds.
    loop.advance(std::chrono::milliseconds(200));
    waitForTheBuild();
    EXPECT_FALSE(store.hasPendingVisualPreviewEdits());
    // The revision and the second build come from the deferred refresh, not from the drags
    // themselves.
    EXPECT_EQ(store.previewRevision(), 1);
    EXPECT_EQ(harness.builds(), 2);
}

TEST_F(CanvasPreviewTest, APressOnEmptyCanvasThenAcrossATakeChangesNothing) {
    placeOneTake(0.5);
    makeView();
    waitForTheBuild();
    const models::StackProject before = store.project();
    // The press lands on empty canvas at (5, 5), and the move across the take's centre afterwards
    // neither picks it up nor moves it.
    drag({5, 5}, {130, 235});
    EXPECT_EQ(store.project(), before);
    EXPECT_EQ(store.selectedClipID(), std::nullopt);
    EXPECT_FALSE(store.hasPendingVisualPreviewEdits());
}

TEST_F(CanvasPreviewTest, CornerHandlesScaleFromTheStartWithinTheirLimits) {
    makeView();
    // At scale 1 the take fills the 270 x 480 canvas, so its handles are grabbed two pixels in
    // from the canvas corners. Scaling stays within 0.2..3.0. In the rotated case, (-48, 27) is
    // (27, 48) turned the same quarter, so it also gives 1.1.
    const struct {
        const char* name;
        double rotation;
        QPoint corner;
        QPoint by;
        double scale;
    } cases[] = {
        {"bottomRight", 0, {268, 478}, {27, 48}, 1.1},
        {"topLeft", 0, {2, 2}, {27, 48}, 0.9},
        {"topRight", 0, {268, 2}, {27, 48}, 1.0},
        {"inward to the minimum", 0, {268, 478}, {-400, -600}, 0.2},
        {"outward to the maximum", 0, {268, 478}, {1200, 2000}, 3.0},
        // Turned a quarter clockwise, the bottom right corner sits at (-105, 375).
        {"bottomRight turned 90 degrees", 90, {-105, 375}, {-48, 27}, 1.1},
    };
    for (const auto& c : cases) {
        // Each case starts over from a fresh, selected take at scale 1.
        placeOneTake(1, c.rotation, /*selected=*/true);
        drag(c.corner, c.by);
        EXPECT_NEAR(layout().scale, c.scale, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(layout().x, 540) << c.name;  // a handle never moves the take
    }
    // A second drag scales from where the first one left it: 0.5 -> 0.6, whose bottom right
    // corner then sits at (216, 384), -> 0.7.
    placeOneTake(0.5, 0, true);
    // At 0.5 the take spans 135 x 240 around (135, 240), so its bottom right corner is at (202.5,
    // 360).
    drag({202, 360}, {27, 48});
    EXPECT_NEAR(layout().scale, 0.6, 1e-12);
    drag({216, 384}, {27, 48});
    EXPECT_NEAR(layout().scale, 0.7, 1e-12);
}

// Clicks select and nothing more: the layout, the pending edits and the finished export stay.
TEST_F(CanvasPreviewTest, AClickOnATakeOrAHandleOnlySelects) {
    std::vector<models::StackClip> clips = {testing::solidTake(tmp.path(), "red", testing::kRed, 0.2),
                                            testing::solidTake(tmp.path(), "blue", testing::kBlue, 0.2)};
    clips[0].visualLayout.scale = 0.5;
    clips[1].visualLayout.scale = 0.1;
    clips[1].visualLayout.x = 270;
    auto project = projectWith(clips);
    // The project's canvas is replaced with a small 64 x 112 one before the export.
    project.canvas = {64, 112, 30};
    store.setProject(project);
    store.exportPanel();
    // Runs an export to the end first, so the last checks can show that the clicks leave its URL
    // in place.
    ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value(); }));
    const auto exported = store.lastExportURL();

    makeView();
    waitForTheBuild();
    const models::StackProject before = store.project();
    // The first take fills the middle; the second, tiny, sits at x 270 of 1080: (67.5, 240).
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(135, 300));
    EXPECT_EQ(store.selectedClipID(), clips[0].id);
    // x 67 is just left of the first take's edge at 67.5 (135 - 67.5), so this click reaches the
    // small take.
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(67, 240));
    EXPECT_EQ(store.selectedClipID(), clips[1].id);
    // Its bottom right handle at (74.25, 252): a press there, released unmoved, keeps 0.1.
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(74, 252));
    EXPECT_EQ(store.project(), before);
    EXPECT_FALSE(store.hasPendingVisualPreviewEdits());
    EXPECT_EQ(store.lastExportURL(), exported);
    // Once any refresh delay has passed, the revision is still 0 because nothing was queued.
    loop.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(store.previewRevision(), 0);
}

TEST_F(CanvasPreviewTest, EachOutlineIsAnAccessibleElementThatSelectsOnPress) {
    auto first = takeAt("Guide", 4);
    auto second = takeAt("Take 2", 4);
    store.setProject(projectWith({first, second}));
    store.setSelectedClipID(first.id);
    makeView();
    auto* overlayView = view->selectionOverlay();
    // Outlines are looked up by clip id.
    AccessibleElement* selected = overlayView->outline(first.id);
    AccessibleElement* other = overlayView->outline(second.id);
    ASSERT_TRUE(selected && other);
    EXPECT_EQ(other->objectName().toStdString(), "canvas-take-" + second.id.string());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(selected);
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(other);
    ASSERT_TRUE(a && b);
    // The accessible name is the clip's name plus " take". The value text depends on whether the
    // take is selected.
    EXPECT_EQ(a->text(QAccessible::Name), "Guide take");
    EXPECT_EQ(a->text(QAccessible::Value), "Selected. Drag to move; drag corners to scale.");
    EXPECT_TRUE(a->state().selected);
    EXPECT_EQ(b->text(QAccessible::Name), "Take 2 take");
    EXPECT_EQ(b->text(QAccessible::Value), "Take. Select to edit.");
    EXPECT_FALSE(b->state().selected);
    // An outline exposes no accessible children.
    EXPECT_EQ(b->childCount(), 0);
    ASSERT_TRUE(b->actionInterface());
    // The press action selects the take. A fresh query then reads the selected state back.
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(store.selectedClipID(), second.id);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(other)->state().selected);
}

// ---- the transport bar

struct TransportTest : CanvasPreviewTest {
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    DoubleSlider* scrubber() const { return child<DoubleSlider>("transport-scrubber"); }
    bool enabled(const char* name) const { return child<QWidget>(name)->isEnabled(); }
    // Returns the enabled state of refresh, play/pause, stop, loop and scrubber in that order, so
    // each step needs only one comparison.
    std::vector<bool> controls() const {
        return {enabled("transport-refresh"), enabled("transport-play-pause"), enabled("transport-stop"),
                enabled("transport-loop"), enabled("transport-scrubber")};
    }
};

TEST_F(TransportTest, WithoutTakesEverythingIsDisabledOverAZeroLengthScrubber) {
    makeView();
    EXPECT_EQ(controls(), std::vector<bool>(5, false));
    EXPECT_EQ(label("transport-hint"), "Space plays preview");
    EXPECT_EQ(label("transport-duration"), "0:00");
    // Even with no takes, the scrubber keeps a range of 0..0.001 instead of an empty one.
    EXPECT_EQ(scrubber()->doubleRange(), (engines::ClosedRange{0, 0.001}));
}

TEST_F(TransportTest, ControlsFollowTheBuildTheGuidePointAndTheSelection) {
    auto guide = takeAt("Guide", 4);
    auto take = takeAt("Take 2", 65);
    store.setProject(projectWith({guide, take}));
    makeView();
    EXPECT_EQ(controls(), std::vector<bool>(5, false));
    EXPECT_EQ(label("transport-hint"), "Building preview");
    waitForTheBuild();
    // Loop is the one control still disabled after the build, since it needs a guide point, which
    // is set below. The 65 s take reads as 1:05.
    EXPECT_EQ(controls(), (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(label("transport-hint"), "Space plays preview");
    EXPECT_EQ(label("transport-duration"), "1:05");
    EXPECT_EQ(button("transport-play-pause")->toolTip(), "Press Space to play or pause");
    EXPECT_EQ(button("transport-loop")->accessibleName(), "Loop around guide point");

    store.setSelectedClipID(take.id);
    // A selection hides the hint, and clearing it brings the hint back.
    EXPECT_FALSE(shows("transport-hint"));
    store.setSelectedClipID(std::nullopt);
    EXPECT_TRUE(shows("transport-hint"));

    // A guide point at 1.5 s enables Loop; looping puts the position at the window's start, 0.
    store.setProject([&] {
        // Copies the current project, sets the guide's sync point to 3/2 s and hands the copy back
        // to setProject.
        auto project = store.project();
        project.updateClip(guide.id, [](models::StackClip& c) {
            c.guideSyncPoint = models::CodableCMTime(MediaTime::make(3, 2));
        });
        return project;
    }());
    EXPECT_TRUE(enabled("transport-loop"));
    player.seek(MediaTime::make(3, 1));
    EXPECT_EQ(label("transport-position"), "0:03");
    QTest::mouseClick(button("transport-loop"), Qt::LeftButton);
    EXPECT_EQ(label("transport-position"), "0:00");
    EXPECT_EQ(store.statusMessage(), "Looping around guide point.");
}

TEST_F(TransportTest, PlayPauseStopAndTheScrubber) {
    store.setProject(projectWith({takeAt("Guide", 90)}));
    makeView();
    waitForTheBuild();
    QTest::mouseClick(button("transport-play-pause"), Qt::LeftButton);
    // Play takes effect once the loop runs, after which the button's symbol switches to pause.
    loop.runUntilIdle();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(store.statusMessage(), "Playing");
    EXPECT_EQ(button("transport-play-pause")->property("symbol").toString(), "pause.fill");

    // Stop shows 0:00 at once, whatever the position said.
    view->transport()->setScrubSeconds(42);
    EXPECT_EQ(label("transport-position"), "0:42");
    QTest::mouseClick(button("transport-stop"), Qt::LeftButton);
    EXPECT_EQ(label("transport-position"), "0:00");
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(store.statusMessage(), "Preview stopped.");
    EXPECT_EQ(button("transport-play-pause")->property("symbol").toString(), "play.fill");

    // Following the playhead seeks nothing; the user's own scrub seeks.
    QSignalSpy edits(scrubber(), &DoubleSlider::valueEdited);
    // A seek by the player moves the scrubber to 1:01 without emitting valueEdited.
    player.seek(MediaTime::make(61, 1));
    EXPECT_EQ(label("transport-position"), "1:01");
    EXPECT_EQ(edits.count(), 0);
    // A click in the middle of the scrubber emits exactly one valueEdited. Its seconds must match
    // the player's time to within 1/600 s.
    QTest::mouseClick(scrubber(), Qt::LeftButton, {}, QPoint(scrubber()->width() / 2, scrubber()->height() / 2));
    ASSERT_EQ(edits.count(), 1);
    EXPECT_NEAR(player.currentTime().seconds(), edits.at(0).at(0).toDouble(), 1.0 / 600);
    // The scrubber then follows the player, whose seek lands on its own time grid.
    EXPECT_NEAR(view->transport()->scrubSeconds(), edits.at(0).at(0).toDouble(), 1.0 / 600);
}

TEST_F(TransportTest, AfterTheLastTakeIsRemovedTheTransportReadsZero) {
    store.setProject(projectWith({takeAt("Guide", 30)}));
    store.setSelectedClipID(store.project().clips()[0].id);
    makeView();
    waitForTheBuild();
    ASSERT_EQ(label("transport-duration"), "0:30");
    QTest::mouseClick(button("transport-play-pause"), Qt::LeftButton);
    loop.runUntilIdle();
    // Advances the loop by 12 s of playback, which reads 0:12.
    loop.advance(std::chrono::seconds(12));
    ASSERT_EQ(label("transport-position"), "0:12");

    // Removing the only take, which is the selected one, brings back the zero duration, the
    // 0..0.001 range, all controls off and no playback.
    store.removeSelectedClip();
    loop.runUntilIdle();
    EXPECT_EQ(label("transport-duration"), "0:00");
    EXPECT_EQ(label("transport-position"), "0:00");
    EXPECT_EQ(scrubber()->doubleRange(), (engines::ClosedRange{0, 0.001}));
    EXPECT_EQ(controls(), std::vector<bool>(5, false));
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(TransportTest, AtTheEndThePositionReadsTheDurationNotPastIt) {
    store.setProject(projectWith({takeAt("Guide", 41.98)}));
    makeView();
    waitForTheBuild();
    // 41.98 s reads 0:41, so labels drop the fraction.
    EXPECT_EQ(label("transport-duration"), "0:41");
    // The player's last tick lands after the end of the preview.
    view->transport()->setScrubSeconds(42.03);
    // 42.03 would read 0:42, so a position past the end is shown as the duration. Inside the
    // preview, 30.5 truncates to 0:30.
    EXPECT_EQ(label("transport-position"), "0:41");
    view->transport()->setScrubSeconds(30.5);
    EXPECT_EQ(label("transport-position"), "0:30");
}

}  // namespace
}  // namespace dz::views
