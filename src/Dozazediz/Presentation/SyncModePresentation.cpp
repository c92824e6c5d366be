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
    switch (clip.externalSyncEvidence->decision) {
    case timemap::ExternalSyncDecision::automatic: return "Auto-synced";
    case timemap::ExternalSyncDecision::review: return "Review sync";
    case timemap::ExternalSyncDecision::insufficientEvidence: return "Needs sync";
    }
    return "Needs sync";
}

}  // namespace dz::presentation
