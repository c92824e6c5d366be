// Also makes a full-range clip with libavcodec's HEVC encoder directly: our writer only
// writes video range.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Platform/Media/Composition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioFile.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/RawHevc.h"
#include "fixtures/ColourClips.h"

namespace dz::media {
namespace {

using testing::closeTo;
using testing::Colour;
using testing::colourAt;
using testing::frameAt;
using testing::kBlack;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kYellow;
using testing::SolidClipSpec;
using testing::TemporaryFolder;
using testing::writeSolidClip;

// Builds a layer that shows path through transform at the given opacity for the given number of
// seconds, held on a 600 timescale. Every other field keeps its default.
CompositionLayer layer(const std::filesystem::path& path, AffineTransform transform, double seconds = 1,
                       double opacity = 1) {
    CompositionLayer l;
    l.sourcePath = path;
    l.length = MediaTime::fromSeconds(seconds, 600);
    l.transform = transform;
    l.opacity = opacity;
    return l;
}

// The cases use a 64 x 112 source on a 96 x 160 canvas. Transforms that keep edges on the axes
// (scaling, moving, mirroring, a quarter turn) take the axis-aligned path, and so does partial
// opacity. A 30 degree turn or a 40 times enlargement takes the general path. A layer that is
// fully transparent, has no area or lies wholly off the canvas (moved 500 past a width of 96) is
// not drawn at all.
TEST(CompositionDrawPath, AxisTransformsAreCopiedOthersResampled) {
    const Size source{64, 112};
    const AffineTransform quarterTurn{0, 1, -1, 0, 112, 0};
    struct Case {
        const char* name;
        AffineTransform transform;
        double opacity;
        LayerDrawPath expected;
    } cases[] = {
        {"identity", {}, 1, LayerDrawPath::axisAligned},
        {"scaled and moved", AffineTransform::scale(0.5, 0.5).concatenating(AffineTransform::translation(10, 20)), 1,
         LayerDrawPath::axisAligned},
        {"mirrored", {-1, 0, 0, 1, 64, 0}, 1, LayerDrawPath::axisAligned},
        {"quarter turn", quarterTurn, 1, LayerDrawPath::axisAligned},
        {"half transparent", {}, 0.5, LayerDrawPath::axisAligned},
        {"turned 30 degrees", AffineTransform::rotation(std::numbers::pi / 6), 1, LayerDrawPath::general},
        {"far larger than the canvas", AffineTransform::scale(40, 40), 1, LayerDrawPath::general},
        {"transparent", {}, 0, LayerDrawPath::none},
        {"not a number", {}, std::nan(""), LayerDrawPath::none},
        {"no area", AffineTransform::scale(0, 0), 1, LayerDrawPath::none},
        {"off the canvas", AffineTransform::translation(500, 0), 1, LayerDrawPath::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layerDrawPath(c.transform, source, c.opacity, 96, 160), c.expected) << c.name;
    }
}

// Four layers go on a 96 x 160 canvas, back to front; each 64 x 112 take halved is 32 x 56.
TEST(Composition, LayersLandInTheirPlacesInOrderOverBlack) {
    TemporaryFolder folder;
    const auto red = folder / "red.mov", split = folder / "split.mov", blue = folder / "blue.mov",
               yellow = folder / "yellow.mov";
    writeSolidClip(red, {.colour = kRed});
    // Stored landscape, shown upright by a quarter turn: its left half (green) must end on top.
    writeSolidClip(split, {.width = 112, .height = 64, .colour = kGreen, .rightHalf = kBlue});
    writeSolidClip(blue, {.colour = kBlue});
    writeSolidClip(yellow, {.colour = kYellow});

    CompositionRenderSettings settings;
    settings.renderWidth = 96;
    settings.renderHeight = 160;
    settings.duration = MediaTime::make(4, 30);
    const AffineTransform half = AffineTransform::scale(0.5, 0.5);
    const AffineTransform quarterTurn{0, 1, -1, 0, 64, 0};  // 112 x 64 stored -> 64 x 112 upright
    // Blue is first centred on the origin (-32, -56 for a 64 x 112 take), shrunk to 0.4, turned 30
    // degrees and then centred at (48, 115). So (48, 115) must be blue, while (36, 93) lies
    // outside a turned corner.
    settings.layers = {
        // Back: red in the top left quarter, 32 x 56.
        layer(red, half),
        // Yellow at half opacity over the red's lower part.
        layer(yellow, half.concatenating(AffineTransform::translation(0, 28)), 1, 0.5),
        // Turned upright in the top right, 32 x 56.
        layer(split, quarterTurn.concatenating(half).concatenating(AffineTransform::translation(64, 0))),
        // Blue turned 30 degrees about its centre, in the lower half.
        layer(blue, AffineTransform::translation(-32, -56)
                        .concatenating(AffineTransform::scale(0.4, 0.4))
                        .concatenating(AffineTransform::rotation(std::numbers::pi / 6))
                        .concatenating(AffineTransform::translation(48, 115))),
    };
    const auto out = folder / "out.mp4";
    double lastFraction = 0;
    // The progress fraction may only rise and must end at exactly 1.
    renderComposition(settings, out, [&](double f) {
        EXPECT_GE(f, lastFraction);
        lastFraction = f;
    });
    EXPECT_EQ(lastFraction, 1.0);

    const AssetInfo info = probeAsset(out);
    ASSERT_EQ(info.videoTracks.size(), 1u);
    EXPECT_EQ(info.videoTracks[0].naturalSize, (Size{96, 160}));
    EXPECT_TRUE(info.audioTracks.empty());

    const VideoFrame frame = frameAt(out, MediaTime::make(1, 30));
    // Half-opacity yellow over red is the average of the two; over black, as at (16, 72), it is
    // half the yellow.
    const Colour blend{(kRed.r + kYellow.r) / 2, (kRed.g + kYellow.g) / 2, (kRed.b + kYellow.b) / 2};
    // Red covers rows 0 to 56 and yellow rows 28 to 84, so row 44 sees both and row 72 only
    // yellow. The turned take fills x 64 to 96, with its green half in rows 0 to 28.
    struct Probe {
        const char* where;
        int x, y;
        Colour expected;
    } probes[] = {
        {"red, above the yellow", 16, 12, kRed},
        {"red under half-transparent yellow", 16, 44, blend},
        {"yellow alone", 16, 72, Colour{kYellow.r / 2, kYellow.g / 2, kYellow.b / 2}},
        {"turned take, top", 80, 12, kGreen},
        {"turned take, bottom", 80, 44, kBlue},
        {"between the takes", 48, 28, kBlack},
        {"turned blue centre", 48, 115, kBlue},
        {"outside the turned blue's corner", 36, 93, kBlack},
        {"bottom right corner", 92, 156, kBlack},
    };
    for (const auto& p : probes) {
        const Colour got = colourAt(frame, p.x, p.y);
        EXPECT_TRUE(closeTo(got, p.expected)) << p.where << ": " << got << " expected " << p.expected;
    }
}

// Green fills the left half of a 64 x 112 take. The half turn maps x to 64 - x, putting green on
// the right. The quarter turn maps (x, y) to (112 - y, x), so green (x below 32) lands on top of a
// 112 x 64 canvas. Three quarter turns map (x, y) to (y, 64 - x), so green ends at the bottom.
TEST(Composition, QuarterTurnsAndHalfTurnsKeepThePictureTheRightWayRound) {
    TemporaryFolder folder;
    const auto split = folder / "split.mov";
    writeSolidClip(split, {.colour = kGreen, .rightHalf = kBlue});  // 64 x 112, green on the left
    struct Case {
        const char* name;
        AffineTransform transform;
        int width, height;
        int greenX, greenY, blueX, blueY;
    } cases[] = {
        {"upright", {}, 64, 112, 16, 56, 48, 56},
        {"half turn", {-1, 0, 0, -1, 64, 112}, 64, 112, 48, 56, 16, 56},
        {"quarter turn", {0, 1, -1, 0, 112, 0}, 112, 64, 56, 16, 56, 48},
        {"three quarter turns", {0, -1, 1, 0, 0, 64}, 112, 64, 56, 48, 56, 16},
    };
    for (const auto& c : cases) {
        CompositionRenderSettings settings;
        settings.renderWidth = c.width;
        settings.renderHeight = c.height;
        settings.duration = MediaTime::make(2, 30);
        settings.layers = {layer(split, c.transform)};
        const auto out = folder / "turned.mp4";
        renderComposition(settings, out);
        const VideoFrame frame = frameAt(out, MediaTime::zero());
        EXPECT_TRUE(closeTo(colourAt(frame, c.greenX, c.greenY), kGreen)) << c.name;
        EXPECT_TRUE(closeTo(colourAt(frame, c.blueX, c.blueY), kBlue)) << c.name;
    }
}

// A raw HEVC stream of 64 x 36 flat full-range pictures of luma `y`; false without x265.
bool writeFullRangeHevc(const std::filesystem::path& path, int y, int frames) {
    return dz::testing::writeRawHevc(path, {.frames = frames, .fullRange = true, .luma = [y](int) { return y; }});
}

TEST(Composition, FullRangeSourcesKeepTheirBrightness) {
    TemporaryFolder folder;
    const auto source = folder / "full.hevc";
    // Full-range luma 16 is a dark grey of 16; read as video range it would turn black.
    if (!writeFullRangeHevc(source, 16, 4)) GTEST_SKIP() << "no HEVC encoder";
    CompositionRenderSettings settings;
    settings.renderWidth = 64;
    settings.renderHeight = 36;
    settings.duration = MediaTime::make(2, 30);
    settings.layers = {layer(source, {})};
    const auto out = folder / "out.mp4";
    renderComposition(settings, out);
    // The pixel read is the centre of the 64 x 36 picture; a tolerance of 5 levels allows for
    // coding loss.
    const Colour got = colourAt(frameAt(out, MediaTime::zero()), 32, 18);
    EXPECT_TRUE(closeTo(got, Colour{16, 16, 16}, 5)) << got;
}

// The layer starts at output frame 2 and lasts 10 frames from source frame 4. So output frames 2
// to 11 show source frames 4 to 13, frames 0, 1, 12 and 13 are black, and the 14-frame duration
// gives exactly 14 decoded frames.
TEST(Composition, EachFrameShowsTheSourceFrameOfItsTime) {
    TemporaryFolder folder;
    const auto source = folder / "indexed.mov";
    writeSolidClip(source, {.frameCount = 20, .indexed = true});

    CompositionRenderSettings settings;
    settings.renderWidth = 64;
    settings.renderHeight = 112;
    settings.duration = MediaTime::make(14, 30);
    CompositionLayer l = layer(source, {});
    l.sourceStart = MediaTime::make(4, 30);
    l.insertionTime = MediaTime::make(2, 30);
    l.length = MediaTime::make(10, 30);
    settings.layers = {l};
    const auto out = folder / "out.mov";
    renderComposition(settings, out);

    VideoDecoder decoder(out, {.pixelFormat = PixelFormat::bgra});
    VideoFrame frame;
    int k = 0;
    while (decoder.nextFrame(frame)) {
        if (k < 2 || k >= 12) {
            EXPECT_TRUE(closeTo(colourAt(frame, 32, 20), kBlack)) << "frame " << k;
        } else {
            EXPECT_EQ(testing::readFrameIndex(frame), 4 + k - 2) << "frame " << k;
        }
        ++k;
    }
    EXPECT_EQ(k, 14);
}

// The video layer lasts only 0.2 s, yet both tracks must run for the composition's 1.5 s duration.
// The audio must come out at 48 kHz stereo.
TEST(Composition, TheAudioFileBecomesTheSound) {
    TemporaryFolder folder;
    const auto source = folder / "red.mov";
    writeSolidClip(source, {.colour = kRed});
    const auto mix = folder / "mix.caf";
    {
        // Writes 72000 interleaved two-channel frames of a constant 0.1. The writer goes out of
        // scope before rendering reads the file.
        AudioFileWriter writer(mix, AudioFileFormat{});
        std::vector<float> samples(2 * 72000, 0.1f);
        writer.write(samples.data(), 72000);
    }
    CompositionRenderSettings settings;
    settings.renderWidth = 64;
    settings.renderHeight = 112;
    settings.duration = MediaTime::make(3, 2);
    settings.layers = {layer(source, {}, 0.2)};
    settings.audioFile = mix;
    const auto out = folder / "out.mp4";
    renderComposition(settings, out);

    const AssetInfo info = probeAsset(out);
    ASSERT_EQ(info.audioTracks.size(), 1u);
    EXPECT_EQ(info.audioTracks[0].sampleRate, 48000);
    EXPECT_EQ(info.audioTracks[0].channelCount, 2);
    EXPECT_NEAR(info.audioTracks[0].duration.seconds(), 1.5, 0.03);
    EXPECT_NEAR(info.videoTracks[0].duration.seconds(), 1.5, 0.04);
}

// An odd width is refused as invalidArgument and a source that was never written as fileMissing.
// After both failures the folder must still be empty, so no output file is left behind.
TEST(Composition, RefusesWhatCannotBeWrittenAndLeavesNothing) {
    TemporaryFolder folder;
    const auto out = folder / "out.mp4";
    CompositionRenderSettings odd;
    odd.renderWidth = 63;
    odd.renderHeight = 112;
    odd.duration = MediaTime::make(1, 1);
    try {
        renderComposition(odd, out);
        FAIL() << "an odd width was accepted";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Kind::invalidArgument);
    }

    CompositionRenderSettings missing;
    missing.renderWidth = 64;
    missing.renderHeight = 112;
    missing.duration = MediaTime::make(1, 1);
    missing.layers = {layer(folder / "gone.mov", {})};
    try {
        renderComposition(missing, out);
        FAIL() << "a missing source was accepted";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Kind::fileMissing);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace dz::media
