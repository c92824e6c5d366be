/*
 * Tests AudioMixerEngine end to end. The engine reads each take's file, mixes the takes through
 * the master bus and writes a stereo float CAF named mixed-audio.caf inside a fresh folder under
 * the given base directory. writeCaf creates input files whose samples encode their frame, take
 * and project build the models the engine consumes, and readMix reads the result back as
 * interleaved stereo. The tests cover placement around zero, the one-second minimum, the limiter,
 * resampling of movie sound, failure when nothing is audible, cleanup tied to the MixedAudioFile
 * handle, and the order and values of progress reports.
 */
#include "Dozazediz/Engines/AudioMixerEngine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Media/AudioFile.h"
#include "fixtures/MediaFixtures.h"

using namespace dz::engines;
using dz::media::MediaTime;
using dz::models::StackClip;
using dz::models::StackProject;
using dz::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// Writes a float CAF whose sample (frame, channel) is given by a function.
void writeCaf(const fs::path& path, int rate, int channels, std::int64_t frames,
              const std::function<float(std::int64_t, int)>& sample) {
    // The whole file is written as one interleaved block, with sample (i, c) at index i * channels
    // + c.
    dz::media::AudioFileWriter writer(path, {dz::media::AudioFileType::caf, dz::media::SampleFormat::float32, rate, channels});
    std::vector<float> block(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) block[i * channels + c] = sample(i, c);
    writer.write(block.data(), frames);
    writer.close();
}

// The defaults give a take at 0 dB, centred, neither muted nor soloed; times use a timescale of
// 60000.
StackClip take(const std::string& name, const fs::path& file, double durationSeconds, double startSeconds,
               double volumeDB = 0, double pan = 0, bool mute = false, bool solo = false) {
    StackClip::Parameters p;
    p.filePath = file.string();
    p.name = name;
    p.duration = MediaTime::fromSeconds(durationSeconds, 60000);
    p.timelineStart = MediaTime::fromSeconds(startSeconds, 60000);
    p.audioSettings = dz::models::ClipAudioSettings{volumeDB, pan, mute, solo, false, false, 0};
    return StackClip::make(p);
}

StackProject project(std::vector<StackClip> clips, dz::models::MasterBusSettings bus = {}) {
    StackProject::Fields f;
    f.name = "Mix";
    f.clips = std::move(clips);
    f.masterBus = bus;
    return StackProject(f);
}

// Turns the compressor and limiter off, so the output equals the summed takes scaled by gainDB
// alone.
dz::models::MasterBusSettings plainBus(double gainDB = 0) {
    dz::models::MasterBusSettings bus;
    bus.gainDB = gainDB;
    bus.compressorEnabled = false;
    bus.limiterEnabled = false;
    return bus;
}

struct Mix {
    dz::media::AudioFileFormat format;
    std::vector<float> samples;  // interleaved stereo
    std::int64_t frames = 0;
    float left(std::int64_t i) const { return samples[2 * i]; }
    float right(std::int64_t i) const { return samples[2 * i + 1]; }
};

Mix readMix(const fs::path& path) {
    auto reader = dz::media::AudioFileReader::open(path);
    Mix mix;
    mix.format = reader->fileFormat().value();
    mix.frames = reader->frameCount();
    mix.samples.resize(mix.frames * reader->channelCount());
    // Reads all frames at once and reports a short read as a test failure.
    EXPECT_EQ(reader->read(0, mix.frames, mix.samples.data()), mix.frames);
    return mix;
}

// Counts the entries in the base folder whose names begin with "Dozazediz-", to show that a failed
// render leaves no output folder behind.
int mixFolders(const fs::path& tmp) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(tmp))
        if (entry.path().filename().string().rfind("Dozazediz-", 0) == 0) ++n;
    return n;
}

}  // namespace

TEST(AudioMixerEngineTest, PlacesTakesStartingBeforeAndAfterZero) {
    TemporaryFolder tmp;
    // The sample value names the source frame, so the output shows what landed where.
    writeCaf(tmp / "early.caf", 48000, 1, 48000 * 4, [](std::int64_t n, int) { return float(n) * 1e-6f; });
    writeCaf(tmp / "late.caf", 48000, 2, 48000, [](std::int64_t, int c) { return c == 0 ? 0.0f : 0.25f; });
    const StackProject p = project({take("Early", tmp / "early.caf", 4, -2), take("Late", tmp / "late.caf", 1, 1.5)},
                                   plainBus());
    AudioMixerEngine mixer(tmp.path());
    const MixedAudioFile file = mixer.renderMixedAudio(p);

    EXPECT_EQ(file.url().filename(), "mixed-audio.caf");
    const std::string folder = file.url().parent_path().filename().string();
    // The folder name is the 10-character prefix followed by a 36-character UUID, which must print
    // back unchanged, i.e. in upper case.
    ASSERT_EQ(folder.size(), 10u + 36u);
    EXPECT_EQ(folder.substr(0, 10), "Dozazediz-");
    EXPECT_TRUE(dz::crypto::Uuid::parse(folder.substr(10)));
    EXPECT_EQ(folder.substr(10), dz::crypto::Uuid::parse(folder.substr(10))->string());  // upper case
    EXPECT_EQ(file.url().parent_path().parent_path(), tmp.path());

    const Mix mix = readMix(file.url());
    EXPECT_EQ(mix.format, (dz::media::AudioFileFormat{dz::media::AudioFileType::caf, dz::media::SampleFormat::float32, 48000, 2}));
    // The early take runs from -2 s to 2 s and the late one from 1.5 s to 2.5 s, so the mix ends
    // at 2.5 s, 120000 frames.
    ASSERT_EQ(mix.frames, 120000);  // the late take ends at 1.5 s + 1 s
    // The early take's source is read from 2 s on, from output frame 0.
    EXPECT_FLOAT_EQ(mix.left(0), 96000 * 1e-6f);
    EXPECT_FLOAT_EQ(mix.left(4096), 100096 * 1e-6f);
    EXPECT_FLOAT_EQ(mix.left(95999), 191999 * 1e-6f);
    EXPECT_EQ(mix.left(96000), 0.0f);
    // The late take starts at output frame 72000.
    EXPECT_FLOAT_EQ(mix.right(71999), 167999 * 1e-6f);
    EXPECT_FLOAT_EQ(mix.right(72000), 168000 * 1e-6f + 0.25f);
    EXPECT_FLOAT_EQ(mix.right(119999), 0.25f);
}

TEST(AudioMixerEngineTest, ShortProjectsLastOneSecondThroughTheMasterBus) {
    TemporaryFolder tmp;
    writeCaf(tmp / "blip.caf", 48000, 1, 4800, [](std::int64_t, int) { return 0.5f; });
    // A 0.1 s blip still gives a one-second mix of 48000 frames; the -6 dB bus gain scales the
    // blip on both sides, and the rest is silence.
    const StackProject p = project({take("Blip", tmp / "blip.caf", 0.1, 0)}, plainBus(-6));
    AudioMixerEngine mixer(tmp.path());
    const Mix mix = readMix(mixer.renderMixedAudio(p).url());
    ASSERT_EQ(mix.frames, 48000);
    EXPECT_FLOAT_EQ(mix.left(0), static_cast<float>(0.5 * std::pow(10.0, -6.0 / 20)));
    EXPECT_FLOAT_EQ(mix.right(4799), static_cast<float>(0.5 * std::pow(10.0, -6.0 / 20)));
    EXPECT_EQ(mix.left(4800), 0.0f);
    EXPECT_EQ(mix.left(47999), 0.0f);
}

TEST(AudioMixerEngineTest, LimiterHoldsTheCeilingOfTheSum) {
    TemporaryFolder tmp;
    writeCaf(tmp / "loud.caf", 48000, 2, 48000, [](std::int64_t n, int) { return float(std::sin(n * 0.05)); });
    auto bus = plainBus(0);
    bus.limiterEnabled = true;
    // Two copies of a full-scale sine sum to peaks near 2, so only the limiter can keep the output
    // at or below the ceiling. The lower bound checks that the limiter does not flatten the signal
    // far below that ceiling.
    const StackProject p =
        project({take("A", tmp / "loud.caf", 1, 0), take("B", tmp / "loud.caf", 1, 0)}, bus);
    const Mix mix = readMix(AudioMixerEngine(tmp.path()).renderMixedAudio(p).url());
    float peak = 0;
    for (float s : mix.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, 0.8912509381337456);
    EXPECT_GT(peak, 0.85f);
}

TEST(AudioMixerEngineTest, MoviesAreResampledAndMissingFilesLeftOut) {
    TemporaryFolder tmp;
    // Gives the movie mono 44100 Hz sound, one second long.
    dz::testing::ClipSpec recipe;  // a movie: its picture is skipped, its sound mixed
    recipe.frameCount = 30;
    recipe.sampleRate = 44100;
    recipe.channelCount = 1;
    recipe.audioFrames = 44100;
    recipe.sound = dz::testing::sineTone(441, 44100, 0.5f);
    dz::testing::writeClip(tmp / "tone.mov", recipe);
    // The missing file is dropped rather than failing the render. The tone starts at 0.5 s and
    // lasts 1 s, so the mix is 1.5 s, or 72000 frames at 48000 Hz, and pan 1 puts the tone on the
    // right only.
    const StackProject p = project({take("Gone", tmp / "missing.mov", 1, 0), take("Tone", tmp / "tone.mov", 1, 0.5, 0, 1)},
                                   plainBus());
    const Mix mix = readMix(AudioMixerEngine(tmp.path()).renderMixedAudio(p).url());
    ASSERT_EQ(mix.frames, 72000);
    auto rms = [&](std::int64_t from, std::int64_t to, bool right) {
        double sum = 0;
        for (std::int64_t i = from; i < to; ++i) sum += std::pow(right ? mix.right(i) : mix.left(i), 2);
        return std::sqrt(sum / double(to - from));
    };
    EXPECT_EQ(rms(0, 24000, true), 0.0);
    // A sine of amplitude 0.5 has an RMS of 0.5/√2, and frames 30000 to 66000 lie well inside the
    // tone.
    EXPECT_NEAR(rms(30000, 66000, true), 0.5 / std::sqrt(2.0), 0.02);
    // The sound begins right at 0.5 s: the encoder's priming is not heard as a delay.
    EXPECT_NEAR(rms(24000, 24480, true), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_EQ(rms(30000, 66000, false), 0.0);  // panned hard right
}

TEST(AudioMixerEngineTest, NothingAudibleFailsAndLeavesNothingBehind) {
    TemporaryFolder tmp;
    writeCaf(tmp / "a.caf", 48000, 1, 48000, [](std::int64_t, int) { return 0.5f; });
    // No row has an audible take: one is muted, one is at -96 dB, one has its only soloed take
    // also muted, one ends at zero, and one points to a file that does not exist.
    const std::vector<std::vector<StackClip>> cases = {
        {take("Muted", tmp / "a.caf", 1, 0, 0, 0, true)},
        {take("Silent", tmp / "a.caf", 1, 0, -96)},
        {take("Unsoloed", tmp / "a.caf", 1, 0), take("SoloMuted", tmp / "a.caf", 1, 0, 0, 0, true, true)},
        {take("TooEarly", tmp / "a.caf", 1, -1)},
        {take("Missing", tmp / "none.caf", 1, 0)},
    };
    AudioMixerEngine mixer(tmp.path());
    for (const auto& clips : cases) {
        try {
            mixer.renderMixedAudio(project(clips, plainBus()));
            // Reaching this line means the render succeeded when it should have thrown.
            ADD_FAILURE() << clips[0].name;
        } catch (const AudioMixerError& e) {
            EXPECT_EQ(e.errorCase(), AudioMixerError::Case::noRenderableAudio);
            EXPECT_STREQ(e.what(), "None of the project takes contains renderable audio.");
        }
        // Checked after every case, so a folder left by any failed render is caught.
        EXPECT_EQ(mixFolders(tmp.path()), 0) << clips[0].name;
    }
    EXPECT_STREQ(AudioMixerError::cannotCreateOutputFile("/tmp/x/mixed-audio.caf").what(),
                 "Could not create mixed audio file at /tmp/x/mixed-audio.caf.");
}

TEST(AudioMixerEngineTest, TheMixIsRemovedWithItsHandleUnlessKept) {
    TemporaryFolder tmp;
    writeCaf(tmp / "a.caf", 48000, 1, 480, [](std::int64_t, int) { return 0.5f; });
    AudioMixerEngine mixer(tmp.path());
    const StackProject p = project({take("A", tmp / "a.caf", 1, 0)});
    fs::path folder;
    {
        MixedAudioFile file = mixer.renderMixedAudio(p);
        // folder() is the per-render directory. It must vanish when the last handle is destroyed,
        // and moving the handle must pass ownership on rather than delete the folder early.
        folder = file.folder();
        ASSERT_TRUE(fs::exists(file.url()));
        MixedAudioFile moved = std::move(file);
        EXPECT_TRUE(fs::exists(moved.url()));
    }
    EXPECT_FALSE(fs::exists(folder));

    fs::path kept;
    {
        MixedAudioFile file = mixer.renderMixedAudio(p);
        // keep() returns the path and stops the handle from removing the file when it is
        // destroyed.
        kept = file.keep();
    }
    EXPECT_TRUE(fs::exists(kept));
}

TEST(AudioMixerEngineTest, ReportsReadingThenRenderingProgress) {
    TemporaryFolder tmp;
    writeCaf(tmp / "a.caf", 48000, 1, 48000 * 3, [](std::int64_t, int) { return 0.1f; });
    // Take Two is muted, yet it still gets a reading report.
    const StackProject p = project({take("One", tmp / "a.caf", 3, 0), take("Two", tmp / "a.caf", 3, 0, 0, 0, true)});
    std::vector<std::pair<double, std::string>> reports;
    AudioMixerEngine(tmp.path()).renderMixedAudio(p, [&](double f, const std::string& m) { reports.emplace_back(f, m); });
    ASSERT_GE(reports.size(), 4u);
    // Reading reports start at 0.05 and rise by 0.25 divided by the take count, so two takes give
    // 0.05 and 0.175.
    EXPECT_EQ(reports[0], (std::pair<double, std::string>{0.05, "Reading audio from One"}));
    EXPECT_EQ(reports[1], (std::pair<double, std::string>{0.05 + 0.25 * 1 / 2, "Reading audio from Two"}));
    double last = 0.30;
    // Rendering reports then rise strictly above the reading phase and never pass 0.65.
    for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, "Rendering mixed audio");
        EXPECT_GT(reports[i].first, last);
        EXPECT_LE(reports[i].first, 0.65);
        last = reports[i].first;
    }
    // Expects two reading reports, one report per rendered block (144000 / 4096 rounds up to 36),
    // and a final "Mixed audio ready"; the last rendering report is already at 0.65.
    EXPECT_EQ(reports.size(), 2u + 36u + 1u);  // 144000 frames in blocks of 4096
    EXPECT_DOUBLE_EQ(reports[reports.size() - 2].first, 0.65);
    EXPECT_EQ(reports.back(), (std::pair<double, std::string>{0.65, "Mixed audio ready"}));
}

TEST(AudioMixerEngineTest, MixDecisionFoldsInTheMasterGainAndSolo) {
    // The files need not exist, because mixDecision works only from the take's settings, the full
    // take list and the bus.
    const StackClip a = take("A", "/a.mov", 1, 0, -6, 0.25);
    const StackClip b = take("B", "/b.mov", 1, 0, 0, 0, false, true);
    auto bus = plainBus(-1);
    const ClipMixDecision alone = AudioMixerEngine::mixDecision(a, {a}, bus);
    EXPECT_TRUE(alone.isAudible);
    EXPECT_NEAR(alone.linearGain, std::pow(10.0, -7.0 / 20), 1e-12);
    EXPECT_EQ(alone.pan, 0.25);
    // Once B is soloed, A becomes silent with gain 0 but keeps its pan of 0.25.
    EXPECT_EQ(AudioMixerEngine::mixDecision(a, {a, b}, bus), (ClipMixDecision{false, 0, 0.25}));
    EXPECT_TRUE(AudioMixerEngine::mixDecision(b, {a, b}, bus).isAudible);
}
