#pragma once
// Where the user stands in the five-step workflow (import, guide, sync, stack, export), as
// the project header shows it: the title, the next thing to do, four summary chips and the
// five step pills. A pure function of one project; the header builds a fresh one on every
// refresh. Also the header's own rules for the rail and its action row.

#include <cstddef>
#include <string>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Presentation/EditorTheme.h"

namespace dz::presentation {

enum class WorkflowStepState { done, current, pending };

// "done", "current", "pending".
std::string rawValue(WorkflowStepState state);

struct WorkflowHeaderSummaryItem {
    std::string systemImage;
    std::string title;  // unique among the four chips
    std::string detail;
    friend bool operator==(const WorkflowHeaderSummaryItem&, const WorkflowHeaderSummaryItem&) = default;
};

struct WorkflowStepPresentation {
    std::string systemImage;
    std::string title;  // unique among the five steps
    std::string detail;
    WorkflowStepState state = WorkflowStepState::pending;
    friend bool operator==(const WorkflowStepPresentation&, const WorkflowStepPresentation&) = default;
};

struct WorkflowHeaderPresentation {
    std::string appTitle;
    std::string subtitle;
    std::vector<WorkflowHeaderSummaryItem> summaryItems;  // Clips, Guide, Canvas, Files
    std::vector<WorkflowStepPresentation> workflowSteps;  // Import, Guide, Sync, Stack, Export
    bool canExport = false;                               // at least one recorded take

    explicit WorkflowHeaderPresentation(const models::StackProject& project);
    friend bool operator==(const WorkflowHeaderPresentation&, const WorkflowHeaderPresentation&) = default;
};

// "1 take", "2 takes", "0 takes".
std::string takeCountText(std::size_t count);

// The takes other than the guide (every clip without a guide) whose sync label is exactly
// "Needs sync", in project order. A guide id that names no clip excludes nothing. The
// pointers stay good while the project is unchanged.
std::vector<const models::StackClip*> unsyncedTakes(const models::StackProject& project);
inline std::size_t unsyncedTakeCount(const models::StackProject& project) { return unsyncedTakes(project).size(); }

// The header's rules for what its action row and rail show.
struct ProjectHeaderRules {
    bool hasUnsyncedTakes = false;
    // No clips, no guide, or a take still to line up.
    bool showsWorkflowRail = false;
    // At least two clips and no first-export layout chosen yet.
    bool showsBuildButton = false;
    // The build button in the filled accent style: two clips, a guide, nothing to line up,
    // no draft, no layout chosen.
    bool shouldPromoteBuild = false;
    // The metronome and "Record with iPhone": a guide clip outside the demo project.
    bool showsCaptureActions = false;
    // "Stop Guide Playback": a slate recording runs.
    bool showsStopButton = false;

    // `hasGuideClip`: some clip carries the guide id. `slateRecording`: a slate recording runs.
    static ProjectHeaderRules make(const models::StackProject& project, bool firstExportLayoutChosen,
                                   bool hasGuideClip, bool slateRecording);
    friend bool operator==(const ProjectHeaderRules&, const ProjectHeaderRules&) = default;
};

// The help text and accessibility texts of a chip and a step pill.
std::string chipHelp(const WorkflowHeaderSummaryItem& item);           // "Clips: 3/8"
std::string stepHelp(const WorkflowStepPresentation& step);            // "Sync: 1 take left"
std::string stepAccessibilityLabel(const WorkflowStepPresentation& step);  // "Sync, current step. 1 take left"
// The pill's own symbol for its state: "checkmark.circle.fill", "circle.inset.filled", "circle".
std::string stepStateImage(WorkflowStepState state);
// A pill's colours for its state.
struct WorkflowStepColours {
    ThemeColor image;
    ThemeColor text;
    ThemeColor fill;
    ThemeColor outline;
    friend bool operator==(const WorkflowStepColours&, const WorkflowStepColours&) = default;
};
WorkflowStepColours stepColours(WorkflowStepState state);
// Only the current pill shows its detail.
inline bool stepShowsDetail(const WorkflowStepPresentation& step) { return step.state == WorkflowStepState::current; }

}  // namespace dz::presentation
