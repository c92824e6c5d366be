// Phone takes recorded in HDR become SDR BT.709 pictures wherever a source turns into
// pixels: decoding, still frames, transcoded copies and compositions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/TaggedMovies.h"
#include "Platform/Media/VideoDecoder.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::media {
namespace {

using dz::testing::CodeValues;
using dz::testing::TemporaryFolder;

struct Rgb {
    int r, g, b;
    friend std::ostream& operator<<(std::ostream& os, const Rgb& c) {
        return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
};

// SDR white, a red, a green and a mid grey, each a 32 x 32 patch from the left.
const Rgb kPatches[] = {{255, 255, 255}, {200, 60, 40}, {40, 180, 70}, {128, 128, 128}};
constexpr int kPatchSize = 32;

enum class Transfer { pq, hlg };

// The patches as an HDR movie: BT.709 colours placed in BT.2020 at the HDR level of SDR
// white, 10-bit HEVC tagged as phones tag it.
bool writeHdrPatches(const std::filesystem::path& path, Transfer transfer) {
    dz::testing::TaggedMovieRecipe recipe;
    recipe.hevc10 = true;
    recipe.space = AVCOL_SPC_BT2020_NCL;
    recipe.primaries = AVCOL_PRI_BT2020;
    recipe.transfer = transfer == Transfer::pq ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
    recipe.patchWidth = kPatchSize;
    recipe.height = kPatchSize;
    for (const Rgb& c : kPatches) {
        const auto light = dz::testing::to2020(dz::testing::linearOf709(c.r, c.g, c.b));
        recipe.patches.push_back(dz::testing::codeValues2020(
            transfer == Transfer::pq ? dz::testing::pqSignal(light) : dz::testing::hlgSignal(light)));
    }
    return dz::testing::writeTaggedMovie(path, recipe);
}

Rgb pixelOf(const VideoFrame& frame, int x, int y) {
    const std::uint8_t* p = frame.row(0, y) + x * 4;
    if (frame.format == PixelFormat::bgra) return {p[2], p[1], p[0]};
    return {p[0], p[1], p[2]};
}

// Every patch's centre in `frame`, whose patches are `patch` pixels wide.
void expectPatches(const VideoFrame& frame, double patch, int tolerance, const std::string& where) {
    for (std::size_t i = 0; i < std::size(kPatches); ++i) {
        const Rgb want = kPatches[i];
        const Rgb got = pixelOf(frame, static_cast<int>(patch * (static_cast<double>(i) + 0.5)),
                                static_cast<int>(patch / 2));
        EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                    std::abs(got.b - want.b) <= tolerance)
            << where << ", patch " << i << ": " << got << " expected " << want;
    }
}

VideoFrame firstFrame(const std::filesystem::path& path, PixelFormat format = PixelFormat::bgra) {
    VideoDecoder decoder(path, {.pixelFormat = format});
    VideoFrame frame;
    EXPECT_TRUE(decoder.nextFrame(frame));
    return frame;
}

TEST(Hdr, ReferenceWhiteAndColoursLandOnTheirSdrValuesWhereverPicturesAreMade) {
    TemporaryFolder folder;
    for (const Transfer transfer : {Transfer::pq, Transfer::hlg}) {
        const std::string name = transfer == Transfer::pq ? "pq" : "hlg";
        SCOPED_TRACE(name);
        const auto source = folder / (name + ".mov");
        if (!writeHdrPatches(source, transfer)) GTEST_SKIP() << "no 10-bit HEVC encoder";

        expectPatches(firstFrame(source, PixelFormat::rgba), kPatchSize, 4, "decoded");
        expectPatches(stillFrame(source, MediaTime::zero(), 64, 64), kPatchSize / 2.0, 4, "still frame at half size");

        const auto copy = folder / (name + "-copy.mp4");
        transcodeVideo(source, copy, {256, 64, 10, "ultrafast"});
        expectPatches(firstFrame(copy), kPatchSize, 5, "transcoded copy");

        // Placed twice as large on a canvas, as a small phone take fills the screen.
        const auto composed = folder / (name + "-composed.mp4");
        dz::testing::composeScaled(source, composed, 4 * kPatchSize, kPatchSize, 2);
        expectPatches(firstFrame(composed), 2 * kPatchSize, 5, "composition");
    }
}

}  // namespace
}  // namespace dz::media
