// The store's side of an audio match against the guide: the rule that lets the match
// place a take without the user, the change it makes to the take, and opening a take
// whose match was not accepted in Sync Mode. Nothing here saves or refreshes the preview:
// the import does that once for the whole batch.

#include <exception>

#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::stores {

namespace {

using timemap::ExternalSyncDecision;
using timemap::TimeMap;

constexpr std::uint32_t kAutomaticP95LimitMicros = 15000;
constexpr std::uint32_t kAutomaticRateLimitPartsPerMillion = 1500;

// Whether the evidence's proposed map may place the take by itself.
const TimeMap* automaticallyAcceptedMap(const timemap::ExternalSyncEvidence& evidence) {
    if (evidence.decision != ExternalSyncDecision::automatic || !evidence.proposedTimeMap) return nullptr;
    const TimeMap& map = *evidence.proposedTimeMap;
    const auto classification = map.quality.classification;
    if (classification != timemap::TimeMapClass::exactExternalMatch &&
        classification != timemap::TimeMapClass::highConfidenceExternal) {
        return nullptr;
    }
    if (!map.quality.hardFailures.empty()) return nullptr;
    if (map.quality.predictedP95ErrorMicros > kAutomaticP95LimitMicros) return nullptr;
    if (!map.isSingleSegmentCompatibleWithUnitRate(kAutomaticRateLimitPartsPerMillion)) return nullptr;
    return &map;
}

}  // namespace

bool ProjectStore::applyExternalSyncEvidence(const timemap::ExternalSyncEvidence& evidence,
                                             crypto::Uuid clipID) {
    try {
        evidence.validate();
    } catch (const std::exception&) {
        return false;
    }
    if (evidence.projectID != project_.id) return false;
    const models::StackClip* guide = guideClip();
    if (!guide || guide->assetID != evidence.guideAssetID) return false;
    const models::StackClip* take = clip(clipID);
    if (!take || take->id == guide->id || take->assetID != evidence.takeAssetID) return false;

    const TimeMap* accepted = automaticallyAcceptedMap(evidence);
    std::optional<domain::RationalTime> start;
    if (accepted) {
        try {
            start = accepted->projectTime(domain::RationalTime::zero());
        } catch (const std::exception&) {
            // A map that cannot place source time 0 is not applied.
        }
    }
    timemap::ExternalSyncEvidence stored = evidence;
    if (stored.decision == ExternalSyncDecision::automatic && !start) stored.decision = ExternalSyncDecision::review;

    editProject([&](models::StackProject& p) {
        p.updateClip(clipID, [&](models::StackClip& c) {
            c.externalSyncEvidence = stored;
            // A correction never refers to a map that this evidence replaces.
            c.manualTimingCorrection.reset();
            if (start) {
                c.timeMap = *accepted;
                c.timelineStart = models::CodableCMTime(start->cmTime());
                c.syncStatus = models::ClipSyncStatus::synced;
            } else {
                c.timeMap.reset();
                c.syncStatus = models::ClipSyncStatus::needsSync;
            }
        });
    });
    return start.has_value();
}

void ProjectStore::activateExternalSyncReview(crypto::Uuid clipID, timemap::ExternalSyncDecision decision) {
    if (project_.referenceClipID() == clipID) return;
    const models::StackClip* take = clip(clipID);
    if (!take) return;
    const models::StackClip takeCopy = *take;
    setSelectedClipID(clipID);
    setSyncModeClipID(clipID);
    prepareWaveform(takeCopy);
    if (const models::StackClip* guide = guideClip()) prepareWaveform(*guide);
    showTakeStatus(clipID, decision == ExternalSyncDecision::review
                               ? "Audio match for " + takeCopy.name + " needs review in Sync Mode."
                               : "No reliable audio match for " + takeCopy.name + ". Line it up in Sync Mode.");
}

}  // namespace dz::stores
