/*
 * Tests for MasterBusProcessor that feed it a stereo sine, or a steady level, and then check the
 * processed samples and the gains it reports through compressorGainDB and limiterGainDB. Each test
 * builds settings with bus(), constructs a processor at 48000 Hz, and calls process() through
 * run(), either on the whole buffer or on consecutive slices. The processor keeps its gain state
 * between calls, so slicing must give the same result as one call. The cases cover plain gain, the
 * compressor's soft knee, the limiter ceiling, block-size independence, release timing and buffers
 * that are empty or missing a channel.
 */
#include "Dozazediz/Engines/MasterBusEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using dz::engines::MasterBusProcessor;
using dz::models::MasterBusSettings;

namespace {

// The glue amount defaults to 35 and the makeup to 1.5 dB; the tests pass their own values
// wherever the compressor's exact curve matters.
MasterBusSettings bus(double gainDB, bool compressor, bool limiter, double glue = 35, double makeup = 1.5) {
    MasterBusSettings s;
    s.gainDB = gainDB;
    s.compressorEnabled = compressor;
    s.limiterEnabled = limiter;
    s.glueCompressionAmount = glue;
    s.glueCompressionMakeupDB = makeup;
    return s;
}

// Both channels are sized together at construction, so size() reads only the left one.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t n) : left(n), right(n) {}
    std::size_t size() const { return left.size(); }
};

// The right channel is half the left, so a test can tell the two channels apart in the output.
Stereo sine(std::size_t n, double amplitude, double frequency = 440, double rate = 48000) {
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.left[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
        s.right[i] = static_cast<float>(0.5 * s.left[i]);
    }
    return s;
}

// The pointers are offset by `from`, so a slice is processed in place inside the larger buffer and
// the results can be compared with a single whole-buffer run.
void run(MasterBusProcessor& p, Stereo& s, std::size_t from, std::size_t count) {
    float* channels[] = {s.left.data() + from, s.right.data() + from};
    p.process(channels, count);
}

}  // namespace

TEST(MasterBusProcessorTest, PlainGainWithoutDynamics) {
    struct Case { double gainDB; double factor; };
    // -6 dB is 10^(-6/20) ≈ 0.50119. The -96 and -120 cases expect exact silence, not 10^(-96/20)
    // ≈ 1.6e-5, so gains at or below -96 dB must mute completely.
    for (const Case c : {Case{0, 1.0}, Case{-6, 0.5011872336272722}, Case{-96, 0.0}, Case{-120, 0.0}}) {
        Stereo s = sine(480, 0.9);
        const Stereo before = s;
        MasterBusProcessor p(bus(c.gainDB, false, false), 48000);
        run(p, s, 0, s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            ASSERT_FLOAT_EQ(s.left[i], static_cast<float>(double(before.left[i]) * c.factor)) << c.gainDB;
            ASSERT_FLOAT_EQ(s.right[i], static_cast<float>(double(before.right[i]) * c.factor)) << c.gainDB;
        }
    }
}

TEST(MasterBusProcessorTest, GlueAmountZeroOrNegativeAppliesNoCompressionAndNoMakeup) {
    // NaN is treated like a non-positive amount. The expected output is the -1 dB master gain
    // alone, 10^(-1/20), so the 6 dB makeup must also be left out.
    for (double glue : {0.0, -5.0, std::nan("")}) {
        Stereo s = sine(4800, 1.0);
        const Stereo before = s;
        MasterBusProcessor p(bus(-1, true, false, glue, 6), 48000);
        run(p, s, 0, s.size());
        EXPECT_EQ(p.compressorGainDB(), 0.0);
        for (std::size_t i = 0; i < s.size(); i += 97)
            ASSERT_FLOAT_EQ(s.left[i], static_cast<float>(double(before.left[i]) * std::pow(10.0, -1.0 / 20)));
    }
}

TEST(MasterBusProcessorTest, CompressorSettlesOnTheKneeAndRatioOfItsAmount) {
    // Amount 20: threshold -12.4 dB, ratio 1.96. A steady level settles the smoothed gain
    // on the static curve plus makeup.
    const double ratio = 1.96;
    struct Case { double overshoot; double reduction; };
    // Overshoot is measured in dB above the -12.4 dB threshold, and the knee spans ±3 dB. Below -3
    // there is no reduction. Inside the knee the reduction is (1/ratio - 1)(overshoot + 3)^2 / 12,
    // which gives 9/12 of the slope at 0. Above +3 the line is overshoot/ratio - overshoot, so at
    // 10 dB: 10/1.96 - 10 ≈ -4.898 dB, and -3.898 dB once the 1 dB makeup is added.
    const Case cases[] = {
        {-4.0, 0.0},
        {-3.0, 0.0},
        {0.0, (1 / ratio - 1) * 9 / 12},     // middle of the soft knee
        {3.0, 3 / ratio - 3},                // knee meets the ratio line
        {10.0, 10 / ratio - 10},
    };
    for (const Case& c : cases) {
        const double level = std::pow(10.0, (-12.4 + c.overshoot) / 20);
        // Three seconds of a constant level lets the smoothed gain settle. Only the left channel
        // carries the level; the right stays zero.
        Stereo s(48000 * 3);
        std::fill(s.left.begin(), s.left.end(), static_cast<float>(level));
        MasterBusProcessor p(bus(0, true, false, 20, 1.0), 48000);
        run(p, s, 0, s.size());
        // The detector sees the float sample, so allow for its rounding.
        EXPECT_NEAR(p.compressorGainDB(), c.reduction + 1.0, 1e-5) << c.overshoot;
        // The last sample must be the input level scaled by the settled gain, which shows the
        // reported gain is the one actually applied.
        EXPECT_NEAR(double(s.left.back()), level * std::pow(10.0, (c.reduction + 1.0) / 20), 1e-6) << c.overshoot;
    }
    // The two knee formulas meet without a step.
    EXPECT_NEAR((1 / ratio - 1) * 36 / 12, 3 / ratio - 3, 1e-12);
}

TEST(MasterBusProcessorTest, LimiterKeepsAFullScaleSineUnderTheCeilingFromTheFirstFrame) {
    Stereo s = sine(48000, 1.0, 997);
    MasterBusProcessor p(bus(0, false, true), 48000);
    run(p, s, 0, s.size());
    std::size_t firstOver = s.size();
    const Stereo raw = sine(48000, 1.0, 997);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // 0.8912509381337456 is 10^(-1/20), a -1 dB ceiling, checked on every sample of both
        // channels.
        ASSERT_LE(std::fabs(double(s.left[i])), 0.8912509381337456) << i;
        ASSERT_LE(std::fabs(double(s.right[i])), 0.8912509381337456) << i;
        // This finds the first raw sample above kCeiling, so the next check shows the limiter
        // reduces it rather than catching up later.
        if (firstOver == s.size() && std::fabs(raw.left[i]) > MasterBusProcessor::kCeiling) firstOver = i;
    }
    ASSERT_LT(firstOver, s.size());
    EXPECT_LT(std::fabs(s.left[firstOver]), std::fabs(raw.left[firstOver]));
    // With compression and makeup pushing the level up, the ceiling still holds.
    Stereo loud = sine(48000, 1.0, 997);
    // A +6 dB gain, amount 100 and 12 dB of makeup push far past full scale; the limiter must
    // still hold -1 dB.
    MasterBusProcessor q(bus(6, true, true, 100, 12), 48000);
    run(q, loud, 0, loud.size());
    for (std::size_t i = 0; i < loud.size(); ++i) ASSERT_LE(std::fabs(double(loud.left[i])), 0.8912509381337456);
}

TEST(MasterBusProcessorTest, BlockWiseOutputEqualsOneBlockOutput) {
    // 300 divides 30000 evenly, while 4096 leaves a last block of 1328 (30000 = 7 × 4096 + 1328).
    // A block of 1 checks that per-sample calls match a single call.
    for (std::size_t block : {std::size_t(1), std::size_t(300), std::size_t(4096)}) {
        Stereo whole = sine(30000, 1.2, 300);
        // Dropping the second half to 5 % makes both gain stages release partway through, so
        // release state must also carry across block boundaries.
        for (std::size_t i = 15000; i < 30000; ++i) whole.left[i] *= 0.05f, whole.right[i] *= 0.05f;
        Stereo pieces = whole;
        MasterBusProcessor a(bus(2, true, true, 60, 3), 48000);
        run(a, whole, 0, whole.size());
        MasterBusProcessor b(bus(2, true, true, 60, 3), 48000);
        for (std::size_t at = 0; at < pieces.size(); at += block) run(b, pieces, at, std::min(block, pieces.size() - at));
        // The comparison is exact, so the processor may not depend on block length even in
        // rounding.
        EXPECT_EQ(whole.left, pieces.left) << block;
        EXPECT_EQ(whole.right, pieces.right) << block;
        EXPECT_EQ(a.limiterGainDB(), b.limiterGainDB());
        EXPECT_EQ(a.compressorGainDB(), b.compressorGainDB());
    }
}

TEST(MasterBusProcessorTest, GainsRecoverWithTheirReleaseTimes) {
    // Amount 100 with no makeup, fed 4800 samples at full scale, drives both stages into reduction
    // before the release is measured.
    MasterBusProcessor p(bus(0, true, true, 100, 0), 48000);
    Stereo loud(4800);
    std::fill(loud.left.begin(), loud.left.end(), 1.0f);
    run(p, loud, 0, loud.size());
    const double limited = p.limiterGainDB();
    const double compressed = p.compressorGainDB();
    ASSERT_LT(limited, 0);
    ASSERT_LT(compressed, 0);
    // Silence: the limiter wants 0 dB and decays toward it by e^-1 every 60 ms; the
    // compressor by e^-1 every 180 ms.
    Stereo quiet(2880);  // 60 ms
    run(p, quiet, 0, quiet.size());
    EXPECT_NEAR(p.limiterGainDB(), limited * std::exp(-1.0), 1e-9);
    // 8640 samples is 180 ms at 48 kHz. After 2880 samples the compressor keeps e^(-2880/8640) =
    // e^(-1/3) of its reduction, while the limiter, whose time constant is exactly 2880 samples,
    // keeps e^-1.
    EXPECT_NEAR(p.compressorGainDB(), compressed * std::exp(-2880.0 / 8640.0), 1e-9);
}

TEST(MasterBusProcessorTest, LimiterWithSilencingGainOutputsSilence) {
    Stereo s = sine(2000, 1.0);
    MasterBusProcessor p(bus(-100, false, true), 48000);
    // At -100 dB the limiter path must produce exact zeros, as the plain gain does at -96 dB and
    // below.
    run(p, s, 0, s.size());
    for (float v : s.left) ASSERT_EQ(v, 0.0f);
}

TEST(MasterBusProcessorTest, EmptyOrIncompleteBuffersAreLeftAlone) {
    MasterBusProcessor p(bus(0, true, true, 100, 0), 48000);
    Stereo s = sine(100, 1.0);
    const Stereo before = s;
    // A null channel pointer, a zero count and an empty channel span must each return before
    // touching samples or gain state, so both gains stay at 0 dB.
    float* withNull[] = {s.left.data(), nullptr};
    p.process(withNull, s.size());
    float* both[] = {s.left.data(), s.right.data()};
    p.process(both, 0);
    p.process(std::span<float* const>{}, s.size());
    EXPECT_EQ(s.left, before.left);
    EXPECT_EQ(p.limiterGainDB(), 0.0);
    EXPECT_EQ(p.compressorGainDB(), 0.0);
}
