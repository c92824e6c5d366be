/*
 * Tests the waveform engine and its helpers. `samples` turns a clip's audio into bucket levels
 * scaled so the loudest is 1, with a floor for quiet buckets. When audio is unreadable or silent
 * it returns a pattern seeded by the clip's name, and when cancelled it returns nothing. Further
 * tests check that `AudioReaderCancellation` stops readers installed before or after `cancel`, and
 * that the coordinator admits one reader at a time through a gate, skipping waiters cancelled
 * while queued.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Dozazediz/Engines/AudioReaderCancellation.h"
#include "Dozazediz/Engines/WaveformAnalysisEngine.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/DetachedTask.h"
#include "fixtures/MediaFixtures.h"

using namespace dz::engines;
using dz::loop::CancellationToken;
using dz::models::StackClip;
namespace Engine = WaveformAnalysisEngine;

namespace {

StackClip clipAt(const std::filesystem::path& path, std::string name = "Take") {
    StackClip::Parameters p;
    p.filePath = path.string();
    p.name = std::move(name);
    return StackClip::make(p);
}

// Two seconds at 48 kHz: a tone in the first second, silence in the second.
std::filesystem::path toneThenSilence(const dz::testing::TemporaryFolder& folder) {
    const auto path = folder / "half.m4a";
    dz::testing::ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = 48000;
    // 96000 frames at 48000 Hz is two seconds. The callback returns the tone for frames below
    // 48000 and 0 after them.
    recipe.audioFrames = 96000;
    const auto tone = dz::testing::sineTone(440, 48000, 0.5f);
    recipe.sound = [tone](std::int64_t n, int ch) { return n < 48000 ? tone(n, ch) : 0.0f; };
    dz::testing::writeClip(path, recipe);
    return path;
}

}  // namespace

TEST(WaveformAnalysisEngine, BucketsScaledToTheLoudest) {
    dz::testing::TemporaryFolder folder;
    const StackClip clip = clipAt(toneThenSilence(folder));
    const CancellationToken token;
    // A request for 100 buckets yields 240, while a request for 1800 is kept as is.
    const std::vector<double> small = Engine::samples(clip, 100, token);
    ASSERT_EQ(small.size(), 240u);
    EXPECT_EQ(*std::max_element(small.begin(), small.end()), 1.0);
    // Buckets 0–119 cover the tone's first second, so 60 is inside it, and 200 falls in the silent
    // second.
    EXPECT_GT(small[60], 0.8);    // inside the tone
    EXPECT_EQ(small[200], 0.04);  // silence sits on the floor
    EXPECT_EQ(Engine::samples(clip, 1800, token).size(), 1800u);
}

TEST(WaveformAnalysisEngine, UnreadableOrSilentAudioShowsTheNamesPattern) {
    dz::testing::TemporaryFolder folder;
    dz::testing::ClipSpec silent;
    silent.width = 0;
    silent.sampleRate = 48000;
    silent.audioFrames = 48000;
    dz::testing::writeClip(folder / "silent.m4a", silent);
    dz::testing::ClipSpec picture;
    dz::testing::writeClip(folder / "picture.mov", picture);

    const CancellationToken token;
    for (const char* file : {"silent.m4a", "picture.mov", "missing.mov"}) {
        const StackClip clip = clipAt(folder / file, "Verse");
        // A request for 10 is still compared with a 240-value fallback, matching the 240 minimum
        // seen above.
        EXPECT_EQ(Engine::samples(clip, 10, token), Engine::fallbackSamples(clip, 240)) << file;
    }
}

TEST(WaveformAnalysisEngine, FallbackPatternIsSeededByTheName) {
    const StackClip a = clipAt("/a.mov", "Chorus take");
    const StackClip b = clipAt("/b.mov", "Chorus take");
    // The path plays no part: the same name gives the same pattern, and a different name gives a
    // different one.
    EXPECT_EQ(Engine::fallbackSamples(a, 300), Engine::fallbackSamples(b, 300));
    EXPECT_NE(Engine::fallbackSamples(a, 300), Engine::fallbackSamples(clipAt("/a.mov", "Chorus take 2"), 300));
    EXPECT_TRUE(Engine::fallbackSamples(a, 0).empty());

    const std::vector<double> unnamed = Engine::fallbackSamples(clipAt("/c.mov", ""), 240);
    EXPECT_EQ(unnamed[0], 0.15);  // seed 0: both sines start at 0

    // A name long enough for the hash to wrap many times still gives a valid pattern.
    const std::vector<double> long_ = Engine::fallbackSamples(clipAt("/d.mov", std::string(500, 'z') + "\u00E9"), 240);
    ASSERT_EQ(long_.size(), 240u);
    for (double v : long_) {
        EXPECT_GE(v, 0.06);
        EXPECT_LE(v, 1.0);
    }
}

TEST(WaveformAnalysisEngine, Normalize) {
    // Values are divided by the maximum, 4, giving 0.25, 0.5 and 1, while the zero is lifted to
    // the 0.04 floor. All zeros have no maximum to scale by and stay 0, and empty input stays
    // empty.
    EXPECT_EQ(Engine::normalize({0, 1, 2, 4}), (std::vector<double>{0.04, 0.25, 0.5, 1}));
    EXPECT_EQ(Engine::normalize({0, 0}), (std::vector<double>{0, 0}));
    EXPECT_TRUE(Engine::normalize({}).empty());
}

TEST(WaveformAnalysisEngine, ACancelledComputationGivesNothing) {
    dz::testing::TemporaryFolder folder;
    const StackClip clip = clipAt(toneThenSilence(folder));
    CancellationToken token;
    token.cancel();
    // Cancellation wins over the fallback, so even a missing file gives an empty result rather
    // than the name's pattern.
    EXPECT_TRUE(Engine::samples(clip, 240, token).empty());
    EXPECT_TRUE(Engine::samples(clipAt(folder / "missing.mov"), 240, token).empty());
}

TEST(AudioReaderCancellation, StopsTheInstalledReaderAndOneInstalledLater) {
    dz::testing::TemporaryFolder folder;
    const auto path = toneThenSilence(folder);
    dz::media::AudioBuffer buffer;

    AudioReaderCancellation running;
    dz::media::AudioReader first(path);
    {
        // Installed only for this block. Cancelling mid-read makes the next `read` fail with
        // status `cancelled`.
        InstalledReader installed(running, first);
        ASSERT_TRUE(first.read(buffer));
        running.cancel();
        EXPECT_FALSE(first.read(buffer));
        EXPECT_EQ(first.status(), dz::media::AudioReader::Status::cancelled);
    }

    AudioReaderCancellation early;
    // Cancelled before the reader is installed, so installing it stops the reader's first read.
    early.cancel();
    dz::media::AudioReader second(path);
    InstalledReader installed(early, second);
    EXPECT_FALSE(second.read(buffer));

    // A cleared reader is out of reach: cancelling afterwards leaves it alone.
    AudioReaderCancellation cleared;
    dz::media::AudioReader third(path);
    cleared.install(third);
    cleared.clear(third);
    cleared.cancel();
    EXPECT_TRUE(third.read(buffer));
}

TEST(WaveformAnalysisCoordinator, AdmitsInTurnAndACancelledWaiterGetsNothing) {
    dz::testing::TemporaryFolder folder;
    const StackClip clip = clipAt(toneThenSilence(folder));
    dz::loop::HeadlessLoop loop;
    dz::loop::BackgroundExecutor executor(loop, 2);
    WaveformAnalysisCoordinator coordinator(executor);

    std::vector<std::string> order;
    bool releaseHolder = false;
    // Takes the gate's lease and holds it, polling every 10 ms, until the test sets
    // `releaseHolder`.
    auto holder = [&]() -> dz::loop::Task<void> {
        auto lease = co_await coordinator.acquireReader();
        order.push_back("holder");
        while (!releaseHolder) co_await dz::loop::delay(loop, std::chrono::milliseconds(10));
    };
    auto held = dz::testing::start(holder());
    loop.runUntilIdle();
    ASSERT_TRUE(coordinator.gate().isHeld());

    CancellationToken cancelledWhileWaiting;
    auto first = dz::testing::start(coordinator.samples(clip, 240, cancelledWhileWaiting));
    auto second = dz::testing::start(coordinator.samples(clip, 240, CancellationToken()));
    loop.runUntilIdle();
    // Both `samples` calls wait behind the holder.
    EXPECT_EQ(coordinator.gate().waitingCount(), 2u);
    cancelledWhileWaiting.cancel();

    releaseHolder = true;
    // Once released, the waiters run in turn. The first, cancelled while queued, returns empty,
    // and the second returns 240 buckets, after which the gate is free.
    loop.runUntil([&] { return first->done && second->done && held->done; });
    EXPECT_TRUE(std::move(first->outcome).get().empty());
    EXPECT_EQ(std::move(second->outcome).get().size(), 240u);
    EXPECT_FALSE(coordinator.gate().isHeld());
}
