/*
 * Tests that guide preparation turns a source clip into a 48 kHz float32 CAF guide under a "Guide"
 * folder, plus an upright visual guide when the source has a picture. GuideFixture gives each test
 * its own temporary folder and calls the engine with 48000 Hz and an optional count-in. The tests
 * check the manifest, the hashes, the files left behind and the errors for bad settings or silent
 * sources.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DozazedizLocalHub/GuidePreparation.h"
#include "HubTestSupport.h"
#include "Platform/Media/AudioFile.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/ThrownError.h"

using namespace dz;
using namespace dz::localhub;
using Kind = GuidePreparationError::Kind;

namespace {

struct GuideFixture {
    dz::testing::TemporaryFolder folder;
    domain::ProjectID project;
    domain::AssetID asset;

    // The count-in defaults to zero, so the performance starts at frame 0 unless a test asks for
    // silence in front.
    PreparedCaptureGuide prepare(const std::filesystem::path& source, std::int64_t countIn = 0) {
        return GuidePreparationEngine::prepareNow(source, project, asset, folder / "Guide", {48000, countIn});
    }
};

// The index of the largest absolute sample of channel 0.
std::int64_t peakFrame(const std::filesystem::path& caf) {
    auto reader = media::AudioFileReader::open(caf);
    std::vector<float> samples(static_cast<std::size_t>(reader->frameCount() * reader->channelCount()));
    reader->read(0, reader->frameCount(), samples.data());
    std::int64_t best = 0;
    for (std::int64_t i = 0; i < reader->frameCount(); ++i)
        if (std::fabs(samples[static_cast<std::size_t>(i * reader->channelCount())]) >
            std::fabs(samples[static_cast<std::size_t>(best * reader->channelCount())]))
            best = i;
    return best;
}

}  // namespace

TEST(GuidePreparation, RefusesBadSettingsBeforeTouchingAnything) {
    GuideFixture f;
    // Both a sample rate other than 48000 and a negative count-in must fail with invalidSettings,
    // even though the source file does not exist.
    for (auto settings : {CaptureGuidePreparationSettings{44100, 0}, CaptureGuidePreparationSettings{48000, -1}}) {
        auto error = dz::testing::thrownError<GuidePreparationError>([&] {
            GuidePreparationEngine::prepareNow(f.folder / "missing.mov", f.project, f.asset, f.folder / "Guide",
                                               settings);
        });
        EXPECT_EQ(error, GuidePreparationError(Kind::invalidSettings));
        EXPECT_STREQ(error->what(), "The capture guide settings are invalid.");
    }
    // Settings are checked before any output is written, so the guide folder is never created.
    EXPECT_FALSE(std::filesystem::exists(f.folder / "Guide"));
}

TEST(GuidePreparation, ResamplesAClickToFortyEightKilohertzAndKeepsItsPlace) {
    GuideFixture f;
    dz::testing::ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = 44100;
    recipe.audioFrames = 2 * 44100;
    // The single click is at frame 44100 of 44100 Hz, which is 1.0 s. At 48000 Hz that is frame
    // 48000, and the two-frame tolerance allows for the resampler.
    recipe.sound = [](std::int64_t n, int) { return n == 44100 ? 0.9f : 0.0f; };
    dz::testing::writeClip(f.folder / "click.m4a", recipe);
    HubLogCapture log;
    const auto prepared = f.prepare(f.folder / "click.m4a");
    EXPECT_NEAR(static_cast<double>(peakFrame(prepared.guideURL)), 48000.0, 2.0);
    EXPECT_EQ(prepared.manifest.sampleRate, 48000);
    EXPECT_EQ(prepared.manifest.performanceStartFrame, 0);
    EXPECT_EQ(prepared.manifest.sha256, dz::testing::sha256Of(files::readFileBytes(prepared.guideURL)));
    EXPECT_EQ(prepared.sourceSHA256, dz::testing::sha256Of(files::readFileBytes(f.folder / "click.m4a")));
    EXPECT_EQ(prepared.reference.byteLength, std::filesystem::file_size(prepared.guideURL));
    EXPECT_FALSE(prepared.visualReference);
    EXPECT_FALSE(prepared.reference.visual);
    // A source with no picture logs nothing, so a missing visual guide is not reported as a
    // failure.
    EXPECT_TRUE(log.lines().empty()) << "an audio-only guide is not a failure";
    const auto format = media::AudioFileReader::open(prepared.guideURL)->fileFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleFormat, media::SampleFormat::float32);
    EXPECT_EQ(format->type, media::AudioFileType::caf);
}

TEST(GuidePreparation, KeepsSixChannelsAndPutsTheCountInFirst) {
    GuideFixture f;
    dz::testing::ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = 48000;
    recipe.channelCount = 6;
    recipe.audioFrames = 24000;
    recipe.sound = dz::testing::sineTone(440, 48000);
    dz::testing::writeClip(f.folder / "six.m4a", recipe);
    // An old visual guide goes when the new source has no picture.
    dz::testing::writeBytes(f.folder / "Guide" / "capture-guide-visual.mp4", Bytes(10, 1));
    const auto plain = f.prepare(f.folder / "six.m4a");
    EXPECT_FALSE(std::filesystem::exists(f.folder / "Guide" / "capture-guide-visual.mp4"));
    EXPECT_EQ(plain.manifest.channelCount, 6);
    // A count-in of 48000 frames is one second of silence at 48 kHz, placed before the
    // performance.
    const auto counted = f.prepare(f.folder / "six.m4a", 48000);
    EXPECT_EQ(counted.manifest.performanceStartFrame, 48000);
    // For example, a 24000-frame source gives 48000 + 24000 = 72000 total frames, so the count-in
    // adds length and does not overwrite audio.
    EXPECT_EQ(counted.manifest.totalFrames, 48000 + plain.manifest.totalFrames);
    auto reader = media::AudioFileReader::open(counted.guideURL);
    EXPECT_EQ(reader->channelCount(), 6);
    std::vector<float> head(48000 * 6);
    reader->read(0, 48000, head.data());
    // Every sample of the first second, on all six channels, must be exactly zero. ASSERT stops at
    // the first sample that is not.
    for (float v : head) ASSERT_EQ(v, 0.0f);
    // Only the final files remain.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.folder / "Guide"))
        names.push_back(entry.path().filename().string());
    // Only the final CAF may remain. Temporary files and the old visual guide must all be gone.
    EXPECT_EQ(names, std::vector<std::string>{"capture-guide.caf"});
}

TEST(GuidePreparation, MakesAnUprightVisualGuideAndRefusesSilentSources) {
    GuideFixture f;
    dz::testing::ClipSpec recipe;
    recipe.width = 1920;
    recipe.height = 1080;
    recipe.frameCount = 3;
    // This matrix turns the frame a quarter turn, so a 1920x1080 picture must come out as an
    // upright 1080x1920 visual guide.
    recipe.transform = media::AffineTransform{0, 1, -1, 0, 1080, 0};
    recipe.sampleRate = 48000;
    recipe.audioFrames = 4800;
    dz::testing::writeClip(f.folder / "turned.mov", recipe);
    const auto prepared = f.prepare(f.folder / "turned.mov");
    ASSERT_TRUE(prepared.visualReference);
    EXPECT_EQ(prepared.visualReference->width, 1080);
    EXPECT_EQ(prepared.visualReference->height, 1920);
    // The reference embedded in the result must match the standalone visual reference.
    EXPECT_EQ(prepared.reference.visual, prepared.visualReference);
    EXPECT_EQ(prepared.visualReference->sha256, dz::testing::sha256Of(files::readFileBytes(*prepared.visualURL)));

    // The recipe's sample rate of zero yields a picture-only clip, and the test expects
    // noAudioTrack for it.
    recipe.sampleRate = 0;
    recipe.width = 64;
    recipe.height = 36;
    recipe.transform = {};
    dz::testing::writeClip(f.folder / "mute.mov", recipe);
    auto error = dz::testing::thrownError<GuidePreparationError>([&] { f.prepare(f.folder / "mute.mov"); });
    EXPECT_EQ(error, GuidePreparationError(Kind::noAudioTrack));
}
