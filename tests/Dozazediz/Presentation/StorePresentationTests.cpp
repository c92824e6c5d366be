/*
 * Checks small presentation helpers that turn model and system state into user-facing text: a
 * take's sync label, export progress, naming of export files, the reasons a save failed, and the
 * status after a first draft is built. The helpers at the top make a StackClip and then layer
 * external-sync evidence, a manual timing correction or a take sync point on copies, so each table
 * row states one combination. The export naming test sets TZ to UTC for the local-time timestamp
 * and puts the previous value back at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "Dozazediz/Presentation/DraftBuildPresentation.h"
#include "Dozazediz/Presentation/ExportPresentation.h"
#include "Dozazediz/Presentation/SaveFailurePresentation.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"
#include "Platform/Files/Files.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::presentation {
namespace {

namespace fs = std::filesystem;
using models::ClipSyncStatus;
using models::StackClip;
using timemap::ExternalSyncDecision;

// The clip's duration is MediaTime::make(10, 1); the take-point rows treat its end as lying
// between 2 and 10.5 seconds.
StackClip take(std::optional<ClipSyncStatus> status) {
    StackClip::Parameters p;
    p.name = "Take";
    p.duration = media::MediaTime::make(10, 1);
    p.syncStatus = status;
    return StackClip::make(std::move(p));
}

// Takes the clip by value and returns the changed copy, so the helpers nest inside one another.
StackClip withEvidence(StackClip clip, ExternalSyncDecision decision) {
    timemap::ExternalSyncEvidence evidence;
    evidence.decision = decision;
    clip.externalSyncEvidence = evidence;
    return clip;
}

// A default-constructed correction is enough for the rows below to count as corrected.
StackClip withCorrection(StackClip clip) {
    clip.manualTimingCorrection = timemap::ManualTimingCorrectionEvidence{};
    return clip;
}

// The point is stored at a timescale of 60000.
StackClip withTakePoint(StackClip clip, double seconds) {
    clip.takeSyncPoint = models::CodableCMTime(media::MediaTime::fromSeconds(seconds, 60000));
    return clip;
}

// The rows fix the order of the rules. Guide wins over everything. A correction gives Fine-tuned
// unless the status is needsSync. A synced or fine-tuned status outranks review or insufficient
// evidence. Automatic evidence gives Auto-synced and review gives Review sync, even without a
// status. A needsSync take with a point inside its duration reads Synced, unless its evidence is
// insufficient.
TEST(SyncModePresentation, NamesTheTakesSyncStateByTheFirstRuleThatApplies) {
    const auto needs = ClipSyncStatus::needsSync, synced = ClipSyncStatus::synced, tuned = ClipSyncStatus::fineTuned;
    const struct {
        const char* name;
        StackClip clip;
        bool isGuide;
        const char* label;
    } cases[] = {
        {"the guide, whatever it holds", withEvidence(take(needs), ExternalSyncDecision::review), true, "Guide"},
        {"a correction without status", withCorrection(take(std::nullopt)), false, "Fine-tuned"},
        {"a correction on a synced take", withCorrection(take(synced)), false, "Fine-tuned"},
        {"a correction that needs sync", withCorrection(take(needs)), false, "Needs sync"},
        {"synced", take(synced), false, "Synced"},
        {"fine-tuned", take(tuned), false, "Fine-tuned"},
        {"needs sync with a usable take point", withTakePoint(take(needs), 2), false, "Synced"},
        {"needs sync with a point past its end", withTakePoint(take(needs), 10.5), false, "Needs sync"},
        {"no status, no point", take(std::nullopt), false, "Needs sync"},
        {"automatic evidence", withEvidence(take(needs), ExternalSyncDecision::automatic), false, "Auto-synced"},
        {"review evidence", withEvidence(take(needs), ExternalSyncDecision::review), false, "Review sync"},
        {"review evidence without a status", withEvidence(take(std::nullopt), ExternalSyncDecision::review), false,
         "Review sync"},
        {"insufficient evidence with points",
         withTakePoint(withEvidence(take(needs), ExternalSyncDecision::insufficientEvidence), 2), false, "Needs sync"},
        // Lined up since the match: committed in Sync Mode, a marked cue or a slate.
        {"review evidence, then synced", withEvidence(take(synced), ExternalSyncDecision::review), false, "Synced"},
        {"insufficient evidence, then synced",
         withTakePoint(withEvidence(take(synced), ExternalSyncDecision::insufficientEvidence), 2), false, "Synced"},
        {"insufficient evidence, then fine-tuned",
         withEvidence(take(tuned), ExternalSyncDecision::insufficientEvidence), false, "Fine-tuned"},
        {"automatic evidence and a correction",
         withCorrection(withEvidence(take(tuned), ExternalSyncDecision::automatic)), false, "Fine-tuned"},
    };
    // The row name is streamed so a failure shows which rule broke.
    for (const auto& c : cases) EXPECT_EQ(SyncModePresentation::statusLabel(c.clip, c.isGuide), c.label) << c.name;
}

TEST(ExportPresentation, ThePercentageIsRoundedForTheBarAndTruncatedOnTheStatusLine) {
    const std::pair<double, const char*> percents[] = {
        {0.999, "100%"}, {0.5, "50%"}, {0.005, "1%"}, {0.0049, "0%"}, {-0.001, "0%"}, {1, "100%"},
    };
    for (const auto& [fraction, text] : percents)
        EXPECT_EQ((ExportProgressState{fraction, "", {}}).percentText(), text) << fraction;

    // progressLine truncates instead: 0.999 gives 99%, so the status line reaches 100% only at
    // exactly 1.0.
    EXPECT_EQ(ExportDestinationPresentation::progressLine(0.999, "Almost"), "99% - Almost");
    EXPECT_EQ(ExportDestinationPresentation::progressLine(0.75, "Encoding final video"), "75% - Encoding final video");
    EXPECT_EQ(ExportDestinationPresentation::progressLine(0.01, "Building export composition"),
              "1% - Building export composition");
    EXPECT_EQ(ExportDestinationPresentation::progressLine(1.0, "Export complete"), "100% - Export complete");
    EXPECT_EQ(ExportDestinationPresentation::progressLine(0, "Start"), "0% - Start");

    // Only the file name and its parent folder's name appear in the message, not the full path.
    EXPECT_EQ(
        ExportDestinationPresentation::completedMessage("/home/ana/Videos/Dozazediz Exports/Duet-20250102-030405.mp4"),
        "Exported Duet-20250102-030405.mp4 to Dozazediz Exports.");
    EXPECT_EQ(ExportDestinationPresentation::nextStepsHelp(),
              "Check the file: Reveal the MP4 in Finder and play it once before sharing.\n"
              "Share it: AirDrop or upload the MP4 to TikTok, Reels, or Shorts.\n"
              "Keep editing: Adjust the stack or mix, then export again.");
}

TEST(ExportPresentation, ExportsAreNamedAfterTheProjectAndTheLocalTimeAndNeverOverwrite) {
    // The old value is copied into a string before setenv, because a later setenv may overwrite
    // what getenv pointed to.
    const char* savedZone = std::getenv("TZ");
    const std::optional<std::string> zone = savedZone ? std::optional<std::string>(savedZone) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2025-01-02 03:04:05 UTC
    const auto date = std::chrono::system_clock::from_time_t(1735787045);
    // The timestamp is the date as eight digits, a dash, then hour, minute and second, taken in
    // local time; with TZ set to UTC it follows the UTC instant.
    EXPECT_EQ(ExportDestination::timestamp(date), "20250102-030405");

    testing::TemporaryFolder tmp;
    const fs::path folder = tmp / "Videos" / "Dozazediz Exports";
    // defaultExportURL creates the exports folder under the given base and turns a slash in the
    // project name into a dash.
    const auto first = ExportDestination::defaultExportURL("a/b", date, tmp / "Videos");
    EXPECT_EQ(first, folder / "a-b-20250102-030405.mp4");
    EXPECT_TRUE(fs::is_directory(folder));
    // Writing the file makes the next call see a clash, so it appends -2 and then -3 rather than
    // overwrite.
    files::writeFileAtomically(first, "x");
    const auto second = ExportDestination::defaultExportURL("a/b", date, tmp / "Videos");
    EXPECT_EQ(second, folder / "a-b-20250102-030405-2.mp4");
    files::writeFileAtomically(second, "x");
    EXPECT_EQ(ExportDestination::defaultExportURL("a/b", date, tmp / "Videos"), folder / "a-b-20250102-030405-3.mp4");
    // A name of only spaces and a dot falls back to the untitled default.
    EXPECT_EQ(ExportDestination::defaultExportURL(" . ", date, tmp / "Videos"),
              folder / "Untitled Dozazediz-20250102-030405.mp4");
    // Without a base folder there is nowhere to put the export, and a runtime_error is thrown.
    EXPECT_THROW(ExportDestination::defaultExportURL("x", date, std::nullopt), std::runtime_error);

    // Restores TZ, or removes it if it was unset, then calls tzset so later tests see the original
    // zone.
    if (zone) {
        ::setenv("TZ", zone->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// ENOSPC and EDQUOT share the disk-full wording. A missing file name becomes "the project", and a
// missing folder becomes "that folder" or a folder that does not exist. A code with no wording of
// its own ends in the system's message for it.
TEST(SaveFailurePresentation, SaysWhyInTheUsersWordsNamingTheProjectsOwnFile) {
    const std::optional<std::string> file = "Duet.dozazediz.json";
    const std::optional<std::string> folder = "/home/ana/Music";
    const struct {
        int error;
        std::optional<std::string> file, folder;
        const char* reason;
    } cases[] = {
        {ENOSPC, file, folder, "There is no room left on the disk for Duet.dozazediz.json. Free some space, then save again."},
        {EDQUOT, file, folder, "There is no room left on the disk for Duet.dozazediz.json. Free some space, then save again."},
        {ENOSPC, std::nullopt, folder, "There is no room left on the disk for the project. Free some space, then save again."},
        {EACCES, file, folder,
         "You may not write Duet.dozazediz.json into /home/ana/Music. Choose another folder with Save Project As."},
        {EROFS, file, folder,
         "Duet.dozazediz.json cannot be written: /home/ana/Music is on a disk that only allows reading. Choose "
         "another folder with Save Project As."},
        {EROFS, std::nullopt, std::nullopt,
         "The project cannot be written: that folder is on a disk that only allows reading. Choose another folder "
         "with Save Project As."},
        {ENOENT, file, folder,
         "There is no folder /home/ana/Music to hold Duet.dozazediz.json. Choose another folder with Save Project As."},
        {ENOENT, file, std::nullopt,
         "The folder for Duet.dozazediz.json does not exist. Choose another folder with Save Project As."},
        {ENAMETOOLONG, file, folder,
         "The name Duet.dozazediz.json is too long for that disk. Choose a shorter one with Save Project As."},
        {EIO, file, folder, "The disk failed while Duet.dozazediz.json was written. Check the disk, then save again."},
        {EBADF, std::nullopt, folder, "The project could not be written: Bad file descriptor."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaveFailurePresentation::reason(std::error_code(c.error, std::generic_category()), c.file, c.folder),
                  c.reason)
            << c.error;
    }
    // The fourth argument supplies the path that the fallback wording starts with, in place of
    // "The project".
    EXPECT_EQ(SaveFailurePresentation::reason(std::error_code(EISDIR, std::generic_category()), std::nullopt,
                                              std::nullopt, "/data/project.json"),
              "/data/project.json could not be written: Is a directory.");
    EXPECT_EQ(SaveFailurePresentation::couldNotSave("Duet", "The disk is gone."), "Could not save Duet: The disk is gone.");
}

// Zero muted takes gives a different sentence; one and more differ only in "take" against "takes".
TEST(DraftBuildPresentation, CountsTheMutedTakes) {
    EXPECT_EQ(DraftBuildPresentation::completionStatus(0),
              "First draft built and saved. Play the draft or export it when ready.");
    EXPECT_EQ(DraftBuildPresentation::completionStatus(1),
              "First draft built and saved with 1 muted take needing timing review.");
    EXPECT_EQ(DraftBuildPresentation::completionStatus(3),
              "First draft built and saved with 3 muted takes needing timing review.");
}

}  // namespace
}  // namespace dz::presentation
