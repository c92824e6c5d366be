/*
 * Tests the preview's sound path. LiveAudioMix places each PreviewAudioTrack of a
 * PreviewComposition on the timeline, reads samples from the MixSource its opener returns for the
 * track's path, and renders interleaved stereo at 48000 frames per second. CompositionPlayer is
 * then driven without a picture on a HeadlessLoop, whose advance moves time forward, with a
 * NullAudioOutput as its device. Ramp sources make every output sample show which source frame and
 * volume it came from.
 */
#include "Dozazediz/Engines/CompositionPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <span>

#include "Dozazediz/Engines/LiveAudioMix.h"
#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Loop/HeadlessLoop.h"

namespace dz::engines {
namespace {

using namespace std::chrono_literals;
using media::MediaTime;

// A take's sound whose every sample is `base` plus its frame number, at `rate`.
class RampMixSource final : public MixSource {
public:
    RampMixSource(double rate, std::int64_t frames, float base) : rate_(rate), frames_(frames), base_(base) {}
    double sampleRate() const override { return rate_; }
    int channelCount() const override { return 1; }
    std::int64_t frameCount() const override { return frames_; }
    std::int64_t read(std::int64_t start, std::int64_t count, std::span<float* const> planes) override {
        // Clamps to the frames left from start, and to zero past the end, so a read beyond the
        // file returns 0 frames and writes nothing.
        const std::int64_t n = std::max<std::int64_t>(0, std::min(count, frames_ - start));
        for (std::int64_t i = 0; i < n; ++i) planes[0][i] = base_ + static_cast<float>(start + i);
        return n;
    }

private:
    double rate_;
    std::int64_t frames_;
    float base_;
};

// Fields in order: a fresh id, the source path, where in the source the span starts, where on the
// timeline it is inserted, and its length, each in seconds on a 600 timescale.
PreviewAudioTrack track(const std::string& path, double sourceStart, double insertion, double length) {
    return {crypto::Uuid::random(), path, MediaTime::fromSeconds(sourceStart, 600),
            MediaTime::fromSeconds(insertion, 600), MediaTime::fromSeconds(length, 600)};
}

std::vector<float> left(LiveAudioMix& mix, std::int64_t start, std::int64_t count) {
    std::vector<float> interleaved(static_cast<std::size_t>(2 * count));
    mix.render(start, count, interleaved.data());
    std::vector<float> l;
    for (std::int64_t i = 0; i < count; ++i) {
        EXPECT_EQ(interleaved[2 * i], interleaved[2 * i + 1]) << "no pan in the preview";
        l.push_back(interleaved[2 * i]);
    }
    return l;
}

TEST(LiveAudioMix, PlacesEachSpanOnTheTimelineAtItsVolume) {
    PreviewComposition c;
    // A take starting 1 s into the project, and one whose first 2 s are cut.
    c.audioTracks = {track("late", 0, 1, 3), track("cut", 2, 0, 1)};
    c.audioMix = {{0, 0.5f}};  // the second track has no volume of its own: unit
    const std::map<std::string, float> bases = {{"late", 1000000.0f}, {"cut", 0.0f}};
    LiveAudioMix mix(c, [&](const std::string& path) {
        return std::make_shared<RampMixSource>(48000, 10 * 48000, bases.at(path));
    });

    // Around 1 s: the cut take alone (its source frame 96000 + j), then the late one joins.
    const auto around = left(mix, 47998, 4);
    EXPECT_EQ(around[0], 96000.0f + 47998);
    EXPECT_EQ(around[1], 96000.0f + 47999);
    EXPECT_EQ(around[2], 0.5f * 1000000.0f);  // the cut take ends at 1 s; the late one starts at its frame 0
    EXPECT_EQ(around[3], 0.5f * 1000001.0f);

    // Volumes change from the next block on; any start frame is a seek.
    mix.setMix({{0, 0.25f}, {1, 0.0f}});
    // At 3 s the late take is 2 s into its source, frame 96000, and is scaled by its new volume
    // 0.25; the cut take ended at 1 s.
    EXPECT_EQ(left(mix, 3 * 48000, 1)[0], 0.25f * (1000000.0f + 2 * 48000));
    // Frame 10 lies in the cut take's span, which volume 0 now silences.
    EXPECT_EQ(left(mix, 10, 1)[0], 0.0f);
    // The late take covers 1 s up to 4 s, and frame 4 x 48000 already falls outside it, so a
    // span's end is exclusive.
    EXPECT_EQ(left(mix, 4 * 48000, 1)[0], 0.0f) << "past every span";
    EXPECT_EQ(mix.volume(1), 0.0f);
}

TEST(LiveAudioMix, ResamplesTakesAtOtherRatesAndSilencesOnesItCannotOpen) {
    PreviewComposition c;
    c.audioTracks = {track("44k", 0, 0, 1), track("missing", 0, 0, 1)};
    LiveAudioMix mix(c, [](const std::string& path) -> std::shared_ptr<MixSource> {
        if (path == "missing") throw std::runtime_error("gone");
        // Opening the missing path throws; the mix goes on without that track, so the output below
        // is the 44100 take alone.
        return std::make_shared<RampMixSource>(44100, 44100, 0.0f);
    });
    // Output frame j reads source position j x 44100 / 48000.
    const auto out = left(mix, 48000 - 100, 1);
    // 47900 x 0.91875 = 44007.5625, which falls between two source frames; the 0.01 margin means
    // the sample is not simply the nearer frame's value.
    EXPECT_NEAR(out[0], (48000 - 100) * 0.91875, 1e-2);
}

// ---- the player with sound only, as the slate playback uses it

struct SoundOnly {
    // Declared first so it exists before the output and the player that are built from it.
    loop::HeadlessLoop loop;
    audio::NullAudioOutput output{loop};
    CompositionPlayer player{loop, output, {}, std::string("guide-headphones")};
};

TEST(CompositionPlayer, PlaysASoundOnlyCompositionToItsEndOnTheChosenOutput) {
    SoundOnly s;
    auto composition = std::make_shared<PreviewComposition>();
    composition->frameDuration = MediaTime::make(1, 30);
    composition->duration = MediaTime::make(2, 1);
    s.player.replaceItem(composition, 0.5);
    // Replacing the item opens the output once, on the device named to the player.
    EXPECT_EQ(s.output.openedDevices(), (std::vector<std::optional<std::string>>{std::string("guide-headphones")}));

    bool ready = false, ended = false;
    s.player.setPlayedToEndHandler([&] { ended = true; });
    s.player.preroll([&] { ready = true; });
    // The preroll callback only runs once the loop has worked through its pending tasks.
    s.loop.runUntilIdle();
    EXPECT_TRUE(ready);

    s.player.play();
    // 1999 ms is just short of the 2 s duration; the next 100 ms crosses it.
    s.loop.advance(1999ms);
    EXPECT_FALSE(ended);
    EXPECT_EQ(s.player.rate(), 1);
    s.loop.advance(100ms);
    EXPECT_TRUE(ended);
    EXPECT_EQ(s.player.rate(), 0);
    // The position stops exactly at the duration rather than past it.
    EXPECT_EQ(s.player.currentTime(), MediaTime::make(2, 1));
}

TEST(CompositionPlayer, SeeksStayWithinTheItemAndNeedOne) {
    SoundOnly s;
    s.player.seek(MediaTime::make(1, 1));
    // Without an item, seek and play both leave the player as it was.
    EXPECT_EQ(s.player.currentTime(), MediaTime::zero()) << "no item";
    s.player.play();
    EXPECT_EQ(s.player.rate(), 0);

    auto composition = std::make_shared<PreviewComposition>();
    composition->frameDuration = MediaTime::make(1, 30);
    composition->duration = MediaTime::make(3, 1);
    s.player.replaceItem(composition, 0.5);
    s.player.seek(MediaTime::make(5, 1));
    // A seek past the end clamps to the duration.
    EXPECT_EQ(s.player.currentTime(), MediaTime::make(3, 1));
    s.player.seek(MediaTime::make(1, 3));
    EXPECT_TRUE(s.player.currentTime().identical(MediaTime::make(1, 3))) << "exact while paused";
    s.player.play();
    s.loop.advance(500ms);
    s.player.pause();
    // 1/3 s plus 500 ms of playing gives 5/6 s.
    EXPECT_EQ(s.player.currentTime(), MediaTime::make(5, 6));
    s.player.removeItem();
    EXPECT_FALSE(s.player.hasItem());
    EXPECT_EQ(s.player.currentTime(), MediaTime::zero());
}

}  // namespace
}  // namespace dz::engines
