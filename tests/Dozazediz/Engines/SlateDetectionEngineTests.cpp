/*
 * Tests for SlateDetectionEngine against synthetic recordings. Each recording is seeded uniform
 * noise with copies of the store's cue added at chosen times and gains, with the cue regenerated
 * at the recording's own rate. analysis() reports a best candidate, the strongest candidate
 * separated from it, and an accepted or weak result. The tests check those against the engine's
 * confidence and ratio thresholds, and detect() returns the accepted result only. Other cases
 * check timing at rates that are not multiples of the analysis rate, the averaging in
 * downsample(), and reading a take's audio from a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Dozazediz/Engines/SlateCueEngine.h"
#include "Dozazediz/Engines/SlateDetectionEngine.h"
#include "fixtures/MediaFixtures.h"

using namespace dz::engines;
using dz::models::SlateCueSignature;

namespace {

// This signature matches the one the cue tests check, so the detector searches for the same chirp.
SlateCueSignature storeSignature() { return {1, 48000, 0.15, 2200, 3400, 0.82}; }

// The store's chirp as a microphone at `rate` would record it.
std::vector<float> cueAt(double rate) {
    // The cue is regenerated at the recording's rate, so it lasts 0.15 s at any rate.
    SlateCueSignature s = storeSignature();
    s.sampleRate = rate;
    return SlateCueEngine::samples(s);
}

// `seconds` of low noise at `rate` with the cue added at each of `starts` scaled by `gains`.
std::vector<float> recording(double rate, double seconds, std::vector<double> starts, std::vector<float> gains,
                             float noise = 0.01f) {
    // The length is truncated to whole samples. A fixed seed keeps the noise, and so the
    // confidences, the same on every run. Cue starts round to the nearest sample, a cue running
    // past the end is cut off, and starts and gains are indexed together.
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-noise, noise);
    for (float& x : out) x = uniform(random);
    const std::vector<float> cue = cueAt(rate);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const auto at = static_cast<std::size_t>(std::llround(starts[k] * rate));
        for (std::size_t i = 0; i < cue.size() && at + i < out.size(); ++i) out[at + i] += gains[k] * cue[i];
    }
    return out;
}

double seconds(const SlateDetectionResult& r) { return r.time.seconds(); }

}  // namespace

TEST(SlateDetectionEngine, FindsACleanChirpAtItsSample) {
    const auto signal = recording(48000, 6, {2.0}, {1.0f});
    // The last argument is the window the tests vary: 20 here, and 0.00001 as the tiny window that
    // finds nothing.
    const SlateDetectionAnalysis a = SlateDetectionEngine::analysis(signal, 48000, storeSignature(), 20);
    ASSERT_TRUE(a.acceptedResult);
    // 120000/60000 is exactly the 2.0 s where the cue was placed, at the 48000 Hz sample.
    EXPECT_EQ(a.acceptedResult->time, dz::media::MediaTime::make(120000, 60000));
    EXPECT_GT(a.acceptedResult->confidence, 0.9);
    EXPECT_EQ(a.bestCandidate, a.acceptedResult);
    EXPECT_FALSE(a.weakResult);
    EXPECT_EQ(SlateDetectionEngine::detect(signal, 48000, storeSignature(), 20), a.acceptedResult);
}

TEST(SlateDetectionEngine, TwoEqualChirpsAreNeitherAcceptedNorWeak) {
    // Two identical chirps 4 s apart score nearly equally, so the ratio check rejects both the
    // accepted and the weak result.
    const auto signal = recording(48000, 8, {2.0, 6.0}, {1.0f, 1.0f});
    const SlateDetectionAnalysis a = SlateDetectionEngine::analysis(signal, 48000, storeSignature(), 20);
    ASSERT_TRUE(a.bestCandidate);
    ASSERT_TRUE(a.strongestSeparatedCandidate);
    EXPECT_NEAR(a.bestCandidate->confidence / a.strongestSeparatedCandidate->confidence, 1.0, 0.05);
    EXPECT_NEAR(std::fabs(seconds(*a.bestCandidate) - seconds(*a.strongestSeparatedCandidate)), 4.0, 0.002);
    EXPECT_FALSE(a.acceptedResult);
    EXPECT_FALSE(a.weakResult);
}

TEST(SlateDetectionEngine, ConfidenceAndCompetitionDecide) {
    // A faint chirp in louder noise scores between the weak and the accepted threshold.
    const auto faint = recording(48000, 6, {2.0}, {0.01f}, 0.1f);
    const SlateDetectionAnalysis weak = SlateDetectionEngine::analysis(faint, 48000, storeSignature(), 20);
    ASSERT_TRUE(weak.bestCandidate);
    ASSERT_GE(weak.bestCandidate->confidence, SlateDetectionEngine::minimumWeakConfidence);
    ASSERT_LT(weak.bestCandidate->confidence, SlateDetectionEngine::minimumConfidence);
    EXPECT_FALSE(weak.acceptedResult);
    EXPECT_EQ(weak.weakResult, weak.bestCandidate);
    EXPECT_NEAR(seconds(*weak.weakResult), 2.0, 0.001);

    // A clear chirp with a competitor two thirds as strong: too close to accept, not too
    // close to call weak.
    const auto rival = recording(48000, 8, {2.0, 6.0}, {0.02f, 0.0115f}, 0.05f);
    const SlateDetectionAnalysis close = SlateDetectionEngine::analysis(rival, 48000, storeSignature(), 20);
    ASSERT_TRUE(close.bestCandidate && close.strongestSeparatedCandidate);
    const double ratio = close.bestCandidate->confidence / close.strongestSeparatedCandidate->confidence;
    ASSERT_GE(close.bestCandidate->confidence, SlateDetectionEngine::minimumConfidence);
    ASSERT_GE(ratio, SlateDetectionEngine::minimumWeakRatio);
    ASSERT_LT(ratio, SlateDetectionEngine::minimumAcceptedRatio);
    EXPECT_FALSE(close.acceptedResult);
    EXPECT_EQ(close.weakResult, close.bestCandidate);
}

TEST(SlateDetectionEngine, SilenceShortTakesAndTinyWindowsFindNothing) {
    const std::vector<float> silence(48000 * 4, 0.0f);
    // Silence, a 0.1 s take shorter than the 0.15 s cue, a tiny window, a zero rate and an empty
    // signal must each give a default-constructed analysis.
    EXPECT_EQ(SlateDetectionEngine::analysis(silence, 48000, storeSignature(), 20), SlateDetectionAnalysis{});
    const auto shortTake = recording(48000, 0.1, {}, {});
    EXPECT_EQ(SlateDetectionEngine::analysis(shortTake, 48000, storeSignature(), 20), SlateDetectionAnalysis{});
    const auto signal = recording(48000, 6, {2.0}, {1.0f});
    EXPECT_EQ(SlateDetectionEngine::analysis(signal, 48000, storeSignature(), 0.00001), SlateDetectionAnalysis{});
    EXPECT_EQ(SlateDetectionEngine::analysis(signal, 0, storeSignature(), 20), SlateDetectionAnalysis{});
    EXPECT_EQ(SlateDetectionEngine::analysis({}, 48000, storeSignature(), 20), SlateDetectionAnalysis{});
}

TEST(SlateDetectionEngine, RatesThatAreNotMultiplesOfTheAnalysisRateKeepTheirTimes) {
    struct Case {
        double rate;
        double at;
    };
    // 44.1 kHz averaged in blocks of 4 would run at 11.025 kHz and put 10 s at about 9.19 s.
    for (const Case c : {Case{44100, 10.0}, Case{8000, 1.5}, Case{16000, 3.25}, Case{96000, 4.0}}) {
        // Each recording runs 2 s past the cue, so the whole chirp fits.
        const auto signal = recording(c.rate, c.at + 2, {c.at}, {1.0f});
        const auto found = SlateDetectionEngine::detect(signal, c.rate, storeSignature(), 20);
        ASSERT_TRUE(found) << c.rate;
        EXPECT_NEAR(seconds(*found), c.at, 0.001) << c.rate;
    }
}

TEST(SlateDetectionEngine, DownsamplingAveragesTheSpanOfEachTargetSample) {
    const std::vector<float> x{1, 2, 3, 4, 5};
    // Going up from 8000 Hz to 12000 Hz returns the input unchanged. At 24000 Hz pairs are
    // averaged, and the lone last sample stays 5.
    EXPECT_EQ(SlateDetectionEngine::downsample(x, 8000, 12000), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(SlateDetectionEngine::downsample(x, 24000, 12000), (std::vector<double>{1.5, 3.5, 5}));
    // 1.5 source samples per target sample: the middle sample is split between two.
    const std::vector<double> spans = SlateDetectionEngine::downsample(std::vector<float>{1, 2, 3}, 18000, 12000);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_DOUBLE_EQ(spans[0], 2.0 / 1.5);
    EXPECT_DOUBLE_EQ(spans[1], 4.0 / 1.5);
}

TEST(SlateDetectionEngine, ReadsTheFirstSecondsOfATakesAudio) {
    dz::testing::TemporaryFolder folder;
    const auto signal = recording(48000, 5, {2.0}, {0.8f});
    dz::testing::ClipSpec recipe;
    // A width of 0 writes an audio-only file, and the sound callback replays the synthetic signal
    // sample by sample for every channel.
    recipe.width = 0;
    recipe.sampleRate = 48000;
    recipe.audioFrames = static_cast<std::int64_t>(signal.size());
    recipe.sound = [&](std::int64_t n, int) { return signal[static_cast<std::size_t>(n)]; };
    dz::testing::writeClip(folder / "take.m4a", recipe);

    dz::models::StackClip::Parameters p;
    p.filePath = (folder / "take.m4a").string();
    p.name = "take";
    const auto take = dz::models::StackClip::make(p);
    // With only a clip to go on, detection reads the file's audio itself and still finds the 2 s
    // chirp.
    const auto found = SlateDetectionEngine::detect(take, storeSignature());
    ASSERT_TRUE(found);
    EXPECT_NEAR(seconds(*found), 2.0, 0.001);

    dz::testing::ClipSpec silentMovie;
    // A clip from the default recipe, expected here to give no detection.
    dz::testing::writeClip(folder / "picture.mov", silentMovie);
    p.filePath = (folder / "picture.mov").string();
    EXPECT_FALSE(SlateDetectionEngine::detect(dz::models::StackClip::make(p), storeSignature()));
    p.filePath = (folder / "missing.mov").string();
    // A missing file must yield an empty analysis rather than throw.
    EXPECT_EQ(SlateDetectionEngine::analysis(dz::models::StackClip::make(p), storeSignature()), SlateDetectionAnalysis{});
}
