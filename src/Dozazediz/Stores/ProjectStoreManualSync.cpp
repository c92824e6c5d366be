// Moving a take against the guide by hand: the inspector's timing edits, marking the same
// cue on guide and take at the playhead, lining takes up from those marks, and Sync
// Mode's slides and nudges. Every move of a take's start leaves a manual timing
// correction on it that measures the whole manual move since the first one, and a take
// lined up with the guide keeps its sync point under the guide's when moved by hand, so
// later line-ups keep the placement. Nothing here saves.

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Stores/SyncPointKeeping.h"
#include "Platform/Json/Date.h"
#include "Platform/Text/Text.h"

namespace dz::stores {

namespace TimelineAlignmentEngine = engines::TimelineAlignmentEngine;
using engines::TimelineAlignmentOptions;
using media::MediaTime;
using models::ClipSyncStatus;
using models::StackClip;

namespace {

// The number of places where both lists hold the same take with a different start.
std::size_t changedTimingCount(const std::vector<StackClip>& before, const std::vector<StackClip>& after) {
    std::size_t changed = 0;
    // Compares the lists position by position up to the shorter length, so a take that sits at
    // another index in the second list, or any entry past the shorter end, is not counted.
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i].id == after[i].id && !(before[i].timelineStart == after[i].timelineStart)) ++changed;
    }
    return changed;
}

// The pointer points into the given vector and is valid only while that vector lives unchanged;
// null when no entry has the id.
const StackClip* findClip(const std::vector<StackClip>& clips, const crypto::Uuid& id) {
    const auto found = std::find_if(clips.begin(), clips.end(), [&](const StackClip& c) { return c.id == id; });
    return found == clips.end() ? nullptr : &*found;
}

// Status lines shared by marking at the playhead and by lining up the selected take.
constexpr const char* kAllLinedUp = "All takes are lined up. Play the preview and fine-tune by ear.";
constexpr const char* kTakeLinedUp = "Take lined up to the guide.";

}  // namespace

// Must run after the edit, because it reads the take's new start and compares it with the state
// before. The first move from 10 s to 12 s records previous 10 s and correction 2 s. A later move
// from 12 s to 15 s keeps previous 10 s from the existing record and records a correction of 5 s.
// The guide never gets a record.
void ProjectStore::recordManualTimingCorrection(crypto::Uuid id, const StackClip& before) {
    if (project_.referenceClipID() == id) return;
    const StackClip* take = clip(id);
    // An unchanged start leaves any earlier record as it stands.
    if (!take || take->timelineStart == before.timelineStart) return;
    timemap::ManualTimingCorrectionEvidence correction;
    try {
        const domain::RationalTime earlier(before.timelineStart.time());
        const domain::RationalTime corrected(take->timelineStart.time());
        // An existing record supplies the start from before the first manual move, so the
        // correction keeps adding up instead of restarting at each move.
        const domain::RationalTime previous =
            take->manualTimingCorrection ? take->manualTimingCorrection->previousTimelineStart : earlier;
        correction.correction = corrected.subtracting(previous);
        correction.previousTimelineStart = previous;
        correction.correctedTimelineStart = corrected;
    } catch (const std::exception&) {
        // A start that is no usable time, or a move too large to express, leaves no record.
        return;
    }
    correction.schemaVersion = 1;
    // The time map's id is stored only when the take has one; otherwise the field is left as it
    // was default-constructed.
    if (take->timeMap) correction.baseTimeMapID = domain::TimeMapID(take->timeMap->id);
    correction.correctedAt = Date::now();
    correction.producer = domain::ProducerVersion::current("manual-sync-correction", "1.0.0");
    editProject([&](models::StackProject& p) {
        p.updateClip(id, [&](StackClip& c) { c.manualTimingCorrection = correction; });
    });
}

// The copy taken before the edit is what followHandMove and the correction compare against. The
// preview refresh is scheduled through the deferred path rather than rebuilt at once.
void ProjectStore::updateSelectedTimingDeferredPreview(const ClipEdit& edit) {
    const StackClip* selected = selectedClip();
    if (!selected) return;
    const StackClip before = *selected;
    editProject([&](models::StackProject& p) {
        p.updateClip(before.id, edit);
        SyncPointKeeping::followHandMove(p, before);
    });
    recordManualTimingCorrection(before.id, before);
    schedulePreviewDirtyPreservingPlayback();
}

// The playhead's offset into the selected take, clamped to the take's length. With the playhead at
// 12.5 s, a start of 10 s and a duration of 2 s, 2.5 s becomes 2 s. A non-finite offset or no
// selection gives 0.
double ProjectStore::selectedClipSourceTimeSeconds() const {
    const StackClip* selected = selectedClip();
    if (!selected) return 0;
    const double seconds = (timelinePlayer_.currentTime() - selected->timelineStart.time()).seconds();
    if (!std::isfinite(seconds)) return 0;
    return std::min(std::max(seconds, 0.0), selected->duration.time().seconds());
}

// The inverse of the above. A negative or NaN offset fails the `> 0` test and becomes 0. A take
// starting before zero can give a negative target, which seeks to zero instead: a start of −3 s
// with an offset of 1 s gives −2 s, so the seek goes to 0.
void ProjectStore::seekSelectedClip(double sourceSeconds) {
    const StackClip* selected = selectedClip();
    if (!selected) return;
    const double local = std::min(sourceSeconds > 0 ? sourceSeconds : 0.0, selected->duration.time().seconds());
    const MediaTime target = selected->timelineStart.time() + MediaTime::fromSeconds(local, models::kEditingTimescale);
    timelinePlayer_.seek(target < MediaTime::zero() ? MediaTime::zero() : target);
}

// The mark is the playhead's offset into the selected take and must lie within [0, duration]. On a
// take, the mark sets both the marker and the take's sync point and marks the take synced. On the
// guide, the guide point moves instead. Either way, every marked take is then offered a line-up.
void ProjectStore::setSelectedMarkerAtPlayhead() {
    const StackClip* selected = selectedClip();
    if (!selected) {
        setStatusMessage("Select a take before marking this moment.");
        return;
    }
    const MediaTime local = timelinePlayer_.currentTime() - selected->timelineStart.time();
    if (!std::isfinite(local.seconds()) || local < MediaTime::zero() || local > selected->duration.time()) {
        setStatusMessage("Move the playhead over the selected take before marking this moment.");
        return;
    }
    // The id and name are copied out before the edit, since the message below still needs them
    // after the project has changed.
    const crypto::Uuid id = selected->id;
    const std::string name = selected->name;
    const bool isGuide = project_.referenceClipID() == id;
    const models::CodableCMTime mark(local);
    editProject([&](models::StackProject& p) {
        if (isGuide) {
            // Takes already lined up stay where they are; those whose marks wait for a
            // guide point are lined up below.
            SyncPointKeeping::moveGuidePoint(p, id, mark);
            return;
        }
        p.updateClip(id, [&](StackClip& c) {
            c.syncMarker = mark;
            c.takeSyncPoint = mark;
            c.syncStatus = ClipSyncStatus::synced;
        });
    });
    // Zero means no take moved, for example when a take is marked but the guide has no usable
    // point yet. The user then sees only what was marked, with the seconds given to three
    // decimals.
    if (autoAlignMarkedClipsToReference() < 1) {
        setStatusMessage(std::string("Marked ") + (isGuide ? "guide point" : "take point") + " on " + name + " at " +
                         text::formatFixed(local.seconds(), 3) + "s.");
        return;
    }
    setStatusMessage(allNonGuideTakesHaveSyncPoints() ? kAllLinedUp : kTakeLinedUp);
}

// Lines up every non-guide take with a usable anchor in one pass and returns how many starts
// changed. When nothing moved, it returns before any edit, so statuses, corrections and the
// preview stay untouched.
std::size_t ProjectStore::autoAlignMarkedClipsToReference() {
    const TimelineAlignmentOptions options = TimelineAlignmentOptions::standard();
    const StackClip* guide = guideClip();
    if (!guide || !TimelineAlignmentEngine::hasUsableGuideAnchor(*guide, options)) return 0;
    const crypto::Uuid guideID = guide->id;
    std::set<crypto::Uuid> marked;
    for (const auto& c : project_.clips()) {
        if (c.id != guideID && TimelineAlignmentEngine::hasUsableTakeAnchor(c, options)) marked.insert(c.id);
    }
    if (marked.empty()) return 0;

    const std::vector<StackClip> before = project_.clips();
    // The engine receives the whole list and returns the whole list, which is what lets
    // changedTimingCount compare the two index by index.
    std::vector<StackClip> after = TimelineAlignmentEngine::alignWithReport(before, marked, guideID, options).clips;
    const std::size_t changed = changedTimingCount(before, after);
    if (changed < 1) return 0;
    editProject([&](models::StackProject& p) {
        try {
            p.replaceClips(std::move(after));
        } catch (const std::exception&) {
            // The clips stay as they were.
        }
        for (const auto& id : marked) p.updateClip(id, [](StackClip& c) { c.syncStatus = ClipSyncStatus::synced; });
    });
    // Runs after the edit, so each correction measures the new start against the start before the
    // line-up. Takes that did not move are skipped by the record's own check.
    for (const auto& id : marked) {
        if (const StackClip* earlier = findClip(before, id)) recordManualTimingCorrection(id, *earlier);
    }
    markPreviewDirtyPreservingPlayback();
    return changed;
}

// False when there is no guide or when there are no takes besides the guide. True only if every
// other take has a usable anchor.
bool ProjectStore::allNonGuideTakesHaveSyncPoints() const {
    const auto& guide = project_.referenceClipID();
    if (!guide) return false;
    bool anyTake = false;
    for (const auto& c : project_.clips()) {
        if (c.id == *guide) continue;
        anyTake = true;
        if (!TimelineAlignmentEngine::hasUsableTakeAnchor(c, TimelineAlignmentOptions::standard())) return false;
    }
    return anyTake;
}

// Also false when the guide itself is selected, so it is never lined up to itself.
bool ProjectStore::canAlignSelectedToReference() const {
    const StackClip* guide = guideClip();
    const StackClip* selected = selectedClip();
    if (!guide || !selected || guide->id == selected->id) return false;
    return TimelineAlignmentEngine::canAlign(*guide, *selected, TimelineAlignmentOptions::standard());
}

// The checks run in order: first a selection and a guide, then a selection other than the guide,
// then usable marks on both. Each failed check gives its own status line. Only the selected take
// is passed to the engine.
void ProjectStore::alignSelectedToReference() {
    const StackClip* selected = selectedClip();
    if (!project_.referenceClipID() || !selected) {
        setStatusMessage("Select a take and guide before lining up.");
        return;
    }
    if (selected->id == *project_.referenceClipID()) {
        setStatusMessage("Select a non-guide take to line up.");
        return;
    }
    if (!canAlignSelectedToReference()) {
        setStatusMessage("Mark a guide point and take point before lining up.");
        return;
    }
    const StackClip before = *selected;
    const std::vector<StackClip> clips = project_.clips();
    std::vector<StackClip> after = TimelineAlignmentEngine::alignWithReport(clips, {before.id},
                                                                            *project_.referenceClipID(),
                                                                            TimelineAlignmentOptions::standard())
                                       .clips;
    const std::size_t changed = changedTimingCount(clips, after);
    editProject([&](models::StackProject& p) {
        try {
            p.replaceClips(std::move(after));
        } catch (const std::exception&) {
            // The clips stay as they were.
        }
        p.updateClip(before.id, [](StackClip& c) { c.syncStatus = ClipSyncStatus::synced; });
    });
    recordManualTimingCorrection(before.id, before);
    // The take is marked synced even when its start did not change, but the preview is rebuilt
    // only if a start changed.
    if (changed > 0) markPreviewDirtyPreservingPlayback();
    setStatusMessage(allNonGuideTakesHaveSyncPoints() ? kAllLinedUp : kTakeLinedUp);
}

// Moves the take by a signed number of seconds at the editing timescale. Non-finite input is
// ignored. A synced take becomes fine-tuned, and other statuses stay as they were.
void ProjectStore::slideSyncTake(crypto::Uuid id, double seconds) {
    const StackClip* take = clip(id);
    if (!std::isfinite(seconds) || !take) return;
    const StackClip before = *take;
    editProject([&](models::StackProject& p) {
        p.updateClip(id, [&](StackClip& c) {
            c.timelineStart = models::CodableCMTime(c.timelineStart.time() +
                                                    MediaTime::fromSeconds(seconds, models::kEditingTimescale));
            if (c.syncStatus == ClipSyncStatus::synced) c.syncStatus = ClipSyncStatus::fineTuned;
        });
        SyncPointKeeping::followHandMove(p, before);
    });
    recordManualTimingCorrection(id, before);
    markPreviewDirtyPreservingPlayback();
}

// The nudge is built from the copy taken before the edit and replaces the whole take. 25 ms
// becomes 0.025 s. A take that still needs sync keeps that status, and any other status becomes
// fine-tuned.
void ProjectStore::fineTuneSyncTake(crypto::Uuid id, double milliseconds) {
    const StackClip* take = clip(id);
    if (!take) return;
    const StackClip before = *take;
    StackClip nudged = TimelineAlignmentEngine::nudged(
        before, MediaTime::fromSeconds(milliseconds / 1000, models::kEditingTimescale));
    if (nudged.syncStatus != ClipSyncStatus::needsSync) nudged.syncStatus = ClipSyncStatus::fineTuned;
    editProject([&](models::StackProject& p) {
        p.updateClip(id, [&](StackClip& c) { c = nudged; });
        SyncPointKeeping::followHandMove(p, before);
    });
    recordManualTimingCorrection(id, before);
    markPreviewDirtyPreservingPlayback();
}

}  // namespace dz::stores
