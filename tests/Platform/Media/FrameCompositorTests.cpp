/*
 * Checks that FrameCompositor draws the layers active at any requested time into a yuv420p canvas,
 * whether times come in order or jump back. DisplayFrameConverter turns that canvas into BGRA or
 * RGBA at a display size. The constructor refuses sizes it cannot draw and sources it cannot open.
 * Each drawn canvas is converted and sampled to tell which source frame, or black, it shows.
 */
#include "Platform/Media/FrameCompositor.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Media/MediaError.h"
#include "fixtures/ColourClips.h"

namespace dz::media {
namespace {

using testing::closeTo;
using testing::Colour;
using testing::colourAt;
using testing::kBlack;
using testing::kBlue;
using testing::kRed;
using testing::TemporaryFolder;
using testing::writeSolidClip;

// Frame n at 30 frames per second.
MediaTime frames(std::int64_t n) { return MediaTime::make(n, 30); }

// The frame index a drawn canvas shows (see paintIndexedFrame), -1 for black.
int indexShown(DisplayFrameConverter& converter, const VideoFrame& canvas) {
    VideoFrame bgra;
    converter.convert(canvas, PixelFormat::bgra, canvas.width, canvas.height, bgra);
    if (closeTo(colourAt(bgra, bgra.width / 2, bgra.height / 6), kBlack)) return -1;
    return testing::readFrameIndex(bgra);
}

TEST(FrameCompositor, DrawsTheSourceFrameOfAnyTimeInOrderOrNot) {
    TemporaryFolder folder;
    const auto source = folder / "indexed.mov";
    // 90 frames with one key frame: every seek decodes from the start to its frame.
    writeSolidClip(source, {.frameCount = 90, .indexed = true});
    CompositionLayer layer;
    layer.sourcePath = source;
    layer.sourceStart = frames(4);
    layer.insertionTime = frames(10);
    layer.length = frames(60);  // on screen from frame 10 to 69, showing source frames 4 to 63

    // Read-ahead long enough that the source opens before the layer's start.
    FrameCompositorOptions options;
    options.readAhead = MediaTime::make(1, 4);
    FrameCompositor compositor(64, 112, {layer}, options);
    DisplayFrameConverter converter;
    VideoFrame canvas;
    // While the layer is on screen, output frame f shows source frame f - 6. The steps repeat a
    // time, go back a few frames, jump more than a second forward, step past the end and come
    // back, and return before the start.
    struct Step {
        std::int64_t frame;
        int shown;
        const char* why;
    } steps[] = {
        {0, -1, "before the layer"},     {9, -1, "just before it"},      {10, 4, "its first frame"},
        {11, 5, "the next"},             {14, 8, "a few frames on"},     {14, 8, "the same time again"},
        {12, 6, "back two frames"},      {50, 44, "more than a second on"}, {51, 45, "on from there"},
        {70, -1, "past its end"},        {69, 63, "back to its last frame"}, {20, 14, "back into it"},
        {2, -1, "back before its start"}, {10, 4, "its first frame again"},
    };
    for (const Step& step : steps) {
        compositor.drawFrame(frames(step.frame), canvas);
        // At every time the canvas stays yuv420p and carries the requested time.
        ASSERT_EQ(canvas.format, PixelFormat::yuv420p);
        EXPECT_EQ(canvas.presentationTime, frames(step.frame));
        EXPECT_EQ(indexShown(converter, canvas), step.shown) << step.why << " (frame " << step.frame << ")";
    }
}

TEST(FrameCompositor, PlacesLayersBackToFrontAndConvertsForDisplay) {
    TemporaryFolder folder;
    const auto red = folder / "red.mov", blue = folder / "blue.mov";
    writeSolidClip(red, {.colour = kRed});
    writeSolidClip(blue, {.colour = kBlue});
    CompositionLayer back;
    back.sourcePath = red;
    back.length = frames(6);
    CompositionLayer front = back;
    front.sourcePath = blue;
    // Half size in the lower right quarter, over the red.
    front.transform = AffineTransform::scale(0.5, 0.5).concatenating(AffineTransform::translation(32, 56));

    FrameCompositor compositor(64, 112, {back, front});
    VideoFrame canvas;
    compositor.drawFrame(frames(1), canvas);
    DisplayFrameConverter converter;
    VideoFrame shown;
    for (const PixelFormat format : {PixelFormat::bgra, PixelFormat::rgba}) {
        // Half size for a small view: (16, 28) is red, (48, 84) the blue layer.
        converter.convert(canvas, format, 32, 56, shown);
        ASSERT_EQ(shown.format, format);
        ASSERT_EQ(shown.width, 32);
        ASSERT_EQ(shown.height, 56);
        auto colour = [&](int x, int y) {
            const Colour c = colourAt(shown, x, y);  // reads B, G, R
            return format == PixelFormat::bgra ? c : Colour{c.b, c.g, c.r};
        };
        EXPECT_TRUE(closeTo(colour(8, 14), kRed)) << colour(8, 14);
        EXPECT_TRUE(closeTo(colour(24, 42), kBlue)) << colour(24, 42);
        // Byte 3 of a pixel is alpha in both BGRA and RGBA, and displayed pixels must be fully
        // opaque.
        EXPECT_EQ(shown.row(0, 10)[3], 255);
    }
    EXPECT_THROW(converter.convert(canvas, PixelFormat::yuv420p, 32, 56, shown), MediaError);
}

TEST(FrameCompositor, RefusesSizesThatCannotBeDrawnAndSourcesThatCannotBeRead) {
    TemporaryFolder folder;
    // An odd width and a zero width are both refused at construction.
    EXPECT_THROW(FrameCompositor(63, 112, {}), MediaError);
    EXPECT_THROW(FrameCompositor(0, 112, {}), MediaError);
    CompositionLayer missing;
    missing.sourcePath = folder / "gone.mov";
    missing.length = frames(1);
    // A layer that will be on screen is opened at construction, so a missing source throws
    // fileMissing here rather than on the first draw.
    try {
        FrameCompositor compositor(64, 112, {missing});
        FAIL() << "a missing source was accepted";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Kind::fileMissing);
    }
    // Never on screen: never opened.
    missing.length = MediaTime::zero();
    FrameCompositor compositor(64, 112, {missing});
    VideoFrame canvas;
    compositor.drawFrame(MediaTime::zero(), canvas);
    // drawFrame refuses an invalid time even when there is nothing to draw.
    EXPECT_THROW(compositor.drawFrame(MediaTime::invalid(), canvas), MediaError);
}

}  // namespace
}  // namespace dz::media
