/*
 * Pins the Sync Mode presentation helpers to hand-traced numbers, from key routing through the
 * visible window of the two lanes to the waveform outline drawn in them. The window tests chain
 * calls on one SyncModeViewWindow, so each expectation rests on the state the previous call left.
 * Its brace form lists the sync line, the visible centre and the visible duration in that order,
 * as the reset and follow cases show. The drag tests reuse one WaveformLaneDrag over several
 * press, move and release cycles, which also checks that a release ends the press. Non-finite
 * inputs recur to show where they are refused or replaced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Dozazediz/Presentation/SyncModeKeyboardRouting.h"
#include "Dozazediz/Presentation/SyncModeLanePresentation.h"
#include "Dozazediz/Presentation/SyncModeViewPresentation.h"
#include "Dozazediz/Presentation/ViewPresentationFixtures.h"

namespace dz::presentation {
namespace {

using Command = SyncModeKeyboardCommand;
// NaN and both infinities are used below to check that non-finite times and rates are refused or
// fall back to a fixed value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Keys 123 and 124 move by 40, by 250 with shift and by 10 with option, and option wins when both
// are held. Keys 49 and 53 act only with no modifier at all. Command or control drops each key,
// and with ownsKeys false nothing is routed.
TEST(SyncModeKeyboardRouting, SpaceArrowsEscapeAndModifiers) {
    struct Case {
        std::uint16_t key;
        KeyModifiers modifiers;
        bool ownsKeys;
        std::optional<Command> command;
    };
    const Case cases[] = {
        {49, {}, true, Command::playPause()},
        {49, {.shift = true}, true, std::nullopt},
        {49, {.option = true}, true, std::nullopt},
        {123, {}, true, Command::move(-40)},
        {124, {}, true, Command::move(40)},
        {123, {.shift = true}, true, Command::move(-250)},
        {124, {.shift = true}, true, Command::move(250)},
        {123, {.option = true}, true, Command::move(-10)},
        {124, {.option = true}, true, Command::move(10)},
        {123, {.shift = true, .option = true}, true, Command::move(-10)},
        {124, {.shift = true, .option = true}, true, Command::move(10)},
        {123, {.command = true}, true, std::nullopt},
        {124, {.control = true}, true, std::nullopt},
        {49, {.command = true}, true, std::nullopt},
        {123, {}, false, std::nullopt},
        {49, {}, false, std::nullopt},
        {53, {}, true, Command::close()},
        {53, {.shift = true}, true, std::nullopt},
        {53, {.command = true}, true, std::nullopt},
        {53, {}, false, std::nullopt},
        {0, {}, true, std::nullopt},
    };
    // The key, the four modifier flags as digits and ownsKeys are streamed so that a failing row
    // can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(SyncModeKeyboardRouting::command(c.key, c.modifiers, c.ownsKeys), c.command)
            << c.key << " " << c.modifiers.shift << c.modifiers.option << c.modifiers.command << c.modifiers.control
            << " " << c.ownsKeys;
}

// From the default 10 s each zoomIn multiplies the visible duration by 0.6 (6, 3.6, ...) until it
// is held at 1 s. Each zoomOut multiplies by 1.5 until 113.90625 would become 170.86, which is
// held at 120 s. The looser tolerance when zooming out covers the rounding of seven products.
TEST(SyncModeViewWindow, ZoomStepsAndStopsAtItsLimits) {
    SyncModeViewWindow window;
    const double in[] = {6, 3.6, 2.16, 1.296, 1, 1};
    for (const double expected : in) {
        window.zoomIn();
        EXPECT_NEAR(window.visibleDurationSeconds, expected, 1e-12);
    }
    // Set directly so that the zoom-out run starts from 10 s rather than the 1 s floor.
    window.visibleDurationSeconds = 10;
    const double out[] = {15, 22.5, 33.75, 50.625, 75.9375, 113.90625, 120, 120};
    for (const double expected : out) {
        window.zoomOut();
        EXPECT_NEAR(window.visibleDurationSeconds, expected, 1e-9);
    }
}

// The fitted window centres on the span that covers both clips and is held between 4 and 180 s.
// The third row spans 0 to 300 s, so it centres at 150 and is capped at 180. The fourth spans -100
// to 300 and centres at 100. Fitting may go wider than the 120 s zoom-out cap.
TEST(SyncModeViewWindow, FitShowsBothClipsWithinFourAndOneHundredEightySeconds) {
    struct Case {
        double takeStart, takeDuration, guideStart, guideDuration;
        double center, duration;
    };
    const Case cases[] = {
        {0.5, 1, 0, 2, 1, 4},               // within 2 s: 4 s
        {-2, 10, 0, 12, 5, 15},             // 14 s and one more
        {0, 300, 10, 200, 150, 180},        // 300 s: at most 180 s, centred on the span
        {-100, 50, 20, 280, 100, 180},
    };
    for (const Case& c : cases) {
        SyncModeViewWindow window;
        // A line outside every span shows that fitting never moves the sync line; centerOnSyncLine
        // then brings the centre back to it.
        window.syncLineSeconds = 7;
        window.fitToClips(testing::clipAt("take", c.takeStart, c.takeDuration),
                          testing::clipAt("guide", c.guideStart, c.guideDuration));
        EXPECT_DOUBLE_EQ(window.visibleCenterSeconds, c.center);
        EXPECT_DOUBLE_EQ(window.visibleDurationSeconds, c.duration);
        EXPECT_EQ(window.syncLineSeconds, 7);
        window.centerOnSyncLine();
        EXPECT_EQ(window.visibleCenterSeconds, 7);
    }
}

// reset puts both the line and the centre on the preferred time and sets the duration back to 10
// s, overwriting every field of the 1, 2, 33 start. NaN and either infinity fall back to 0.
TEST(SyncModeViewWindow, ResetPutsTheLineAtThePreferredTimeOrZero) {
    for (const auto& [preferred, expected] : std::vector<std::pair<double, double>>{
             {12.5, 12.5}, {-3, -3}, {kNaN, 0}, {kInfinity, 0}, {-kInfinity, 0}}) {
        SyncModeViewWindow window{1, 2, 33};
        window.reset(preferred);
        EXPECT_EQ(window, (SyncModeViewWindow{expected, expected, 10})) << preferred;
    }
}

TEST(SyncModeViewWindow, ClicksAndSlidesMoveTheLineAndTheTake) {
    SyncModeViewWindow window;
    window.reset(20);
    // The window is 10 s wide around 20, so it starts at 20 - 5 = 15.
    EXPECT_DOUBLE_EQ(window.visibleStartSeconds(), 15);

    // A refused line returns false and leaves the window unchanged; an accepted one also recentres
    // the view on the line.
    EXPECT_FALSE(window.setSyncLine(kNaN));
    EXPECT_EQ(window.syncLineSeconds, 20);
    EXPECT_TRUE(window.setSyncLine(18));
    EXPECT_EQ(window, (SyncModeViewWindow{18, 18, 10}));

    // The guide dragged right by a quarter of the lane: the line 2.5 s earlier, recentred.
    EXPECT_EQ(window.slideGuideSyncLine(100, 400), 15.5);
    // 100 of 400 points is a quarter of the 10 s width: 100 / 400 × 10 = 2.5, and 18 - 2.5 = 15.5.
    EXPECT_EQ(window, (SyncModeViewWindow{15.5, 15.5, 10}));
    // A lane width of 0 gives no slide and leaves the line where it was.
    EXPECT_EQ(window.slideGuideSyncLine(100, 0), std::nullopt);
    EXPECT_EQ(window.syncLineSeconds, 15.5);

    // The take dragged right by a quarter: 2.5 s later.
    EXPECT_EQ(window.takeSlideSeconds(100, 400), 2.5);
    // The take slide uses the same ratio, -40 / 400 × 10 = -1 s. A width of zero or below gives no
    // value.
    EXPECT_EQ(window.takeSlideSeconds(-40, 400), -1);
    EXPECT_EQ(window.takeSlideSeconds(100, 0), std::nullopt);
    EXPECT_EQ(window.takeSlideSeconds(100, -5), std::nullopt);
}

// followPlayback recentres on the playhead only while playing and only for a finite time. Even
// then the sync line stays at 3.
TEST(SyncModeViewWindow, FollowsThePlayheadOnlyWhilePlaying) {
    SyncModeViewWindow window{3, 3, 10};
    window.followPlayback(false, 9);
    EXPECT_EQ(window.visibleCenterSeconds, 3);
    window.followPlayback(true, kNaN);
    EXPECT_EQ(window.visibleCenterSeconds, 3);
    window.followPlayback(true, 9);
    EXPECT_EQ(window, (SyncModeViewWindow{3, 9, 10}));
}

// The nudge is one frame at the canvas rate in milliseconds, direction × 1000 / rate: 1000 / 30 ≈
// 33.33 and 1000 / 25 = 40. A rate of 0.5, 0 or NaN each gives a full 1000 ms, as if the rate were
// 1.
TEST(SyncModeViewPresentation, FrameNudgeIsOneCanvasFrame) {
    EXPECT_NEAR(SyncModeViewPresentation::frameNudgeMilliseconds(-1, 30), -33.333333333, 1e-6);
    EXPECT_EQ(SyncModeViewPresentation::frameNudgeMilliseconds(1, 25), 40);
    EXPECT_EQ(SyncModeViewPresentation::frameNudgeMilliseconds(-1, 0.5), -1000);
    EXPECT_EQ(SyncModeViewPresentation::frameNudgeMilliseconds(-1, 0), -1000);
    EXPECT_EQ(SyncModeViewPresentation::frameNudgeMilliseconds(1, kNaN), 1000);
}

// The label centre sits 36 points right of the middle but no closer than 44 to the right edge. A
// width of 800 gives 400 + 36 = 436, and 100 gives min(86, 56) = 56. A zero width gives -44.
TEST(SyncModeViewPresentation, SyncLineLabelSitsBesideTheLineInsideTheLanes) {
    EXPECT_EQ(SyncModeViewPresentation::syncLineLabelCenterX(800), 436);
    EXPECT_EQ(SyncModeViewPresentation::syncLineLabelCenterX(100), 56);  // kept 44 from the right
    EXPECT_EQ(SyncModeViewPresentation::syncLineLabelCenterX(0), -44);
}

// A guide-lane move reports the pointer's offset from the press, starting with the very first
// move. A release 2.9 or 2.5 points from the press is a click carrying the release x. A release 60
// points away, or 3 points away once a move has gone 50, is a slide carrying the offset. Each
// release ends the press, so a further release gives none and a move gives nullopt.
TEST(WaveformLaneDrag, GuidePressesClickAndDragsSlide) {
    using Action = WaveformLaneDrag::Release::Action;
    WaveformLaneDrag guide(WaveformLaneDrag::Lane::guide);
    guide.press(100, 50);
    EXPECT_EQ(guide.move(101, 50), 1);  // follows from the first move
    EXPECT_EQ(guide.release(102.9, 60), (WaveformLaneDrag::Release{Action::click, 102.9, 0}));
    EXPECT_FALSE(guide.isPressed());

    guide.press(100, 50);
    EXPECT_EQ(guide.release(97.5, 50).action, Action::click);
    guide.press(100, 50);
    EXPECT_EQ(guide.move(150, 50), 50);
    EXPECT_EQ(guide.release(103, 50), (WaveformLaneDrag::Release{Action::slide, 0, 3}));
    guide.press(100, 50);
    EXPECT_EQ(guide.release(40, 50), (WaveformLaneDrag::Release{Action::slide, 0, -60}));
    EXPECT_EQ(guide.release(40, 50).action, Action::none);  // no press
    EXPECT_EQ(guide.move(40, 50), std::nullopt);
}

// On the take lane a click does nothing, and moves report no offset until the pointer has gone
// about ten points: 9 and 4 give nullopt, and 12 starts the drag. After that every move follows
// the pointer, even back to 4. A release 9.9 points out without a started drag gives none, while
// one 40 points out slides.
TEST(WaveformLaneDrag, TakeDragsStartAfterTenPoints) {
    using Action = WaveformLaneDrag::Release::Action;
    WaveformLaneDrag take(WaveformLaneDrag::Lane::take);
    take.press(100, 50);
    EXPECT_EQ(take.release(100, 50).action, Action::none);  // a click does nothing
    take.press(100, 50);
    EXPECT_EQ(take.move(109, 50), std::nullopt);
    EXPECT_EQ(take.release(109.9, 50).action, Action::none);
    take.press(100, 50);
    EXPECT_EQ(take.move(104, 50), std::nullopt);
    EXPECT_EQ(take.move(112, 50), 12);
    EXPECT_EQ(take.move(104, 50), 4);  // once started it follows the pointer
    EXPECT_EQ(take.release(104, 50), (WaveformLaneDrag::Release{Action::slide, 0, 4}));
    take.press(100, 50);
    EXPECT_EQ(take.release(60, 50), (WaveformLaneDrag::Release{Action::slide, 0, -40}));
}

// secondsAt maps x across the width onto the window as start + x / width × duration: 5 + 100 / 400
// × 10 = 7.5. dragOffsetSeconds uses the same ratio without the start, so -100 / 400 × 10 = -2.5.
// A width of 0.5 counts as 1, so 2 points give 20 s.
TEST(SyncModeLanePresentation, PointsBecomeSecondsOfTheWindow) {
    EXPECT_EQ(SyncModeLanePresentation::secondsAt(100, 400, 5, 10), 7.5);
    EXPECT_EQ(SyncModeLanePresentation::secondsAt(0.5, 0, 5, 10), 10);  // width below 1 counts as 1
    EXPECT_EQ(SyncModeLanePresentation::dragOffsetSeconds(-100, 400, 10), -2.5);
    EXPECT_EQ(SyncModeLanePresentation::dragOffsetSeconds(2, 0.5, 10), 20);
}

// With no samples the outline is a placeholder with one point per 10 points of width, so 1200
// points give 120. Each point sits at the centre of its slot (5, 15, ...). It is drawn with a
// fixed amplitude of 0.28, scaled by 0.46 of the height, either side of the middle line at half
// height.
TEST(WaveformBarsPresentation, WithoutSamplesAFlatPlaceholderBand) {
    const auto outline = WaveformBarsPresentation::outline({}, 12, 0, 0, 12, 1200, 100);
    EXPECT_TRUE(outline.isPlaceholder);
    ASSERT_EQ(outline.upper.size(), 120u);
    EXPECT_EQ(outline.mid, 50);
    for (std::size_t i = 0; i < 120; ++i) {
        EXPECT_NEAR(outline.upper[i].x, 5 + 10 * double(i), 1e-9);
        EXPECT_NEAR(outline.upper[i].y, 50 - 100 * 0.28 * 0.46, 1e-9);
        EXPECT_NEAR(outline.lower[i].y, 50 + 100 * 0.28 * 0.46, 1e-9);
    }
}

// amplitude holds values between the 0.018 floor and 1. Values above 1 and NaN give 1, and a
// negative value such as -3 gives the floor, not its magnitude. In the outline each point sits
// amplitude × 0.46 × height from the middle, so at height 200 a full sample reaches 92 above and
// below 100.
TEST(WaveformBarsPresentation, AmplitudesAreHeldBetweenAFloorAndOne) {
    const double samples[] = {0, 0.5, 1, 1.7, kNaN, -3};
    const double expected[] = {0.018, 0.5, 1, 1, 1, 0.018};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(WaveformBarsPresentation::amplitude(samples[i]), expected[i]);

    const auto outline = WaveformBarsPresentation::outline(samples, 6, 0, 0, 6, 600, 200);
    EXPECT_FALSE(outline.isPlaceholder);
    ASSERT_EQ(outline.upper.size(), 6u);
    EXPECT_NEAR(outline.upper[0].y, 100 - 200 * 0.018 * 0.46, 1e-9);
    EXPECT_NEAR(outline.upper[3].y, 100 - 200 * 0.46, 1e-9);
    EXPECT_NEAR(outline.lower[4].y, 100 + 200 * 0.46, 1e-9);
}

// Each kept sample is drawn at its centre time, mapped into the window. Sample 4 covers 104 to 105
// s with its centre at 104.5, so x = 0. Samples 5 and 6 land at 100 and 200 of the 200-point
// width. More than one point draws a band.
TEST(WaveformBarsPresentation, OnlySamplesMeetingTheWindowBecomePoints) {
    const std::vector<double> samples(10, 0.5);  // 1 s each over a 10 s clip starting at 100 s
    // The window 104.5...106.5 meets samples 4, 5 and 6.
    auto outline = WaveformBarsPresentation::outline(samples, 10, 100, 104.5, 2, 200, 50);
    ASSERT_EQ(outline.upper.size(), 3u);
    EXPECT_NEAR(outline.upper[0].x, 0, 1e-9);
    EXPECT_NEAR(outline.upper[1].x, 100, 1e-9);
    EXPECT_NEAR(outline.upper[2].x, 200, 1e-9);
    EXPECT_TRUE(outline.drawsBand());

    // A window inside one sample: only the centre line.
    outline = WaveformBarsPresentation::outline(samples, 10, 100, 104.2, 0.5, 200, 50);
    // Only sample 4 meets 104.2 to 104.7, so a single point is kept.
    EXPECT_EQ(outline.upper.size(), 1u);
    EXPECT_FALSE(outline.drawsBand());

    // A clip of no length counts as 1 ms; the window beyond it shows nothing.
    outline = WaveformBarsPresentation::outline(samples, 0, 100, 200, 10, 200, 50);
    EXPECT_TRUE(outline.upper.empty());
    // With a NaN duration the 10 samples share 1 ms, 0.1 ms each. Sample 9 therefore centres at
    // 0.95 ms, which is 0.00095 of the 1 s window, times 200 points.
    outline = WaveformBarsPresentation::outline(samples, kNaN, 0, 0, 1, 200, 50);
    EXPECT_EQ(outline.upper.size(), 10u);
    EXPECT_NEAR(outline.upper[9].x, 200 * 0.00095, 1e-9);
}

}  // namespace
}  // namespace dz::presentation
