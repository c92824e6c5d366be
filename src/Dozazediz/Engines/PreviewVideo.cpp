/*
 * Runs the preview's drawing thread. run() fills a fixed ring of slots, one more than the depth,
 * with frames from the source, while the loop thread seeks, switches playing on and off, and takes
 * frames. One mutex guards all slot and timing state. A generation counter raised by every seek
 * lets the worker throw away a frame it finished for an earlier seek. The first frame after a seek
 * is reported back to the loop through the post taken at seek time.
 */
#include "Dozazediz/Engines/PreviewVideo.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace dz::engines {

using media::MediaTime;

namespace {

// Each row is zeroed, then every fourth byte, the alpha of packed BGRA, is set to 255, giving
// opaque black.
void paintBlack(media::VideoFrame& frame) {
    for (int y = 0; y < frame.height; ++y) {
        std::uint8_t* row = frame.row(0, y);
        std::memset(row, 0, static_cast<std::size_t>(frame.width) * 4);
        for (int x = 0; x < frame.width; ++x) row[4 * x + 3] = 255;
    }
}

}  // namespace

PreviewVideoPipeline::PreviewVideoPipeline(loop::MainLoop& loop, SourceMaker makeSource, MediaTime frameDuration,
                                           int depth)
    : loop_(loop), frameDuration_(frameDuration), slots_(static_cast<std::size_t>(std::max(depth, 1) + 1)) {
    // A non-numeric or non-positive frame duration falls back to 1/30 s, so nextFrameTime never
    // divides by zero.
    if (!frameDuration_.isNumeric() || !(frameDuration_ > MediaTime::zero())) frameDuration_ = MediaTime::make(1, 30);
    worker_ = std::thread([this, make = std::move(makeSource)]() mutable { run(std::move(make)); });
}

PreviewVideoPipeline::~PreviewVideoPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // These are cleared under the lock, so the worker, which reads them under the same lock,
        // finds drawn_ empty.
        drawnPost_ = {};
        drawn_ = nullptr;
    }
    changed_.notify_all();
    worker_.join();
}

void PreviewVideoPipeline::seek(const MediaTime& time, loop::Work drawn) {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        for (Slot& slot : slots_) {
            // Ready frames from before the seek are freed. A slot still being drawn is left to the
            // worker, which frees it when it sees the raised generation, and the shown slot stays
            // until the next takeFrame.
            if (slot.state == SlotState::ready) slot.state = SlotState::free;
        }
        nextTime_ = time;
        shownTime_ = time;
        seekPending_ = true;
        // Taken here on the loop thread and kept with drawn_ until the worker has drawn the seek
        // frame.
        drawnPost_ = loop_.expectPost();
        drawn_ = std::move(drawn);
    }
    changed_.notify_all();
}

void PreviewVideoPipeline::setPlaying(bool playing) {
    {
        std::lock_guard lock(mutex_);
        playing_ = playing;
    }
    changed_.notify_all();
}

const media::VideoFrame* PreviewVideoPipeline::takeFrame(const MediaTime& time) {
    std::lock_guard lock(mutex_);
    shownTime_ = time;
    Slot* newest = nullptr;
    for (Slot& slot : slots_) {
        // Only frames of the current generation, at or before the asked time, qualify.
        if (slot.state != SlotState::ready || slot.generation != generation_ || slot.time > time) continue;
        if (newest == nullptr || newest->time < slot.time) newest = &slot;
    }
    if (newest == nullptr) return nullptr;
    for (Slot& slot : slots_) {
        if (&slot == newest) continue;
        // The frame shown before, and frames passed over, are done with.
        if (slot.state == SlotState::shown || (slot.state == SlotState::ready && slot.time < newest->time)) {
            slot.state = SlotState::free;
        }
    }
    // Marking the slot shown keeps the worker from reusing it while the caller holds the pointer;
    // the notify wakes a worker that is waiting for a free slot.
    newest->state = SlotState::shown;
    changed_.notify_all();
    return &newest->frame;
}

bool PreviewVideoPipeline::canDrawLocked() const {
    // The worker draws only while a seek is pending or while playing, and only when a free slot
    // exists.
    if (!seekPending_ && !playing_) return false;
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == SlotState::free; });
}

MediaTime PreviewVideoPipeline::nextFrameTime(const MediaTime& time) const {
    // k = floor(time / frameDuration) + 1, exactly; times here are not negative.
    const __int128 num = static_cast<__int128>(time.value) * frameDuration_.timescale;
    const __int128 den = static_cast<__int128>(time.timescale) * frameDuration_.value;
    // Non-numeric or negative times, and a non-positive denominator, restart at one frame
    // duration.
    if (!time.isNumeric() || den <= 0 || num < 0) return frameDuration_;
    const __int128 k = num / den + 1;
    return MediaTime::make(static_cast<std::int64_t>(k * frameDuration_.value), frameDuration_.timescale);
}

void PreviewVideoPipeline::run(SourceMaker makeSource) {
    std::unique_ptr<PreviewFrameSource> source;
    try {
        source = makeSource();
    } catch (const std::exception&) {
        source.reset();  // black from here on
    }
    for (;;) {
        Slot* slot = nullptr;
        MediaTime time;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || canDrawLocked(); });
            if (stopping_) return;
            for (Slot& s : slots_) {
                if (s.state == SlotState::free) {
                    slot = &s;
                    break;
                }
            }
            // Example with 1/30 s frames: shown at 1.0 s while next is 0.5 s. The gap exceeds one
            // frame, so time becomes nextFrameTime(29/30 s) = 30/30 s.
            time = nextTime_;
            // Fallen more than a frame behind what is shown: skip to it.
            if (!seekPending_ && shownTime_ - time > frameDuration_) time = nextFrameTime(shownTime_ - frameDuration_);
            generation = generation_;
            // The slot is marked drawing before the lock is released, so seek and takeFrame leave
            // it alone while rendering runs unlocked.
            slot->state = SlotState::drawing;
        }
        try {
            if (source) source->render(time, slot->frame);
            else paintBlack(slot->frame);
        } catch (const std::exception&) {
            // A throwing render still yields a frame, painted black.
            paintBlack(slot->frame);
        }
        std::lock_guard lock(mutex_);
        // A seek came in during rendering, so the frame belongs to an old time: the slot is freed
        // and nextTime_ stays as the seek set it.
        if (generation != generation_) {
            slot->state = SlotState::free;
            continue;
        }
        slot->time = time;
        slot->generation = generation;
        slot->state = SlotState::ready;
        nextTime_ = nextFrameTime(time);
        if (seekPending_) {
            seekPending_ = false;
            // The callback is moved into the post and drawn_ is cleared, so each seek's callback
            // is posted at most once.
            drawnPost_.post([drawn = std::move(drawn_)]() mutable {
                if (drawn) drawn();
            });
            drawn_ = nullptr;
        }
    }
}

}  // namespace dz::engines
