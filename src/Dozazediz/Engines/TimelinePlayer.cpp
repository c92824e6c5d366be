/*
 * Drives the timeline preview. It builds the preview composition on the background executor, hands
 * the result to the player, and records which project revision and render size are loaded. A
 * generation counter discards builds that a newer rebuild or an invalidation has superseded. A
 * periodic observer mirrors the player's time into the published current time, loops inside a
 * chosen window, and pauses at the end. Per-clip audio mixes are applied without losing the
 * playback position. Async builds and delayed scrub seeks hold `self_` weakly, so they stop once
 * the player is destroyed.
 */
#include "Dozazediz/Engines/TimelinePlayer.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "Dozazediz/Engines/AudioMixerEngine.h"
#include "Dozazediz/Engines/CompositorFrameSource.h"

namespace dz::engines {

using media::MediaTime;

namespace {

// Each `scheduleSeek` cancels the pending one, so during a scrub only the last target within 24 ms
// reaches the player.
constexpr std::chrono::milliseconds kScrubDelay{24};

MediaTime absoluteDifference(const MediaTime& a, const MediaTime& b) { return a < b ? b - a : a - b; }

}  // namespace

std::string_view rawValue(SyncAuditionMode mode) {
    switch (mode) {
    case SyncAuditionMode::both: return "Both";
    case SyncAuditionMode::guideOnly: return "Guide only";
    case SyncAuditionMode::takeOnly: return "Take only";
    }
    // Reached only by a value outside the listed enumerators.
    return "Both";
}

// Matches the display strings exactly and case-sensitively; any other text gives none.
std::optional<SyncAuditionMode> syncAuditionModeFromRawValue(std::string_view text) {
    for (SyncAuditionMode mode : kAllSyncAuditionModes) {
        if (rawValue(mode) == text) return mode;
    }
    return std::nullopt;
}

TimelinePlayer::TimelinePlayer(loop::MainLoop& loop, loop::BackgroundExecutor& executor, audio::AudioOutput& output,
                               PreviewFrameSourceFactory frames, Build build)
    : loop_(loop), executor_(executor), build_(std::move(build)),
      player_(loop, output, frames ? std::move(frames) : makeCompositorFrameSource),
      self_(std::make_shared<TimelinePlayer*>(this)) {
    // Without an injected builder, the preview composition builder is used.
    if (!build_) {
        build_ = [](const models::StackProject& project, const media::Size& renderSize) {
            return PreviewCompositionBuilder::build(project, renderSize);
        };
    }
}

TimelinePlayer::~TimelinePlayer() {
    // Expires the weak copies first, so a build or timer that resumes later returns without
    // touching this object. The observer is removed next because its callback captures `this`.
    self_.reset();
    player_.removePeriodicTimeObserver();
    if (scheduledSeek_ != loop::TimerId::none) loop_.cancel(scheduledSeek_);
}

MediaTime TimelinePlayer::oneFrame() const {
    // The rate is floored at 1 to avoid dividing by zero. At a timescale of 600, 30 fps gives
    // 20/600 s.
    const double rate = playbackFrameRate_ >= 1 ? playbackFrameRate_ : 1;
    return MediaTime::fromSeconds(1.0 / rate, 600);
}

MediaTime TimelinePlayer::observerInterval() const {
    // Time is reported at least 24 times a second, even for slower previews.
    const double rate = playbackFrameRate_ >= 24 ? playbackFrameRate_ : 24;
    return MediaTime::fromSeconds(1.0 / rate, 600);
}

loop::Task<void> TimelinePlayer::rebuildPreview(models::StackProject project, media::Size renderSize,
                                                std::int64_t revision, double preferredForwardBufferDuration) {
    // Any earlier build still running sees a different token and drops its result. The revision is
    // set to -1 so `isPreviewPrepared` stays false during the build.
    const std::int64_t token = ++buildGeneration_;
    preparedRevision_ = -1;
    player_.pause();
    setIsPlaying(false);
    setIsBuildingPreview(true);
    setErrorMessage(std::nullopt);

    const std::weak_ptr<TimelinePlayer*> alive = self_;
    // The lambda copies the builder and the project, so the background work never reads members of
    // this object.
    auto work = [build = build_, project = std::move(project), renderSize] {
        return std::make_shared<const PreviewComposition>(build(project, renderSize));
    };
    std::shared_ptr<const PreviewComposition> composition;
    std::exception_ptr failure;
    try {
        // A thrown build leaves `composition` null and keeps the exception, which becomes the
        // error message shown below.
        composition = co_await executor_.run(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    // A player that went away, or a newer rebuild or invalidation, drops this one.
    if (alive.expired() || buildGeneration_ != token) co_return;

    if (composition) {
        // The item is replaced before the time observer is reinstalled and before the revision is
        // marked prepared.
        player_.replaceItem(composition, preferredForwardBufferDuration);
        setCurrentTime(MediaTime::zero());
        player_.seek(MediaTime::zero());
        setDuration(composition->duration);
        preparedRevision_ = revision;
        preparedRenderSize_ = renderSize;
        preparedAudioTracks_ = composition->audioTracks;
        installTimeObserver();
        setIsBuildingPreview(false);
    } else {
        player_.removeItem();
        setDuration(MediaTime::zero());
        preparedRevision_ = -1;
        preparedAudioTracks_.clear();
        setErrorMessage(loop::errorDescription(failure, "The preview could not be built."));
        setIsBuildingPreview(false);
    }
}

// Leaves the current item loaded but marks it unprepared, and makes any running build discard its
// result.
void TimelinePlayer::invalidatePreview(bool pausePlayback) {
    ++buildGeneration_;
    preparedRevision_ = -1;
    setIsBuildingPreview(false);
    if (pausePlayback) pause();
}

void TimelinePlayer::clearPreview() {
    invalidatePreview(true);
    player_.removePeriodicTimeObserver();
    player_.removeItem();
    preparedAudioTracks_.clear();
    loopWindow_.reset();
    setErrorMessage(std::nullopt);
    setCurrentTime(MediaTime::zero());
    setDuration(MediaTime::zero());
}

// Each dimension may differ by up to 2, so 1280×720 prepared still counts as prepared for a
// 1281×719 request.
bool TimelinePlayer::isPreviewPrepared(std::int64_t revision, const media::Size& renderSize) const {
    return player_.hasItem() && preparedRevision_ == revision &&
           std::abs(preparedRenderSize_.width - renderSize.width) <= 2 &&
           std::abs(preparedRenderSize_.height - renderSize.height) <= 2;
}

void TimelinePlayer::installTimeObserver() {
    player_.removePeriodicTimeObserver();
    player_.setPeriodicTimeObserver(observerInterval(), [this](const MediaTime& time) { observeTime(time); });
}

void TimelinePlayer::observeTime(const MediaTime& time) {
    setCurrentTime(time);
    // The loop window wins over the end-of-preview pause and jumps back to the window's start.
    if (loopWindow_ && time >= loopWindow_->end()) {
        player_.seek(loopWindow_->start);
        setCurrentTime(loopWindow_->start);
    } else if (duration_ > MediaTime::zero() && time >= duration_) {
        player_.pause();
        setIsPlaying(false);
    }
}

AudioMix TimelinePlayer::mixFor(const models::StackProject& project,
                                const std::function<bool(const crypto::Uuid&)>& included) const {
    AudioMix mix;
    const auto& clips = project.clips();
    // `i` is the track's index in the prepared composition. Each track is matched to its clip by
    // id, and a track without a clip gets no entry in the mix.
    for (std::size_t i = 0; i < preparedAudioTracks_.size(); ++i) {
        const auto clip = std::find_if(clips.begin(), clips.end(), [&](const models::StackClip& c) {
            return c.id == preparedAudioTracks_[i].clipID;
        });
        // A take no longer in the project keeps no volume of its own.
        if (clip == clips.end()) continue;
        const ClipMixDecision decision = AudioMixerEngine::mixDecision(*clip, clips, project.masterBus);
        // An excluded clip stays in the mix at zero gain.
        mix.push_back({i, included(clip->id) ? static_cast<float>(decision.linearGain) : 0.0f});
    }
    return mix;
}

void TimelinePlayer::applyMix(const AudioMix& mix, bool alwaysSeek) {
    // The position and the running state are read before the mix is set, so they can be restored
    // afterwards.
    const MediaTime t0 = player_.currentTime();
    const bool wasRunning = isPlaying_ || player_.rate() != 0;
    player_.setAudioMix(mix);
    setCurrentTime(t0);
    // Seeks back only when the player drifted by more than one frame, unless the caller forces a
    // seek. Playback is then resumed if setting the mix stopped it.
    if (alwaysSeek || absoluteDifference(player_.currentTime(), t0) > oneFrame()) player_.seek(t0);
    if (wasRunning && player_.rate() == 0) {
        player_.play();
        setIsPlaying(true);
    }
}

void TimelinePlayer::applyLiveAudioMix(const models::StackProject& project) {
    if (!player_.hasItem() || preparedAudioTracks_.empty()) return;
    applyMix(mixFor(project, [](const crypto::Uuid&) { return true; }), false);
}

void TimelinePlayer::applySyncAuditionMix(const models::StackProject& project, const crypto::Uuid& guideID,
                                          const crypto::Uuid& selectedTakeID, SyncAuditionMode mode) {
    if (!player_.hasItem() || preparedAudioTracks_.empty()) return;
    const auto included = [&](const crypto::Uuid& id) {
        switch (mode) {
        case SyncAuditionMode::both: return id == guideID || id == selectedTakeID;
        case SyncAuditionMode::guideOnly: return id == guideID;
        case SyncAuditionMode::takeOnly: return id == selectedTakeID;
        }
        return false;
    };
    applyMix(mixFor(project, included), true);
}

void TimelinePlayer::togglePlayback() {
    if (isPlaying_) {
        pause();
    } else {
        play();
    }
}

void TimelinePlayer::pause() {
    ++pauseRequestCount_;
    player_.pause();
    setIsPlaying(false);
}

void TimelinePlayer::play() {
    if (!player_.hasItem()) {
        setErrorMessage("Preview is still preparing.");
        return;
    }
    // Playing from the end restarts at 0; with a 10 s preview at 10 s, playback begins from 0 s.
    if (duration_ > MediaTime::zero() && currentTime_ >= duration_) setCurrentTime(MediaTime::zero());
    // Re-syncs the player to the published time when they differ by more than one frame.
    if (absoluteDifference(player_.currentTime(), currentTime_) > oneFrame()) player_.seek(currentTime_);
    player_.play();
    setIsPlaying(true);
}

void TimelinePlayer::stop() {
    ++pauseRequestCount_;
    player_.pause();
    setCurrentTime(MediaTime::zero());
    player_.seek(MediaTime::zero());
    setIsPlaying(false);
}

void TimelinePlayer::playLoop(const MediaTime& time) {
    // The window is clamped to [0, duration]. With a 2 s radius, time 1 s and a 10 s preview, it
    // spans 0 to 3 s.
    const MediaTime start = std::max(time - loopRadius_, MediaTime::zero());
    const MediaTime end = std::min(time + loopRadius_, duration_);
    loopWindow_ = media::MediaTimeRange{start, end - start};
    setCurrentTime(start);
    play();
}

MediaTime TimelinePlayer::clamped(const MediaTime& time) const {
    // The upper bound first, so that a preview of no length gives 0.
    return std::max(std::min(time, duration_), MediaTime::zero());
}

void TimelinePlayer::seek(const MediaTime& time) {
    const MediaTime target = clamped(time);
    setCurrentTime(target);
    player_.seek(target);
}

void TimelinePlayer::scheduleSeek(const MediaTime& time) {
    const MediaTime target = clamped(time);
    // The published time follows the scrub immediately, while the player's seek is deferred by the
    // delay.
    setCurrentTime(target);
    if (scheduledSeek_ != loop::TimerId::none) loop_.cancel(scheduledSeek_);
    // The callback clears the timer id before seeking, so the destructor never cancels a timer
    // that has already fired.
    scheduledSeek_ = loop_.postAfter(kScrubDelay, [alive = std::weak_ptr<TimelinePlayer*>(self_), target] {
        const auto self = alive.lock();
        if (!self) return;
        (*self)->scheduledSeek_ = loop::TimerId::none;
        (*self)->player_.seek(target);
    });
}

}  // namespace dz::engines
