/*
 * Plays a preview composition by driving an audio stream player and a video pipeline from one main
 * loop, with the audio position as the clock. The playhead is an anchor time plus the audio frames
 * played since an anchor frame; play, pause, seek and item changes reset that anchor. While
 * playing, one timer drives both the periodic observer and the drawing of new frames, and stops
 * playback at the composition's end. Work posted to the loop holds only a weak reference to the
 * player, so callbacks arriving after destruction do nothing.
 */
#include "Dozazediz/Engines/CompositionPlayer.h"

#include <algorithm>

namespace dz::engines {

using media::MediaTime;

namespace {

// Audio frames per second of the live mix, the unit of audio positions and seeks.
constexpr std::int32_t kAudioRate = LiveAudioMix::kFormat.sampleRate;
// How often playing shows the newest picture drawn: finer than any frame rate shown, so
// that a frame is late by at most this, and no frame is skipped for falling between ticks.
const MediaTime kDisplayInterval = MediaTime::make(1, 120);

// The sound's frame at `time`, halves away from zero; never before 0.
std::int64_t audioFrameAt(const MediaTime& time) {
    const MediaTime scaled = time.convertScale(kAudioRate);
    if (!scaled.isNumeric() || scaled.value < 0) return 0;
    return scaled.value;
}

// k times `interval`, in whole nanoseconds rounded up, so that a tick never comes early.
loop::Duration multiple(std::int64_t k, const MediaTime& interval) {
    // The 128-bit product keeps k times value times 1e9 from overflowing; adding timescale - 1
    // before dividing rounds up, so one tick of 1/600 s is 1666667 ns rather than 1666666.67.
    const __int128 ns = (static_cast<__int128>(k) * interval.value * 1'000'000'000 + interval.timescale - 1) /
                        interval.timescale;
    return loop::Duration(static_cast<loop::Duration::rep>(ns));
}

}  // namespace

// If the requested device cannot be opened, the stream comes from silentOutput_ instead, so audio_
// is always built with a stream.
CompositionPlayer::CompositionPlayer(loop::MainLoop& loop, audio::AudioOutput& output,
                                     PreviewFrameSourceFactory frames, const std::optional<std::string>& deviceUID)
    : loop_(loop), frames_(std::move(frames)), silentOutput_(loop),
      self_(std::make_shared<CompositionPlayer*>(this)) {
    std::unique_ptr<audio::AudioOutputStream> stream;
    try {
        stream = output.openStream(LiveAudioMix::kFormat, deviceUID);
    } catch (const audio::AudioPlaybackError&) {
        stream = silentOutput_.openStream(LiveAudioMix::kFormat, deviceUID);
    }
    audio_ = std::make_unique<audio::AudioStreamPlayer>(loop_, std::move(stream));
}

// The tick timer is cancelled first; work already posted through guarded() finds self_ gone once
// the members are destroyed and does nothing.
CompositionPlayer::~CompositionPlayer() {
    cancelTick();
    video_.reset();
    audio_.reset();
}

loop::Work CompositionPlayer::guarded(std::function<void(CompositionPlayer&)> action) {
    return [weak = std::weak_ptr<CompositionPlayer*>(self_), action = std::move(action)] {
        if (const auto self = weak.lock()) action(**self);
    };
}

// Any previous pipeline is dropped first, and a null composition is handled by removeItem(). The
// frame source factory holds its own reference to the item and yields no source when no factory
// was given. The item's audio mix replaces whatever setAudioMix() stored and the playhead returns
// to zero; while playing, the new pipeline starts and draws its frame at zero.
void CompositionPlayer::replaceItem(std::shared_ptr<const PreviewComposition> composition,
                                    double forwardBufferSeconds) {
    video_.reset();
    item_ = std::move(composition);
    if (!item_) {
        removeItem();
        return;
    }
    video_ = std::make_unique<PreviewVideoPipeline>(
        loop_,
        [factory = frames_, item = item_, forwardBufferSeconds]() -> std::unique_ptr<PreviewFrameSource> {
            if (!factory) return nullptr;
            return factory(*item, forwardBufferSeconds);
        },
        item_->frameDuration);
    mix_ = std::make_shared<LiveAudioMix>(*item_);
    audioMix_ = item_->audioMix;
    audio_->setSource(mix_);
    anchorTime_ = MediaTime::zero();
    anchorFrame_ = 0;
    audio_->seek(0);
    if (playing_) {
        video_->setPlaying(true);
        video_->seek(MediaTime::zero(), guarded([](CompositionPlayer& p) { p.presentFrame(); }));
    }
}

// Pausing first stops the tick and the audio; then the item, pipeline and mix go, the playhead
// returns to zero and the sink is cleared.
void CompositionPlayer::removeItem() {
    pause();
    video_.reset();
    item_.reset();
    mix_.reset();
    audioMix_.clear();
    audio_->setSource(nullptr);
    anchorTime_ = MediaTime::zero();
    anchorFrame_ = 0;
    audio_->seek(0);
    if (sink_ != nullptr) sink_->clearFrame();
}

// While playing, the time is the anchor plus the audio frames played since anchorFrame_ divided by
// kAudioRate; a 1.5 s anchor with kAudioRate frames played gives 2.5 s. The difference is floored
// at 0, so the time never reads earlier than the anchor.
MediaTime CompositionPlayer::currentTime() {
    if (!playing_) return anchorTime_;
    return anchorTime_ + MediaTime::make(std::max<std::int64_t>(0, audio_->position() - anchorFrame_), kAudioRate);
}

// anchorFrame_ is read after the audio starts, and the tick counters count from this moment.
void CompositionPlayer::play() {
    if (!item_ || playing_) return;
    playing_ = true;
    audio_->play();
    anchorFrame_ = audio_->position();
    video_->setPlaying(true);
    tickOrigin_ = loop_.now();
    observerTicks_ = displayTicks_ = 0;
    scheduleTick();
}

void CompositionPlayer::pause() {
    if (!playing_) return;
    // Read while playing_ is still true, so the anchor keeps the time actually played; the frame
    // anchor is then taken from the paused audio.
    anchorTime_ = currentTime();
    playing_ = false;
    audio_->pause();
    anchorFrame_ = audio_->position();
    if (video_) video_->setPlaying(false);
    cancelTick();
}

void CompositionPlayer::seek(const MediaTime& time) {
    // Non-numeric times are ignored; others are clamped to 0 through the duration (a seek to -1 s
    // lands on 0), and audio and video both move there without changing the play state.
    if (!item_ || !time.isNumeric()) return;
    MediaTime target = time;
    if (target > item_->duration) target = item_->duration;
    if (target < MediaTime::zero()) target = MediaTime::zero();
    anchorTime_ = target;
    anchorFrame_ = audioFrameAt(target);
    audio_->seek(anchorFrame_);
    video_->seek(target, guarded([](CompositionPlayer& p) { p.presentFrame(); }));
}

void CompositionPlayer::setAudioMix(const AudioMix& mix) {
    // Kept even with no item, but replaceItem() overwrites it with the next item's mix.
    audioMix_ = mix;
    if (mix_) mix_->setMix(mix);
}

void CompositionPlayer::setPeriodicTimeObserver(const MediaTime& interval, TimeObserver observer) {
    observerInterval_ = interval;
    observer_ = std::move(observer);
    // While playing, the schedule restarts from now so the new interval is counted from this call.
    if (playing_) {
        cancelTick();
        tickOrigin_ = loop_.now();
        observerTicks_ = displayTicks_ = 0;
        scheduleTick();
    }
}

void CompositionPlayer::removePeriodicTimeObserver() {
    observer_ = nullptr;
    observerInterval_ = MediaTime::invalid();
}

void CompositionPlayer::setFrameSink(PreviewFrameSink* sink) {
    if (sink == sink_) return;
    sink_ = sink;
    // Draw the current picture again for the new sink; playing draws new ones anyway.
    if (sink_ != nullptr && item_ && !playing_) {
        video_->seek(anchorTime_, guarded([](CompositionPlayer& p) { p.presentFrame(); }));
    }
}

void CompositionPlayer::preroll(loop::Work ready) { audio_->preroll(std::move(ready)); }

void CompositionPlayer::presentFrame() {
    // A null frame leaves the sink showing what it has; an empty frame clears it.
    if (!video_) return;
    const media::VideoFrame* frame = video_->takeFrame(currentTime());
    if (frame == nullptr || sink_ == nullptr) return;
    if (frame->empty()) {
        sink_->clearFrame();
    } else {
        sink_->presentFrame(*frame);
    }
}

MediaTime CompositionPlayer::observerInterval() const {
    // Intervals under 1/600 s, and invalid or non-numeric ones, are raised to 1/600 s.
    const MediaTime shortest = MediaTime::make(1, 600);
    if (!observerInterval_.isNumeric() || observerInterval_ < shortest) return shortest;
    return observerInterval_;
}

loop::Duration CompositionPlayer::nextObserverTick() const {
    // With no observer this tick never wins the min() in scheduleTick().
    if (!observer_) return loop::Duration::max();
    return tickOrigin_ + multiple(observerTicks_ + 1, observerInterval());
}

loop::Duration CompositionPlayer::nextDisplayTick() const {
    return tickOrigin_ + multiple(displayTicks_ + 1, kDisplayInterval);
}

void CompositionPlayer::scheduleTick() {
    // Ticks keep to multiples of their intervals from the start of playback; ticks that
    // came late are passed over rather than made up in a burst.
    const loop::Duration now = loop_.now();
    while (nextObserverTick() <= now) ++observerTicks_;
    while (nextDisplayTick() <= now) ++displayTicks_;
    // Both counters have passed now, so the delay is positive; with display ticks every 1/120 s
    // and now 20 ms after the origin, ticks 1 and 2 are skipped and the next display tick is at 25
    // ms.
    const loop::Duration due = std::min(nextObserverTick(), nextDisplayTick());
    tickTimer_ = loop_.postAfter(due - now, guarded([](CompositionPlayer& p) { p.tick(); }));
}

void CompositionPlayer::cancelTick() {
    if (tickTimer_ != loop::TimerId::none) loop_.cancel(tickTimer_);
    tickTimer_ = loop::TimerId::none;
}

void CompositionPlayer::tick() {
    // The timer has fired, so its ID is cleared. The observer runs only when its own tick is due,
    // then comes the end check, then a new frame and the next timer.
    tickTimer_ = loop::TimerId::none;
    if (!playing_ || !item_) return;
    if (nextObserverTick() <= loop_.now()) {
        ++observerTicks_;
        observer_(currentTime());
        // The observer may have paused, sought or replaced the item.
        if (!playing_ || !item_) return;
    }
    // Reaching the duration ends playback through finishAtEnd() instead of drawing another frame.
    if (currentTime() >= item_->duration) {
        finishAtEnd();
        return;
    }
    presentFrame();
    scheduleTick();
}

// The observer is given exactly the duration. If it did not move the playhead back, playback
// pauses, the playhead is set to the duration so the last frame stays drawn, and playedToEnd_ is
// called.
void CompositionPlayer::finishAtEnd() {
    if (observer_) {
        observer_(item_->duration);
        // The observer may loop back rather than let playback stop.
        if (playing_ && item_ && currentTime() < item_->duration) {
            presentFrame();
            scheduleTick();
            return;
        }
    }
    pause();
    if (!item_) return;
    anchorTime_ = item_->duration;
    anchorFrame_ = audioFrameAt(anchorTime_);
    audio_->seek(anchorFrame_);
    presentFrame();
    if (playedToEnd_) playedToEnd_();
}

}  // namespace dz::engines
