// Sync Mode: lining one take up with the guide by ear. Opening it on a take, finding the
// next take that needs sync, placing and setting the sync line, committing the take, and
// the audition playback of guide and take together or apart. Nothing here saves.

#include <cmath>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Stores/SyncPointKeeping.h"

namespace dz::stores {

using media::MediaTime;
using models::StackClip;

namespace {

// A time on a take's own timeline kept within the take: 0 for a time that is not a
// number or is negative, the take's length beyond its end (when it has a length).
MediaTime clampedLocalTime(const MediaTime& local, const MediaTime& duration) {
    if (!std::isfinite(local.seconds()) || local < MediaTime::zero()) return MediaTime::zero();
    const double length = duration.seconds();
    if (std::isfinite(length) && duration > MediaTime::zero() && local > duration) return duration;
    return local;
}

// Whether a time on a take's own timeline lies on the take, so that marking it there marks
// what the user sees under the sync line rather than the nearest end.
bool liesOn(const MediaTime& local, const MediaTime& duration) {
    return clampedLocalTime(local, duration) == local;
}

// Where a walk through `takes` starts: after `after`, or at the first take.
std::size_t afterClipIndex(const std::optional<crypto::Uuid>& after, const std::vector<const StackClip*>& takes) {
    if (!after) return 0;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        if (takes[i]->id == *after) return (i + 1) % takes.size();
    }
    return 0;
}

}  // namespace

void ProjectStore::openSyncMode(crypto::Uuid id) {
    const StackClip* take = clip(id);
    if (project_.referenceClipID() == id || !take) {
        setStatusMessage("Choose a non-guide take to sync.");
        return;
    }
    const StackClip takeCopy = *take;
    setSelectedClipID(id);
    setSyncModeClipID(id);
    prepareWaveform(takeCopy);
    if (const StackClip* guide = guideClip()) prepareWaveform(*guide);
    setStatusMessage("Syncing " + takeCopy.name + " to the guide.");
}

std::optional<StackClip> ProjectStore::nextUnsyncedTake(const std::optional<crypto::Uuid>& after) const {
    const auto& guide = project_.referenceClipID();
    if (!guide) return std::nullopt;
    std::vector<const StackClip*> takes;
    for (const auto& c : project_.clips()) {
        if (c.id != *guide) takes.push_back(&c);
    }
    if (takes.empty()) return std::nullopt;
    const std::size_t start = afterClipIndex(after, takes);
    for (std::size_t step = 0; step < takes.size(); ++step) {
        const StackClip& take = *takes[(start + step) % takes.size()];
        if (presentation::SyncModePresentation::statusLabel(take, false) == "Needs sync") return take;
    }
    return std::nullopt;
}

void ProjectStore::openNextUnsyncedTake() {
    const auto next = nextUnsyncedTake(syncModeClipID_);
    if (!next) {
        setStatusMessage("All takes are synced.");
        return;
    }
    openSyncMode(next->id);
}

MediaTime ProjectStore::preferredSyncLineProjectTime(const StackClip& take, const StackClip& guide) const {
    if (const auto point = engines::TimelineAlignmentEngine::guideAnchor(guide)) {
        return guide.timelineStart.time() + *point;
    }
    const MediaTime playhead = timelinePlayer_.currentTime();
    if (std::isfinite(playhead.seconds()) && playhead > MediaTime::zero()) return playhead;
    if (const auto point = engines::TimelineAlignmentEngine::takeAnchor(take)) {
        return take.timelineStart.time() + *point;
    }
    const MediaTime start = guide.timelineStart.time();
    return start < MediaTime::zero() ? MediaTime::zero() : start;
}

void ProjectStore::setGuideSyncLine(const MediaTime& projectTime) {
    const StackClip* guide = guideClip();
    if (!guide) {
        setStatusMessage("Choose a guide before setting the sync line.");
        return;
    }
    const crypto::Uuid guideID = guide->id;
    const models::CodableCMTime local(
        clampedLocalTime(projectTime - guide->timelineStart.time(), guide->duration.time()));
    editProject([&](models::StackProject& p) { SyncPointKeeping::moveGuidePoint(p, guideID, local); });
    setStatusMessage("Sync line set on the guide.");
}

void ProjectStore::commitSyncTake(crypto::Uuid id, const MediaTime& syncLineProjectTime) {
    const StackClip* guide = guideClip();
    const StackClip* take = clip(id);
    if (!guide || !take || take->id == guide->id) {
        setStatusMessage("Choose a non-guide take to sync.");
        return;
    }
    const crypto::Uuid guideID = guide->id;
    const MediaTime guideLocal = syncLineProjectTime - guide->timelineStart.time();
    const MediaTime takeLocal = syncLineProjectTime - take->timelineStart.time();
    const bool onGuide = liesOn(guideLocal, guide->duration.time());
    const bool onTake = liesOn(takeLocal, take->duration.time());
    editProject([&](models::StackProject& p) {
        // A line beside the guide or the take marks nothing there: a point at the nearest
        // end would be one the user never chose, and lining up from it would move the
        // take away from where the user just declared it synced.
        if (onGuide) SyncPointKeeping::moveGuidePoint(p, guideID, models::CodableCMTime(guideLocal));
        StackClip movedGuide;
        p.updateClip(guideID, [&](const StackClip& c) { movedGuide = c; });
        p.updateClip(id, [&](StackClip& c) {
            if (onGuide && onTake) {
                c.takeSyncPoint = models::CodableCMTime(takeLocal);
                c.syncMarker = models::CodableCMTime(takeLocal);
            } else if (!SyncPointKeeping::isLinedUp(c, movedGuide)) {
                // Marks that would move the take elsewhere no longer describe it.
                c.takeSyncPoint.reset();
                c.syncMarker.reset();
            }
            if (c.syncStatus != models::ClipSyncStatus::fineTuned) c.syncStatus = models::ClipSyncStatus::synced;
        });
    });
    markPreviewDirtyPreservingPlayback();
    setStatusMessage("Take synced to the guide.");
}

loop::Task<void> ProjectStore::playSyncPlayback(MediaTime syncLine, engines::SyncAuditionMode mode,
                                                bool restartAtSyncLine) {
    const loop::CancellationToken life = lifetime_;
    const StackClip* guide = guideClip();
    const StackClip* take = syncModeClip();
    if (!guide || !take) {
        setStatusMessage("Choose a guide and selected take before playing.");
        co_return;
    }
    const crypto::Uuid guideID = guide->id;
    const crypto::Uuid takeID = take->id;
    timelinePlayer_.setPlaybackFrameRate(project_.canvas.frameRate);
    timelinePlayer_.setDuration(projectDuration());

    auto prepared = preparePreviewIfStale();
    co_await std::move(prepared);
    if (life.isCancelled()) co_return;
    if (const auto& error = timelinePlayer_.errorMessage()) {
        reportFailure(*error, FailureTopic::previewing);
        co_return;
    }
    timelinePlayer_.applySyncAuditionMix(project_, guideID, takeID, mode);
    timelinePlayer_.clearLoopWindow();
    if (restartAtSyncLine) timelinePlayer_.seek(syncLine);
    timelinePlayer_.play();
    setStatusMessage("Playing from sync line.");
}

}  // namespace dz::stores
