/*
 * Derives the main window's panes and the pairing sheet's inputs from the project and the clip
 * pointers passed in; both are plain value builders that keep no state.
 */
#include "Dozazediz/Presentation/MainWindowPresentation.h"

namespace dz::presentation::MainWindowPresentation {

Panes panes(const models::StackProject& project, const models::StackClip* syncModeClip,
            const models::StackClip* guideClip) {
    Panes panes;
    // A missing pointer on either side, or a sync take with the same id as the guide, keeps the
    // stack in the centre.
    if (syncModeClip && guideClip && syncModeClip->id != guideClip->id) panes.centre = CentreContent::syncMode;
    panes.showsInspector = !syncModeClip && !project.clips().empty();
    return panes;
}

PhonePairingStartRequest pairingSheetInputs(const models::StackProject& project, const models::StackClip* guideClip,
                                            const domain::ProjectID& pairingProjectID,
                                            const std::optional<std::filesystem::path>& packageRoot,
                                            bool metronomeLocked) {
    PhonePairingStartRequest inputs;
    inputs.projectID = pairingProjectID;
    inputs.projectName = project.name;
    // Without a guide clip, guideURL and guideAssetID keep the request's default values.
    if (guideClip) {
        inputs.guideURL = std::filesystem::path(guideClip->filePath);
        inputs.guideAssetID = guideClip->assetID;
    }
    inputs.projectPackageRoot = packageRoot;
    inputs.metronome = project.metronome;
    inputs.metronomeLocked = metronomeLocked;
    return inputs;
}

}  // namespace dz::presentation::MainWindowPresentation
