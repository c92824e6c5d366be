// Lining takes up from the slate: looking for the cue in an imported take and turning
// what is found into a suggestion that lines the take up, is confirmed or is ignored;
// looking for it in every take again to resync the whole stack. The slate sessions the
// store makes put the cue 0.35 s before the guide's zero (the cue's 0.15 s and 0.2 s of
// guide output latency), because the stack starts once the cue was heard.
//
// The searches run on the executor; the project may change meanwhile, so every write
// looks its take up again by id. Nothing here saves.

#include <algorithm>
#include <exception>
#include <set>

#include "Dozazediz/Engines/SlateCueEngine.h"
#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Stores/SyncPointKeeping.h"

namespace dz::stores {

using engines::SlateDetectionAnalysis;
using engines::SlateDetectionResult;
namespace TimelineAlignmentEngine = engines::TimelineAlignmentEngine;
using engines::TimelineAlignmentOptions;
using media::MediaTime;
using models::StackClip;

namespace {

constexpr double kCountInSeconds = 3.0;
// Below this confidence a slate lineup is worth checking by ear.
constexpr double kConfidentSlate = 0.28;
// A weak result counts only this far into the take, where a slate recorded after the
// count-in lies.
constexpr double kWeakSlateEarliestSeconds = 2;
constexpr double kWeakSlateLatestSeconds = 10;

MediaTime standardGuideSlateTime() { return MediaTime::make(-21000, models::kEditingTimescale); }

// The accepted result, or a weak one inside the window when weak results count.
std::optional<SlateDetectionResult> chosenSlate(const SlateDetectionAnalysis& analysis, bool weakCounts) {
    if (analysis.acceptedResult) return analysis.acceptedResult;
    if (!weakCounts || !analysis.weakResult) return std::nullopt;
    const double seconds = analysis.weakResult->time.seconds();
    if (seconds >= kWeakSlateEarliestSeconds && seconds <= kWeakSlateLatestSeconds) return analysis.weakResult;
    return std::nullopt;
}

std::string takes(std::size_t count) { return std::to_string(count) + (count == 1 ? " take" : " takes"); }

}  // namespace

std::optional<models::SlateTrackingSession> ProjectStore::slateDetectionSession(const StackClip& clip) const {
    if (project_.slateSession) {
        if (project_.slateSession->guideClipID == clip.id) return std::nullopt;
        return project_.slateSession;
    }
    const StackClip* guide = guideClip();
    if (!guide || guide->id == clip.id) return std::nullopt;
    return models::SlateTrackingSession::make(guide->id, standardGuideSlateTime(), kCountInSeconds,
                                              engines::SlateCueEngine::standardSignature(), std::nullopt,
                                              std::nullopt);
}

models::SlateTrackingSession ProjectStore::slateResyncSession(const StackClip& guide) const {
    if (project_.slateSession && project_.slateSession->guideClipID == guide.id) return *project_.slateSession;
    const MediaTime slateTime = TimelineAlignmentEngine::guideAnchor(guide).value_or(standardGuideSlateTime());
    return models::SlateTrackingSession::make(guide.id, slateTime, kCountInSeconds,
                                              engines::SlateCueEngine::standardSignature(),
                                              selectedGuideOutputDeviceUID_, selectedSlateOutputDeviceUID_);
}

loop::Task<SlateDetectionAnalysis> ProjectStore::detectSlate(StackClip clip, models::SlateCueSignature signature) {
    auto work = [detection = slateDetection_, clip = std::move(clip), signature] {
        return detection ? detection(clip, signature) : engines::SlateDetectionEngine::analysis(clip, signature);
    };
    SlateDetectionAnalysis analysis;
    try {
        analysis = co_await executor_.run(std::move(work));
    } catch (const std::exception&) {
        // No result: the executor is shutting down.
    }
    co_return analysis;
}

loop::Task<std::optional<models::SlateSyncSuggestion>> ProjectStore::slateSuggestion(StackClip clip) {
    const loop::CancellationToken life = lifetime_;
    const std::uint64_t generation = projectGeneration_;
    const bool hadSession = project_.slateSession.has_value();
    const auto session = slateDetectionSession(clip);
    if (!session) co_return std::nullopt;
    auto detection = detectSlate(std::move(clip), session->cueSignature);
    const SlateDetectionAnalysis analysis = co_await std::move(detection);
    if (life.isCancelled() || projectGeneration_ != generation) co_return std::nullopt;
    // A weak slate is believed only when a recording made the session that explains it.
    const auto found = chosenSlate(analysis, hadSession);
    if (!found) co_return std::nullopt;
    if (!project_.slateSession) editProject([&](models::StackProject& p) { p.setSlateSession(*session); });
    co_return models::SlateSyncSuggestion::make(found->time, found->confidence, session->cueSignature.version);
}

bool ProjectStore::canApplySlateSuggestion(const crypto::Uuid& id) const {
    const auto& session = project_.slateSession;
    const StackClip* take = clip(id);
    return session && clip(session->guideClipID) && take && take->slateSuggestion;
}

std::optional<std::string> ProjectStore::applySlateSuggestion(crypto::Uuid id) {
    if (!canApplySlateSuggestion(id)) return std::nullopt;
    const models::SlateTrackingSession session = *project_.slateSession;
    StackClip guide = *clip(session.guideClipID);
    guide.guideSyncPoint = session.guideSlateTime;
    guide.syncMarker = session.guideSlateTime;
    StackClip take = *clip(id);
    take.takeSyncPoint = take.slateSuggestion->takeSlateTime;
    take.syncMarker = take.slateSuggestion->takeSlateTime;
    take.slateSuggestion.reset();

    const auto evaluation = TimelineAlignmentEngine::alignment(guide, take, TimelineAlignmentOptions::standard());
    // Without a lineup the take keeps its start, anchors and suggestion, for the user to
    // line up or ignore.
    if (!evaluation.alignment) return std::nullopt;
    take.timelineStart = models::CodableCMTime(evaluation.alignment->alignedStart);
    take.syncStatus = models::ClipSyncStatus::synced;
    editProject([&](models::StackProject& p) {
        // Takes lined up through the guide's earlier point stay where they are.
        SyncPointKeeping::moveGuidePoint(p, guide.id, session.guideSlateTime);
        p.updateClip(id, [&](StackClip& c) {
            c.takeSyncPoint = take.takeSyncPoint;
            c.syncMarker = take.syncMarker;
            c.slateSuggestion.reset();
            c.timelineStart = take.timelineStart;
            c.syncStatus = take.syncStatus;
        });
    });
    return take.name;
}

void ProjectStore::confirmSlateSuggestion(crypto::Uuid id) {
    if (!canApplySlateSuggestion(id)) {
        setStatusMessage("No slate suggestion to line up.");
        return;
    }
    const std::string name = clip(id)->name;
    if (!applySlateSuggestion(id)) {
        reportFailure("Could not line up " + name + " from its slate. Line it up in Sync Mode.", FailureTopic::lineup);
        return;
    }
    settleFailure(FailureTopic::lineup);
    setSelectedClipID(id);
    markPreviewDirtyPreservingPlayback();
    setStatusMessage("Slate lined up " + name + ".");
}

void ProjectStore::rejectSlateSuggestion(crypto::Uuid id) {
    const StackClip* take = clip(id);
    if (!take || !take->slateSuggestion) {
        setStatusMessage("No slate suggestion to ignore.");
        return;
    }
    const std::string name = take->name;
    editProject([&](models::StackProject& p) { p.updateClip(id, [](StackClip& c) { c.slateSuggestion.reset(); }); });
    setStatusMessage("Slate ignored for " + name + ".");
}

bool ProjectStore::canResyncStackFromSlate() const {
    const auto& guide = project_.referenceClipID();
    return guide && std::any_of(project_.clips().begin(), project_.clips().end(),
                                [&](const StackClip& c) { return c.id != *guide; });
}

loop::Task<void> ProjectStore::resyncStackFromSlate() {
    const loop::CancellationToken life = lifetime_;
    const StackClip* guide = guideClip();
    if (!guide) {
        setStatusMessage("Choose a guide before resyncing the stack.");
        co_return;
    }
    const crypto::Uuid guideID = guide->id;
    std::vector<crypto::Uuid> takeIDs;
    for (const auto& c : project_.clips()) {
        if (c.id != guideID) takeIDs.push_back(c.id);
    }
    if (takeIDs.empty()) {
        setStatusMessage("Import at least one take before resyncing the stack.");
        co_return;
    }
    setStatusMessage("Resyncing stack from slate sweeps...");
    const std::uint64_t generation = projectGeneration_;
    const models::SlateTrackingSession session = slateResyncSession(*guide);
    // Without a point of the guide's own, the session's standard slate time is one nobody
    // marked: it counts only once a slate is found again.
    const bool guideHadPoint =
        TimelineAlignmentEngine::hasUsableGuideAnchor(*guide, TimelineAlignmentOptions::standard());
    const auto earlierGuidePoint = std::make_pair(guide->guideSyncPoint, guide->syncMarker);
    editProject([&](models::StackProject& p) {
        p.setSlateSession(session);
        SyncPointKeeping::moveGuidePoint(p, guideID, session.guideSlateTime);
    });

    std::size_t detected = 0;
    std::size_t lowConfidence = 0;
    for (const auto& id : takeIDs) {
        const StackClip* take = clip(id);
        if (!take) continue;
        auto detection = detectSlate(*take, session.cueSignature);
        const SlateDetectionAnalysis analysis = co_await std::move(detection);
        // A project opened meanwhile is not this stack.
        if (life.isCancelled() || projectGeneration_ != generation) co_return;
        const auto found = chosenSlate(analysis, true);
        if (!found || !clip(id)) continue;
        const models::CodableCMTime mark(found->time);
        editProject([&](models::StackProject& p) {
            p.updateClip(id, [&](StackClip& c) {
                c.takeSyncPoint = mark;
                c.syncMarker = mark;
                c.slateSuggestion.reset();
            });
        });
        ++detected;
        if (found->confidence < kConfidentSlate) ++lowConfidence;
    }

    std::size_t aligned = 0;
    if (detected > 0 || guideHadPoint) {
        aligned = resyncClipsToSlateAnchors(guideID);
    } else {
        editProject([&](models::StackProject& p) {
            p.updateClip(guideID, [&](StackClip& c) {
                c.guideSyncPoint = earlierGuidePoint.first;
                c.syncMarker = earlierGuidePoint.second;
            });
        });
    }
    if (aligned == 0) {
        reportFailure("No slate timing was found. Re-import the takes or check them in Sync Mode.",
                      FailureTopic::lineup);
        co_return;
    }
    settleFailure(FailureTopic::lineup);
    markPreviewDirtyPreservingPlayback();
    std::string status = "Resynchronized " + takes(aligned) + " from the slate.";
    if (lowConfidence > 0) {
        status += " Check " + std::to_string(lowConfidence) + " low-confidence " +
                  (lowConfidence == 1 ? "cue" : "cues") + " by ear.";
    } else if (aligned > detected) {
        status += " Reused saved timing for " + takes(aligned - detected) + ".";
    }
    setStatusMessage(std::move(status));
}

std::size_t ProjectStore::resyncClipsToSlateAnchors(crypto::Uuid guideID) {
    const TimelineAlignmentOptions options = TimelineAlignmentOptions::standard();
    const StackClip* guide = clip(guideID);
    if (!guide || !TimelineAlignmentEngine::hasUsableGuideAnchor(*guide, options)) return 0;
    std::set<crypto::Uuid> takeIDs;
    for (const auto& c : project_.clips()) {
        if (c.id != guideID) takeIDs.insert(c.id);
    }
    auto report = TimelineAlignmentEngine::alignWithReport(project_.clips(), takeIDs, guideID, options);
    editProject([&](models::StackProject& p) {
        try {
            p.replaceClips(std::move(report.clips));
        } catch (const std::exception&) {
            // The counts still come from the alignment.
        }
        for (const auto& id : report.alignedIDs) {
            p.updateClip(id, [](StackClip& c) { c.syncStatus = models::ClipSyncStatus::synced; });
        }
    });
    return report.alignedIDs.size();
}

}  // namespace dz::stores
