/*
 * Drives the guided first-export strip. The constructor reads the project, the export progress,
 * the last export and the layout choice, and settles on exactly one state with its step title,
 * helper text and up to two actions. The checks run in a fixed priority: an export in progress,
 * then a finished export, then the project's setup steps in order, so a later step shows only when
 * every earlier one is done. The strip functions map states and actions to labels and symbols, and
 * actionButtons orders the buttons.
 */
#include "Dozazediz/Presentation/GuidedFirstExportPresentation.h"

#include <algorithm>
#include <vector>

#include "Dozazediz/Presentation/WorkflowStatusPresentation.h"

namespace dz::presentation {

namespace {

using Action = GuidedFirstExportAction;
using State = GuidedFirstExportState;

// Whether some take holds a point paired with the guide's slate time. A take point alone
// says nothing of a slate: a cue marked by hand or in Sync Mode sets one too, and then the
// guide's point is the user's, not the slate session's.
bool slateLinedUpATake(const models::StackProject& project) {
    const auto& guideID = project.referenceClipID();
    const auto& session = project.slateSession;
    // A slate session recorded for a different take than the current guide says nothing about the
    // present lineup.
    if (!guideID || !session || session->guideClipID != *guideID) return false;
    const models::StackClip* guide = nullptr;
    for (const auto& clip : project.clips())
        if (clip.id == *guideID) guide = &clip;
    // The guide's sync point must sit exactly at the session's slate time. If it differs, the user
    // placed it and the slate did not.
    if (!guide || !guide->guideSyncPoint || !(guide->guideSyncPoint->time() == session->guideSlateTime.time()))
        return false;
    for (const auto& clip : project.clips()) {
        if (clip.id == *guideID) continue;
        // One take with a take point that is not marked needsSync is enough to show the slate did
        // line something up.
        if (clip.takeSyncPoint && clip.syncStatus != models::ClipSyncStatus::needsSync) return true;
    }
    return false;
}

std::string syncHelper(const models::StackProject& project, const std::vector<const models::StackClip*>& unsynced) {
    // With a slate session, an unsynced take that has neither a take point nor a slate suggestion
    // means the slate was not found in it. That message wins over the other two.
    if (project.slateSession) {
        for (const auto* take : unsynced)
            if (!take->takeSyncPoint && !take->slateSuggestion)
                return "No Dozazediz slate found. Use Sync Mode to line this take up by the same cue.";
    }
    if (slateLinedUpATake(project))
        return "Slate-assisted automatic lineup found. Press Play and fine-tune by ear.";
    return "Sweep-assisted lineup works for Dozazediz slate takes. For clips recorded without the Dozazediz slate, "
           "use Sync Mode to line them up by cue.";
}

std::string readyHelper(const models::StackProject& project) {
    // Without a draft plan there are no parts to count yet.
    if (!project.draftPlan) return "Play it once, then export when it feels right.";
    // The draft keeps the parts of takes removed since it was built: only those still in
    // the project are ready.
    std::size_t parts = 0;
    // Each suggestion adds 1 when its clip is still in the project. For example, three suggestions
    // where one clip was since removed read "2 parts ready.".
    for (const auto& suggestion : project.draftPlan->suggestions)
        parts += static_cast<std::size_t>(std::any_of(project.clips().begin(), project.clips().end(),
                                                      [&](const auto& clip) { return clip.id == suggestion.clipID; }));
    return std::to_string(parts) + (parts == 1 ? " part" : " parts") + " ready. Play once before export.";
}

}  // namespace

GuidedFirstExportPresentation::GuidedFirstExportPresentation(
    const models::StackProject& project, const std::optional<ExportProgressState>& exportProgress,
    const std::optional<std::filesystem::path>& lastExportURL, bool hasChosenLayout)
    : lastExportURL(lastExportURL) {
    const auto& guide = project.referenceClipID();
    // The count is stored whichever state wins, not only in needsSyncVerification.
    const std::vector<const models::StackClip*> unsynced = unsyncedTakes(project);
    unsyncedTakeCount = unsynced.size();

    // A running export outranks everything, including an earlier finished export and any setup
    // that has since become incomplete.
    if (exportProgress) {
        state = State::exporting;
        stepTitle = "Creating video";
        helperText = exportProgress->message;
    } else if (lastExportURL) {
        state = State::exported;
        stepTitle = "Video ready";
        primaryAction = Action::revealMP4;
        showsPostExportActions = true;
    } else if (project.clips().empty()) {
        state = State::demoOrImport;
        stepTitle = "Create a performance video";
        helperText = "Add the videos you recorded for this performance.";
        primaryAction = Action::importVideos;
        secondaryAction = Action::tryDemo;
    } else if (!guide) {
        state = State::needsGuide;
        stepTitle = "Step 1: Choose the guide take";
        helperText = "Choose the take everyone followed before judging sync.";
        primaryAction = Action::chooseGuide;
        secondaryAction = Action::importVideos;
    } else if (unsyncedTakeCount > 0) {
        state = State::needsSyncVerification;
        stepTitle = "Step 2: Line up your takes";
        helperText = syncHelper(project, unsynced);
        primaryAction = Action::syncNextTake;
    } else if (hasChosenLayout) {
        state = State::readyToExport;
        stepTitle = "Export your video";
        helperText = readyHelper(project);
        primaryAction = Action::exportMP4;
        allowsLayoutChanges = true;
    } else {
        state = State::chooseLayout;
        stepTitle = "Step 3: Choose a stack style";
        helperText = "Start with a layout, then drag takes into place.";
        showsLayoutChoices = true;
    }
}

std::string GuidedFirstExportPresentation::actionTitle(GuidedFirstExportAction action) {
    switch (action) {
    case Action::tryDemo: return "Explore the demo";
    case Action::importVideos: return "Import videos";
    case Action::recordTake: return "Record a take that lines up automatically";
    case Action::chooseGuide: return "Choose Guide";
    case Action::syncNextTake: return "Sync Next Take";
    case Action::exportMP4: return "Export video";
    case Action::revealMP4: return "Show in Finder";
    }
    // This is reached only for a value outside the named enumerators, since the switch returns for
    // every named one.
    return {};
}

namespace GuidedFirstExportStrip {

LabelledSymbol stepCaption(GuidedFirstExportState state) {
    switch (state) {
    case State::demoOrImport: return {"Import videos", "play.rectangle"};
    case State::needsGuide: return {"Choose guide", "person.wave.2"};
    case State::needsSyncVerification: return {"Line up takes", "waveform"};
    case State::chooseLayout: return {"Stack layout", "square.grid.2x2"};
    case State::readyToExport:
    // readyToExport and exporting share a caption, so the strip's step stays the same while the
    // export runs.
    case State::exporting: return {"Export video", "square.and.arrow.up"};
    case State::exported: return {"Video ready", "checkmark.circle"};
    }
    return {};
}

LabelledSymbol actionLabel(GuidedFirstExportAction action) {
    switch (action) {
    case Action::tryDemo: return {"Try demo", "play.rectangle"};
    case Action::importVideos: return {"Import", "plus"};
    case Action::recordTake: return {"Record", "record.circle"};
    case Action::chooseGuide: return {"Choose guide", "person.wave.2"};
    case Action::syncNextTake: return {"Sync next", "waveform"};
    case Action::exportMP4: return {"Export", "square.and.arrow.up"};
    case Action::revealMP4: return {"Show", "folder"};
    }
    return {};
}

std::vector<ActionButton> actionButtons(const GuidedFirstExportPresentation& presentation) {
    std::vector<ActionButton> buttons;
    // The secondary button is added first so it sits before the primary one. The bool marks which
    // button is primary.
    if (presentation.secondaryAction) buttons.push_back({*presentation.secondaryAction, false});
    if (presentation.primaryAction) buttons.push_back({*presentation.primaryAction, true});
    return buttons;
}

std::string draftActionTitle(bool firstExportLayoutChosen, bool hasDraftPlan) {
    // "Refresh draft" appears only when a layout was chosen and a draft already exists; either one
    // missing means a first build.
    return firstExportLayoutChosen && hasDraftPlan ? "Refresh draft" : "Build first draft";
}

}  // namespace GuidedFirstExportStrip

}  // namespace dz::presentation
