// The store's side of the live preview: which refresh each change asks for, rebuilding
// while playing without losing the playback position, pushing level changes to the
// playing preview, and the transport requests.

#include <chrono>
#include <cmath>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::stores {

using namespace std::chrono_literals;
using media::MediaTime;

namespace {

// Wait before rebuilding while playing, so a burst of edits leads to one rebuild.
constexpr auto kLiveRebuildDelay = 90ms;
// Delay before the inspector's deferred preview refresh runs.
constexpr auto kDeferredRefreshDelay = 180ms;
// Delay before a non-immediate level change is pushed to the playing preview.
constexpr auto kLiveMixDelay = 16ms;
// Seconds of buffering ahead that each rebuild is asked to prepare.
constexpr double kForwardBufferSeconds = 0.5;
// A render size this close to the current one keeps the prepared preview.
constexpr double kRenderSizeTolerance = 2;

}  // namespace

// Keeps the waiting and done lines as a pair. followPreviewBuild replaces the waiting line with
// the done line once the preview for the current revision and render size is ready.
void ProjectStore::showUntilPreviewBuilt(std::string waiting, std::string done) {
    setStatusMessage(waiting);
    previewBuildStatus_.emplace(std::move(waiting), std::move(done));
    followPreviewBuild();
}

// Does nothing while a build is still running. Built means no player error and a preview prepared
// for the current revision and size; that settles any preview failure, whether or not a status
// pair is waiting.
void ProjectStore::followPreviewBuild() {
    if (timelinePlayer_.isBuildingPreview()) return;
    const bool built =
        !timelinePlayer_.errorMessage() && timelinePlayer_.isPreviewPrepared(previewRevision_, previewRenderSize_);
    if (built) settleFailure(FailureTopic::previewing);
    if (!previewBuildStatus_) return;
    // Another line took its place: the waiting line has nothing left to say.
    if (statusMessage_ != previewBuildStatus_->first) {
        previewBuildStatus_.reset();
        return;
    }
    if (!built) return;
    // The done line is moved out before the pair is reset, because the reset would destroy it.
    std::string done = std::move(previewBuildStatus_->second);
    previewBuildStatus_.reset();
    setStatusMessage(std::move(done));
    standTakeLineAgain();
}

// Invalidates with `true`, which the comment below ties to pausing playback. Raising the revision
// makes any prepared preview stale, so the next play or build rebuilds it. A pending deferred
// refresh is cancelled, since this covers it.
void ProjectStore::markPreviewDirty() {
    setLastExportURL(std::nullopt);
    deferredPreviewUpdateTask_.cancel();
    // A live rebuild still pending would resume playback that this pauses.
    livePreviewUpdateTask_.cancel();
    setHasPendingVisualPreviewEdits(false);
    timelinePlayer_.invalidatePreview(true);
    clearPreviewWithoutTakes();
    publish(previewRevision_, previewRevision_ + 1, Property::previewRevision);
}

void ProjectStore::clearPreviewWithoutTakes() {
    // Nobody builds a preview of no takes: the last one built would stay in the player,
    // its length on the transport, after the last take went.
    if (project_.clips().empty()) timelinePlayer_.clearPreview();
}

// The playing state, playhead and monotonic time are captured before the invalidation, so that
// playback can resume where it would have reached. The revision is raised before the task starts,
// so the rebuild targets the new revision, using a copy of the project as it is at this moment.
void ProjectStore::markPreviewDirtyPreservingPlayback() {
    setLastExportURL(std::nullopt);
    deferredPreviewUpdateTask_.cancel();
    setHasPendingVisualPreviewEdits(false);
    const bool wasPlaying = timelinePlayer_.isPlaying();
    const MediaTime time = timelinePlayer_.currentTime();
    const loop::Duration anchor = monotonicNow();
    timelinePlayer_.invalidatePreview(false);
    clearPreviewWithoutTakes();
    publish(previewRevision_, previewRevision_ + 1, Property::previewRevision);
    // With no takes there is nothing to rebuild or play.
    if (!wasPlaying || project_.clips().empty()) return;
    livePreviewUpdateTask_.start([&](loop::CancellationToken token) {
        return livePreviewRebuild(token, project_, previewRevision_, time, anchor, timelinePlayer_.pauseRequestCount());
    });
}

// Returns without resuming if the task was cancelled, or if any pause or stop request came in
// after scheduling; both are checked after the delay and again after the rebuild. The playhead is
// advanced by the time spent, so playback continues instead of jumping back.
loop::Task<void> ProjectStore::livePreviewRebuild(loop::CancellationToken token, models::StackProject project,
                                                  std::int64_t revision, MediaTime time, loop::Duration anchor,
                                                  std::uint64_t pauseRequests) {
    co_await loop::pause(loop_, kLiveRebuildDelay, token);
    // A pause or stop since playback was interrupted keeps it paused.
    if (token.isCancelled() || timelinePlayer_.pauseRequestCount() != pauseRequests) co_return;
    if (!timelinePlayer_.isPreviewPrepared(revision, previewRenderSize_)) {
        auto rebuild =
            timelinePlayer_.rebuildPreview(std::move(project), previewRenderSize_, revision, kForwardBufferSeconds);
        co_await std::move(rebuild);
        if (token.isCancelled() || timelinePlayer_.pauseRequestCount() != pauseRequests) co_return;
    }
    livePreviewUpdateTask_.release(token);
    timelinePlayer_.seek(continuingPlaybackTime(time, anchor, timelinePlayer_.duration(), monotonicNow()));
    timelinePlayer_.play();
}

// The export link is cleared at once, while the dirtying itself waits for the deferred task.
void ProjectStore::schedulePreviewDirtyPreservingPlayback() {
    setLastExportURL(std::nullopt);
    deferredPreviewUpdateTask_.start([this](loop::CancellationToken token) { return deferredPreviewRefresh(token); });
}

loop::Task<void> ProjectStore::deferredPreviewRefresh(loop::CancellationToken token) {
    co_await loop::pause(loop_, kDeferredRefreshDelay, token);
    if (token.isCancelled()) co_return;
    deferredPreviewUpdateTask_.release(token);
    markPreviewDirtyPreservingPlayback();
}

// Only the scheduling is captured: the push reads the project as it is when the task runs, so it
// carries the latest levels.
void ProjectStore::scheduleLiveAudioMixUpdate(bool immediate) {
    setLastExportURL(std::nullopt);
    liveMixUpdateTask_.start(
        [this, immediate](loop::CancellationToken token) { return liveMixPush(token, immediate); });
}

loop::Task<void> ProjectStore::liveMixPush(loop::CancellationToken token, bool immediate) {
    if (!immediate) {
        co_await loop::pause(loop_, kLiveMixDelay, token);
        if (token.isCancelled()) co_return;
    }
    liveMixUpdateTask_.release(token);
    timelinePlayer_.applyLiveAudioMix(project_);
}

// Non-finite sizes, and sizes under 2 in either dimension, are ignored. The size is republished
// only if it differs by more than 2 in width or height: going from 1280×720 to 1281×721 keeps the
// prepared preview, while 1283 wide publishes the new size. The quality label is always published.
void ProjectStore::updatePreviewPerformance(const engines::PreviewPerformanceProfile& profile) {
    const media::Size& size = profile.renderSize;
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 2 || size.height < 2) return;
    if (std::abs(size.width - previewRenderSize_.width) > kRenderSizeTolerance ||
        std::abs(size.height - previewRenderSize_.height) > kRenderSizeTolerance) {
        publish(previewRenderSize_, size, Property::previewRenderSize);
    }
    publish(previewQualityLabel_, profile.qualityLabel, Property::previewQualityLabel);
}

void ProjectStore::toggleTransport() { startTask(runTransport()); }

// Frame rate and duration are set before either branch. Pausing cancels any live rebuild so that
// it cannot restart playback. Playing first rebuilds the preview if it is stale, then stops if the
// store ended meanwhile.
loop::Task<void> ProjectStore::runTransport() {
    const loop::CancellationToken life = lifetime_;
    if (project_.clips().empty()) {
        setStatusMessage("Import videos before playing.");
        co_return;
    }
    if (timelinePlayer_.isBuildingPreview()) {
        setStatusMessage("Preview is preparing.");
        co_return;
    }
    timelinePlayer_.setPlaybackFrameRate(project_.canvas.frameRate);
    timelinePlayer_.setDuration(projectDuration());
    if (timelinePlayer_.isPlaying()) {
        livePreviewUpdateTask_.cancel();
        timelinePlayer_.togglePlayback();
        setStatusMessage("Paused");
        co_return;
    }
    auto prepared = preparePreviewIfStale();
    co_await std::move(prepared);
    if (life.isCancelled()) co_return;
    timelinePlayer_.togglePlayback();
    setStatusMessage(timelinePlayer_.isPlaying() ? "Playing" : "Paused");
}

// Returns where the loop starts: the guide point minus the player's loop radius, never before
// zero. A point at 1 s with a 2 s radius gives 0.
std::optional<MediaTime> ProjectStore::playReferenceLoop() {
    if (project_.clips().empty()) {
        setStatusMessage("Import videos before looping a sync point.");
        return std::nullopt;
    }
    const auto marker = referenceMarkerTime();
    if (!marker) {
        setStatusMessage("Mark a guide point before looping.");
        return std::nullopt;
    }
    if (!timelinePlayer_.hasItem()) {
        setStatusMessage("Build preview before looping the guide point.");
        return std::nullopt;
    }
    timelinePlayer_.playLoop(*marker);
    setStatusMessage("Looping around guide point.");
    return media::max(*marker - timelinePlayer_.loopRadius(), MediaTime::zero());
}

// The end of the latest take, with any part before zero cut off. A start of −2 s with a length of
// 5 s skips 2 s and ends at 3 s. A start of −6 s with the same length ends at 0.
MediaTime ProjectStore::projectDuration() const {
    MediaTime end = MediaTime::zero();
    for (const auto& clip : project_.clips()) {
        const MediaTime start = clip.timelineStart.time();
        const MediaTime length = clip.duration.time();
        // A take without a usable start or length has no place on the timeline.
        if (!start.isNumeric() || !length.isNumeric()) continue;
        const MediaTime skipped = start < MediaTime::zero() ? MediaTime::zero() - start : MediaTime::zero();
        const MediaTime clipEnd =
            media::max(start, MediaTime::zero()) + media::max(length - skipped, MediaTime::zero());
        end = media::max(end, clipEnd);
    }
    return end;
}

// The guide's anchor is relative to the guide itself; adding the guide's start gives timeline
// time.
std::optional<MediaTime> ProjectStore::referenceMarkerTime() const {
    const models::StackClip* guide = guideClip();
    if (!guide) return std::nullopt;
    const auto anchor = engines::TimelineAlignmentEngine::guideAnchor(*guide);
    if (!anchor) return std::nullopt;
    return guide->timelineStart.time() + *anchor;
}

MediaTime ProjectStore::continuingPlaybackTime(const MediaTime& time, loop::Duration anchor, const MediaTime& duration,
                                               loop::Duration now) {
    const double seconds = time.seconds();
    if (!std::isfinite(seconds)) return MediaTime::zero();
    const double elapsed = std::max(std::chrono::duration<double>(now - anchor).count(), 0.0);
    MediaTime result = MediaTime::fromSeconds(seconds + elapsed, 600);
    if (duration.isNumeric() && duration > MediaTime::zero()) result = media::min(result, duration);
    return media::max(result, MediaTime::zero());
}

// Revision and size are read once at the start, so the rebuild targets the state as it was when it
// was requested.
loop::Task<void> ProjectStore::preparePreviewIfStale() {
    const media::Size renderSize = previewRenderSize_;
    const std::int64_t revision = previewRevision_;
    if (timelinePlayer_.isPreviewPrepared(revision, renderSize)) co_return;
    auto rebuild = timelinePlayer_.rebuildPreview(project_, renderSize, revision, kForwardBufferSeconds);
    co_await std::move(rebuild);
}

}  // namespace dz::stores
