/*
 * Derives the project header's workflow view from one project: the subtitle, the four chips, the
 * five step pills, the rail and action-row rules, and their help and accessibility texts. These
 * rest on three values: whether a guide id is set, how many clips are not the guide, and how many
 * of those SyncModePresentation::statusLabel calls "Needs sync". The header presentation and
 * ProjectHeaderRules::make both get that count through unsyncedTakeCount. The remaining helpers
 * only format a step or chip already built.
 */
#include "Dozazediz/Presentation/WorkflowStatusPresentation.h"

#include "Dozazediz/Presentation/ReferenceSelectionPresentation.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"

namespace dz::presentation {

namespace {

constexpr const char* kCheckmark = "checkmark.circle.fill";

std::size_t recordedTakeCount(const models::StackProject& project) {
    // A guide id that matches no clip leaves every clip counted as recorded.
    const auto& guide = project.referenceClipID();
    if (!guide) return project.clips().size();
    std::size_t count = 0;
    for (const auto& clip : project.clips())
        if (clip.id != *guide) ++count;
    return count;
}

std::string subtitle(bool hasTakes, bool hasGuide, std::size_t unsynced) {
    // No takes is tested first, so that case's guide wording wins. With takes but no guide, the
    // guide prompt comes before any count.
    if (!hasTakes) return hasGuide ? "Your guide is ready. Add your first take from iPhone." : "Import videos to start.";
    if (!hasGuide) return "Choose the take everyone followed as the guide.";
    if (unsynced == 0) return "Arrange, mix, and export.";
    // Example: 2 unsynced gives "Line up 2 takes to the guide."
    return "Line up " + takeCountText(unsynced) + " to the guide.";
}

std::string syncStepDetail(bool hasTakes, bool hasGuide, std::size_t unsynced) {
    // Unlike subtitle, the guide is tested first here, so with neither guide nor takes the Sync
    // pill says "Needs guide".
    if (!hasGuide) return "Needs guide";
    if (!hasTakes) return "Add a take";
    if (unsynced == 0) return "Ready";
    return takeCountText(unsynced) + " left";
}

}  // namespace

std::string rawValue(WorkflowStepState state) {
    switch (state) {
    case WorkflowStepState::done: return "done";
    case WorkflowStepState::current: return "current";
    case WorkflowStepState::pending: return "pending";
    }
    // Reached only by a value outside the enum.
    return "pending";
}

std::string takeCountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " take" : " takes");
}

std::vector<const models::StackClip*> unsyncedTakes(const models::StackProject& project) {
    const auto& guide = project.referenceClipID();
    std::vector<const models::StackClip*> takes;
    for (const auto& clip : project.clips()) {
        // isGuide is passed as false below because the guide is skipped here by id.
        if (guide && clip.id == *guide) continue;
        // Only the exact label counts, so "Review sync", "Auto-synced" and the others are treated
        // as lined up.
        if (SyncModePresentation::statusLabel(clip, false) == "Needs sync") takes.push_back(&clip);
    }
    return takes;
}

WorkflowHeaderPresentation::WorkflowHeaderPresentation(const models::StackProject& project) {
    using State = WorkflowStepState;
    const bool hasGuide = project.referenceClipID().has_value();
    // Example: 3 clips, one of them the guide, give 2 recorded.
    const std::size_t recorded = recordedTakeCount(project);
    const bool hasTakes = recorded >= 1;
    // Without a guide the count is not taken and stays 0. Every use below tests hasGuide before
    // it.
    const std::size_t unsynced = hasGuide ? unsyncedTakeCount(project) : 0;
    const std::string guideLabel = ReferenceSelectionPresentation(project).selectedLabel;

    appTitle = "Dozazediz";
    subtitle = presentation::subtitle(hasTakes, hasGuide, unsynced);
    // The "/8" and the Canvas and Files chips are fixed texts, not read from the project.
    summaryItems = {
        {"film.stack", "Clips", std::to_string(project.clips().size()) + "/8"},
        {"mappin.and.ellipse", "Guide", guideLabel},
        {"rectangle.portrait", "Canvas", "1080 x 1920"},
        {"externaldrive", "Files", "Local"},
    };

    const bool synced = hasGuide && hasTakes && unsynced == 0;
    // Example: a guide, 3 takes and 1 unsynced make Sync current, with Stack and Export pending.
    // With nothing left to sync, Sync is done and Stack and Export become current together.
    const State syncState = !hasGuide || !hasTakes ? State::pending : (unsynced >= 1 ? State::current : State::done);
    const State stackState = !hasTakes || !hasGuide || unsynced >= 1 ? State::pending : State::current;
    // Import is done once any non-guide clip exists. Guide is current only when takes exist
    // without a guide.
    workflowSteps = {
        {hasTakes ? kCheckmark : "1.circle", "Import",
         hasTakes ? takeCountText(recorded) : (hasGuide ? "Guide ready \u00B7 add a take" : "Add guide + takes"),
         hasTakes ? State::done : State::current},
        {hasGuide ? kCheckmark : "2.circle", "Guide", hasGuide ? guideLabel : "Pick the reference take",
         hasGuide ? State::done : (hasTakes ? State::current : State::pending)},
        {synced ? kCheckmark : "3.circle", "Sync", syncStepDetail(hasTakes, hasGuide, unsynced), syncState},
        {"rectangle.portrait", "Stack", hasTakes ? "Arrange takes" : "After import", stackState},
        {"square.and.arrow.up", "Export", hasTakes ? "Export video" : "After stacking", stackState},
    };
    // Export needs only a recorded take; no guide or sync is required, unlike the Export pill's
    // state.
    canExport = hasTakes;
}

ProjectHeaderRules ProjectHeaderRules::make(const models::StackProject& project, bool firstExportLayoutChosen,
                                            bool hasGuideClip, bool slateRecording) {
    ProjectHeaderRules rules;
    const auto& clips = project.clips();
    rules.hasUnsyncedTakes = unsyncedTakeCount(project) > 0;
    // Unlike the header, unsyncedTakeCount is used here with or without a guide. Without one,
    // every clip labelled "Needs sync" counts.
    rules.showsWorkflowRail = clips.empty() || !project.referenceClipID() || rules.hasUnsyncedTakes;
    // This count includes the guide clip.
    rules.showsBuildButton = clips.size() >= 2 && !firstExportLayoutChosen;
    rules.shouldPromoteBuild = clips.size() >= 2 && project.referenceClipID() && !rules.hasUnsyncedTakes &&
                               !project.draftPlan && !firstExportLayoutChosen;
    // This uses the caller's hasGuideClip, not referenceClipID, so a guide id naming no clip hides
    // the capture actions.
    rules.showsCaptureActions = hasGuideClip && !project.isSyntheticDemo;
    rules.showsStopButton = slateRecording;
    return rules;
}

std::string chipHelp(const WorkflowHeaderSummaryItem& item) { return item.title + ": " + item.detail; }

std::string stepHelp(const WorkflowStepPresentation& step) { return step.title + ": " + step.detail; }

std::string stepAccessibilityLabel(const WorkflowStepPresentation& step) {
    // Pending keeps this default wording.
    const char* word = "not started";
    if (step.state == WorkflowStepState::done) word = "complete";
    if (step.state == WorkflowStepState::current) word = "current step";
    return step.title + ", " + word + ". " + step.detail;
}

std::string stepStateImage(WorkflowStepState state) {
    switch (state) {
    case WorkflowStepState::done: return kCheckmark;
    case WorkflowStepState::current: return "circle.inset.filled";
    case WorkflowStepState::pending: return "circle";
    }
    // Reached only by a value outside the enum.
    return "circle";
}

WorkflowStepColours stepColours(WorkflowStepState state) {
    using namespace EditorTheme;
    switch (state) {
    case WorkflowStepState::done:
        return {systemGreen.opacity(0.85), systemGreen.opacity(0.92), success.opacity(0.1), success.opacity(0.22)};
    case WorkflowStepState::current: return {accent, primaryText, accent.opacity(0.16), accent.opacity(0.34)};
    case WorkflowStepState::pending: return {secondarySeparator, quietText, controlFill, secondarySeparator};
    }
    // Values outside the enum get the pending colours.
    return {secondarySeparator, quietText, controlFill, secondarySeparator};
}

}  // namespace dz::presentation
