/*
 * Exercises the null audio output's stream and the stream player on a headless loop whose
 * advance() moves a simulated clock, so every frame count follows from elapsed time at 48 kHz. The
 * stream tests pin its clock, its lead over the clock and its played callbacks. The player tests
 * wrap that stream in a recorder and feed it a source whose samples are their own frame numbers.
 * They then check both where playback stands and which frames reached the output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Platform/Audio/AudioPlayback.h"
#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Loop/HeadlessLoop.h"

namespace dz::audio {
namespace {

using namespace std::chrono_literals;

constexpr PcmFormat kStereo{48000, 2};

// ---- the null output's stream

TEST(NullAudioStream, ItsClockIsTheLoopsWhileStarted) {
    loop::HeadlessLoop loop;
    NullAudioOutput output(loop);
    auto stream = output.openStream(kStereo, std::nullopt);

    loop.advance(1s);
    EXPECT_EQ(stream->framesPlayed(), 0) << "a new stream is paused";
    stream->start();
    loop.advance(1s);
    EXPECT_EQ(stream->framesPlayed(), 48000);
    stream->pause();
    loop.advance(3s);
    EXPECT_EQ(stream->framesPlayed(), 48000);
    stream->start();
    loop.advance(500ms);
    // 72000 is the first second's 48000 plus 500 ms at 48 frames per millisecond; the three paused
    // seconds add nothing.
    EXPECT_EQ(stream->framesPlayed(), 72000);
}

TEST(NullAudioStream, TakesFramesUpToItsLeadOverTheClock) {
    loop::HeadlessLoop loop;
    // The second argument is the lead in seconds: 0.2 s at 48000 Hz lets 9600 frames queue ahead
    // of the clock, which is why the 20000-frame write takes only 9600.
    NullAudioOutput output(loop, 0.2);
    auto stream = output.openStream(kStereo, std::nullopt);
    std::vector<float> samples(2 * 20000, 0.5f);

    EXPECT_EQ(stream->writableFrames(), 9600);
    EXPECT_EQ(stream->write(samples.data(), 20000), 9600);
    EXPECT_EQ(stream->writableFrames(), 0);
    stream->start();
    loop.advance(100ms);
    // 100 ms of playing consumes 4800 of the 9600 queued frames, freeing that much room.
    EXPECT_EQ(stream->writableFrames(), 4800);

    // Starved for a second: the clock ran on, so what comes next is queued after it.
    loop.advance(1s);
    EXPECT_EQ(stream->writableFrames(), 9600);
    EXPECT_EQ(stream->write(samples.data(), 2400), 2400);
    stream->flush();
    EXPECT_EQ(stream->writableFrames(), 9600);
}

TEST(NullAudioStream, TellsWhenWhatWasWrittenHasBeenHeard) {
    loop::HeadlessLoop loop;
    NullAudioOutput output(loop);
    auto stream = output.openStream(kStereo, std::string("slate-speakers"));
    std::vector<float> cue(2 * 4800, 0.25f);
    // The whole 4800 frames are taken, so the default lead is at least 100 ms, and they need
    // exactly 100 ms of started time to play.
    ASSERT_EQ(stream->write(cue.data(), 4800), 4800);

    bool heard = false;
    stream->whenPlayed([&] { heard = true; });
    loop.advance(50ms);
    EXPECT_FALSE(heard) << "a paused stream plays nothing";
    stream->start();
    // Only time while started counts: 99 of the 100 ms needed have passed, so the callback must
    // not have run yet.
    loop.advance(99ms);
    EXPECT_FALSE(heard);
    loop.advance(1ms);
    EXPECT_TRUE(heard);
    EXPECT_EQ(output.openedDevices(), (std::vector<std::optional<std::string>>{std::string("slate-speakers")}));

    bool emptyHeard = false;
    stream->whenPlayed([&] { emptyHeard = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(emptyHeard) << "nothing queued: heard at once";
}

// ---- the player

// Each sample is its frame number, so what reached the output tells where it came from.
class RampSource final : public AudioRenderSource {
public:
    // Writes startFrame + i to both channels of frame i: startFrame 1000 with three frames gives
    // 1000,1000,1001,1001,1002,1002.
    void render(std::int64_t startFrame, std::int64_t frameCount, float* interleaved) override {
        for (std::int64_t i = 0; i < frameCount; ++i) {
            interleaved[2 * i] = static_cast<float>(startFrame + i);
            interleaved[2 * i + 1] = static_cast<float>(startFrame + i);
        }
    }
};

class FailingSource final : public AudioRenderSource {
public:
    // Every render throws, to show the player turns a failing source into silence.
    void render(std::int64_t, std::int64_t, float*) override { throw std::runtime_error("decoder gone"); }
};

// The null stream, remembering the left channel of everything written since the last flush.
class RecordingStream final : public AudioOutputStream {
public:
    explicit RecordingStream(std::unique_ptr<AudioOutputStream> inner) : inner_(std::move(inner)) {}

    std::vector<float> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

    const PcmFormat& format() const override { return inner_->format(); }
    std::int64_t writableFrames() override { return inner_->writableFrames(); }
    // Records only the frames the inner stream accepted, so a partial write leaves no trace of the
    // frames it refused.
    std::int64_t write(const float* interleaved, std::int64_t frameCount) override {
        const std::int64_t taken = inner_->write(interleaved, frameCount);
        std::lock_guard lock(mutex_);
        for (std::int64_t i = 0; i < taken; ++i) written_.push_back(interleaved[2 * i]);
        return taken;
    }
    void waitWritable(std::chrono::milliseconds timeout) override { inner_->waitWritable(timeout); }
    void wake() override { inner_->wake(); }
    void start() override { inner_->start(); }
    void pause() override { inner_->pause(); }
    // Clears the record together with the inner queue, so written() shows only what is still due
    // to play.
    void flush() override {
        std::lock_guard lock(mutex_);
        inner_->flush();
        written_.clear();
    }
    std::int64_t framesPlayed() override { return inner_->framesPlayed(); }
    void whenPlayed(loop::Work done) override { inner_->whenPlayed(std::move(done)); }

private:
    std::unique_ptr<AudioOutputStream> inner_;
    std::mutex mutex_;
    std::vector<float> written_;
};

struct PlayerFixture {
    loop::HeadlessLoop loop;
    // A 0.1 s lead makes a full preroll 4800 frames, the size expectRampFrom demands; the loop and
    // output are declared first so they outlive the player.
    NullAudioOutput output{loop, 0.1};
    // Points into the stream the player owns after construction, so it is valid only while player
    // lives.
    RecordingStream* recording = nullptr;
    std::unique_ptr<AudioStreamPlayer> player;

    PlayerFixture() {
        auto stream = std::make_unique<RecordingStream>(output.openStream(kStereo, std::nullopt));
        recording = stream.get();
        player = std::make_unique<AudioStreamPlayer>(loop, std::move(stream));
        player->setSource(std::make_shared<RampSource>());
    }

    // Fills the stream from the player's position, then returns what it holds.
    std::vector<float> prerolled() {
        bool ready = false;
        player->preroll([&] { ready = true; });
        // Running until idle lets the preroll fill the stream and call back; ready stays false if
        // it never completes.
        loop.runUntilIdle();
        EXPECT_TRUE(ready);
        return recording->written();
    }
};

// Checks a full 4800-frame preroll whose left samples count up by one from first, as RampSource
// writes them.
void expectRampFrom(const std::vector<float>& samples, float first) {
    ASSERT_EQ(samples.size(), 4800u) << "the stream's whole lead";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i], first + static_cast<float>(i)) << "at " << i;
    }
}

TEST(AudioStreamPlayer, PlaysFromWhereItWasSoughtByTheOutputsClock) {
    PlayerFixture f;
    // Seeking before play sets the first frame rendered: the preroll holds 1000 through 5799.
    f.player->seek(1000);
    expectRampFrom(f.prerolled(), 1000);

    f.player->play();
    EXPECT_EQ(f.player->position(), 1000);
    f.loop.advance(100ms);
    EXPECT_EQ(f.player->position(), 1000 + 4800);

    // A seek while playing keeps playing and restarts the count there: 250 ms later is 480000 +
    // 12000.
    f.player->seek(480000);
    EXPECT_TRUE(f.player->isPlaying());
    EXPECT_EQ(f.player->position(), 480000);
    f.loop.advance(250ms);
    EXPECT_EQ(f.player->position(), 492000);
}

TEST(AudioStreamPlayer, PauseHoldsThePositionAndResumesFromIt) {
    PlayerFixture f;
    f.player->play();
    f.loop.advance(500ms);
    f.player->pause();
    // 500 ms of play is 24000 frames; pausing holds that position while the loop's clock runs on.
    EXPECT_EQ(f.player->position(), 24000);
    f.loop.advance(1s);
    EXPECT_EQ(f.player->position(), 24000);
    // What was queued beyond the paused frame is dropped; resuming renders from it again.
    expectRampFrom(f.prerolled(), 24000);
    f.player->play();
    f.loop.advance(50ms);
    EXPECT_EQ(f.player->position(), 26400);
}

TEST(AudioStreamPlayer, LetsGoOfAReplacedSourceBeforeReturning) {
    PlayerFixture f;
    auto first = std::make_shared<RampSource>();
    const std::weak_ptr<RampSource> weak = first;
    // Only the weak pointer tracks this source now, so its expiry shows whether the player still
    // holds it.
    f.player->setSource(std::move(first));
    f.player->play();
    f.loop.advance(20ms);
    f.player->setSource(std::make_shared<FailingSource>());
    // setSource must release the old source before it returns.
    EXPECT_TRUE(weak.expired());

    // A source that fails plays silence, and the clock goes on.
    f.player->pause();
    const auto silence = f.prerolled();
    ASSERT_FALSE(silence.empty());
    for (float s : silence) ASSERT_EQ(s, 0.0f);
    // 20 ms of play before the pause is 960 frames; rendering silence does not move the position.
    EXPECT_EQ(f.player->position(), 960);
}

}  // namespace
}  // namespace dz::audio
