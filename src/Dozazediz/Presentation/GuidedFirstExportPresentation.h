#pragma once
// The guided path to the first exported video, as the strip above the canvas shows it:
// which step the user is on, its texts, the one or two actions it offers and which extra
// controls the strip shows. A pure function of the store's project, running export, last
// export and layout choice; the main window builds a fresh one on every refresh.
//
// Also the strip's own tables: each step's caption and symbol, each action's button label
// and symbol, and the entries of its layout menus.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Presentation/ExportPresentation.h"

namespace dz::presentation {

enum class GuidedFirstExportState {
    demoOrImport,
    needsGuide,
    needsSyncVerification,
    chooseLayout,
    readyToExport,
    exporting,
    exported,
};

enum class GuidedFirstExportAction { tryDemo, importVideos, recordTake, chooseGuide, syncNextTake, exportMP4, revealMP4 };

struct GuidedFirstExportPresentation {
    GuidedFirstExportState state = GuidedFirstExportState::demoOrImport;
    std::string stepTitle;
    std::string helperText;
    std::optional<GuidedFirstExportAction> primaryAction;
    std::optional<GuidedFirstExportAction> secondaryAction;  // shown as a plain button before the primary one
    bool showsLayoutChoices = false;                         // only while choosing a layout
    bool allowsLayoutChanges = false;                        // only when ready to export
    bool showsPostExportActions = false;                     // only once exported
    std::size_t unsyncedTakeCount = 0;
    std::optional<std::filesystem::path> lastExportURL;

    static constexpr const char* copyCaptionTitle = "Copy share caption";

    GuidedFirstExportPresentation(const models::StackProject& project,
                                  const std::optional<ExportProgressState>& exportProgress,
                                  const std::optional<std::filesystem::path>& lastExportURL, bool hasChosenLayout);

    // The action's long title: the button's accessibility label and help text.
    static std::string actionTitle(GuidedFirstExportAction action);

    friend bool operator==(const GuidedFirstExportPresentation&, const GuidedFirstExportPresentation&) = default;
};

// A caption or label with the system symbol drawn beside it.
struct LabelledSymbol {
    std::string title;
    std::string systemImage;
    friend bool operator==(const LabelledSymbol&, const LabelledSymbol&) = default;
};

namespace GuidedFirstExportStrip {

// The step row's caption and symbol ("Import videos" with "play.rectangle", ...).
LabelledSymbol stepCaption(GuidedFirstExportState state);
// An action button's short label and symbol ("Try demo" with "play.rectangle", ...).
LabelledSymbol actionLabel(GuidedFirstExportAction action);
// The step row's buttons, left to right: the secondary action (plain), then the primary
// one (prominent).
struct ActionButton {
    GuidedFirstExportAction action;
    bool prominent = false;
    friend bool operator==(const ActionButton&, const ActionButton&) = default;
};
std::vector<ActionButton> actionButtons(const GuidedFirstExportPresentation& presentation);
// Only the export button is disabled while an export runs.
inline bool isActionEnabled(GuidedFirstExportAction action, bool exportDisabled) {
    return !(action == GuidedFirstExportAction::exportMP4 && exportDisabled);
}
// "Refresh draft" once a layout was chosen and a draft exists, otherwise "Build first draft".
std::string draftActionTitle(bool firstExportLayoutChosen, bool hasDraftPlan);

// The layout menus offer LayoutPresetPresentation::controls, in its order: the four grid
// layouts, then "Lead with Backing".

}  // namespace GuidedFirstExportStrip

}  // namespace dz::presentation
