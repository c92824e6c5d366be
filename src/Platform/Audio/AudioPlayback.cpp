#include "Platform/Audio/AudioPlayback.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Audio/PulseAudioOutput.h"

namespace dz::audio {
namespace {

// Frames rendered and written at a time: short enough that a seek or a gain change is
// heard soon, long enough that the feeding thread wakes rarely.
constexpr std::int64_t kBlockFrames = 1024;
// How long the feeding thread waits for room before looking again; the null output's
// room follows the loop's clock, which nothing signals.
constexpr std::chrono::milliseconds kIdleWait{10};

}  // namespace

std::unique_ptr<AudioOutput> makeAudioOutput(loop::MainLoop& loop) {
    if (auto pulse = PulseAudioOutput::connect(loop)) return pulse;
    return std::make_unique<NullAudioOutput>(loop);
}

AudioStreamPlayer::AudioStreamPlayer(loop::MainLoop& loop, std::unique_ptr<AudioOutputStream> stream)
    : loop_(loop), stream_(std::move(stream)) {
    stream_->pause();
    anchorPlayed_ = stream_->framesPlayed();
    worker_ = std::thread([this] { run(); });
}

AudioStreamPlayer::~AudioStreamPlayer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    stream_->wake();
    worker_.join();
    stream_->pause();
}

void AudioStreamPlayer::setSource(std::shared_ptr<AudioRenderSource> source) {
    const std::int64_t frame = position();
    std::shared_ptr<AudioRenderSource> old;
    {
        std::unique_lock lock(mutex_);
        old = std::exchange(source_, std::move(source));
        restartAtLocked(frame);
        if (playing_) {
            anchorFrame_ = frame;
            anchorPlayed_ = stream_->framesPlayed();
        }
        // The old source goes here, not on the feeding thread some time later: it may hold
        // large files that its owner expects gone once it is replaced.
        if (old) changed_.wait(lock, [&] { return rendering_ != old.get(); });
    }
}

void AudioStreamPlayer::restartAtLocked(std::int64_t frame) {
    ++generation_;
    stream_->flush();
    feedFrame_ = frame;
    readyPost_ = {};
    ready_ = nullptr;
    feeding_ = playing_;
    changed_.notify_all();
    stream_->wake();
}

void AudioStreamPlayer::seek(std::int64_t frame) {
    std::lock_guard lock(mutex_);
    restartAtLocked(frame);
    anchorFrame_ = frame;
    anchorPlayed_ = stream_->framesPlayed();
}

void AudioStreamPlayer::play() {
    if (playing_) return;
    std::lock_guard lock(mutex_);
    playing_ = true;
    // While paused the stream is fed only by a preroll, which began at the paused position;
    // otherwise playing begins from an empty stream there.
    if (!feeding_) restartAtLocked(anchorFrame_);
    readyPost_ = {};
    ready_ = nullptr;
    anchorPlayed_ = stream_->framesPlayed();
    stream_->start();
}

void AudioStreamPlayer::pause() {
    if (!playing_) return;
    const std::int64_t frame = position();
    stream_->pause();
    playing_ = false;
    std::lock_guard lock(mutex_);
    // Resuming renders again from the paused frame, so what was queued is dropped now.
    restartAtLocked(frame);
    anchorFrame_ = frame;
    anchorPlayed_ = stream_->framesPlayed();
}

std::int64_t AudioStreamPlayer::position() {
    if (!playing_) return anchorFrame_;
    return anchorFrame_ + std::max<std::int64_t>(0, stream_->framesPlayed() - anchorPlayed_);
}

void AudioStreamPlayer::preroll(loop::Work ready) {
    if (playing_) {
        loop_.post(std::move(ready));
        return;
    }
    std::lock_guard lock(mutex_);
    restartAtLocked(anchorFrame_);
    feeding_ = true;
    readyPost_ = loop_.expectPost();
    ready_ = std::move(ready);
    changed_.notify_all();
}

void AudioStreamPlayer::run() {
    std::vector<float> block;
    for (;;) {
        AudioRenderSource* source = nullptr;
        std::uint64_t generation = 0;
        std::int64_t frame = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || feeding_; });
            if (stopping_) return;
            source = source_.get();
            generation = generation_;
            frame = feedFrame_;
        }
        const std::int64_t room = std::min(stream_->writableFrames(), kBlockFrames);
        if (room <= 0) {
            {
                std::lock_guard lock(mutex_);
                if (generation == generation_ && readyPost_) {
                    readyPost_.post(std::move(ready_));
                    ready_ = nullptr;
                }
            }
            stream_->waitWritable(kIdleWait);
            continue;
        }
        const int channels = stream_->format().channelCount;
        block.assign(static_cast<std::size_t>(room * channels), 0.0f);
        {
            // setSource() waits for this render before it lets the source go.
            std::lock_guard lock(mutex_);
            if (source != source_.get()) continue;
            rendering_ = source;
        }
        if (source != nullptr) {
            try {
                source->render(frame, room, block.data());
            } catch (const std::exception&) {
                std::fill(block.begin(), block.end(), 0.0f);
            }
        }
        std::lock_guard lock(mutex_);
        rendering_ = nullptr;
        changed_.notify_all();
        // A seek or pause while rendering made this block stale: it is never written.
        if (generation != generation_) continue;
        feedFrame_ += stream_->write(block.data(), room);
    }
}

}  // namespace dz::audio
