/*
 * Tests for SlateCueEngine, which builds the slate chirp from a SlateCueSignature as float
 * samples, as mono 16-bit WAV bytes and as a PCM buffer, and for
 * SlateAlignmentDefaults::guideSlateTime. The helpers read little-endian fields from the WAV bytes
 * so the header can be checked field by field. The cases check the cue's envelope and first
 * sample, the exact header values, the float-to-int16 conversion, and signatures with zero
 * duration, zero or fractional rate, and amplitude above full scale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Dozazediz/Engines/SlateCueEngine.h"

using namespace dz::engines;
using dz::models::SlateCueSignature;

namespace {

// What the store plays: version 1, 48000 Hz, 0.15 s, 2200 to 3400 Hz, amplitude 0.82.
SlateCueSignature storeSignature() { return {1, 48000, 0.15, 2200, 3400, 0.82}; }

// The top byte is widened to 32 bits before the 24-bit shift, so a high byte is not shifted into
// the sign of a promoted int.
std::uint32_t u32(const dz::crypto::Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const dz::crypto::Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Sample data starts after the 44-byte header, two bytes per mono sample.
std::int16_t sampleAt(const dz::crypto::Bytes& b, std::size_t index) {
    return static_cast<std::int16_t>(u16(b, 44 + 2 * index));
}

}  // namespace

TEST(SlateCueEngine, TheStoresCueFadesInAndOutAroundAFullSweep) {
    const std::vector<float> cue = SlateCueEngine::samples(storeSignature());
    // 0.15 s at 48000 Hz is 7200 samples.
    ASSERT_EQ(cue.size(), 7200u);
    EXPECT_EQ(cue.front(), 0.0f);
    EXPECT_EQ(cue.back(), 0.0f);
    // The phase steps before each sine: sample 1 is 1/576 of full scale at the phase of
    // two steps, of 2200 Hz and of one step further up the sweep.
    EXPECT_FLOAT_EQ(cue[1],
                    static_cast<float>(0.82 * std::sin((2200 + 2200 + 1200.0 / 7199) * 6.283185307179586 / 48000) / 576));
    // The full envelope from 576 to 6623 only: the loudest samples lie there and reach the amplitude.
    const auto loudest = std::max_element(cue.begin(), cue.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    // The fade lasts 576 samples (12 ms) at each end, so full amplitude is reached only from
    // sample 576 to 7200 - 577 = 6623.
    EXPECT_GE(loudest - cue.begin(), 576);
    EXPECT_LE(loudest - cue.begin(), 6623);
    EXPECT_NEAR(std::fabs(*loudest), 0.82, 0.001);
    // Halfway through the fade-in, at 288 samples, the peak must still be well below the 0.82
    // amplitude.
    const float peakInFadeIn = *std::max_element(cue.begin(), cue.begin() + 288);
    EXPECT_LT(peakInFadeIn, 0.42f);
}

TEST(SlateCueEngine, TheStoresCueAsWavAndAsABuffer) {
    const auto wav = SlateCueEngine::wavData(storeSignature());
    ASSERT_TRUE(wav);
    // 14444 bytes is the 44-byte header plus 7200 two-byte samples. The RIFF size is the file
    // length minus 8 (14436), the byte rate is 48000 × 2 = 96000, and the data size is 14400.
    ASSERT_EQ(wav->size(), 14444u);
    EXPECT_EQ(std::string(wav->begin(), wav->begin() + 4), "RIFF");
    EXPECT_EQ(u32(*wav, 4), 14436u);
    EXPECT_EQ(std::string(wav->begin() + 8, wav->begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(*wav, 16), 16u);
    EXPECT_EQ(u16(*wav, 20), 1);
    EXPECT_EQ(u16(*wav, 22), 1);
    EXPECT_EQ(u32(*wav, 24), 48000u);
    EXPECT_EQ(u32(*wav, 28), 96000u);
    EXPECT_EQ(u16(*wav, 32), 2);
    EXPECT_EQ(u16(*wav, 34), 16);
    EXPECT_EQ(std::string(wav->begin() + 36, wav->begin() + 40), "data");
    EXPECT_EQ(u32(*wav, 40), 14400u);

    const std::vector<float> cue = SlateCueEngine::samples(storeSignature());
    // These indices cover both ends, the middle and a sample near the start of the sweep.
    for (std::size_t i : {0, 1, 1000, 3600, 7199})
        EXPECT_EQ(sampleAt(*wav, i), SlateCueEngine::wavSample(cue[i])) << i;

    const auto buffer = SlateCueEngine::pcmBuffer(storeSignature());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->sampleRate(), 48000);
    EXPECT_EQ(buffer->frameLength(), 7200u);
    // The buffer holds the same floats as samples(), not a copy rounded through 16 bits.
    EXPECT_TRUE(std::equal(cue.begin(), cue.end(), buffer->samples().begin(), buffer->samples().end()));
}

TEST(SlateCueEngine, WavSamplesClampAtFullScaleAndRoundHalvesAway) {
    struct Case {
        float x;
        std::int16_t expected;
    };
    // Clamping is symmetric at ±32767, and NaN maps to +32767. 0.5 × 32767 = 16383.5 rounds away
    // from zero to 16384.
    const Case cases[] = {
        {1.0f, 32767},   {1.5f, 32767},    {std::nanf(""), 32767}, {-1.0f, -32767},
        {-2.0f, -32767}, {-std::numeric_limits<float>::infinity(), -32767},
        {0.5f, 16384},   {-0.5f, -16384},  {0.0f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SlateCueEngine::wavSample(c.x), c.expected) << c.x;
}

TEST(SlateCueEngine, EdgesOfTheSignature) {
    SlateCueSignature empty = storeSignature();
    empty.durationSeconds = 0;
    // Zero duration still yields one zero sample, so the WAV is 44 + 2 = 46 bytes.
    EXPECT_EQ(SlateCueEngine::samples(empty), std::vector<float>{0.0f});
    EXPECT_EQ(SlateCueEngine::wavData(empty)->size(), 46u);

    SlateCueSignature noRate = storeSignature();
    noRate.sampleRate = 0;
    EXPECT_EQ(SlateCueEngine::samples(noRate).size(), 1u);  // 0.15 s at 1 Hz rounds to 0, then at least 1
    // Without a sample rate there is still one sample, but no WAV and no buffer.
    EXPECT_FALSE(SlateCueEngine::wavData(noRate));
    EXPECT_FALSE(SlateCueEngine::pcmBuffer(noRate));

    SlateCueSignature loud = storeSignature();
    loud.amplitude = 2;
    const auto wav = SlateCueEngine::wavData(loud);
    std::int16_t lowest = 0, highest = 0;
    for (std::size_t i = 0; i < 7200; ++i) {
        lowest = std::min(lowest, sampleAt(*wav, i));
        highest = std::max(highest, sampleAt(*wav, i));
    }
    EXPECT_EQ(highest, 32767);
    EXPECT_EQ(lowest, -32767);

    SlateCueSignature fractional = storeSignature();
    fractional.sampleRate = 48000.4;
    // The header stores the rate truncated to 48000, and 0.15 × 48000.4 = 7200.06 rounds to 7200
    // samples.
    EXPECT_EQ(u32(*SlateCueEngine::wavData(fractional), 24), 48000u);
    EXPECT_EQ(SlateCueEngine::samples(fractional).size(), 7200u);  // 0.15 x 48000.4 = 7200.06
}

TEST(SlateAlignmentDefaults, TheCueStartsItsDurationAndTheLatencyBeforeTheGuide) {
    const dz::media::MediaTime t = SlateAlignmentDefaults::guideSlateTime(storeSignature());
    // -21000/60000 is -0.35 s: the 0.15 s cue plus 0.2 s of latency. With a 0.5 s cue it is -(0.5
    // + 0.2) = -0.7 s, that is -42000/60000.
    EXPECT_EQ(t.value, -21000);
    EXPECT_EQ(t.timescale, 60000);
    SlateCueSignature half = storeSignature();
    half.durationSeconds = 0.5;
    EXPECT_EQ(SlateAlignmentDefaults::guideSlateTime(half), dz::media::MediaTime::make(-42000, 60000));
}
