/*
 * Tests for PreviewCompositionBuilder::build, which turns a StackProject into layers, audio tracks
 * or one mixed master, and durations, at an optional render size. The fixture owns a temporary
 * folder, a "mixes" subfolder and an AudioMixerEngine writing into it. Each test writes
 * solid-colour clips there, wraps them as takes with take(), assembles a project with projectOf()
 * and builds it. The checks cover drawing order, trimming at project time 0, rounding of the
 * render size, fitting of rotated video, per-take gain and solo, the lifetime of the mixed file,
 * and the errors for projects with nothing to show.
 */
#include "Dozazediz/Engines/PreviewComposition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Dozazediz/Engines/LayerTransform.h"
#include "Dozazediz/Engines/ProjectFixtures.h"
#include "Platform/Media/MediaError.h"
#include "fixtures/ColourClips.h"

namespace dz::engines {
namespace {

using media::MediaTime;
using testing::projectOf;
using testing::take;
using testing::TemporaryFolder;
using testing::writeSolidClip;

// The timescale is 600, the same as take(), so durations compare exactly.
MediaTime seconds(double s) { return MediaTime::fromSeconds(s, 600); }

models::ClipVisualLayout atZ(std::int64_t z) {
    models::ClipVisualLayout layout;
    layout.zIndex = z;
    return layout;
}

class PreviewCompositionBuilderTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // The members initialise in declaration order: mixFolder needs folder, and mixer needs
    // mixFolder.
    std::filesystem::path mixFolder = folder / "mixes";
    AudioMixerEngine mixer{mixFolder};

    // The mix folder must exist before any test, since one test checks it is empty again after a
    // mixed preview is released.
    void SetUp() override { std::filesystem::create_directories(mixFolder); }

    // Ten seconds of picture at 5 frames per second.
    std::filesystem::path tenSeconds() {
        const auto path = folder / "ten.mov";
        // The ten-second clip is written once and reused by later calls within the same test.
        if (!std::filesystem::exists(path)) writeSolidClip(path, {.frameCount = 50, .frameRate = 5});
        return path;
    }
    // Half a second of picture, with as much sound when asked.
    std::filesystem::path halfSecond(const std::string& name, bool withSound) {
        const auto path = folder / name;
        // 15 frames at the default 30 fps make half a second; takes declared longer are still
        // limited to this.
        writeSolidClip(path, {.frameCount = 15, .audioSeconds = withSound ? 0.5 : 0.0});
        return path;
    }
};

TEST_F(PreviewCompositionBuilderTest, PlacesEveryTakeFromItsStartInDrawingOrder) {
    const auto media = tenSeconds();
    // This take starts at -2 s with a length of 10, so the preview uses source 2..10 s from time
    // 0. "gone" ends at -2 s and is dropped, and "late" runs from 1.5 to 11.5 s, which sets the
    // duration.
    auto early = take(media, "early", 10, -2, atZ(0));
    auto gone = take(media, "gone", 10, -12, atZ(0));
    auto late = take(media, "late", 10, 1.5, atZ(1));
    auto lateToo = take(media, "late too", 10, 0, atZ(1));
    const auto project = projectOf({early, gone, late, lateToo}, {1080, 1920, 29.97});

    const PreviewComposition c = PreviewCompositionBuilder::build(project, std::nullopt, mixer);

    EXPECT_EQ(c.renderWidth, 1080);
    EXPECT_EQ(c.renderHeight, 1920);
    // A 29.97 canvas is expected to give exactly 1/29 s per frame; identical() is used rather than
    // ==.
    EXPECT_TRUE(c.frameDuration.identical(MediaTime::make(1, 29))) << c.frameDuration;
    // Highest zIndex on top; of equal ones the earlier in the project; a take that ends
    // before project time 0 is not there at all.
    ASSERT_EQ(c.layers.size(), 3u);
    EXPECT_EQ(c.layers[0].clipID, late.id);
    EXPECT_EQ(c.layers[1].clipID, lateToo.id);
    EXPECT_EQ(c.layers[2].clipID, early.id);
    EXPECT_EQ(c.layers[0].insertionTime, seconds(1.5));
    EXPECT_EQ(c.layers[0].sourceStart, MediaTime::zero());
    EXPECT_EQ(c.layers[0].length, seconds(10));
    EXPECT_EQ(c.layers[2].insertionTime, MediaTime::zero());
    EXPECT_EQ(c.layers[2].sourceStart, seconds(2));
    EXPECT_EQ(c.layers[2].length, seconds(8));
    EXPECT_EQ(c.duration, seconds(11.5));
    EXPECT_EQ(c.instructionDuration, seconds(11.5));
    EXPECT_TRUE(c.audioTracks.empty()) << "the fixture has no sound";
    EXPECT_FALSE(c.mixedAudio);
}

TEST_F(PreviewCompositionBuilderTest, RendersAtTheRoundedSizeAndFitsTurnedPicturesByTheirUprightSize) {
    // Stored 112 x 64, shown upright as 64 x 112 by its display matrix.
    const auto turned = folder / "turned.mov";
    // The matrix {0, 1, -1, 0, 64, 0} turns the stored 112 × 64 picture into an upright 64 × 112
    // one.
    writeSolidClip(turned, {.width = 112, .height = 64, .transform = {0, 1, -1, 0, 64, 0}});
    const auto project = projectOf({take(turned, "turned", 0.2)}, {1080, 1920, 30});

    // 0.4 × 0.6 is raised to the 2 × 2 minimum, and 540.5 × 959.4 rounds to 541 × 959.
    const auto tiny = PreviewCompositionBuilder::build(project, media::Size{0.4, 0.6}, mixer);
    EXPECT_EQ(tiny.renderWidth, 2);
    EXPECT_EQ(tiny.renderHeight, 2);
    const auto odd = PreviewCompositionBuilder::build(project, media::Size{540.5, 959.4}, mixer);
    EXPECT_EQ(odd.renderWidth, 541);
    EXPECT_EQ(odd.renderHeight, 959);

    const auto half = PreviewCompositionBuilder::build(project, media::Size{540, 960}, mixer);
    ASSERT_EQ(half.layers.size(), 1u);
    // The upright 64 × 112 picture fits a 540 × 960 frame by width: 540/64 = 8.4375 gives a height
    // of 945, and centring leaves (960 - 945)/2 = 7.5 above it.
    const media::Rect placed = half.layers[0].transform.applyToRect({0, 0, 112, 64});
    EXPECT_NEAR(placed.x, 0, 1e-9);
    EXPECT_NEAR(placed.y, 7.5, 1e-9);
    EXPECT_NEAR(placed.width, 540, 1e-9);
    EXPECT_NEAR(placed.height, 945, 1e-9);
    // Short takes still get a picture lasting a second, while the preview's length stays theirs.
    EXPECT_EQ(half.duration, seconds(0.2));
    EXPECT_EQ(half.instructionDuration, seconds(1));
}

TEST_F(PreviewCompositionBuilderTest, GivesEveryAudibleTakeItsOwnTrackAtItsMixGain) {
    auto guide = take(halfSecond("guide.mov", true), "guide", 1);
    guide.audioSettings.volumeDB = -6;
    auto muted = take(halfSecond("muted.mov", true), "muted", 1);
    muted.audioSettings.mute = true;
    // This take starts at 0.25 s but its file lasts only 0.5 s, so it ends at 0.75 s, which
    // becomes the preview's length.
    auto mute = take(halfSecond("silent.mov", false), "no sound", 1, 0.25);
    auto project = projectOf({guide, muted, mute});
    project.masterBus.gainDB = -1;

    const auto c = PreviewCompositionBuilder::build(project, std::nullopt, mixer);
    ASSERT_EQ(c.layers.size(), 3u) << "a muted take still shows its picture";
    ASSERT_EQ(c.audioTracks.size(), 1u);
    EXPECT_EQ(c.audioTracks[0].clipID, guide.id);
    EXPECT_EQ(c.audioTracks[0].insertionTime, MediaTime::zero());
    ASSERT_EQ(c.audioMix.size(), 1u);
    EXPECT_EQ(c.audioMix[0].track, 0u);
    // The take's -6 dB and the master's -1 dB add to -7 dB, that is 10^(-7/20) ≈ 0.447.
    EXPECT_FLOAT_EQ(c.audioMix[0].volume, static_cast<float>(std::pow(10.0, -7.0 / 20.0)));
    EXPECT_FALSE(c.mixedAudio);
    // The sound does not lengthen the preview; the pictures do.
    EXPECT_EQ(c.duration, seconds(0.75));

    // Soloing the muted take's neighbour silences everyone else.
    project.updateClip(muted.id, [](models::StackClip& clip) {
        clip.audioSettings.mute = false;
        clip.audioSettings.solo = true;
    });
    const auto soloed = PreviewCompositionBuilder::build(project, std::nullopt, mixer);
    ASSERT_EQ(soloed.audioTracks.size(), 1u);
    EXPECT_EQ(soloed.audioTracks[0].clipID, muted.id);
}

TEST_F(PreviewCompositionBuilderTest, PlaysOneMixedMasterFromZeroWhenTheMasterBusNeedsRendering) {
    auto project = projectOf({take(halfSecond("a.mov", true), "a", 1), take(halfSecond("b.mov", true), "b", 1)});
    // Turning on the limiter means the master bus must be rendered, so the two takes become one
    // mixed file instead of separate tracks.
    project.masterBus.limiterEnabled = true;

    std::filesystem::path mixFile;
    {
        const auto c = PreviewCompositionBuilder::build(project, std::nullopt, mixer);
        EXPECT_TRUE(c.audioTracks.empty());
        EXPECT_TRUE(c.audioMix.empty());
        ASSERT_TRUE(c.mixedAudio);
        mixFile = c.mixedAudio->url();
        EXPECT_TRUE(std::filesystem::exists(mixFile));
        // The mix lasts at least a second, longer than the takes: it sets the length.
        EXPECT_EQ(c.mixedAudioLength, seconds(1));
        EXPECT_EQ(c.duration, seconds(1));
    }
    EXPECT_FALSE(std::filesystem::exists(mixFile)) << "the mix goes with its preview";
    EXPECT_TRUE(std::filesystem::is_empty(mixFolder));

    // Nothing audible: a silent preview, not a failure.
    project.updateClip(project.clips()[0].id, [](models::StackClip& clip) { clip.audioSettings.mute = true; });
    project.updateClip(project.clips()[1].id, [](models::StackClip& clip) { clip.audioSettings.mute = true; });
    const auto silent = PreviewCompositionBuilder::build(project, std::nullopt, mixer);
    EXPECT_FALSE(silent.mixedAudio);
    EXPECT_EQ(silent.duration, seconds(0.5));
}

TEST_F(PreviewCompositionBuilderTest, RefusesProjectsWithNothingToShow) {
    // Returns the builder's error message, or "built" when no PreviewCompositionError is thrown.
    auto messageOf = [&](const models::StackProject& project) -> std::string {
        try {
            PreviewCompositionBuilder::build(project, std::nullopt, mixer);
        } catch (const PreviewCompositionError& error) {
            return error.what();
        }
        return "built";
    };
    EXPECT_EQ(messageOf(projectOf({})), "Import at least one take to preview.");

    const auto soundOnly = folder / "sound.mov";
    // A width of 0 gives a sound-only file.
    testing::writeClip(soundOnly, {.width = 0, .sampleRate = 48000, .audioFrames = 48000,
                                   .sound = testing::sineTone(440, 48000)});
    EXPECT_EQ(messageOf(projectOf({take(soundOnly, "sound", 1), take(soundOnly, "sound", 1)})),
              "None of the imported takes contains previewable video.");
    // A picture that never reaches project time 0 shows nothing either.
    EXPECT_EQ(messageOf(projectOf({take(tenSeconds(), "gone", 10, -10)})),
              "None of the imported takes contains previewable video.");

    // A missing file surfaces as the media layer's MediaError, not as a PreviewCompositionError.
    EXPECT_THROW(PreviewCompositionBuilder::build(projectOf({take(folder / "missing.mov", "missing", 1)}),
                                                  std::nullopt, mixer),
                 media::MediaError);
}

}  // namespace
}  // namespace dz::engines
