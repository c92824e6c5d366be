/*
 * Two queues under one mutex pass canvas slots around in a circle. acquire takes an index from
 * free_, submit puts it with its frame index on ready_, and the worker thread started by the
 * constructor encodes it and returns it to free_. One condition variable is notified on every
 * change, and each waiter rechecks its own condition. A failure on the worker is kept in failure_
 * and rethrown by the next acquire or by finish. finish lets the worker drain ready_, while stop,
 * reached from the destructor, makes it return at once.
 */
#include "Platform/Media/EncoderStage.h"

#include <algorithm>
#include <limits>

namespace dz::media::detail {

EncoderStage::EncoderStage(const std::filesystem::path& destination, const MovieWriterSettings& settings,
                           std::unique_ptr<AudioFileReader> audio, const MediaTime& frameDuration, int depth)
    : writer_(destination, settings), audio_(std::move(audio)), frameDuration_(frameDuration) {
    // Depth is clamped to 1...16, so a depth of 0 or less still gives one canvas.
    const int slots = std::clamp(depth, 1, 16);
    canvases_.resize(static_cast<std::size_t>(slots));
    for (int i = 0; i < slots; ++i) {
        canvases_[static_cast<std::size_t>(i)].allocate(PixelFormat::yuv420p, settings.video->width,
                                                        settings.video->height);
        free_.push_back(i);
    }
    // Holds one chunk of kAudioChunk frames for every channel.
    if (audio_) audioBuffer_.resize(static_cast<std::size_t>(kAudioChunk) * audio_->channelCount());
    // Started last, once every member that run touches is ready.
    worker_ = std::thread([this] { run(); });
}

EncoderStage::~EncoderStage() { stop(); }

int EncoderStage::acquire() {
    std::unique_lock lock(mutex_);
    // Waking on failure_ as well keeps the caller from blocking forever on slots that a stopped
    // worker will never return.
    changed_.wait(lock, [this] { return !free_.empty() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    const int slot = free_.front();
    free_.pop_front();
    return slot;
}

void EncoderStage::submit(int slot, std::int64_t frameIndex) {
    std::lock_guard lock(mutex_);
    ready_.push_back({slot, frameIndex});
    changed_.notify_all();
}

void EncoderStage::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    // After the join the worker has ended, so failure_ is read without the lock.
    if (failure_) std::rethrow_exception(failure_);
    // Writes whatever sound lies past the last picture, up to the end of the file.
    writeAudioUntil(std::numeric_limits<std::int64_t>::max());
    writer_.finish();
}

void EncoderStage::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
}

void EncoderStage::writeAudioUntil(std::int64_t endFrame) {
    if (!audio_) return;
    const std::int64_t total = audio_->frameCount();
    // audioPosition_ only grows, so a call whose end lies at or before it writes nothing.
    endFrame = std::min(endFrame, total);
    while (audioPosition_ < endFrame) {
        const std::int64_t want = std::min(kAudioChunk, endFrame - audioPosition_);
        const std::int64_t got = audio_->read(audioPosition_, want, audioBuffer_.data());
        if (got <= 0) {
            audioPosition_ = total;  // the file ended early: nothing more to write
            break;
        }
        writer_.appendAudio(audioBuffer_.data(), static_cast<std::size_t>(got));
        audioPosition_ += got;
    }
}

void EncoderStage::run() {
    try {
        for (;;) {
            std::pair<int, std::int64_t> item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || closing_ || !ready_.empty(); });
                if (stopping_) return;
                // stopping_ is checked first, so stop abandons queued frames while closing drains
                // them.
                if (ready_.empty()) return;  // closing with nothing left
                item = ready_.front();
                ready_.pop_front();
            }
            const MediaTime time = MediaTime::make(item.second * frameDuration_.value, frameDuration_.timescale);
            writer_.appendVideo(canvases_[static_cast<std::size_t>(item.first)], time);
            if (audio_) {
                // Sound up to the end of this picture keeps the two tracks interleaved.
                const __int128 end =
                    static_cast<__int128>(item.second + 1) * frameDuration_.value * audio_->sampleRate();
                const std::int64_t endFrame =
                    static_cast<std::int64_t>((end + frameDuration_.timescale - 1) / frameDuration_.timescale);
                writeAudioUntil(endFrame);
            }
            // The slot returns to free_ only after appendVideo, so the caller cannot draw into a
            // canvas that is still being encoded.
            std::lock_guard lock(mutex_);
            free_.push_back(item.first);
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
    }
}

}  // namespace dz::media::detail
