/*
 * Derives the clips list's texts and flags from a project. hasUnsyncedTake reuses
 * SyncModePresentation's status label, so a take counts as unsynced exactly when that label reads
 * "Needs sync". sidebarSubtitle builds on hasUnsyncedTake to choose its hint.
 */
#include "Dozazediz/Presentation/ClipsListPresentation.h"

#include "Dozazediz/Presentation/SyncModePresentation.h"

namespace dz::presentation {

bool ClipsListPresentation::hasUnsyncedTake(const models::StackProject& project) {
    const auto& guideID = project.referenceClipID();
    // Without a guide there is nothing to line takes up against, so no take counts as unsynced.
    if (!guideID) return false;
    for (const models::StackClip& clip : project.clips()) {
        // The guide is the reference rather than a take to line up, so its own status is never
        // checked.
        if (clip.id == *guideID) continue;
        if (SyncModePresentation::statusLabel(clip, /*isGuide=*/false) == "Needs sync") return true;
    }
    return false;
}

std::string ClipsListPresentation::sidebarSubtitle(const models::StackProject& project,
                                                   const models::StackClip* syncModeClip) {
    // The checks run in priority order. An open Sync Mode take wins over everything, then an empty
    // project, then a missing guide, then unsynced takes, and only then "Ready to arrange".
    if (syncModeClip) return "Line up " + syncModeClip->name + " to the guide";
    if (project.clips().empty()) return "Import, choose a guide, then sync the rest";
    if (!project.referenceClipID()) return "Choose a guide to begin";
    if (hasUnsyncedTake(project)) return "Sync the remaining takes";
    return "Ready to arrange";
}

std::string ClipsListPresentation::countText(std::size_t clipCount) {
    // The count is shown over StackProject::maxClips and is not checked against it, so a count
    // above the maximum is printed as given.
    return std::to_string(clipCount) + "/" + std::to_string(models::StackProject::maxClips);
}

std::string ClipsListPresentation::soloMenuTitle(bool isSoloed) {
    return isSoloed ? "Clear Hear Only" : "Hear Only This Take";
}

std::string ClipsListPresentation::rowAccessibilityLabel(std::string_view clipName) {
    return "Clip " + std::string(clipName);
}

std::string ClipsListPresentation::clipIdentifier(std::string_view prefix, const crypto::Uuid& id) {
    return std::string(prefix) + id.string();
}

}  // namespace dz::presentation
