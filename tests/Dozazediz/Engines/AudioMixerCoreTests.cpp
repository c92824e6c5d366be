/*
 * Tests the mixing core. decideMix turns a take's volume, pan, mute and solo, plus the master
 * gain, into a ClipMixDecision. placeRenderableClip maps a source onto output frames, and
 * BlockMixer sums placed clips into left and right buffers one block at a time. The FunctionSource
 * fake makes every sample a known function of channel and frame, so an output value shows which
 * source frame reached it, and its read counter shows how often the mixer pulled data. The render
 * helper sizes the output with mixLengthFrames, then calls mix once per block at rising start
 * frames.
 */
#include "Dozazediz/Engines/AudioMixerCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace dz::engines;
using dz::media::MediaTime;

namespace {

// A source whose every sample is a function of its channel and frame.
class FunctionSource : public MixSource {
public:
    FunctionSource(double rate, int channels, std::int64_t frames, std::function<float(int, std::int64_t)> sample)
        : rate_(rate), channels_(channels), frames_(frames), sample_(std::move(sample)) {}
    double sampleRate() const override { return rate_; }
    int channelCount() const override { return channels_; }
    std::int64_t frameCount() const override { return frames_; }
    // Copies at most count frames from start, clamped so a read past the end returns 0 rather than
    // a negative count; with frames 100, start 90 and count 20 it copies 10. Each call bumps
    // reads, which ReadsOnlyWhatEachBlockNeeds checks.
    std::int64_t read(std::int64_t start, std::int64_t count, std::span<float* const> planes) override {
        ++reads;
        const std::int64_t n = std::max<std::int64_t>(0, std::min(count, frames_ - start));
        for (int c = 0; c < channels_; ++c)
            for (std::int64_t i = 0; i < n; ++i) planes[c][i] = sample_(c, start + i);
        return n;
    }
    int reads = 0;

private:
    double rate_;
    int channels_;
    std::int64_t frames_;
    std::function<float(int, std::int64_t)> sample_;
};

// The length is truncated to whole frames, so 0.5 s at 48000 gives 24000. Channel 0 yields left
// and every other channel yields right.
std::shared_ptr<FunctionSource> constant(double rate, int channels, double seconds, float left, float right = 0) {
    return std::make_shared<FunctionSource>(rate, channels, std::int64_t(seconds * rate),
                                            [=](int c, std::int64_t) { return c == 0 ? left : right; });
}

// Audible, gain 1 and centre pan, so clips are placed without their samples being changed.
const ClipMixDecision kUnity{true, 1.0, 0.0};

// Converts seconds to MediaTime with a timescale of 60000.
MediaTime secs(double s) { return MediaTime::fromSeconds(s, 60000); }

struct Output {
    std::vector<float> left, right;
    explicit Output(std::int64_t n) : left(n), right(n) {}
};

// Steps through the mix in block-sized slices and shortens the last slice so it ends at total;
// 48000 frames in 4096-frame blocks gives eleven full blocks and one of 2944. Each call writes
// into both buffers at the same offset as its start frame.
Output render(const std::vector<RenderableClip>& clips, std::int64_t block = kMixBlockFrames) {
    const std::int64_t total = mixLengthFrames(clips);
    Output out(total);
    BlockMixer mixer;
    for (std::int64_t s = 0; s < total; s += block)
        mixer.mix(clips, out.left.data() + s, out.right.data() + s, s, std::min(block, total - s));
    return out;
}

}  // namespace

TEST(ClipMixDecisionTest, MuteSoloAndGainRules) {
    struct Case {
        MixChannelSettings take;
        bool soloActive;
        double masterDB;
        ClipMixDecision expected;
    };
    // In the second row the take's -6 dB and the master's -1 dB combine to -7 dB, i.e. 10^(-7/20).
    // Pan outside [-1, 1] is clamped even for silent takes, as the mute and solo rows show.
    const Case cases[] = {
        {{0, 0, false, false}, false, 0, {true, 1.0, 0}},
        {{-6, 0.25, false, false}, false, -1, {true, std::pow(10.0, -7.0 / 20), 0.25}},
        {{-96, 0, false, false}, false, 0, {true, 0.0, 0}},  // audible, yet silent
        {{0, 3, true, false}, false, 0, {false, 0.0, 1}},    // muted; pan still clamped
        {{0, -2, false, false}, true, 0, {false, 0.0, -1}},  // silenced by another take's solo
        {{0, 0, false, true}, true, 0, {true, 1.0, 0}},
        {{0, 0, true, true}, true, 0, {false, 0.0, 0}},      // muted and soloed stays silent
        {{0, 0, false, false}, false, -96, {true, 0.0, 0}},
    };
    for (const Case& c : cases) {
        const ClipMixDecision d = decideMix(c.take, c.soloActive, c.masterDB);
        EXPECT_EQ(d.isAudible, c.expected.isAudible);
        EXPECT_NEAR(d.linearGain, c.expected.linearGain, 1e-15);
        EXPECT_EQ(d.pan, c.expected.pan);
    }
    // Checks the same gain against a literal value, so a wrong dB formula cannot pass by also
    // being used to build the expected value.
    EXPECT_NEAR(decideMix({-6, 0, false, false}, false, -1).linearGain, 0.4467, 5e-5);
}

TEST(RenderableClipTest, PlacesTakesOnTheOutputTimeline) {
    struct Case {
        double start, duration, fileSeconds, rate;
        std::int64_t source, destination, frames;
    };
    // Each row gives the timeline start, take duration, file length in seconds and source rate,
    // then the expected source start, destination start and length in frames. Output frames are
    // counted at 48000, while source frames use the source rate. Starting at -1 s at 44100 skips
    // 44100 source frames and leaves 9 s, or 432000 output frames. Starting at 0.25 s lands on
    // output frame 12000 and lasts 48000 frames. The length follows the shorter of duration and
    // file.
    const Case cases[] = {
        {-2.0, 10, 10, 48000, 96000, 0, 384000},     // first two seconds cut
        {1.5, 10, 10, 48000, 0, 72000, 480000},
        {0, 5, 3, 48000, 0, 0, 144000},              // movie shorter than the stored length
        {0, 2, 3, 48000, 0, 0, 96000},               // stored length shorter than the movie
        {-1.0, 10, 10, 44100, 44100, 0, 432000},
        {0.25, 1, 1, 44100, 0, 12000, 48000},
    };
    for (const Case& c : cases) {
        auto clip = placeRenderableClip(constant(c.rate, 2, c.fileSeconds, 0.1f), kUnity, secs(c.duration), secs(c.start));
        ASSERT_TRUE(clip) << c.start;
        EXPECT_EQ(clip->sourceStartFrame, c.source) << c.start;
        EXPECT_EQ(clip->destinationStartFrame, c.destination) << c.start;
        EXPECT_EQ(clip->durationFrames, c.frames) << c.start;
        EXPECT_EQ(clip->sourceSampleRate, c.rate);
        EXPECT_EQ(clip->sourceChannelCount, 2);
    }
    // Nothing left to play, or times that are not numbers.
    EXPECT_FALSE(placeRenderableClip(constant(48000, 1, 2, 0.1f), kUnity, secs(2), secs(-2)));
    EXPECT_FALSE(placeRenderableClip(constant(48000, 1, 2, 0.1f), kUnity, secs(2), secs(-5)));
    EXPECT_FALSE(placeRenderableClip(constant(48000, 1, 2, 0.1f), kUnity, secs(0), secs(0)));
    EXPECT_FALSE(placeRenderableClip(constant(48000, 1, 2, 0.1f), kUnity, secs(2), MediaTime::invalid()));
    // A source with a zero sample rate also yields no clip.
    EXPECT_FALSE(placeRenderableClip(constant(0, 1, 2, 0.1f), kUnity, secs(2), secs(0)));
}

TEST(BlockMixerTest, TakesLandWhereTheyStartAndReadFromTheirOffset) {
    // Sample value encodes the source frame, so the output shows which frame landed where.
    auto ramp = [] {
        return std::make_shared<FunctionSource>(48000, 1, 480000, [](int, std::int64_t n) { return float(n) / 1e6f; });
    };
    std::vector<RenderableClip> clips;
    // A start of -2 s at 48000 puts source frame 96000 on output frame 0; the take then runs 8 s,
    // 384000 frames, and sets the mix length.
    clips.push_back(*placeRenderableClip(ramp(), kUnity, secs(10), secs(-2)));
    auto later = *placeRenderableClip(constant(48000, 2, 1, 0.0f, 0.5f), kUnity, secs(1), secs(1.5));
    clips.push_back(later);
    const Output out = render(clips);
    ASSERT_EQ(out.left.size(), 384000u);
    EXPECT_FLOAT_EQ(out.left[0], 96000 / 1e6f);
    EXPECT_FLOAT_EQ(out.left[5000], 101000 / 1e6f);
    // The second take is silent on the left and 0.5 on the right from frame 72000 on.
    EXPECT_FLOAT_EQ(out.right[71999], 96000 / 1e6f + 71999 / 1e6f);
    EXPECT_FLOAT_EQ(out.right[72000], 96000 / 1e6f + 72000 / 1e6f + 0.5f);
    EXPECT_FLOAT_EQ(out.right[119999], 96000 / 1e6f + 119999 / 1e6f + 0.5f);
    EXPECT_FLOAT_EQ(out.right[120000], 96000 / 1e6f + 120000 / 1e6f);
}

TEST(BlockMixerTest, ShortTakesStillGiveOneSecond) {
    // A 0.5 s take at 0.1 s covers frames 4800 to 28799, yet the mix is padded with silence to one
    // full second, 48000 frames.
    std::vector<RenderableClip> clips{*placeRenderableClip(constant(48000, 1, 0.5, 0.25f), kUnity, secs(0.5), secs(0.1))};
    const Output out = render(clips);
    ASSERT_EQ(out.left.size(), 48000u);
    EXPECT_EQ(out.left[4799], 0.0f);
    EXPECT_EQ(out.left[4800], 0.25f);
    EXPECT_EQ(out.left[28799], 0.25f);
    EXPECT_EQ(out.left[28800], 0.0f);
    EXPECT_EQ(out.left[47999], 0.0f);
}

TEST(BlockMixerTest, PanLawAndMonoSources) {
    struct Case { double pan; float left, right; };
    // In this table, pan lowers only the opposite side, linearly: pan 0.5 halves the left side and
    // keeps the right at full, and pan -0.25 keeps the left and cuts the right to 0.75. A mono
    // source goes to both sides.
    for (const Case c : {Case{0, 1, 1}, Case{1, 0, 1}, Case{-1, 1, 0}, Case{0.5, 0.5f, 1}, Case{-0.25, 1, 0.75f}}) {
        std::vector<RenderableClip> clips{
            *placeRenderableClip(constant(48000, 1, 1, 0.5f), ClipMixDecision{true, 0.8, c.pan}, secs(1), secs(0))};
        const Output out = render(clips);
        EXPECT_FLOAT_EQ(out.left[1000], 0.5f * 0.8f * c.left) << c.pan;
        EXPECT_FLOAT_EQ(out.right[1000], 0.5f * 0.8f * c.right) << c.pan;
    }
    // A stereo source keeps its sides.
    std::vector<RenderableClip> stereo{*placeRenderableClip(constant(48000, 2, 1, 0.2f, -0.4f), kUnity, secs(1), secs(0))};
    const Output out = render(stereo);
    EXPECT_FLOAT_EQ(out.left[10], 0.2f);
    EXPECT_FLOAT_EQ(out.right[10], -0.4f);
}

TEST(BlockMixerTest, ResamplesLinearlyAndExactlyAcrossBlocks) {
    // A ramp interpolates to itself, so output frame j of a 44.1 kHz take carries source
    // position 0.91875 j.
    auto source = std::make_shared<FunctionSource>(44100, 1, 44100 * 3, [](int, std::int64_t n) { return float(n) * 1e-5f; });
    std::vector<RenderableClip> clips{*placeRenderableClip(source, kUnity, secs(3), secs(0))};
    const Output blocks = render(clips);
    ASSERT_EQ(blocks.left.size(), 144000u);
    // The indices near 4096 and those far into the take check that interpolation keeps its
    // position from block to block.
    for (std::int64_t j : {1, 2, 3, 4095, 4096, 4097, 100000, 143000})
        EXPECT_NEAR(blocks.left[j], 0.91875 * double(j) * 1e-5, 2e-6) << j;
    // Any block size gives the same samples.
    const Output oneBlock = render(clips, 144000);
    const Output oddBlocks = render(clips, 997);
    EXPECT_EQ(blocks.left, oneBlock.left);
    EXPECT_EQ(blocks.left, oddBlocks.left);
    EXPECT_EQ(blocks.right, oneBlock.right);
}

TEST(BlockMixerTest, ReadsOnlyWhatEachBlockNeeds) {
    auto source = std::make_shared<FunctionSource>(48000, 1, 48000 * 10, [](int, std::int64_t) { return 0.1f; });
    std::vector<RenderableClip> clips{*placeRenderableClip(source, kUnity, secs(10), secs(5))};
    Output out(kMixBlockFrames);
    BlockMixer mixer;
    // The take starts at 5 s, frame 240000, so a first block from 0 lies wholly before it and must
    // not read the source.
    mixer.mix(clips, out.left.data(), out.right.data(), 0, kMixBlockFrames);  // before the take
    EXPECT_EQ(source->reads, 0);
    // This block starts 100 frames before the take, so index 99 stays silent and index 100 holds
    // the take's first frame; all of the overlap must come from a single read.
    mixer.mix(clips, out.left.data(), out.right.data(), 240000 - 100, kMixBlockFrames);
    EXPECT_EQ(source->reads, 1);
    EXPECT_EQ(out.left[99], 0.0f);
    EXPECT_EQ(out.left[100], 0.1f);
}
