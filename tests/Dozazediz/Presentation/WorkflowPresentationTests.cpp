/*
 * Checks the texts, flags and chosen steps that the workflow header, the project header rules, the
 * guided first-export strip, the status bar and the metronome popover derive from a project or a
 * status message. Small builders make each project. take gives a clip whose sync state matches a
 * label, and project makes the first clip the guide unless told not to. The remaining helpers bend
 * a project into harder states: a guide id that no clip carries, a draft plan, and a draft whose
 * clip was later removed. The table tests compare whole flattened strings or every flag at once,
 * and name the row when one fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Presentation/GuidedFirstExportPresentation.h"
#include "Dozazediz/Presentation/MetronomePresentation.h"
#include "Dozazediz/Presentation/StatusBarPresentation.h"
#include "Dozazediz/Presentation/WorkflowStatusPresentation.h"

namespace dz::presentation {
namespace {

using models::ClipSyncStatus;
using models::StackClip;
using models::StackProject;
using State = WorkflowStepState;

// A take whose sync label is exactly the one named.
StackClip take(const std::string& name, const std::string& label = "Synced") {
    StackClip::Parameters p;
    p.name = name;
    p.filePath = "/media/" + name + ".mov";
    // Every take is 10 s long, which is why a take point at 20 s lies past its end.
    p.duration = media::MediaTime::make(10, 1);
    // Only four labels set anything. "Synced" and "Fine-tuned" become a status, while
    // "Auto-synced" and "Review sync" become external evidence with the matching decision and no
    // status.
    if (label == "Synced") p.syncStatus = ClipSyncStatus::synced;
    if (label == "Fine-tuned") p.syncStatus = ClipSyncStatus::fineTuned;
    if (label == "Auto-synced" || label == "Review sync") {
        timemap::ExternalSyncEvidence evidence;
        evidence.decision = label == "Auto-synced" ? timemap::ExternalSyncDecision::automatic
                                                   : timemap::ExternalSyncDecision::review;
        p.externalSyncEvidence = evidence;
    }
    // "Needs sync": no status, no take point, no evidence.
    return StackClip::make(std::move(p));
}

StackProject project(std::vector<StackClip> clips, bool withGuide = true) {
    StackProject::Fields f;
    f.name = "Duet";
    // The first clip becomes the guide. An empty list leaves no guide even when one is asked for.
    if (withGuide && !clips.empty()) f.referenceClipID = clips.front().id;
    f.clips = std::move(clips);
    StackProject p(std::move(f));
    // Without a guide the reference is also cleared on the built project, not only left out of the
    // fields.
    if (!withGuide) p.setReferenceClip(std::nullopt);
    return p;
}

// The guide's id is kept while the clip that carried it takes another.
StackProject withDanglingGuide(StackProject p) {
    // The guide clip gets a fresh random id while referenceClipID keeps the old one, so no clip in
    // the project carries it.
    p.updateClip(*p.referenceClipID(), [](StackClip& clip) { clip.id = crypto::Uuid::random(); });
    return p;
}

// A draft of the first `suggestions` clips of the project.
StackProject withDraft(StackProject p, std::size_t suggestions) {
    domain::DraftPlan plan;
    plan.projectID = p.id;
    // The plan gets one suggestion per requested part, but the loop fills clip ids only while
    // clips remain, so any extra suggestions keep a default id.
    plan.suggestions.resize(suggestions);
    for (std::size_t i = 0; i < suggestions && i < p.clips().size(); ++i) plan.suggestions[i].clipID = p.clips()[i].id;
    p.draftPlan = plan;
    return p;
}

StackProject removeLast(StackProject p) {
    // Used after withDraft in the removed-part case, where the helper text counts one part fewer
    // than the plan was built with.
    p.removeClip(p.clips().back().id);
    return p;
}

std::string steps(const WorkflowHeaderPresentation& h) {
    // Flattening each step to title[state,image,detail] with a trailing space lets a single string
    // compare the whole rail, order included.
    std::string out;
    for (const auto& s : h.workflowSteps)
        out += s.title + "[" + rawValue(s.state) + "," + s.systemImage + "," + s.detail + "] ";
    return out;
}

std::string chips(const WorkflowHeaderPresentation& h) {
    std::string out;
    // Chips are flattened the same way, as title=detail.
    for (const auto& c : h.summaryItems) out += c.title + "=" + c.detail + " ";
    return out;
}

// Import stays current until a second clip arrives. Its take count leaves out the guide only when
// some clip carries the guide's id: 3 clips under Lead give 2 takes, while the dangling guide's 2
// clips still give 2. Only Needs sync takes count as left, so Review sync, Auto-synced and
// Fine-tuned all count as lined up. Once none are left, Stack and Export are both current.
// canExport needs at least two clips, with or without a guide. A guide id that no clip carries
// still marks Guide done, but its detail and chip fall back to Choose guide.
TEST(WorkflowHeaderPresentation, FollowsTheProjectThroughTheWorkflow) {
    const struct {
        const char* name;
        StackProject project;
        const char* subtitle;
        const char* chips;
        const char* steps;
        bool canExport;
    } cases[] = {
        {"empty", project({}), "Import videos to start.", "Clips=0/8 Guide=Choose guide Canvas=1080 x 1920 Files=Local ",
         "Import[current,1.circle,Add guide + takes] Guide[pending,2.circle,Pick the reference take] "
         "Sync[pending,3.circle,Needs guide] Stack[pending,rectangle.portrait,After import] "
         "Export[pending,square.and.arrow.up,After stacking] ",
         false},
        {"guide alone", project({take("Lead")}), "Your guide is ready. Add your first take from iPhone.",
         "Clips=1/8 Guide=Lead Canvas=1080 x 1920 Files=Local ",
         "Import[current,1.circle,Guide ready \u00B7 add a take] Guide[done,checkmark.circle.fill,Lead] "
         "Sync[pending,3.circle,Add a take] Stack[pending,rectangle.portrait,After import] "
         "Export[pending,square.and.arrow.up,After stacking] ",
         false},
        {"two clips, no guide", project({take("A", "Needs sync"), take("B")}, false),
         "Choose the take everyone followed as the guide.", "Clips=2/8 Guide=Choose guide Canvas=1080 x 1920 Files=Local ",
         "Import[done,checkmark.circle.fill,2 takes] Guide[current,2.circle,Pick the reference take] "
         "Sync[pending,3.circle,Needs guide] Stack[pending,rectangle.portrait,Arrange takes] "
         "Export[pending,square.and.arrow.up,Export video] ",
         true},
        {"a take to line up", project({take("Lead"), take("Alto", "Needs sync"), take("Bass", "Review sync")}),
         "Line up 1 take to the guide.", "Clips=3/8 Guide=Lead Canvas=1080 x 1920 Files=Local ",
         "Import[done,checkmark.circle.fill,2 takes] Guide[done,checkmark.circle.fill,Lead] "
         "Sync[current,3.circle,1 take left] Stack[pending,rectangle.portrait,Arrange takes] "
         "Export[pending,square.and.arrow.up,Export video] ",
         true},
        {"two takes to line up", project({take("Lead"), take("Alto", "Needs sync"), take("Bass", "Needs sync")}),
         "Line up 2 takes to the guide.", "Clips=3/8 Guide=Lead Canvas=1080 x 1920 Files=Local ",
         "Import[done,checkmark.circle.fill,2 takes] Guide[done,checkmark.circle.fill,Lead] "
         "Sync[current,3.circle,2 takes left] Stack[pending,rectangle.portrait,Arrange takes] "
         "Export[pending,square.and.arrow.up,Export video] ",
         true},
        {"every take lined up",
         project({take("Lead"), take("A", "Auto-synced"), take("B", "Review sync"), take("C", "Fine-tuned")}),
         "Arrange, mix, and export.", "Clips=4/8 Guide=Lead Canvas=1080 x 1920 Files=Local ",
         "Import[done,checkmark.circle.fill,3 takes] Guide[done,checkmark.circle.fill,Lead] "
         "Sync[done,checkmark.circle.fill,Ready] Stack[current,rectangle.portrait,Arrange takes] "
         "Export[current,square.and.arrow.up,Export video] ",
         true},
        {"a guide id no clip carries", withDanglingGuide(project({take("Lead"), take("Alto")})),
         "Arrange, mix, and export.", "Clips=2/8 Guide=Choose guide Canvas=1080 x 1920 Files=Local ",
         "Import[done,checkmark.circle.fill,2 takes] Guide[done,checkmark.circle.fill,Choose guide] "
         "Sync[done,checkmark.circle.fill,Ready] Stack[current,rectangle.portrait,Arrange takes] "
         "Export[current,square.and.arrow.up,Export video] ",
         true},
    };
    for (const auto& c : cases) {
        const WorkflowHeaderPresentation h(c.project);
        EXPECT_EQ(h.appTitle, "Dozazediz") << c.name;
        EXPECT_EQ(h.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(chips(h), c.chips) << c.name;
        EXPECT_EQ(steps(h), c.steps) << c.name;
        EXPECT_EQ(h.canExport, c.canExport) << c.name;
    }
}

// The rail shows on an empty project, on one without a guide and on one with a take still to line
// up. The build button hides only on an empty project and once the draft build has chosen a
// layout. Promotion needs a guide id, no take left to sync and no draft, even when no clip carries
// that id. Capture actions need a guide clip and hide for the demo. The stop button shows only
// while a slate recording runs.
TEST(ProjectHeaderRules, DecideTheRailAndTheActionRow) {
    const StackProject guideAndTake = project({take("Lead"), take("Alto")});
    StackProject demo = guideAndTake;
    demo.isSyntheticDemo = true;
    const struct {
        const char* name;
        StackProject project;
        bool layoutChosen;
        bool slate;
        bool rail, build, promote, capture, stop;
    } cases[] = {
        {"empty", project({}), false, false, true, false, false, false, false},
        {"guide and a synced take, no draft", guideAndTake, false, false, false, true, true, true, false},
        {"two clips, no guide", project({take("A"), take("B")}, false), false, false, true, true, false, false, false},
        {"a take to line up", project({take("Lead"), take("A"), take("B", "Needs sync")}), false, false, true, true,
         false, true, false},
        {"a draft but no layout chosen", withDraft(guideAndTake, 2), false, false, false, true, false, true, false},
        {"after the draft build", withDraft(guideAndTake, 2), true, false, false, false, false, true, false},
        {"the demo with a guide", demo, false, false, false, true, true, false, false},
        {"a guide id no clip carries", withDanglingGuide(guideAndTake), false, false, false, true, true, false, false},
        {"a slate recording runs", guideAndTake, false, true, false, true, true, true, true},
    };
    for (const auto& c : cases) {
        bool hasGuideClip = false;
        // The guide check is done here by id, so the dangling-guide row passes false even though
        // its referenceClipID is still set.
        for (const auto& clip : c.project.clips()) hasGuideClip |= clip.id == c.project.referenceClipID();
        const auto rules = ProjectHeaderRules::make(c.project, c.layoutChosen, hasGuideClip, c.slate);
        EXPECT_EQ(rules.showsWorkflowRail, c.rail) << c.name;
        EXPECT_EQ(rules.showsBuildButton, c.build) << c.name;
        EXPECT_EQ(rules.shouldPromoteBuild, c.promote) << c.name;
        EXPECT_EQ(rules.showsCaptureActions, c.capture) << c.name;
        EXPECT_EQ(rules.showsStopButton, c.stop) << c.name;
    }
}

// Help joins the title and the detail with a colon. The spoken label puts the state between them
// as current step, complete or not started.
TEST(ProjectHeaderRules, StepPillTextsAndColours) {
    const WorkflowStepPresentation sync{"3.circle", "Sync", "1 take left", State::current};
    EXPECT_EQ(stepHelp(sync), "Sync: 1 take left");
    EXPECT_EQ(stepAccessibilityLabel(sync), "Sync, current step. 1 take left");
    EXPECT_EQ(stepAccessibilityLabel({"", "Import", "2 takes", State::done}), "Import, complete. 2 takes");
    EXPECT_EQ(stepAccessibilityLabel({"", "Export", "After stacking", State::pending}),
              "Export, not started. After stacking");
    EXPECT_EQ(chipHelp({"film.stack", "Clips", "3/8"}), "Clips: 3/8");
    EXPECT_EQ(stepColours(State::current).fill, EditorTheme::accent.opacity(0.16));
    EXPECT_EQ(stepColours(State::done).outline, EditorTheme::success.opacity(0.22));
    EXPECT_EQ(stepColours(State::pending).text, EditorTheme::quietText);
    EXPECT_EQ(stepStateImage(State::current), "circle.inset.filled");
}

using Action = GuidedFirstExportAction;
using Step = GuidedFirstExportState;

// Gives a clip a take point along with a chosen status, including none, so the slate rows can vary
// the point and the status separately.
StackClip withTakePoint(StackClip clip, std::optional<ClipSyncStatus> status) {
    clip.takeSyncPoint = models::CodableCMTime(media::MediaTime::make(20, 1));  // past its end: still unsynced
    clip.syncStatus = status;
    return clip;
}

// A running export wins even over an empty project and a finished export. A finished export beats
// having no clips, and no clips beats a missing guide. Only after these do the layout choice and
// the sync state decide. With a draft, the helper counts the parts still present: a plan built for
// three clips counts 2 once the last clip is removed. A plan of zero parts still reads 0 parts
// rather than the no-draft text.
TEST(GuidedFirstExportPresentation, ChoosesTheStepByTheFirstRuleThatHolds) {
    const ExportProgressState running{0.4, "Encoding final video", "/tmp/out.mp4"};
    const std::filesystem::path exported = "/tmp/out.mp4";
    const StackProject guideAlone = project({take("Lead")});
    const struct {
        const char* name;
        StackProject project;
        std::optional<ExportProgressState> progress;
        std::optional<std::filesystem::path> last;
        bool chosen;
        Step state;
        const char* title;
        const char* helper;
        std::optional<Action> primary, secondary;
    } cases[] = {
        {"a running export wins", project({}), running, exported, true, Step::exporting, "Creating video",
         "Encoding final video", std::nullopt, std::nullopt},
        {"exported, no clips", project({}), std::nullopt, exported, false, Step::exported, "Video ready", "",
         Action::revealMP4, std::nullopt},
        {"no clips", project({}), std::nullopt, std::nullopt, false, Step::demoOrImport, "Create a performance video",
         "Add the videos you recorded for this performance.", Action::importVideos, Action::tryDemo},
        {"no guide", project({take("A"), take("B")}, false), std::nullopt, std::nullopt, true, Step::needsGuide,
         "Step 1: Choose the guide take", "Choose the take everyone followed before judging sync.",
         Action::chooseGuide, Action::importVideos},
        {"guide alone, no layout", guideAlone, std::nullopt, std::nullopt, false, Step::chooseLayout,
         "Step 3: Choose a stack style", "Start with a layout, then drag takes into place.", std::nullopt,
         std::nullopt},
        {"guide alone, layout chosen", guideAlone, std::nullopt, std::nullopt, true, Step::readyToExport,
         "Export your video", "Play it once, then export when it feels right.", Action::exportMP4, std::nullopt},
        {"a draft of one part", withDraft(project({take("Lead"), take("A")}), 1), std::nullopt, std::nullopt, true,
         Step::readyToExport, "Export your video", "1 part ready. Play once before export.", Action::exportMP4,
         std::nullopt},
        {"a draft of no parts", withDraft(project({take("Lead"), take("A")}), 0), std::nullopt, std::nullopt, true,
         Step::readyToExport, "Export your video", "0 parts ready. Play once before export.", Action::exportMP4,
         std::nullopt},
        {"a draft of three takes, one since removed", removeLast(withDraft(project({take("Lead"), take("A"), take("B")}), 3)),
         std::nullopt, std::nullopt, true, Step::readyToExport, "Export your video",
         "2 parts ready. Play once before export.", Action::exportMP4, std::nullopt},
        {"a take to line up", project({take("Lead"), take("A", "Review sync"), take("B", "Needs sync")}),
         std::nullopt, std::nullopt, true, Step::needsSyncVerification, "Step 2: Line up your takes",
         "Sweep-assisted lineup works for Dozazediz slate takes. For clips recorded without the Dozazediz slate, "
         "use Sync Mode to line them up by cue.",
         Action::syncNextTake, std::nullopt},
    };
    for (const auto& c : cases) {
        const GuidedFirstExportPresentation p(c.project, c.progress, c.last, c.chosen);
        EXPECT_EQ(p.state, c.state) << c.name;
        EXPECT_EQ(p.stepTitle, c.title) << c.name;
        EXPECT_EQ(p.helperText, c.helper) << c.name;
        EXPECT_EQ(p.primaryAction, c.primary) << c.name;
        EXPECT_EQ(p.secondaryAction, c.secondary) << c.name;
        EXPECT_EQ(p.lastExportURL, c.last) << c.name;
        // The three display flags follow the state alone: layout choices only while choosing a
        // layout, layout changes only when ready to export, and post-export actions only once
        // exported.
        EXPECT_EQ(p.showsLayoutChoices, c.state == Step::chooseLayout) << c.name;
        EXPECT_EQ(p.allowsLayoutChanges, c.state == Step::readyToExport) << c.name;
        EXPECT_EQ(p.showsPostExportActions, c.state == Step::exported) << c.name;
    }
}

// Without a guide every Needs sync clip counts, so A and B give 2. With a guide, the guide is left
// out even when it needs sync itself, so Lead and B give 1.
TEST(GuidedFirstExportPresentation, CountsUnsyncedTakesWithoutExcludingAGuideThatIsNotChosen) {
    const auto noGuide = project({take("A", "Needs sync"), take("B", "Needs sync"), take("C")}, false);
    EXPECT_EQ(GuidedFirstExportPresentation(noGuide, std::nullopt, std::nullopt, false).unsyncedTakeCount, 2u);
    const auto guideNeedsSync = project({take("Lead", "Needs sync"), take("B", "Needs sync")});
    EXPECT_EQ(GuidedFirstExportPresentation(guideNeedsSync, std::nullopt, std::nullopt, false).unsyncedTakeCount, 1u);
}

// In these rows the slate text appears only where a session exists, the guide's point equals the
// session's slate time, and a take other than the guide has a take point. A session whose take has
// no point and no suggestion gives noSlate. A slate suggestion alone, a hand-marked guide point,
// or no session at all gives the sweep text.
TEST(GuidedFirstExportPresentation, SyncHelperExplainsWhatTheSlateFound) {
    constexpr const char* noSlate = "No Dozazediz slate found. Use Sync Mode to line this take up by the same cue.";
    constexpr const char* slateFound = "Slate-assisted automatic lineup found. Press Play and fine-tune by ear.";
    constexpr const char* sweep =
        "Sweep-assisted lineup works for Dozazediz slate takes. For clips recorded without the Dozazediz slate, use "
        "Sync Mode to line them up by cue.";
    const auto session = [](StackProject p) {
        // The session is made on the guide at time zero, so a guide point at 0 s matches it and
        // one at 2 s does not.
        p.slateSession = models::SlateTrackingSession::make(*p.referenceClipID(), media::MediaTime::zero(), 3, {},
                                                            std::nullopt, std::nullopt);
        return p;
    };
    StackClip suggested = take("B", "Needs sync");
    suggested.slateSuggestion = models::SlateSyncSuggestion::make(media::MediaTime::make(1, 1), 0.9, 1);
    // The guide's own take point never counts as a slate lineup.
    StackClip guideWithPoint = withTakePoint(take("Lead"), ClipSyncStatus::synced);
    // A guide whose point is the session's slate time, and one the user marked elsewhere.
    const auto guideAt = [](double seconds) {
        StackClip guide = take("Lead");
        // 60000 ticks per second keeps both 0 and 2 s exact.
        guide.guideSyncPoint = models::CodableCMTime(media::MediaTime::fromSeconds(seconds, 60000));
        return guide;
    };

    const struct {
        const char* name;
        StackProject project;
        const char* helper;
    } cases[] = {
        {"a session and a take with nothing", session(project({take("Lead"), take("B", "Needs sync")})), noSlate},
        {"a session, the take has a suggestion", session(project({take("Lead"), suggested})), sweep},
        {"a session, the take has a point",
         session(project({guideAt(0), withTakePoint(take("B", "Needs sync"), std::nullopt)})), slateFound},
        {"another take was lined up from the slate",
         session(project({guideAt(0), withTakePoint(take("A"), ClipSyncStatus::synced),
                          withTakePoint(take("B", "Needs sync"), ClipSyncStatus::needsSync)})),
         slateFound},
        {"a cue marked by hand, no slate anywhere",
         project({guideAt(2), withTakePoint(take("A"), ClipSyncStatus::synced), take("B", "Needs sync")}), sweep},
        {"a session, but the guide's point was marked by hand since",
         session(project({guideAt(2), withTakePoint(take("A"), ClipSyncStatus::synced),
                          withTakePoint(take("B", "Needs sync"), ClipSyncStatus::needsSync)})),
         sweep},
        {"a point on a take that still needs sync",
         project({take("Lead"), withTakePoint(take("B", "Needs sync"), ClipSyncStatus::needsSync)}), sweep},
        {"only the guide has a point", project({guideWithPoint, take("B", "Needs sync")}), sweep},
    };
    // The layout is chosen and every row has a take left to line up, so each row lands on the sync
    // step and only the helper text differs.
    for (const auto& c : cases) {
        const GuidedFirstExportPresentation p(c.project, std::nullopt, std::nullopt, true);
        EXPECT_EQ(p.state, Step::needsSyncVerification) << c.name;
        EXPECT_EQ(p.helperText, c.helper) << c.name;
    }
}

// The secondary button comes first and the prominent primary last, starred in the flattened
// string. The four projects cover no clips, no guide, a take to line up, and a guide alone with
// the layout chosen.
TEST(GuidedFirstExportStrip, ButtonsCaptionsAndTitles) {
    using namespace GuidedFirstExportStrip;
    const auto buttons = [](StackProject p) {
        std::string out;
        for (const auto& b : actionButtons(GuidedFirstExportPresentation(p, std::nullopt, std::nullopt, true)))
            out += actionLabel(b.action).title + (b.prominent ? "* " : " ");
        return out;
    };
    EXPECT_EQ(buttons(project({})), "Try demo Import* ");
    EXPECT_EQ(buttons(project({take("A")}, false)), "Import Choose guide* ");
    EXPECT_EQ(buttons(project({take("Lead"), take("B", "Needs sync")})), "Sync next* ");
    EXPECT_EQ(buttons(project({take("Lead")})), "Export* ");

    // With the flag set, export is disabled while import stays enabled. With it clear, export is
    // enabled.
    EXPECT_FALSE(isActionEnabled(Action::exportMP4, true));
    EXPECT_TRUE(isActionEnabled(Action::importVideos, true));
    EXPECT_TRUE(isActionEnabled(Action::exportMP4, false));

    EXPECT_EQ(stepCaption(Step::exporting), (LabelledSymbol{"Export video", "square.and.arrow.up"}));
    EXPECT_EQ(stepCaption(Step::exported), (LabelledSymbol{"Video ready", "checkmark.circle"}));
    EXPECT_EQ(GuidedFirstExportPresentation::actionTitle(Action::revealMP4), "Show in Finder");
    EXPECT_EQ(GuidedFirstExportPresentation::actionTitle(Action::recordTake),
              "Record a take that lines up automatically");

    // Refresh draft needs both flags to be true; if either is false the title is Build first
    // draft.
    EXPECT_EQ(draftActionTitle(true, true), "Refresh draft");
    EXPECT_EQ(draftActionTitle(false, true), "Build first draft");
    EXPECT_EQ(draftActionTitle(true, false), "Build first draft");
}

// Plain confirmations and hints stay hidden, while failure and problem words and work under way
// are shown. The match ignores case (FAILED, Missing, WARNING). A Sync Mode line that waits for
// review is shown whichever way the audio match went, while an automatic lineup is not.
TEST(StatusBarPresentation, ShowsOnlyWorkUnderWayAndProblems) {
    const struct {
        const char* message;
        bool shown;
    } cases[] = {
        {"Drop videos or choose Import Videos to start.", false},
        {"Could not import those video files.", true},
        {"The metronome changed, but the project could not be saved. Save the project again.", true},
        {"Take synced to the guide.", false},
        {"Resyncing stack from slate sweeps...", true},
        {"Export FAILED", true},
        {"A file is Missing", true},
        {"Skipped 2 duplicates.", true},
        {"Preview unavailable", true},
        {"WARNING: slow", true},
        {"Recording slate stopped.", false},
        {"Analyzing take", true},
        {"Receiving take", true},
        {"Preparing the guide", true},
        {"Importing 3 videos", true},
        // Case folding is Unicode's: the long s folds to "s", so "ſkipped" matches "skipped".
        {"\u017Fkipped one", true},
        // A take that waits for the user in Sync Mode, either way the match went.
        {"Audio match for bass-late-7.mov needs review in Sync Mode.", true},
        {"No reliable audio match for other.mov. Line it up in Sync Mode.", true},
        {"Automatically lined up alto.mov from local audio. Play preview to verify.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusBarPresentation::shouldShow(c.message, false, false, false), c.shown) << c.message;
    // Setting either of the first two flags shows even a plain confirmation.
    EXPECT_TRUE(StatusBarPresentation::shouldShow("Saved Duet.json.", true, false, false));
    EXPECT_TRUE(StatusBarPresentation::shouldShow("Saved Duet.json.", false, true, false));
    // A failure shows whatever its words: an error's own description holds none of them.
    EXPECT_TRUE(StatusBarPresentation::shouldShow("empty.mov has no readable video track.", false, false, true));
    EXPECT_FALSE(StatusBarPresentation::shouldShow("empty.mov has no readable video track.", false, false, false));
}

// The line that repeats the standing failure is hidden unless an export is running. Progress still
// shows under the failure, and confirmations stay hidden. The slate flag hides even progress
// during an export.
TEST(StatusBarPresentation, TheMessageRowShowsWorkUnderTheStandingFailureButNotTheFailureTwice) {
    const std::optional<std::string> failure = "Could not import 2 files: a.mov, b.mov.";
    const struct {
        const char* name;
        std::string message;
        bool exporting, slate;
        std::optional<std::string> failure;
        bool shown;
    } cases[] = {
        {"the failure's own line", *failure, false, false, failure, false},
        {"the same words with no failure standing", *failure, false, false, std::nullopt, true},
        {"progress after it", "Importing 2 videos\u2026", false, false, failure, true},
        {"a confirmation after it", "Take synced to the guide.", false, false, failure, false},
        {"an export's tick", "42% - Encoding final video", true, false, failure, true},
        {"the failure beside an export", *failure, true, false, failure, true},
        {"the slate bar takes the row", "Importing 2 videos\u2026", true, true, failure, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusBarPresentation::showsMessage(c.message, c.exporting, c.slate, c.failure), c.shown) << c.name;
}

// Details are offered when there is a failure list or the line was shortened. What opens is the
// whole line, the list, or the line and the list joined by a newline, depending on which of the
// two applies.
TEST(StatusBarPresentation, DetailsOpenTheWholeLineWhenItIsShortenedAndWhatFailed) {
    using namespace StatusBarPresentation;
    const std::string line = "Export failed: Could not create the folder \u201C/tmp/a/Videos/Dozazediz Exports\u201D "
                             "(Not a directory).";
    const std::string listed = "empty.mov: The file is empty.\nvoice.mov has no readable video track.";
    const struct {
        const char* name;
        std::string details;
        bool shortened, offered;
        std::string opens;
    } cases[] = {
        {"a short line alone", "", false, false, ""},
        {"a shortened line alone", "", true, true, line},
        {"a line that lists what failed", listed, false, true, listed},
        {"a shortened line that lists what failed", listed, true, true, line + "\n" + listed},
    };
    // detailsText is checked only on rows that offer details.
    for (const auto& c : cases) {
        EXPECT_EQ(offersDetails(!c.details.empty(), c.shortened), c.offered) << c.name;
        if (c.offered) {
            EXPECT_EQ(detailsText(line, c.details, c.shortened), c.opens) << c.name;
        }
    }
}

// Only a message that starts with capitalised "Exported" is replaced by the export next-steps
// help; lower case or a match later in the line keeps the message. Export progress rounds 0.425 up
// to 43%. The slate symbol matches Recording and Beep exactly, so a trailing space, lower case or
// a countdown digit falls back to timer.
TEST(StatusBarPresentation, TextsSymbolsAndSizes) {
    using namespace StatusBarPresentation;
    EXPECT_EQ(messageHelp("Exported Duet.mp4 to Dozazediz Exports."), ExportDestinationPresentation::nextStepsHelp());
    EXPECT_EQ(messageHelp("exported Duet.mp4"), "exported Duet.mp4");
    EXPECT_EQ(messageHelp("Done. Exported Duet.mp4"), "Done. Exported Duet.mp4");
    EXPECT_EQ(exportText({0.425, "Encoding", "/tmp/a.mp4"}), "43% export");
    EXPECT_EQ(slateSymbol("Recording"), "record.circle");
    EXPECT_EQ(slateSymbol("Beep"), "waveform");
    EXPECT_EQ(slateSymbol("Recording "), "timer");
    EXPECT_EQ(slateSymbol("recording"), "timer");
    EXPECT_EQ(slateSymbol("3"), "timer");
    // With the flag set the bar is at least 40 high with a 7 margin; without it, at least 28.
    EXPECT_EQ(minimumHeight(true), 40);
    EXPECT_EQ(minimumHeight(false), 28);
    EXPECT_EQ(verticalMargin(true), 7);
    EXPECT_EQ(messageColour(true), EditorTheme::primaryText);
    EXPECT_EQ(messageColour(false), EditorTheme::mutedText);
}

TEST(MetronomePresentation, TextsAndTheWriteOnClosing) {
    using namespace MetronomePresentation;
    const domain::MetronomeSettings off(false, 120, 0.5), on96(true, 96, 0.5);
    EXPECT_EQ(buttonText(off), "Metronome");
    EXPECT_EQ(accessibilityLabel(off), "Metronome off");
    EXPECT_EQ(buttonText(on96), "96 BPM");
    EXPECT_EQ(accessibilityLabel(on96), "Metronome, 96 BPM");
    // Volume is shown as a rounded percent: 0.125 gives 13% and 0.004 gives 0%.
    EXPECT_EQ(volumeText(0.125), "13%");
    EXPECT_EQ(volumeText(0.5), "50%");
    EXPECT_EQ(volumeText(0.004), "0%");
    EXPECT_EQ(explanation(true), "Locked after the first real take: later takes use the same click settings.");

    // Opening and closing without a change sends nothing; a change or the lock sends all three.
    EXPECT_EQ(settingOnClose(false, 120, 0.5, off, false), std::nullopt);
    EXPECT_EQ(settingOnClose(true, 120, 0.5, off, false), (domain::MetronomeSettings(true, 120, 0.5)));
    EXPECT_EQ(settingOnClose(false, 120, 0.5, off, true), off);
    // A tempo of 400 entered against a stored 300, with nothing else changed and no lock, still
    // sends nothing.
    EXPECT_EQ(settingOnClose(false, 400, 0.5, domain::MetronomeSettings(false, 300, 0.5), false), std::nullopt);
}

}  // namespace
}  // namespace dz::presentation
