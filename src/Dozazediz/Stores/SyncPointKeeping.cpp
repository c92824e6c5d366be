/*
 * Keeps takes' sync points true after a change. A take that was lined up gets its point recomputed
 * as the moment of the take now under the guide's point. markUnderGuidePoint does that
 * recomputation through the alignment engine. moveGuidePoint and followHandMove decide which takes
 * it runs on, judging "lined up" by the state from before the change.
 */
#include "Dozazediz/Stores/SyncPointKeeping.h"

#include <algorithm>
#include <vector>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Presentation/SyncGuidePresentation.h"

namespace dz::stores::SyncPointKeeping {

namespace TimelineAlignmentEngine = engines::TimelineAlignmentEngine;
using media::MediaTime;
using models::StackClip;

namespace {

// Linear search by id; null when no clip has it.
const StackClip* findClip(const models::StackProject& project, const crypto::Uuid& id) {
    const auto& clips = project.clips();
    const auto found = std::find_if(clips.begin(), clips.end(), [&](const StackClip& c) { return c.id == id; });
    return found == clips.end() ? nullptr : &*found;
}

}  // namespace

bool isLinedUp(const StackClip& take, const StackClip& guide) {
    return presentation::SyncGuidePresentation::statusFor(take, &guide) == presentation::SyncGuideStatus::linedUp;
}

void markUnderGuidePoint(StackClip& take, const StackClip& guide) {
    const auto options = engines::TimelineAlignmentOptions::standard();
    // The guide point's project time, as the alignment resolves it, read through a probe
    // take marked at its first frame.
    StackClip probe = take;
    probe.takeSyncPoint = models::CodableCMTime(MediaTime::zero());
    probe.syncMarker.reset();
    // With the probe's own marks replaced by zero, the alignment yields the guide point's project
    // time regardless of where the real take was marked.
    const auto evaluation = TimelineAlignmentEngine::alignment(guide, probe, options);
    std::optional<MediaTime> local;
    if (evaluation.alignment) {
        // For example, a guide point at 10 s in the project and a take starting at 4 s give 6 s
        // into the take.
        const MediaTime under = evaluation.alignment->guideProjectTime - take.timelineStart.time();
        StackClip marked = take;
        marked.takeSyncPoint = models::CodableCMTime(under.convertScale(options.preferredTimescale));
        marked.syncMarker.reset();
        // The point is kept only when the engine accepts it as an anchor. Otherwise both marks are
        // cleared below.
        if (TimelineAlignmentEngine::hasUsableTakeAnchor(marked, options)) local = marked.takeSyncPoint->time();
    }
    if (local) {
        take.takeSyncPoint = models::CodableCMTime(*local);
        take.syncMarker = models::CodableCMTime(*local);
    } else {
        take.takeSyncPoint.reset();
        take.syncMarker.reset();
    }
}

void moveGuidePoint(models::StackProject& project, const crypto::Uuid& guideID, const models::CodableCMTime& local) {
    const StackClip* guide = findClip(project, guideID);
    if (!guide) return;
    // Collected before the guide changes, since afterwards the old pairs no longer agree and these
    // takes would not test as lined up.
    std::vector<crypto::Uuid> linedUp;
    for (const auto& c : project.clips()) {
        if (c.id != guideID && isLinedUp(c, *guide)) linedUp.push_back(c.id);
    }
    project.updateClip(guideID, [&](StackClip& c) {
        c.guideSyncPoint = local;
        c.syncMarker = local;
    });
    // A copy of the guide as moved, which every following update reads.
    const StackClip moved = *findClip(project, guideID);
    for (const auto& id : linedUp) project.updateClip(id, [&](StackClip& c) { markUnderGuidePoint(c, moved); });
}

void followHandMove(models::StackProject& project, const StackClip& before) {
    const auto& guideID = project.referenceClipID();
    if (!guideID || *guideID == before.id) return;
    const StackClip* guide = findClip(project, *guideID);
    const StackClip* take = findClip(project, before.id);
    // Lined-up status is tested on `before`. An unchanged start means the hand move left nothing
    // to follow.
    if (!guide || !take || take->timelineStart == before.timelineStart || !isLinedUp(before, *guide)) return;
    // The guide is copied before updateClip changes the project, so the lambda never reads through
    // a pointer into it.
    const StackClip guideCopy = *guide;
    project.updateClip(before.id, [&](StackClip& c) { markUnderGuidePoint(c, guideCopy); });
}

}  // namespace dz::stores::SyncPointKeeping
