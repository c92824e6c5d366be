/*
 * Checks the rules behind the main window: fitting and captioning the canvas preview, what it
 * shows in each player state, turning display drags into moves and resizes, placing thumbnails,
 * transport texts and controls, clip rows and the clips list, hit testing and selection handles,
 * the press-drag-release gesture, dropped files, key routing and the window's panes. Layouts are
 * given in canvas units, and most tests trace them into a display of 270 by 480 or 328.5 by 584.
 * On the canvas, y counts up from the bottom, while on the display it counts down. Small helpers
 * build clips that are placed, synced or marked for review, and projects with or without a guide.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Presentation/CanvasPreviewPresentation.h"
#include "Dozazediz/Presentation/CanvasSelectionHitTester.h"
#include "Dozazediz/Presentation/ClipRowPresentation.h"
#include "Dozazediz/Presentation/ClipsListPresentation.h"
#include "Dozazediz/Presentation/DropImportPresentation.h"
#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Presentation/PreviewTransportPresentation.h"
#include "Dozazediz/Presentation/ThumbnailPreviewPresentation.h"
#include "Dozazediz/Presentation/TransportKeyRouting.h"
#include "Dozazediz/Presentation/ViewPresentationFixtures.h"

namespace dz::presentation {
namespace {

using models::StackClip;
using testing::clipAt;
using testing::micros;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Makes a 10 s clip at time 0 with the given centre, scale, layer and rotation. Positions are in
// canvas units, where the default canvas is 1080 by 1920, as header({}) shows.
StackClip placed(const std::string& name, double x, double y, double scale, std::int64_t z = 0,
                 double rotation = 0) {
    StackClip clip = clipAt(name, 0, 10);
    clip.visualLayout.x = x;
    clip.visualLayout.y = y;
    clip.visualLayout.scale = scale;
    clip.visualLayout.zIndex = z;
    clip.visualLayout.rotationDegrees = rotation;
    return clip;
}

// When withGuide is true, the first clip becomes the reference. Otherwise the reference is cleared
// on the built project.
models::StackProject projectOf(std::vector<StackClip> clips, bool withGuide) {
    models::StackProject::Fields fields;
    if (withGuide && !clips.empty()) fields.referenceClipID = clips.front().id;
    fields.clips = std::move(clips);
    models::StackProject project(std::move(fields));
    if (!withGuide) project.setReferenceClip(std::nullopt);
    return project;
}

// Marks a clip as synced without touching its evidence, since the row badges and the clips list
// read that status.
StackClip synced(StackClip clip) {
    clip.syncStatus = models::ClipSyncStatus::synced;
    return clip;
}

// Review evidence alone leaves the sync status untouched. The clips list test relies on such a
// take not counting as unsynced.
StackClip withReviewEvidence(StackClip clip) {
    timemap::ExternalSyncEvidence evidence;
    evidence.decision = timemap::ExternalSyncDecision::review;
    clip.externalSyncEvidence = evidence;
    return clip;
}

// Rectangles are compared within 1e-9, because the expected values come from fractional divisions.
void expectRect(const media::Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x, x, 1e-9);
    EXPECT_NEAR(r.y, y, 1e-9);
    EXPECT_NEAR(r.width, w, 1e-9);
    EXPECT_NEAR(r.height, h, 1e-9);
}

// ---- canvas

TEST(CanvasPreviewPresentation, FitsTheCanvasWithinTheViewAndItsFloors) {
    // The first case is bound by height and keeps 584 points of it, giving a width of 584 ×
    // 1080/1920 = 328.5. In a view 300 high, the height is held at 260 and the width follows at
    // 146.25. In a view 200 wide, the width comes out at 180 and the height follows at 320.
    const struct {
        double w, h, canvasW, canvasH;
    } cases[] = {
        {800, 700, 328.5, 584},   // height-bound
        {800, 300, 146.25, 260},  // the height floor holds
        {200, 700, 180, 320},     // the width floor limits
        {10, 10, 146.25, 260},    // a tiny view still gets the floors
    };
    for (const auto& c : cases) {
        const media::Size fitted = CanvasPreviewPresentation::fittedCanvas({c.w, c.h}, models::CanvasFrame{});
        EXPECT_NEAR(fitted.width, c.canvasW, 1e-9) << c.w << " x " << c.h;
        EXPECT_NEAR(fitted.height, c.canvasH, 1e-9) << c.w << " x " << c.h;
    }
    // A square canvas in the same view.
    const media::Size square = CanvasPreviewPresentation::fittedCanvas({800, 700}, {1000, 1000, 30});
    EXPECT_DOUBLE_EQ(square.width, 584);
    EXPECT_DOUBLE_EQ(square.height, 584);
    // A canvas without proportions shows nothing rather than numbers that are not numbers.
    EXPECT_EQ(CanvasPreviewPresentation::fittedCanvas({800, 700}, {1080, 0, 30}), (media::Size{0, 0}));
}

TEST(CanvasPreviewPresentation, CaptionTextsInEveryLocale) {
    // Dimensions round to whole numbers, so 1919.5 becomes 1920 and -0.4 becomes 0. A whole frame
    // rate shows bare and any other shows two decimals, so 23.976 reads 23.98 and 30.000001 reads
    // 30.00, all with a point under the comma locale.
    const testing::CommaDecimalLocale comma;
    const struct {
        models::CanvasFrame canvas;
        const char* detail;
    } cases[] = {
        {{1080, 1920, 30}, "1080 x 1920 at 30 fps"},
        {{1080.4, 1919.5, 29.97}, "1080 x 1920 at 29.97 fps"},
        {{720, 1280, 25}, "720 x 1280 at 25 fps"},
        {{720, 1280, 59.94}, "720 x 1280 at 59.94 fps"},
        {{720, 1280, 23.976}, "720 x 1280 at 23.98 fps"},
        {{720, 1280, 30.000001}, "720 x 1280 at 30.00 fps"},
        {{-0.4, 1280.5, 30}, "0 x 1281 at 30 fps"},
    };
    for (const auto& c : cases) EXPECT_EQ(CanvasPreviewPresentation::canvasDetail(c.canvas), c.detail);
    // An empty canvas frame gives the header for the default of 1080 by 1920 at 30 fps, with a
    // 9:16 aspect label.
    EXPECT_EQ(CanvasPreviewPresentation::header({}),
              (CanvasPreviewHeaderPresentation{"Vertical Canvas", "1080 x 1920 at 30 fps", "9:16"}));
    EXPECT_TRUE(CanvasPreviewPresentation::emptySteps().empty());
}

TEST(CanvasPreviewPresentation, WhatTheCanvasShowsInEachState) {
    using In = CanvasPreviewInputs;
    // The last value of an overlay is 0.25 for the dim variant and 0.72 for the dark variant and
    // for the ready prompt.
    const CanvasStatusOverlay preparingDim{"Preparing preview",
                                           "Building the preview with your sync, layout, and sound settings.", 0.25};
    const CanvasStatusOverlay preparingDark{preparingDim.title, preparingDim.message, 0.72};
    const CanvasStatusOverlay ready{"Ready to preview", "Press Space to check timing before export.", 0.72};
    CanvasPreviewState unavailable;
    unavailable.content = CanvasContent::previewUnavailable;
    const auto picture = [](CanvasPicture p, std::optional<CanvasStatusOverlay> overlay) {
        return CanvasPreviewState{CanvasContent::picture, p, std::move(overlay), true};
    };
    // Read from the cases, the five inputs are: has clips, error, pending edits, has an item, and
    // building. With no clips the canvas keeps its default state whatever the rest say. An error
    // shows the unavailable state even over pending edits. Otherwise the live picture shows only
    // when there is an item and nothing pending, and thumbnails stand in for it. A build dims the
    // picture over an item but darkens it when there is no item yet.
    const struct {
        const char* name;
        In in;
        CanvasPreviewState expected;
    } cases[] = {
        {"no clips, whatever the player", {false, true, true, true, true}, CanvasPreviewState{}},
        {"an error", {true, true, false, true, false}, unavailable},
        {"an error with pending edits", {true, true, true, false, true}, unavailable},
        {"live", {true, false, false, true, false}, picture(CanvasPicture::livePreview, std::nullopt)},
        {"live, rebuilding", {true, false, false, true, true}, picture(CanvasPicture::livePreview, preparingDim)},
        {"pending edits", {true, false, true, true, false}, picture(CanvasPicture::thumbnails, std::nullopt)},
        {"pending edits, rebuilding", {true, false, true, true, true}, picture(CanvasPicture::thumbnails, preparingDim)},
        {"no item, building", {true, false, false, false, true}, picture(CanvasPicture::thumbnails, preparingDark)},
        {"no item, pending, building", {true, false, true, false, true}, picture(CanvasPicture::thumbnails, preparingDark)},
        {"never built", {true, false, false, false, false}, picture(CanvasPicture::thumbnails, ready)},
    };
    for (const auto& c : cases) EXPECT_EQ(CanvasPreviewPresentation::state(c.in), c.expected) << c.name;
}

TEST(CanvasPreviewPresentation, BuildKeysRoundTheRenderSize) {
    // Build keys round the render size to whole points, so 329.5 becomes 330 and 584.49 becomes
    // 584; sizes that round alike share a key.
    EXPECT_EQ(CanvasPreviewPresentation::buildKey(3, {540, 960}), (PreviewBuildKey{3, 540, 960}));
    EXPECT_EQ(CanvasPreviewPresentation::buildKey(0, {329.5, 584.49}), (PreviewBuildKey{0, 330, 584}));
}

TEST(CanvasPreviewPresentation, MovesConvertWithTheProjectCanvasAndStayOnIt) {
    // The start layout sits at the centre of the default canvas at scale 0.7, and the scale must
    // come through every move unchanged.
    models::ClipVisualLayout start;
    start.x = 540;
    start.y = 960;
    start.scale = 0.7;
    // A display drag is scaled by the ratio of canvas to display size, and y is inverted. For
    // example, 27 of 270 points is 108 canvas units, giving x = 648; 48 of 480 points is 192
    // units, giving y = 960 - 192 = 768. Results are held to the canvas, 0 to 1080 and 0 to 1920.
    // A zero display side counts as 1 point, so a drag of 0.5 across it moves x by 540 and y down
    // by 960.
    const struct {
        DisplayTranslation t;
        media::Size display;
        models::CanvasFrame canvas;
        double x, y;
    } cases[] = {
        {{10, 20}, {328.5, 584}, {}, 540 + 10 / 328.5 * 1080, 960 - 20 / 584.0 * 1920},
        {{27, 48}, {270, 480}, {}, 648, 768},
        {{-1000, 0}, {270, 480}, {}, 0, 960},
        {{1000, -1000}, {270, 480}, {}, 1080, 1920},
        {{0, 1000}, {270, 480}, {}, 540, 0},
        {{27, 48}, {270, 480}, {720, 1280, 30}, 540 + 72, 960 - 128},  // the project's own canvas
        {{0.5, 0.5}, {0, 0.5}, {}, 1080, 0},                              // collapsed: 1 point
    };
    for (const auto& c : cases) {
        const auto moved = CanvasPreviewPresentation::movedLayout(start, c.t, c.canvas, c.display);
        EXPECT_NEAR(moved.x, c.x, 1e-9) << c.t.dx << ", " << c.t.dy;
        EXPECT_NEAR(moved.y, c.y, 1e-9) << c.t.dx << ", " << c.t.dy;
        EXPECT_EQ(moved.scale, 0.7);
    }
}

TEST(CanvasPreviewPresentation, GuideRectangle) {
    // The guide is inset by 8 percent of the width and 6 percent of the height on each side: 0.08
    // × 328.5 = 26.28 and 0.06 × 584 = 35.04.
    const media::Rect r = CanvasPreviewPresentation::guideRectangle({0, 0, 328.5, 584});
    expectRect(r, 26.28, 35.04, 328.5 - 2 * 26.28, 584 - 2 * 35.04);
}

// ---- thumbnails

TEST(ThumbnailPreviewPresentation, PlacesTakesOnTheDisplayedCanvas) {
    // A take of scale s is s times the display size, placed around its mapped centre, with canvas
    // y measured from the bottom. For example, the half-scale take at (540, 480) is 164.25 by 292
    // around (164.25, 438), so its top-left corner is (82.125, 292). Scales are drawn within 0.05
    // to 1.5, so 2, 0 and -3 draw as 1.5, 0.05 and 0.05.
    const struct {
        StackClip clip;
        double x, y, w, h;
    } cases[] = {
        {placed("half", 540, 480, 0.5), 82.125, 292, 164.25, 292},
        {placed("full", 540, 960, 1), 0, 0, 328.5, 584},
        {placed("two shows as 1.5", 0, 0, 2), -246.375, 146, 492.75, 876},
        {placed("1.5 stays", 540, 960, 1.5), -82.125, -146, 492.75, 876},
        {placed("zero shows as 0.05", 540, 960, 0), 156.0375, 277.4, 16.425, 29.2},
        {placed("negative", 540, 960, -3), 156.0375, 277.4, 16.425, 29.2},
        {placed("0.05 stays", 540, 960, 0.05), 156.0375, 277.4, 16.425, 29.2},
    };
    for (const auto& c : cases) {
        const auto items = ThumbnailPreviewPresentation::items({c.clip}, {}, {328.5, 584});
        ASSERT_EQ(items.size(), 1u);
        SCOPED_TRACE(c.clip.name);
        expectRect(items[0].rect, c.x, c.y, c.w, c.h);
    }
}

TEST(ThumbnailPreviewPresentation, BackToFrontByZIndexWithStoredValues) {
    StackClip first = placed("first", 540, 960, 1, 2, 90);
    first.visualLayout.opacity = 0.4;
    const StackClip second = placed("second", 540, 960, 2.5, 1);
    const StackClip third = placed("third", 540, 960, 1, 1);
    // Items come back from back to front: the lowest zIndex first, and among equal ones the
    // earlier clip first. So second and third (zIndex 1) come before first (zIndex 2), whatever
    // their scale. Second's id is in the thumbnail set and it reports a thumbnail; third's is not.
    // Rotation and opacity pass through as stored.
    const auto items = ThumbnailPreviewPresentation::items({first, second, third}, {second.id}, {328.5, 584});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, second.id);
    EXPECT_EQ(items[1].id, third.id);
    EXPECT_EQ(items[2].id, first.id);
    EXPECT_TRUE(items[0].hasThumbnail);
    EXPECT_FALSE(items[1].hasThumbnail);
    EXPECT_EQ(items[2].name, "first");
    EXPECT_EQ(items[2].rotationDegrees, 90);
    EXPECT_EQ(items[2].opacity, 0.4);
    EXPECT_TRUE(ThumbnailPreviewPresentation::items({}, {}, {328.5, 584}).empty());
}

// ---- transport

TEST(PreviewTransportPresentation, TimeTextsInEveryLocale) {
    // Times read as minutes and whole seconds, truncated rather than rounded, so 59.99 gives 0:59.
    // Minutes are not folded into hours, so 3600 s reads 60:00. Negative, NaN and infinite inputs
    // read 0:00.
    const testing::CommaDecimalLocale comma;
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},     {0.999, "0:00"}, {59.99, "0:59"}, {60, "1:00"},     {61.5, "1:01"},
        {600, "10:00"},  {3599, "59:59"}, {3600, "60:00"}, {-3, "0:00"},     {-0.5, "0:00"},
        {kNaN, "0:00"},  {kInfinity, "0:00"}, {-kInfinity, "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(PreviewTransportPresentation::timeText(c.seconds), c.text) << c.seconds;
}

TEST(PreviewTransportPresentation, ThePositionNeverReadsPastTheDuration) {
    // The position is held to the duration before it is truncated, so a tick at 42.03 s of a 41.98
    // s preview reads 0:41. A duration that is zero, negative, NaN or infinite gives 0:00, while
    // an infinite position against a finite duration of 12 s reads 0:12.
    const struct {
        double seconds, duration;
        const char* position;
    } cases[] = {
        // The player's last tick lands past the end of a 41.98 s preview.
        {42.03, 41.98, "0:41"}, {41.98, 41.98, "0:41"}, {41.5, 41.98, "0:41"}, {30.2, 41.98, "0:30"},
        {60.4, 60, "1:00"},     {120, 59.999, "0:59"},  {5, 0, "0:00"},         {0, 0, "0:00"},
        {-1, 10, "0:00"},       {kNaN, 10, "0:00"},     {5, kNaN, "0:00"},      {5, -3, "0:00"},
        {5, kInfinity, "0:00"}, {kInfinity, 12, "0:12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewTransportPresentation::positionText(c.seconds, c.duration), c.position)
            << c.seconds << " of " << c.duration;
}

TEST(PreviewTransportPresentation, ControlsInEachState) {
    using In = PreviewTransportInputs;
    // Read from the cases, the six inputs are: has takes, building, has an item, has a guide
    // point, a take is selected, and playing. Refresh needs takes and no build running; playback
    // also needs an item; loop also needs a guide point. The hint reads Building preview during a
    // build, and a selected take hides it.
    const struct {
        const char* name;
        In in;
        bool refresh, playback, loop;
        std::optional<std::string> hint;
    } cases[] = {
        {"no takes", {false, false, false, false, false, false}, false, false, false, "Space plays preview"},
        {"no takes, a stale item", {false, false, true, true, false, false}, false, false, false, "Space plays preview"},
        {"building", {true, true, false, true, false, false}, false, false, false, "Building preview"},
        {"building over an item", {true, true, true, true, false, false}, false, false, false, "Building preview"},
        {"never built", {true, false, false, true, false, false}, true, false, false, "Space plays preview"},
        {"ready, no guide point", {true, false, true, false, false, false}, true, true, false, "Space plays preview"},
        {"ready with a guide point", {true, false, true, true, false, false}, true, true, true, "Space plays preview"},
        {"a selected take hides the hint", {true, false, true, true, true, false}, true, true, true, std::nullopt},
        {"selected while building", {true, true, false, false, true, false}, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto controls = PreviewTransportPresentation::controls(c.in);
        EXPECT_EQ(controls.refreshEnabled, c.refresh) << c.name;
        EXPECT_EQ(controls.playbackEnabled, c.playback) << c.name;
        EXPECT_EQ(controls.loopEnabled, c.loop) << c.name;
        EXPECT_EQ(controls.hint, c.hint) << c.name;
        EXPECT_EQ(controls.playPauseSystemImage, "play.fill") << c.name;
    }
    // Only the last input switches the play/pause image to pause.
    EXPECT_EQ(PreviewTransportPresentation::controls({true, false, true, false, false, true}).playPauseSystemImage,
              "pause.fill");
}

TEST(PreviewTransportPresentation, ScrubberRangeStaysValid) {
    // The scrubber falls back to 0.001 for zero, negative, NaN and infinite durations, so its
    // range is never empty; a finite positive duration passes through.
    EXPECT_EQ(PreviewTransportPresentation::scrubberUpperBound(0), 0.001);
    EXPECT_EQ(PreviewTransportPresentation::scrubberUpperBound(-4), 0.001);
    EXPECT_EQ(PreviewTransportPresentation::scrubberUpperBound(kNaN), 0.001);
    EXPECT_EQ(PreviewTransportPresentation::scrubberUpperBound(kInfinity), 0.001);
    EXPECT_EQ(PreviewTransportPresentation::scrubberUpperBound(12.5), 12.5);
}

// ---- clip rows

TEST(ClipRowPresentation, TextsInEveryLocale) {
    // Volume shows one decimal and keeps the sign of small negatives, so -0.04 reads -0.0 dB.
    // Start offsets show three decimals with a '+' on positive values. A start that rounds to zero
    // prints 0.000s with no sign, while 0.0005 rounds up to +0.001s.
    const testing::CommaDecimalLocale comma;
    const struct {
        double volumeDB, startSeconds;
        const char* volume;
        const char* timing;
    } cases[] = {
        {-6, 1.5, "-6.0 dB", "Start +1.500s"},
        {0, -0.25, "0.0 dB", "Start -0.250s"},
        {-0.04, 0.0004, "-0.0 dB", "Start 0.000s"},
        {3.26, -0.0004, "3.3 dB", "Start 0.000s"},
        {12.36, 0.0005, "12.4 dB", "Start +0.001s"},
    };
    for (const auto& c : cases) {
        StackClip clip = clipAt("Take 3", c.startSeconds, 10);
        clip.audioSettings.volumeDB = c.volumeDB;
        const ClipRowPresentation row(clip, false);
        EXPECT_EQ(row.volumeText, c.volume);
        EXPECT_EQ(row.timingText, c.timing);
        EXPECT_EQ(row.syncActionTitle, "Open sync");
        EXPECT_EQ(row.name, "Take 3");
    }
}

TEST(ClipRowPresentation, BadgesAndHearOnly) {
    StackClip take = clipAt("Take 3", 0, 10);
    // The first badge is Guide on the guide row and the sync status on any other; Muted follows
    // it. Of the two badges checked, only Guide is an accent badge.
    EXPECT_EQ(ClipRowPresentation(take, false).badges, (std::vector<std::string>{"Needs sync"}));
    EXPECT_EQ(ClipRowPresentation(take, true).badges, (std::vector<std::string>{"Guide"}));
    take.audioSettings.mute = true;
    EXPECT_EQ(ClipRowPresentation(take, false).badges, (std::vector<std::string>{"Needs sync", "Muted"}));
    EXPECT_EQ(ClipRowPresentation(take, true).badges, (std::vector<std::string>{"Guide", "Muted"}));
    EXPECT_EQ(ClipRowPresentation(synced(take), false).badges, (std::vector<std::string>{"Synced", "Muted"}));
    EXPECT_TRUE(ClipRowTexts::isAccentBadge("Guide"));
    EXPECT_FALSE(ClipRowTexts::isAccentBadge("Muted"));

    const ClipRowPresentation off(take, false);
    // The solo button's image, help text and accessibility label switch with the take's solo flag.
    EXPECT_EQ(off.soloSystemImage, "headphones.circle");
    EXPECT_EQ(off.soloHelpText, "Hear only this take");
    EXPECT_EQ(off.soloAccessibilityLabel, "Hear only Take 3");
    take.audioSettings.solo = true;
    const ClipRowPresentation on(take, false);
    EXPECT_EQ(on.soloSystemImage, "headphones.circle.fill");
    EXPECT_EQ(on.soloHelpText, "Clear hear-only mode");
    EXPECT_EQ(on.soloAccessibilityLabel, "Clear hear-only mode for Take 3");
    EXPECT_EQ(ClipRowTexts::syncAccessibilityLabel("Take 3"), "Open sync for Take 3");

    // Pan and picture are not part of the row.
    StackClip moved = take;
    moved.audioSettings.pan = -0.5;
    moved.visualLayout.x = 12;
    EXPECT_EQ(ClipRowPresentation(moved, false), ClipRowPresentation(take, false));
}

// ---- clips list

TEST(ClipsListPresentation, SubtitleAndSyncNext) {
    const StackClip guide = clipAt("Guide", 0, 10);
    const StackClip needs = clipAt("Take 2", 0, 10);
    const StackClip done = synced(clipAt("Take 3", 0, 10));
    const StackClip review = withReviewEvidence(clipAt("Take 4", 0, 10));
    // The subtitle steps through the project's progress: no clips, no guide, takes still needing
    // sync, then ready. A take whose evidence asks for review does not count as unsynced. While
    // Sync Mode has a take open, the subtitle names that take instead.
    const struct {
        const char* name;
        models::StackProject project;
        const StackClip* syncMode;
        const char* subtitle;
        bool unsynced;
    } cases[] = {
        {"empty", projectOf({}, true), nullptr, "Import, choose a guide, then sync the rest", false},
        {"no guide", projectOf({guide, needs}, false), nullptr, "Choose a guide to begin", false},
        {"a take needs sync", projectOf({guide, done, needs}, true), nullptr, "Sync the remaining takes", true},
        {"all synced", projectOf({guide, done}, true), nullptr, "Ready to arrange", false},
        {"the guide alone", projectOf({guide}, true), nullptr, "Ready to arrange", false},
        {"review sync does not count", projectOf({guide, review}, true), nullptr, "Ready to arrange", false},
        {"in Sync Mode", projectOf({guide, done}, true), &needs, "Line up Take 2 to the guide", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClipsListPresentation::sidebarSubtitle(c.project, c.syncMode), c.subtitle) << c.name;
        EXPECT_EQ(ClipsListPresentation::hasUnsyncedTake(c.project), c.unsynced) << c.name;
    }
    // The count is shown against a limit of 8 takes.
    EXPECT_EQ(ClipsListPresentation::countText(0), "0/8");
    EXPECT_EQ(ClipsListPresentation::countText(3), "3/8");
    EXPECT_EQ(ClipsListPresentation::soloMenuTitle(false), "Hear Only This Take");
    EXPECT_EQ(ClipsListPresentation::soloMenuTitle(true), "Clear Hear Only");
    EXPECT_EQ(ClipsListPresentation::rowAccessibilityLabel("Take 2"), "Clip Take 2");
    const auto id = crypto::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    // The clip identifier is the given prefix followed by the UUID in uppercase.
    EXPECT_EQ(ClipsListPresentation::clipIdentifier("clip-row-", *id), "clip-row-6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

// ---- hit test, handles and gestures

TEST(CanvasSelectionHitTester, TopmostTurnedRectangle) {
    // The layouts are in this reference size; the display is 270 by 480 points, a quarter of it on
    // each side.
    const media::Size reference{1080, 1920};
    const StackClip a = placed("a", 540, 960, 0.5);
    const StackClip b = placed("b", 540, 960, 0.5);
    const StackClip high = placed("high", 540, 960, 0.5, 3);
    const StackClip turned = placed("turned", 540, 960, 0.5, 0, 45);
    const StackClip big = placed("big", 540, 960, 2.5);
    const StackClip tiny = placed("tiny", 540, 960, 0.01);
    // hitClipID tests the point against each take's turned rectangle on the display and returns
    // the topmost match: the highest zIndex, and among equal ones the later in the list. A display
    // with a zero side hits nothing.
    const auto hit = [&](double x, double y, const std::vector<StackClip>& clips,
                         media::Size size = {270, 480}) -> std::optional<crypto::Uuid> {
        return CanvasSelectionHitTester::hitClipID({x, y}, clips, size, reference);
    };
    EXPECT_EQ(hit(135, 240, {a, b}), b.id);          // equal zIndex: the later one
    EXPECT_EQ(hit(135, 240, {high, a, b}), high.id);  // a higher zIndex wins, though earlier
    EXPECT_EQ(hit(5, 5, {a, b}), std::nullopt);
    EXPECT_EQ(hit(135, 240, {a}, {0, 480}), std::nullopt);
    EXPECT_EQ(hit(135, 240, {a}, {270, 0}), std::nullopt);
    // 135 x 240 around (135, 240). Turned 45 degrees, a corner of the unturned box misses;
    // points just inside its turned edge hit, just outside miss; an edge itself counts.
    EXPECT_EQ(hit(135 - 67.5 + 1, 240 - 120 + 1, {turned}), std::nullopt);
    EXPECT_EQ(hit(135 - 67.5 + 1, 240 - 120 + 1, {a}), a.id);
    // A point on the diagonal at 67.5/√2 along each axis lies, in the take's own frame, exactly
    // half the width from the centre. So a point a hair inside hits and a hair outside misses.
    const double along = 67.5 / std::sqrt(2.0);
    EXPECT_EQ(hit(135 + along - 1e-6, 240 + along - 1e-6, {turned}), turned.id);
    EXPECT_EQ(hit(135 + along + 1e-6, 240 + along + 1e-6, {turned}), std::nullopt);
    EXPECT_EQ(hit(135 + 67.5, 240 + 120, {a}), a.id);
    // Stored 2.5 tests as 1.5 (405 x 720 around the centre); 0.01 as 0.05.
    EXPECT_EQ(hit(135 + 202, 240, {big}), big.id);
    EXPECT_EQ(hit(135 + 203, 240, {big}), std::nullopt);
    // At 0.05 the take is 13.5 points wide, half of it 6.75, so 6.7 hits and 6.8 misses.
    EXPECT_EQ(hit(135 + 6.7, 240, {tiny}), tiny.id);
    EXPECT_EQ(hit(135 + 6.8, 240, {tiny}), std::nullopt);
}

TEST(SelectionHandleRules, ScaleFromTheStartByTheMeanRelativeDrag) {
    const media::Size display{270, 480};
    // The drag is measured against the take's displayed size and averaged over both axes, each
    // axis signed by the direction in which its handle grows. At scale 1 the take is 270 by 480,
    // so (27, 48) is +10 percent for bottom right and -10 for top left, and it cancels to 0 for
    // top right and bottom left. At scale 0.5 the take is 135 wide, so the same drag is +20
    // percent, and 0.5 × 1.2 = 0.6. Results are held to 0.2 through 3.0, even with no drag.
    const struct {
        ResizeHandle handle;
        double start;
        DisplayTranslation t;
        double expected;
    } cases[] = {
        {ResizeHandle::bottomRight, 1, {27, 48}, 1.1},
        {ResizeHandle::topLeft, 1, {27, 48}, 0.9},
        {ResizeHandle::topRight, 1, {27, 48}, 1.0},
        {ResizeHandle::bottomLeft, 1, {27, 48}, 1.0},
        {ResizeHandle::bottomRight, 0.5, {27, 48}, 0.6},
        {ResizeHandle::bottomRight, 1, {-1000, -1000}, 0.2},
        {ResizeHandle::bottomRight, 1, {5000, 5000}, 3.0},
        {ResizeHandle::bottomRight, 0.1, {0, 0}, 0.2},
        {ResizeHandle::bottomRight, 0, {27, 48}, 0.2},  // a zero start divides by one point
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SelectionHandleRules::resizedScale(c.handle, c.start, c.t, display), c.expected, 1e-12)
            << static_cast<int>(c.handle) << " " << c.start;
    // Turned 90 degrees clockwise: the screen's (-48, +27) is the take's own (+27, +48).
    const auto local = CanvasSelectionHitTester::unturned({-48, 27}, 90);
    // In the take's own axes the drag is (+27, +48), so bottom right scales to 1.1, just as for an
    // unturned take.
    EXPECT_NEAR(SelectionHandleRules::resizedScale(ResizeHandle::bottomRight, 1, local, display), 1.1, 1e-12);
}

TEST(SelectionHandleRules, HandlesSitOnTheTurnedCorners) {
    const media::Size display{270, 480};
    models::ClipVisualLayout layout;  // centre (135, 240), full canvas
    layout.scale = 0.5;
    // At scale 0.5 the take is 135 by 240 around (135, 240), so its bottom right corner sits at
    // (202.5, 360).
    const auto p = SelectionHandleRules::position(ResizeHandle::bottomRight, layout, display);
    EXPECT_NEAR(p.x, 135 + 67.5, 1e-9);
    EXPECT_NEAR(p.y, 240 + 120, 1e-9);
    layout.rotationDegrees = 90;  // the bottom right corner turns to the bottom left
    const auto q = SelectionHandleRules::position(ResizeHandle::bottomRight, layout, display);
    EXPECT_NEAR(q.x, 135 - 120, 1e-9);
    EXPECT_NEAR(q.y, 240 + 67.5, 1e-9);
    // A point 9 points from the turned handle finds it; at 11 points it does not.
    EXPECT_EQ(SelectionHandleRules::handleAt({135 - 120 + 9, 240 + 67.5}, layout, display),
              ResizeHandle::bottomRight);
    EXPECT_EQ(SelectionHandleRules::handleAt({135 - 120 + 11, 240 + 67.5}, layout, display), std::nullopt);
}

TEST(ClipOutlineAccessibility, LabelValueAndState) {
    // The value tells a selected take how to move and scale it and an unselected take how to
    // select it; the last field mirrors the selection.
    EXPECT_EQ(ClipOutlineAccessibility::make("Take 2", true),
              (ClipOutlineAccessibility{"Take 2 take", "Selected. Drag to move; drag corners to scale.", true}));
    EXPECT_EQ(ClipOutlineAccessibility::make("Take 2", false),
              (ClipOutlineAccessibility{"Take 2 take", "Take. Select to edit.", false}));
}

// Each test gets a fresh gesture. Both takes are at scale 0.25, which is 67.5 by 120 points on the
// 270 by 480 display. Lower is centred at (67.5, 360) and upper at (202.5, 360): a canvas y of 480
// of 1920 from the bottom lands 360 from the top.
struct GestureTest : ::testing::Test {
    using Kind = CanvasSelectionRequest::Kind;
    const media::Size display{270, 480};
    StackClip lower = placed("lower", 270, 480, 0.25);
    StackClip upper = placed("upper", 810, 480, 0.25);
    std::vector<StackClip> clips{lower, upper};
    CanvasSelectionGesture gesture;
};

TEST_F(GestureTest, APressSelectsAndDragsMoveFromTheOriginWithoutDrift) {
    // Pressing a take that is not selected asks to select it.
    auto requests = gesture.press({67.5, 360}, clips, std::nullopt, display);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Kind::select);
    EXPECT_EQ(requests[0].id, lower.id);

    EXPECT_TRUE(gesture.drag({67.5, 360}).empty());  // no travel yet
    // Each move translation is measured from the press point, not from the last drag, and carries
    // the layout the take had at the press, so repeated drags do not add up. (80, 370) gives
    // (12.5, 10), and (94.5, 408) gives (27, 48).
    requests = gesture.drag({80, 370});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Kind::move);
    EXPECT_EQ(requests[0].origin, lower.visualLayout);
    EXPECT_EQ(requests[0].translation, (DisplayTranslation{12.5, 10}));
    requests = gesture.drag({94.5, 408});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].origin, lower.visualLayout);
    EXPECT_EQ(requests[0].translation, (DisplayTranslation{27, 48}));
    // Back where it started: that is a move too, once the pointer has travelled.
    requests = gesture.drag({67.5, 360});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].translation, (DisplayTranslation{0, 0}));
    // The release adds nothing after a move, and it ends the gesture.
    EXPECT_TRUE(gesture.release({67.5, 360}).empty());
    EXPECT_FALSE(gesture.isActive());
}

TEST_F(GestureTest, AClickOnlySelects) {
    // Pressing upper while lower is selected gives one select request. With no travel, neither the
    // drag nor the release adds a move.
    EXPECT_EQ(gesture.press({202.5, 360}, clips, lower.id, display).size(), 1u);
    EXPECT_TRUE(gesture.drag({202.5, 360}).empty());
    EXPECT_TRUE(gesture.release({202.5, 360}).empty());
}

TEST_F(GestureTest, APressOnEmptyCanvasDoesNothingForTheWholeGesture) {
    // The press at (135, 40) hits neither take, and the gesture stays inert even when later drags
    // pass over a take.
    EXPECT_TRUE(gesture.press({135, 40}, clips, lower.id, display).empty());
    EXPECT_TRUE(gesture.drag({67.5, 360}).empty());
    EXPECT_TRUE(gesture.drag({202.5, 360}).empty());
    EXPECT_TRUE(gesture.release({202.5, 360}).empty());
}

TEST_F(GestureTest, HandlesOfTheSelectedTakeComeFirstAndScaleFromThePress) {
    // lower: 67.5 x 120 around (67.5, 360); its bottom right corner at (101.25, 420).
    auto requests = gesture.press({101.25, 420}, clips, lower.id, display);
    EXPECT_TRUE(requests.empty());  // a handle press neither selects nor scales
    EXPECT_TRUE(gesture.release({101.25, 420}).empty());

    gesture.press({101.25, 420}, clips, lower.id, display);
    // The resize scale is worked out from the scale at the press and the drag since the press, as
    // the comment below traces.
    requests = gesture.drag({101.25 + 6.75, 420 + 12});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Kind::resize);
    EXPECT_EQ(requests[0].id, lower.id);
    EXPECT_NEAR(requests[0].scale, 0.275, 1e-12);  // 0.25 x (1 + (0.1 + 0.1) / 2)
    // The same point on an unselected take is a move press instead.
    requests = gesture.press({101.25 - 2, 420 - 2}, clips, upper.id, display);
    // Lower is selected here because handles are checked only on the selected take.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Kind::select);
}

TEST_F(GestureTest, AHandlePressOnATakeBelowTheMinimumKeepsItsScale) {
    clips[0].visualLayout.scale = 0.1;  // 27 x 48 around (67.5, 360)
    // (81, 384) is the small take's bottom right corner. The press gives nothing, and with no
    // travel neither do the drag and the release, so the scale is not raised to the 0.2 floor that
    // resizedScale applies.
    EXPECT_TRUE(gesture.press({81, 384}, clips, lower.id, display).empty());
    EXPECT_TRUE(gesture.drag({81, 384}).empty());
    EXPECT_TRUE(gesture.release({81, 384}).empty());
}

// ---- drops

TEST(DropImportPresentation, KeepsEachLocalVideoOnce) {
    using R = DroppedRepresentation;
    // The list mixes a duplicate, a text file, a folder, a web URL, a percent-encoded file URL
    // given as text, a file URL given as bytes, binary bytes and an empty representation. Only the
    // local video files are kept, each once and in the order first seen, with the %20 in the text
    // URL decoded.
    const std::vector<R> dropped{R::ofURL(services::Url::file("/tmp/a.MOV")), R::ofURL(services::Url::file("/tmp/a.MOV")),
                                 R::ofURL(services::Url::file("/tmp/notes.txt")), R::ofURL(services::Url::file("/tmp/Folder")),
                                 R::ofURL(services::Url{"https", "/b.mov"}), R::ofText("file:///tmp/c%20d.hevc"),
                                 R::ofBytes("file:///tmp/e.qt"), R::ofBytes(std::string("\0\0moov", 6)), R{}};
    EXPECT_EQ(DropImportPresentation::droppedVideoURLs(dropped),
              (std::vector<services::Url>{services::Url::file("/tmp/a.MOV"), services::Url::file("/tmp/c d.hevc"), services::Url::file("/tmp/e.qt")}));
    EXPECT_TRUE(DropImportPresentation::droppedVideoURLs({R::ofURL(services::Url::file("/tmp/notes.txt"))}).empty());
}

TEST(DropImportPresentation, TextAndBytesBecomeFileURLsByTheirOwnRules) {
    using R = DroppedRepresentation;
    // Text that parses as a URL is kept only for the file scheme, in any letter case; any other
    // URL gives nothing, and that includes a path that parses with no scheme. Text that does not
    // parse, such as a path with a space, a URL followed by CR LF or one with a bad escape, is
    // taken whole as a file path. Bytes give a URL only when they hold a file URL.
    const struct {
        R representation;
        std::optional<services::Url> url;
    } cases[] = {
        {R::ofText("file:///tmp/a.mov"), services::Url::file("/tmp/a.mov")},
        {R::ofText("FILE:///tmp/a.mov"), services::Url::file("/tmp/a.mov")},
        {R::ofText("https://example.com/a.mov"), std::nullopt},
        {R::ofText("/tmp/a.mov"), std::nullopt},  // parses as a URL without a scheme
        {R::ofText("/tmp/my take.mov"), services::Url::file("/tmp/my take.mov")},  // no URL: a path
        {R::ofText("file:///tmp/a.mov\r\n"), services::Url::file("file:///tmp/a.mov\r\n")},
        {R::ofBytes("file:///tmp/a.mov"), services::Url::file("/tmp/a.mov")},
        {R::ofBytes("/tmp/a.mov"), std::nullopt},
        {R::ofBytes("/tmp/my take.mov"), std::nullopt},
        {R::ofBytes(""), std::nullopt},
        {R::ofText("file:///tmp/bad%zz.mov"), services::Url::file("file:///tmp/bad%zz.mov")},
        {R{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropImportPresentation::fileURL(c.representation), c.url) << c.representation.content;
}

TEST(DropImportPresentation, LocalFilesAndMoviesMakeTheWindowATarget) {
    // A true first argument makes the window a target by itself. Otherwise any video type with a
    // subtype qualifies. A URI list together with plain text is treated as web links and refused,
    // and video/ with an empty subtype is refused too.
    EXPECT_TRUE(DropImportPresentation::acceptsDrag(true, {"text/uri-list"}));
    EXPECT_TRUE(DropImportPresentation::acceptsDrag(false, {"application/octet-stream", "video/quicktime"}));
    EXPECT_TRUE(DropImportPresentation::acceptsDrag(false, {"video/x-matroska"}));
    EXPECT_FALSE(DropImportPresentation::acceptsDrag(false, {"text/plain"}));
    EXPECT_FALSE(DropImportPresentation::acceptsDrag(false, {"text/uri-list", "text/plain"}));  // web links only
    EXPECT_FALSE(DropImportPresentation::acceptsDrag(false, {"video/"}));
    // acceptedTypes lists the URI list, the video wildcard and two explicit video types, in that
    // order.
    EXPECT_EQ(DropImportPresentation::acceptedTypes(),
              (std::vector<std::string>{"text/uri-list", "video/*", "video/quicktime", "video/mp4"}));
}

// ---- keys

TEST(TransportKeyRouting, PlainSpaceAndDeletesOnlyWhileTheHandlerOwnsTheKeys) {
    using A = TransportKeyAction;
    using M = KeyModifiers;
    // A key is routed only with no modifiers at all, and the keypad flag counts as one. It is also
    // routed only while the handler owns the keys. Keys without a mapped action give none.
    const struct {
        std::uint16_t key;
        M modifiers;
        bool ownsKeys;
        std::optional<A> action;
    } cases[] = {
        {49, {}, true, A::playPause},
        {51, {}, true, A::deleteSelection},
        {117, {}, true, A::deleteSelection},
        {49, {.shift = true}, true, std::nullopt},
        {49, {.option = true}, true, std::nullopt},
        {51, {.command = true}, true, std::nullopt},
        {117, {.control = true}, true, std::nullopt},
        {117, {.keypad = true}, true, std::nullopt},
        {49, {}, false, std::nullopt},
        {51, {}, false, std::nullopt},
        {47, {}, true, std::nullopt},
        {36, {}, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransportKeyRouting::action(c.key, c.modifiers, c.ownsKeys), c.action) << c.key;
    // Space toggles the transport only when the argument is false.
    EXPECT_TRUE(TransportKeyRouting::spaceTogglesTransport(false));
    EXPECT_FALSE(TransportKeyRouting::spaceTogglesTransport(true));
}

TEST(KeyVocabulary, AFocusedControlKeepsTheKeysItUses) {
    using C = FocusedControl;
    namespace k = KeyCode;
    // A focused control keeps the keys it uses: text entry keeps space and delete; buttons keep
    // space and arrows but not forward delete or escape; sliders keep arrows but not space or
    // delete; pickers keep space and arrows but not escape; the menu bar keeps space and both
    // deletes. With nothing focused, no key is kept.
    const struct {
        C control;
        std::uint16_t key;
        bool uses;
    } cases[] = {
        {C::none, k::space, false},          {C::none, k::leftArrow, false},
        {C::textEntry, k::space, true},      {C::textEntry, k::deleteKey, true},
        {C::button, k::space, true},         {C::button, k::rightArrow, true},
        {C::button, k::forwardDelete, false}, {C::button, k::escape, false},
        {C::slider, k::leftArrow, true},     {C::slider, k::upArrow, true},
        {C::slider, k::space, false},        {C::slider, k::deleteKey, false},
        {C::picker, k::space, true},         {C::picker, k::downArrow, true},
        {C::picker, k::escape, false},       {C::menuBar, k::deleteKey, true},
        {C::menuBar, k::forwardDelete, true}, {C::menuBar, k::space, true},
    };
    for (const auto& c : cases) EXPECT_EQ(controlUsesKey(c.control, c.key), c.uses) << int(c.control) << " " << c.key;
}

// ---- the window's frame

TEST(MainWindowPresentation, SyncModeAndTheInspectorByTheOpenTakeAndTheGuide) {
    using Centre = MainWindowPresentation::CentreContent;
    const models::StackProject empty = projectOf({}, true);
    const models::StackProject duet = projectOf({clipAt("Guide", 0, 10), clipAt("Alto", 0, 10)}, true);
    const StackClip& guide = duet.clips()[0];
    const StackClip& take = duet.clips()[1];
    struct Case {
        const char* what;
        const models::StackProject& project;
        const StackClip* syncModeClip;
        const StackClip* guideClip;
        MainWindowPresentation::Panes panes;
    };
    // Sync Mode fills the centre only when the open take is not the guide and a guide exists;
    // otherwise the stack stays. The inspector shows for a project with clips and no take open, so
    // opening the guide itself, or a take without a guide, still hides it.
    const Case cases[] = {
        {"an empty project: no inspector", empty, nullptr, nullptr, {Centre::stack, false}},
        {"clips: the inspector", duet, nullptr, &guide, {Centre::stack, true}},
        {"a take open against the guide", duet, &take, &guide, {Centre::syncMode, false}},
        {"a take open without a guide", duet, &take, nullptr, {Centre::stack, false}},
        {"the guide itself open", duet, &guide, &guide, {Centre::stack, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowPresentation::panes(c.project, c.syncModeClip, c.guideClip), c.panes) << c.what;
}

TEST(MainWindowPresentation, ThePairingSheetGetsThePreparedProjectAndTheOpenOnesGuide) {
    StackClip guide = clipAt("Guide", 0, 10);
    // A fresh asset id gives the guide an id to pass along.
    guide.assetID = domain::AssetID();
    models::StackProject project = projectOf({guide, clipAt("Alto", 0, 10)}, true);
    project.name = "Duet";
    project.metronome = domain::MetronomeSettings(true, 96, 0.5);
    // The request must carry this prepared id rather than one read from the project.
    const domain::ProjectID prepared;

    const PhonePairingStartRequest inputs = MainWindowPresentation::pairingSheetInputs(
        project, &project.clips()[0], prepared, std::filesystem::path("/p/Package"), true);
    EXPECT_EQ(inputs.projectID, prepared);
    EXPECT_EQ(inputs.projectName, "Duet");
    EXPECT_EQ(inputs.guideURL, std::filesystem::path("/media/Guide.mov"));
    EXPECT_EQ(inputs.guideAssetID, guide.assetID);
    EXPECT_EQ(inputs.projectPackageRoot, std::filesystem::path("/p/Package"));
    EXPECT_EQ(inputs.metronome, project.metronome);
    EXPECT_TRUE(inputs.metronomeLocked);

    const PhonePairingStartRequest withoutGuide =
        MainWindowPresentation::pairingSheetInputs(project, nullptr, prepared, std::nullopt, false);
    EXPECT_EQ(withoutGuide.guideURL, std::nullopt);
    EXPECT_EQ(withoutGuide.guideAssetID, std::nullopt);
    EXPECT_EQ(withoutGuide.projectPackageRoot, std::nullopt);
    EXPECT_FALSE(withoutGuide.metronomeLocked);
}

}  // namespace
}  // namespace dz::presentation
