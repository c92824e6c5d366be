#include "Dozazediz/Presentation/SyncModePresentation.h"

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"

namespace dz::presentation {

std::string SyncModePresentation::statusLabel(const models::StackClip& clip, bool isGuide) {
    using models::ClipSyncStatus;
    if (isGuide) return "Guide";
    // A hand-made correction wins over any evidence unless the take was put back to needing sync.
    if (clip.manualTimingCorrection && clip.syncStatus != ClipSyncStatus::needsSync) return "Fine-tuned";
    if (!clip.externalSyncEvidence) {
        if (clip.syncStatus == ClipSyncStatus::synced) return "Synced";
        if (clip.syncStatus == ClipSyncStatus::fineTuned) return "Fine-tuned";
        return engines::TimelineAlignmentEngine::hasUsableTakeAnchor(clip) ? "Synced" : "Needs sync";
    }
    if (clip.externalSyncEvidence->decision == timemap::ExternalSyncDecision::automatic) return "Auto-synced";
    // An audio match that left the take unplaced sets it needing sync; a take the user has
    // since lined up (Sync Mode's Done, a marked cue, a slate) is synced whatever the match
    // said, so "Next take" and the counts move on from it.
    if (clip.syncStatus == ClipSyncStatus::synced) return "Synced";
    if (clip.syncStatus == ClipSyncStatus::fineTuned) return "Fine-tuned";
    return clip.externalSyncEvidence->decision == timemap::ExternalSyncDecision::review ? "Review sync"
                                                                                        : "Needs sync";
}

}  // namespace dz::presentation
