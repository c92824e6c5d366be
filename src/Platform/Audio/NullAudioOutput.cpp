/*
 * Plays nowhere while keeping time. Each stream shares one state, behind one mutex, with the
 * checks it leaves on the loop: a clock built from loop time since the last start plus the frames
 * heard before it, and a count of frames written. Writes keep only the count, up to a fixed lead
 * over the clock, and throw the samples away. whenPlayed() posts a check that posts itself again
 * until the clock passes the written count, and holds only a weak pointer.
 */
#include "Platform/Audio/NullAudioOutput.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>

namespace dz::audio {
namespace {

// Whole frames in `duration` at `rate`, toward zero.
std::int64_t framesIn(loop::Duration duration, int rate) {
    if (duration <= loop::Duration::zero()) return 0;
    // The 128-bit product cannot overflow; for example, 10 ms at 48000 gives 10,000,000 × 48000 /
    // 1e9 = 480 frames.
    return static_cast<std::int64_t>(static_cast<__int128>(duration.count()) * rate / 1'000'000'000);
}

// The loop time that `frames` frames take at `rate`, rounded up so that they have all
// been heard by then.
loop::Duration durationOf(std::int64_t frames, int rate) {
    // One frame at 48000 gives 20834 ns, and framesIn(20834 ns) is 1; truncating to 20833 ns would
    // give 0.
    const __int128 ns = (static_cast<__int128>(frames) * 1'000'000'000 + rate - 1) / rate;
    return loop::Duration(static_cast<loop::Duration::rep>(ns));
}

// The clock and the queue, shared with the checks that whenPlayed() leaves on the loop.
struct NullStreamState {
    NullStreamState(loop::MainLoop& loop, const PcmFormat& format, std::int64_t capacity)
        : loop(loop), format(format), capacity(capacity) {}

    loop::MainLoop& loop;
    PcmFormat format;
    std::int64_t capacity = 0;

    std::mutex mutex;
    std::condition_variable wakeUp;
    bool started = false;
    // The loop time of the last start, read only while started.
    loop::Duration startedAt{0};
    std::int64_t playedBefore = 0;  // frames heard up to the last pause
    std::int64_t written = 0;       // frames taken, on the clock's count
    // Set by wake() and cleared by the next waitWritable(), so a wake that comes before the wait
    // is not lost.
    bool woken = false;

    std::int64_t playedLocked() const {
        return playedBefore + (started ? framesIn(loop.now() - startedAt, format.sampleRate) : 0);
    }
};

void checkPlayed(const std::weak_ptr<NullStreamState>& weak, loop::Work done) {
    // Once the stream is destroyed, its state is gone and `done` is dropped unrun.
    const auto state = weak.lock();
    if (!state) return;
    std::int64_t remaining = 0;
    bool started = false;
    {
        std::lock_guard lock(state->mutex);
        remaining = state->written - state->playedLocked();
        started = state->started;
    }
    // `done` runs after the lock is released.
    if (remaining <= 0) {
        done();
        return;
    }
    // Paused streams are looked at again later; playing ones when the last frame is due.
    const loop::Duration wait = started ? durationOf(remaining, state->format.sampleRate)
                                        : std::chrono::milliseconds(50);
    state->loop.postAfter(wait, [weak, done = std::move(done)]() mutable { checkPlayed(weak, std::move(done)); });
}

class NullAudioStream final : public AudioOutputStream {
public:
    NullAudioStream(loop::MainLoop& loop, const PcmFormat& format, std::int64_t capacity)
        : state_(std::make_shared<NullStreamState>(loop, format, capacity)) {}

    const PcmFormat& format() const override { return state_->format; }

    std::int64_t writableFrames() override {
        std::lock_guard lock(state_->mutex);
        return roomLocked();
    }

    std::int64_t write(const float*, std::int64_t frameCount) override {
        std::lock_guard lock(state_->mutex);
        // A negative count takes nothing.
        const std::int64_t taken = std::clamp<std::int64_t>(frameCount, 0, roomLocked());
        state_->written += taken;
        return taken;
    }

    void waitWritable(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(state_->mutex);
        // Nothing signals as the clock frees room, so without a wake this returns only at the
        // timeout.
        state_->wakeUp.wait_for(lock, timeout, [this] { return state_->woken; });
        state_->woken = false;
    }

    void wake() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->woken = true;
        }
        state_->wakeUp.notify_all();
    }

    void start() override {
        std::lock_guard lock(state_->mutex);
        // A second start() leaves startedAt alone, so the clock does not jump back.
        if (state_->started) return;
        state_->started = true;
        state_->startedAt = state_->loop.now();
    }

    void pause() override {
        std::lock_guard lock(state_->mutex);
        if (!state_->started) return;
        // Frames heard so far are folded into playedBefore, so the clock stands still until the
        // next start().
        state_->playedBefore = state_->playedLocked();
        state_->started = false;
    }

    void flush() override {
        std::lock_guard lock(state_->mutex);
        // Frames already heard stay counted; only the unheard rest is dropped.
        state_->written = std::min(state_->written, state_->playedLocked());
    }

    std::int64_t framesPlayed() override {
        std::lock_guard lock(state_->mutex);
        return state_->playedLocked();
    }

    void whenPlayed(loop::Work done) override {
        // Posted rather than checked at once, so `done` always runs later on the loop, even when
        // nothing is queued.
        state_->loop.post([weak = std::weak_ptr<NullStreamState>(state_), done = std::move(done)]() mutable {
            checkPlayed(weak, std::move(done));
        });
    }

private:
    // After an underrun the clock has passed what was written: new frames follow the
    // clock, not the old end.
    std::int64_t roomLocked() {
        const std::int64_t played = state_->playedLocked();
        // With a capacity of 9600, 1000 written and 1500 played, written becomes 1500 and the room
        // is 9600.
        state_->written = std::max(state_->written, played);
        return state_->capacity - (state_->written - played);
    }

    std::shared_ptr<NullStreamState> state_;
};

}  // namespace

NullAudioOutput::NullAudioOutput(loop::MainLoop& loop, double bufferSeconds)
    : loop_(loop), bufferSeconds_(std::isfinite(bufferSeconds) && bufferSeconds > 0 ? bufferSeconds : 0.2) {}

std::unique_ptr<AudioOutputStream> NullAudioOutput::openStream(const PcmFormat& format,
                                                               const std::optional<std::string>& deviceUID) {
    if (format.sampleRate < 1 || format.channelCount < 1 || format.channelCount > 32) {
        throw AudioPlaybackError("The audio output cannot play this sample format.");
    }
    {
        std::lock_guard lock(mutex_);
        // The default output is recorded as an empty optional.
        opened_.push_back(deviceUID);
    }
    const auto capacity =
        std::max<std::int64_t>(1, std::llround(bufferSeconds_ * static_cast<double>(format.sampleRate)));
    return std::make_unique<NullAudioStream>(loop_, format, capacity);
}

std::vector<std::optional<std::string>> NullAudioOutput::openedDevices() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace dz::audio
