// Sources in other colour encodings than the BT.709 video range our writer tags.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/TaggedMovies.h"
#include "Platform/Media/VideoDecoder.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::media {
namespace {

struct Rgb {
    int r, g, b;
};

struct Encoding {
    std::string name;
    AVColorSpace space;  // AVCOL_SPC_UNSPECIFIED: untagged
    bool fullRange;
    bool bt709;  // the matrix the values are computed with
};

// The Y'CbCr code values of `c` under the encoding, worked out here rather than by swscale.
void yuvOf(Rgb c, const Encoding& e, int& y, int& cb, int& cr) {
    const double kr = e.bt709 ? 0.2126 : 0.299, kb = e.bt709 ? 0.0722 : 0.114;
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - luma) / (2 * (1 - kb)), pr = (r - luma) / (2 * (1 - kr));
    const double ys = e.fullRange ? 255.0 : 219.0, yo = e.fullRange ? 0.0 : 16.0;
    const double cs = e.fullRange ? 255.0 : 224.0;
    y = static_cast<int>(std::lround(yo + ys * luma));
    cb = static_cast<int>(std::lround(128 + cs * pb));
    cr = static_cast<int>(std::lround(128 + cs * pr));
}

// A few flat 64 x 36 frames of colour `c` in the given encoding, H.264 in a QuickTime movie.
void writeFlatMovie(const std::filesystem::path& path, Rgb c, const Encoding& e) {
    dz::testing::TaggedMovieRecipe recipe;
    recipe.space = e.space;
    recipe.fullRange = e.fullRange;
    recipe.patchWidth = 64;
    recipe.height = 36;
    dz::testing::CodeValues values;
    yuvOf(c, e, values.y, values.cb, values.cr);
    recipe.patches = {values};
    ASSERT_TRUE(dz::testing::writeTaggedMovie(path, recipe));
}

Rgb centreOf(const std::filesystem::path& path) {
    VideoDecoderOptions options;
    options.pixelFormat = PixelFormat::rgba;
    VideoDecoder decoder(path, options);
    VideoFrame frame;
    EXPECT_TRUE(decoder.nextFrame(frame));
    if (frame.empty()) return {-1, -1, -1};
    const std::uint8_t* p = frame.row(0, frame.height / 2) + (frame.width / 2) * 4;
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(Rgb c) {
    return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}

// Our movies are tagged BT.709 video range, so a copy or a composition of a full-range or
// BT.601 source must have its code values converted, not copied.
TEST(Colour, CopiesAndCompositionsKeepTheColoursOfSourcesInOtherEncodings) {
    dz::testing::TemporaryFolder folder;
    const Rgb colour{200, 60, 40};
    const Encoding encodings[] = {
        {"bt709-video", AVCOL_SPC_BT709, false, true},
        {"bt709-full", AVCOL_SPC_BT709, true, true},
        {"bt601-video", AVCOL_SPC_BT470BG, false, false},
        {"bt601-full", AVCOL_SPC_SMPTE170M, true, false},
        {"untagged-small", AVCOL_SPC_UNSPECIFIED, false, false},  // small pictures are read as BT.601
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        const auto source = folder / (e.name + ".mov");
        writeFlatMovie(source, colour, e);
        const Rgb read = centreOf(source);
        ASSERT_TRUE(near(read, colour, 4)) << "the source itself reads as " << text(read);

        // At the source's size and scaled down.
        for (const int width : {64, 32}) {
            const auto copy = folder / (e.name + "-" + std::to_string(width) + ".mp4");
            transcodeVideo(source, copy, {width, 36, 10, "ultrafast"});
            const Rgb got = centreOf(copy);
            EXPECT_TRUE(near(got, colour, 5)) << width << ": " << text(got);
        }

        // Placed at its size and twice as large, as a small take that fills the canvas.
        for (const int scale : {1, 2}) {
            const auto composed = folder / (e.name + "-composed.mp4");
            dz::testing::composeScaled(source, composed, 64, 36, scale);
            const Rgb got = centreOf(composed);
            EXPECT_TRUE(near(got, colour, 5)) << "composed at " << scale << ": " << text(got);
        }
    }
}

}  // namespace
}  // namespace dz::media
