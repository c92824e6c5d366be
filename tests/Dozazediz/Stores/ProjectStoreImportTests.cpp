/*
 * Checks how the project store imports video files: duplicate and over-limit handling, files that
 * are not movies, lineup by audio or by slate, and how status lines and standing failures are
 * composed and later settled. StoreImport writes small movies into a Media folder under tmp. It
 * runs importVideos to completion through the harness, then reads the project, the status line,
 * the failure and the saved snapshot. Some tests start an import without finishing it, then edit
 * or open another project meanwhile, to check that the import adds, saves and announces nothing
 * for the project that was let go. Much of the file pins the exact wording and the order of names
 * in messages and details.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Stores/StoreMovies.h"
#include "Platform/Crypto/Bytes.h"
#include "Platform/Crypto/Sha256.h"
#include "fixtures/StoreHarness.h"

namespace dz::stores {
namespace {

namespace fs = std::filesystem;
using models::LayoutPreset;
using models::StackProject;
using testing::projectWith;
using testing::takeAt;
using timemap::ExternalSyncDecision;

class StoreImport : public testing::StoreTest {
protected:
    // The folder that every generated movie is written to; it is created in the constructor so
    // that writeMovie has somewhere to write.
    fs::path media = tmp / "Media";

    StoreImport() { fs::create_directories(media); }

    // The default sound is testing::quiet(1); the lineup tests pass a performance or slate sound
    // instead.
    fs::path movie(const std::string& name, const std::vector<float>& sound = testing::quiet(1)) {
        return testing::writeMovie(media / name, sound);
    }
    // Runs the import to completion, so every assertion after it sees the finished result.
    void import(std::vector<fs::path> urls) { harness.run(store.importVideos(std::move(urls))); }
    // The path of the project document the store saves inside the harness's package folder; tests
    // compare it with the live project to tell whether a save happened.
    fs::path snapshot() { return localhub::LocalProjectPackageLayout(harness.packageRoot()).projectJSON; }
    // Returns the first take in the store's current project with that name, by reference, and
    // throws when no take has it.
    const models::StackClip& clipNamed(const std::string& name) {
        for (const auto& c : store.project().clips())
            if (c.name == name) return c;
        throw std::runtime_error("no take named " + name);
    }
    // The expected layout for the take at index, given the current take count and canvas, for
    // comparison with the layout the store assigned.
    models::ClipVisualLayout layoutOf(LayoutPreset preset, std::size_t index) {
        return engines::CanvasLayoutEngine::transform(preset, index, store.project().clips().size(),
                                                      store.project().canvas);
    }
};

TEST_F(StoreImport, AFileDroppedTwiceIntoAnEmptyProjectBecomesTheGuide) {
    const fs::path guide = movie("guide.mov");
    // Recorded so the test can check that the import raised the preview revision.
    const auto revision = store.previewRevision();
    import({guide, guide});

    // The same path given twice yields one take, and the second copy is counted as a duplicate.
    ASSERT_EQ(store.project().clips().size(), 1u);
    const models::StackClip& take = store.project().clips()[0];
    EXPECT_EQ(store.statusMessage(), "Loaded 1 take. Skipped 1 duplicate.");
    EXPECT_EQ(take.name, "guide.mov");
    EXPECT_EQ(store.project().referenceClipID(), take.id);
    ASSERT_EQ(store.project().assets().size(), 1u);
    EXPECT_EQ(take.assetID, store.project().assets()[0].id);
    const crypto::Digest digest = crypto::sha256File(guide);
    // The project keeps the guide file's SHA-256 as raw bytes, so the digest is converted before
    // the comparison.
    EXPECT_EQ(store.project().guideSHA256, json::Bytes(digest.begin(), digest.end()));
    EXPECT_FALSE(take.syncStatus) << "the guide joins no outcome";
    EXPECT_EQ(take.timelineStart, models::CodableCMTime(media::MediaTime::zero()));
    EXPECT_EQ(take.visualLayout, layoutOf(LayoutPreset::mainPlusInsets, 0));
    EXPECT_EQ(store.selectedClipID(), take.id);
    EXPECT_EQ(store.clipThumbnails().count(take.id), 1u);
    EXPECT_GT(store.previewRevision(), revision);
    EXPECT_FALSE(store.firstExportLayoutChosen());
    // The saved snapshot equals the live project, so the import was saved.
    EXPECT_EQ(models::readProjectDocument(snapshot()), store.project());

    // Files already in the project: nothing imported, nothing saved.
    const fs::path alias = media / "alias.mov";
    // A symbolic link to the guide must be taken as the same file, so matching goes beyond
    // comparing path text.
    fs::create_symlink(guide, alias);
    // Takes a and b are placed in media, so importing media/a.mov and media/b.mov below counts as
    // two duplicates.
    store.setProject(projectWith({store.project().clips()[0], takeAt("a", 1, 0, media), takeAt("b", 1, 0, media)}));
    import({alias});
    EXPECT_EQ(store.statusMessage(), "That video is already in this project.") << "a link to a known file";
    import({guide, media / "a.mov", media / "b.mov"});
    // With three duplicates and nothing new, only the skip count is reported.
    EXPECT_EQ(store.statusMessage(), "Skipped 3 duplicates.");
    EXPECT_EQ(store.project().clips().size(), 3u);
    // Neither setProject here nor the imports that found only duplicates are expected to write the
    // snapshot.
    EXPECT_NE(models::readProjectDocument(snapshot()), store.project()) << "not saved";
    import({});
    EXPECT_EQ(store.statusMessage(), "No video files found in that drop.");
}

TEST_F(StoreImport, EightClipsAtMost) {
    std::vector<models::StackClip> eight;
    // Eight takes fill the project to the limit.
    for (int i = 0; i < 8; ++i) eight.push_back(takeAt("T" + std::to_string(i), 4));
    store.setProject(projectWith(eight));
    const fs::path fresh = movie("fresh.mov");
    import({fresh, "/nowhere/T3.mov"});
    EXPECT_EQ(store.statusMessage(), "Dozazediz accepts up to 8 takes. Loaded 0, skipped 2.");
    ASSERT_TRUE(store.statusFailure()) << "it stands until the user has read it";
    EXPECT_EQ(store.statusFailure()->details, "fresh.mov: Dozazediz accepts up to 8 takes.")
        << "the file is named; the duplicate is in the project already";
    EXPECT_FALSE(fs::exists(harness.applicationSupport())) << "nothing saved";

    // Room for one of three: the first is imported and, with no way to line it up, opened
    // for review under the summary.
    eight.pop_back();
    // With seven takes one place is free: the first file takes it, and the next two go over the
    // limit.
    store.setProject(projectWith(eight));
    import({fresh, movie("second.mov"), movie("third.mov")});
    ASSERT_EQ(store.project().clips().size(), 8u);
    const models::StackClip& take = store.project().clips()[7];
    EXPECT_EQ(take.name, "fresh.mov");
    // The new take is marked needsSync and becomes both the Sync Mode take and the selection.
    EXPECT_EQ(take.syncStatus, models::ClipSyncStatus::needsSync);
    EXPECT_EQ(store.syncModeClipID(), take.id);
    EXPECT_EQ(store.selectedClipID(), take.id);
    // The message joins three parts: the loaded count, the limit with the skipped count, and the
    // files named as failed.
    EXPECT_EQ(store.statusMessage(),
              "Loaded 1 take. Dozazediz accepts up to 8 takes; skipped 2 over the limit. "
              "Could not import 2 files: second.mov, third.mov.");
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->details,
              "second.mov: Dozazediz accepts up to 8 takes.\nthird.mov: Dozazediz accepts up to 8 takes.");
    // At eight takes the new take is expected in the eight-grid preset at index 7, while the
    // single guide in the first test used mainPlusInsets.
    EXPECT_EQ(take.visualLayout, layoutOf(LayoutPreset::eightGrid, 7));
    loop.runUntilIdle();
    // Opening Sync Mode requests waveforms, which arrive once the loop drains.
    EXPECT_EQ(store.clipWaveforms().count(take.id), 1u) << "Sync Mode's waveforms are on their way";
}

TEST_F(StoreImport, FilesThatAreNoMoviesAreReportedAfterTheGoodOnes) {
    // The false argument writes a file that the store reports as having no readable video track.
    const fs::path bad = testing::writeMovie(media / "bad.mov", testing::quiet(1), false);
    import({bad, movie("good.mov")});
    // The good file is counted first and the bad file's reason follows, even though bad.mov came
    // first in the request.
    EXPECT_EQ(store.statusMessage(), "1 take loaded. bad.mov has no readable video track.");
    EXPECT_TRUE(store.statusIsFailure());
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.project().assets().size(), 1u);

    // Only bad files: the last failure alone, and nothing else changes.
    std::ofstream(media / "notes.mov") << "not a movie";
    const StackProject before = store.project();
    import({media / "notes.mov"});
    EXPECT_EQ(store.statusMessage().rfind("notes.mov: ", 0), 0u) << store.statusMessage();
    EXPECT_GT(store.statusMessage().size(), std::string("notes.mov: ").size());
    import({bad});
    // A single failure with no takes loaded shows its reason alone, with no count.
    EXPECT_EQ(store.statusMessage(), "bad.mov has no readable video track.");
    EXPECT_TRUE(store.statusIsFailure());
    EXPECT_EQ(store.project(), before);
    // A new status line does not clear the standing failure.
    store.setStatusMessage("Take synced to the guide.");
    ASSERT_TRUE(store.statusFailure()) << "a later line leaves the failure standing";
    EXPECT_EQ(store.statusFailure()->message, "bad.mov has no readable video track.");
    // Dismissing the failure leaves the later line showing, not the failure text.
    store.dismissFailure();
    EXPECT_FALSE(store.statusIsFailure());
    EXPECT_EQ(store.statusMessage(), "Take synced to the guide.") << "the line that replaced it stays";
}

TEST_F(StoreImport, EveryFileThatFailsIsNamedWithItsReasonAndTheTakesLoadedAreThisRequestsOwn) {
    // An empty file, an audio-only movie and a text file give three different reasons.
    std::ofstream(media / "empty.mov").flush();
    testing::writeMovie(media / "voice.mov", testing::quiet(1), false);
    std::ofstream(media / "notes.mov") << "not a movie";
    import({movie("guide.mov"), movie("alto.mov")});
    ASSERT_EQ(store.project().clips().size(), 2u);

    // A guide and a take already in: the line counts the one take this request loaded.
    import({media / "empty.mov", media / "voice.mov", movie("tenor.mov"), media / "notes.mov"});
    ASSERT_EQ(store.project().clips().size(), 3u);
    ASSERT_TRUE(store.statusFailure());
    const StatusFailure& failure = *store.statusFailure();
    // The failed names keep their request order, and tenor.mov is left out.
    EXPECT_EQ(failure.message, "Could not import 3 files: empty.mov, voice.mov, notes.mov.");
    EXPECT_EQ(store.statusMessage(), "No reliable audio match for tenor.mov. Line it up in Sync Mode.")
        << "the take's own line, beside the failure";
    EXPECT_EQ(failure.topic, FailureTopic::importing);
    std::vector<std::string> lines;
    std::istringstream details(failure.details);
    // The details hold one line per failed file, in the same order as the message.
    for (std::string l; std::getline(details, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << failure.details;
    EXPECT_EQ(lines[0].rfind("empty.mov", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "voice.mov has no readable video track.");
    EXPECT_EQ(lines[2].rfind("notes.mov: ", 0), 0u) << lines[2];

    // With nothing else to say, the line counts this request's takes, not the project's
    // (the new take becomes the guide of takes that had none).
    store.setProject(projectWith({takeAt("Old", 4)}, false));
    import({movie("solo.mov"), media / "voice.mov"});
    ASSERT_EQ(store.project().clips().size(), 2u);
    EXPECT_EQ(store.statusMessage(), "1 take loaded. voice.mov has no readable video track.");
    // From an empty project duo.mov loads; the message is checked only as a prefix, since more may
    // follow it.
    store.setProject(projectWith({}));
    import({movie("duo.mov"), media / "voice.mov", media / "empty.mov"});
    EXPECT_EQ(store.statusMessage().rfind("1 take loaded. Could not import 2 files: voice.mov, empty.mov.", 0), 0u)
        << store.statusMessage();

    // Nothing loaded: the count and the names alone.
    import({media / "empty.mov", media / "notes.mov", media / "late.mp4"});
    EXPECT_EQ(store.statusMessage(), "Could not import 3 files: empty.mov, notes.mov, late.mp4.");
    // With nothing loaded, the status line and the failure message are the same text.
    EXPECT_EQ(store.statusFailure()->message, store.statusMessage());

    // Another good video leaves it standing beside its own lines: its cause is still there.
    const StatusFailure failed = *store.statusFailure();
    import({movie("trio.mov")});
    EXPECT_EQ(store.statusMessage(), "No reliable audio match for trio.mov. Line it up in Sync Mode.")
        << "the new import's own line";
    // A successful import does not clear a failure whose files are still not in.
    EXPECT_EQ(store.statusFailure(), failed);
    // Its files mended and added one by one: it names only those still not in, by count,
    // names and Details, until none is left.
    const auto detailsOf = [&] {
        std::vector<std::string> lines;
        std::istringstream details(store.statusFailure()->details);
        for (std::string l; std::getline(details, l);) lines.push_back(l.substr(0, l.find(':')));
        return lines;
    };
    // A real movie at late.mp4 mends it; importing it removes it from the failure, whose count,
    // names and details are rebuilt from what remains.
    movie("late.mp4");
    import({media / "late.mp4"});
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, "Could not import 2 files: empty.mov, notes.mov.");
    EXPECT_EQ(detailsOf(), (std::vector<std::string>{"empty.mov", "notes.mov"})) << store.statusFailure()->details;
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::importing);
    // With one file left, the failure becomes that file's own line with its reason, and the
    // details are emptied.
    movie("empty.mov");
    import({media / "empty.mov"});
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message.rfind("notes.mov: ", 0), 0u) << store.statusFailure()->message;
    EXPECT_EQ(store.statusFailure()->details, "") << "the line says it all";
    // Both in: nothing is left of its cause.
    fs::remove(media / "notes.mov");
    movie("notes.mov");
    import({media / "notes.mov"});
    EXPECT_FALSE(store.statusFailure()) << store.statusFailure()->message;
}

// A line about a take that waits for the user (review, no match) stands again once a
// failure that took its place has gone, while the take is still as the line says.
TEST_F(StoreImport, ALineAboutATakeUnderReviewStandsAgainOnceAFailureThatTookItsPlaceGoes) {
    import({movie("guide.mov")});
    import({movie("tenor.mov")});
    // The line for a take waiting in Sync Mode; failHere's failures displace it, and it must come
    // back.
    const std::string line = "No reliable audio match for tenor.mov. Line it up in Sync Mode.";
    ASSERT_EQ(store.statusMessage(), line);
    engines::TimelinePlayer& player = store.timelinePlayer();
    // Raises a failure of the given topic, by importing the missing late.mp4 for importing or by a
    // direct report otherwise; either way the failure text takes the status line.
    const auto failHere = [&](FailureTopic topic) {
        if (topic == FailureTopic::importing) {
            import({media / "late.mp4"});
        } else {
            store.reportFailure("The media file \u201Ctenor.mov\u201D does not exist.", topic);
        }
        ASSERT_TRUE(store.statusFailure());
        ASSERT_EQ(store.statusMessage(), store.statusFailure()->message);
    };

    // Dismissed.
    failHere(FailureTopic::importing);
    store.dismissFailure();
    EXPECT_EQ(store.statusMessage(), line);
    // Settled by a preview built, its line still on show.
    failHere(FailureTopic::previewing);
    // A preview built for the current revision settles a previewing failure, and the take's line
    // returns because the take still needs lining up.
    harness.run(player.rebuildPreview(store.project(), store.previewRenderSize(), store.previewRevision(), 0.5));
    EXPECT_FALSE(store.statusFailure());
    EXPECT_EQ(store.statusMessage(), line);
    // Once the take is lined up, nothing about it comes back.
    failHere(FailureTopic::previewing);
    // Moving tenor's start to 0.25 s lines the take up, so when the failure is dismissed the line
    // does not return and the status is empty.
    models::StackProject moved = store.project();
    for (const auto& clip : moved.clips()) {
        if (clip.name.rfind("tenor", 0) == 0) moved.updateClip(clip.id, [](models::StackClip& c) {
            c.timelineStart = models::CodableCMTime(media::MediaTime::fromSeconds(0.25, 600));
        });
    }
    store.setProject(moved);
    store.dismissFailure();
    EXPECT_EQ(store.statusMessage(), "");
}

TEST_F(StoreImport, ThePreviewBeingPreparedIsSaidOnlyUntilItIsBuilt) {
    import({movie("guide.mov")});
    // The preparing suffix is added after an import and removed once a preview for that revision
    // is built.
    EXPECT_EQ(store.statusMessage(), "Loaded 1 take. Preparing preview...");
    // As the canvas does for the new revision; a build for an older one does not count.
    engines::TimelinePlayer& player = store.timelinePlayer();
    // A build for the revision before the current one is stale and leaves the suffix in place.
    harness.run(player.rebuildPreview(store.project(), store.previewRenderSize(), store.previewRevision() - 1, 0.5));
    EXPECT_EQ(store.statusMessage(), "Loaded 1 take. Preparing preview...");
    harness.run(player.rebuildPreview(store.project(), store.previewRenderSize(), store.previewRevision(), 0.5));
    EXPECT_EQ(store.statusMessage(), "Loaded 1 take.");

    // A line that replaced it is left alone when the preview is built.
    store.setProject(projectWith({}));
    import({movie("other.mov")});
    ASSERT_EQ(store.statusMessage(), "Loaded 1 take. Preparing preview...");
    // Once another line has replaced the one with the suffix, a later build must not touch it.
    store.setStatusMessage("Playing");
    harness.run(player.rebuildPreview(store.project(), store.previewRenderSize(), store.previewRevision(), 0.5));
    EXPECT_EQ(store.statusMessage(), "Playing");
}

TEST_F(StoreImport, ATakeOfTheGuideIsLinedUpByItsAudio) {
    // The take joined the performance 3 s in.
    import({movie("guide.mov", testing::performance(11, 0, 14)), movie("alto.mov", testing::performance(11, 3, 9))});
    EXPECT_EQ(store.statusMessage(), "Automatically lined up alto.mov from local audio. Play preview to verify.");
    const models::StackClip& alto = clipNamed("alto.mov");
    // Lined up within 2 ms of 3.0 s.
    EXPECT_NEAR(alto.timelineStart.time().seconds(), 3.0, 0.002);
    EXPECT_EQ(alto.syncStatus, models::ClipSyncStatus::synced);
    ASSERT_TRUE(alto.externalSyncEvidence && alto.timeMap);
    EXPECT_EQ(alto.externalSyncEvidence->decision, ExternalSyncDecision::automatic);
    EXPECT_EQ(presentation::SyncModePresentation::statusLabel(alto, false), "Auto-synced");
    // A sync evidence file named after the take's id is written under the package's
    // Diagnostics/ExternalSync folder.
    EXPECT_TRUE(fs::exists(harness.packageRoot() / "Diagnostics/ExternalSync" /
                           (alto.id.string() + "-sync.json")));
    // An automatic match does not open Sync Mode, but the take is still selected.
    EXPECT_FALSE(store.syncModeClipID());
    EXPECT_EQ(store.selectedClipID(), alto.id);
    EXPECT_EQ(models::readProjectDocument(snapshot()), store.project());

    // A take of other music finds no match and is opened for lining up by hand.
    import({movie("other.mov", testing::performance(99, 0, 9))});
    const models::StackClip& other = clipNamed("other.mov");
    EXPECT_EQ(store.statusMessage(), "No reliable audio match for other.mov. Line it up in Sync Mode.");
    EXPECT_EQ(store.syncModeClipID(), other.id);
    EXPECT_EQ(other.syncStatus, models::ClipSyncStatus::needsSync);
    EXPECT_EQ(other.timelineStart, models::CodableCMTime(media::MediaTime::zero()));
}

TEST_F(StoreImport, InOneDropATakeWithoutAMatchIsOpenedInSyncModeOverOneLinedUpAutomatically) {
    // The unmatched take comes first, so the one lined up is the last file of the drop.
    import({movie("guide.mov", testing::performance(11, 0, 14)), movie("other.mov", testing::performance(99, 0, 9)),
            movie("alto.mov", testing::performance(11, 3, 9))});
    const models::StackClip& other = clipNamed("other.mov");
    EXPECT_EQ(clipNamed("alto.mov").syncStatus, models::ClipSyncStatus::synced);
    EXPECT_EQ(other.syncStatus, models::ClipSyncStatus::needsSync);
    EXPECT_EQ(store.syncModeClipID(), other.id);
    EXPECT_EQ(store.selectedClipID(), other.id);
    EXPECT_EQ(store.statusMessage(), "No reliable audio match for other.mov. Line it up in Sync Mode.");
    // A take that needs sync is not a failure.
    EXPECT_FALSE(store.statusIsFailure());

    // A file that fails beside a take's outcome is a failure of its own beside that line.
    const fs::path bad = testing::writeMovie(media / "bad.mov", testing::quiet(1), false);
    import({bad, movie("tenor.mov", testing::performance(11, 2, 9))});
    EXPECT_EQ(store.statusMessage(), "Automatically lined up tenor.mov from local audio. Play preview to verify.");
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, "bad.mov has no readable video track.");
}

TEST_F(StoreImport, ALineAboutATakeGoesWithItsStateAndTheFilesThatFailedStayInView) {
    std::ofstream(media / "empty.mov").flush();
    import({movie("guide.mov", testing::performance(11, 0, 14))});
    import({movie("bass-late-7.mov", testing::performance(99, 0, 9)), media / "empty.mov"});
    const std::string review = "No reliable audio match for bass-late-7.mov. Line it up in Sync Mode.";
    EXPECT_EQ(store.statusMessage(), review);
    ASSERT_TRUE(store.statusFailure());
    const StatusFailure failed = *store.statusFailure();
    EXPECT_EQ(failed.message.rfind("empty.mov: ", 0), 0u) << failed.message;
    EXPECT_EQ(failed.message.find("bass-late-7"), std::string::npos) << failed.message;
    EXPECT_EQ(failed.topic, FailureTopic::importing);

    // Fine-tuned in Sync Mode: the take no longer waits for review, the failure still stands.
    store.fineTuneSyncTake(*store.syncModeClipID(), 20);
    EXPECT_EQ(store.statusMessage(), "");
    EXPECT_EQ(store.statusFailure(), failed);

    // Any line that names a take goes when that take goes; a failed save stands on its own.
    const auto remove = [&](const std::string& name) {
        StackProject without = store.project();
        without.removeClip(clipNamed(name).id);
        store.setProject(without);
    };
    import({movie("tenor.mov", testing::performance(11, 2, 9))});
    ASSERT_EQ(store.statusMessage(), "Automatically lined up tenor.mov from local audio. Play preview to verify.");
    ASSERT_EQ(store.statusFailure(), failed) << "another import leaves the file that failed named";
    // Removing the take clears the line about it, while the import failure still stands.
    remove("tenor.mov");
    EXPECT_EQ(store.statusMessage(), "");
    EXPECT_EQ(store.statusFailure(), failed);

    const fs::path root = harness.packageRoot();
    // Moving the package folder aside and putting a file at its path makes the next save fail.
    fs::rename(root, root.string() + ".moved");
    std::ofstream(root) << "in the way";
    import({movie("alto.mov", testing::performance(11, 3, 9))});
    EXPECT_EQ(store.statusMessage(), "No reliable audio match for alto.mov. Line it up in Sync Mode.");
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message.rfind("Project changes could not be saved: ", 0), 0u)
        << store.statusFailure()->message;
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::saving);
    const StatusFailure notSaved = *store.statusFailure();
    // Removing alto clears its line, while the save failure, which names no take, remains.
    remove("alto.mov");
    EXPECT_EQ(store.statusMessage(), "");
    EXPECT_EQ(store.statusFailure(), notSaved);
}

TEST_F(StoreImport, ATakeWithTheSlateIsLinedUpByIt) {
    import({movie("guide.mov")});
    import({movie("take.mov", testing::withSlate(testing::quiet(6), 3.8))});
    EXPECT_EQ(store.statusMessage(), "Slate-assisted automatic lineup found in take.mov. Play preview and fine-tune by ear.");
    const models::StackClip& take = clipNamed("take.mov");
    // -0.35 s guide point minus 3.8 s slate position gives -4.15 s, checked to 1 ms.
    EXPECT_NEAR(take.timelineStart.time().seconds(), -4.15, 0.001) << "0.35 s before the guide, 3.8 s into the take";
    EXPECT_EQ(take.syncStatus, models::ClipSyncStatus::synced);
    // The suggestion is used up once applied.
    EXPECT_FALSE(take.slateSuggestion);
    ASSERT_TRUE(store.project().slateSession) << "the search's session is kept";
    EXPECT_EQ(store.project().slateSession->guideClipID, *store.project().referenceClipID());
    // The guide's sync point is -21000/60000 = -0.35 s.
    EXPECT_EQ(store.guideClip()->guideSyncPoint, models::CodableCMTime(media::MediaTime::make(-21000, 60000)));
}

TEST_F(StoreImport, WeakSlatesCountOnlyAfterARecordingBetweenTwoAndTenSeconds) {
    const fs::path take = movie("weak.mov", testing::quiet(12));
    // Builds a slate analysis that carries only a weak result at the given time, with confidence
    // 0.2.
    const auto weakAt = [](double seconds) {
        engines::SlateDetectionAnalysis analysis;
        analysis.weakResult = engines::SlateDetectionResult{media::MediaTime::fromSeconds(seconds, 60000), 0.2};
        return analysis;
    };
    struct Case {
        double at;
        bool recorded;
        std::string status;
    };
    const std::string sweep = "Sweep-assisted lineup found in weak.mov. Play preview and fine-tune by ear.";
    const std::string noSlate = "Could not line up weak.mov. No Dozazediz slate found.";
    // Weak results count from 2 s to 10 s inclusive and only when a slate session was recorded;
    // 1.5 and 10.5 fall outside, and without a session the take falls back to needing sync.
    const Case cases[] = {
        {1.5, true, noSlate},
        {2, true, sweep},
        {10, true, sweep},
        {10.5, true, noSlate},
        {2, false, "No reliable audio match for weak.mov. Line it up in Sync Mode."},
    };
    for (const Case& c : cases) {
        StackProject project = projectWith({takeAt("Guide", 20)});
        if (c.recorded) {
            // The session uses the guide's -0.35 s sync point, so a sweep at 2 s puts the take's
            // start at -2.35 s.
            project.setSlateSession(models::SlateTrackingSession::make(
                project.clips()[0].id, media::MediaTime::make(-21000, 60000), 3,
                engines::SlateCueEngine::standardSignature(), std::nullopt, std::nullopt));
        }
        store.setProject(project);
        // The prepared analysis is registered with the harness for weak.mov before each import.
        harness.slateIn("weak.mov", weakAt(c.at));
        import({take});
        EXPECT_EQ(store.statusMessage(), c.status) << c.at << (c.recorded ? " after a recording" : "");
        if (c.status == sweep) {
            // For example, at 10 s the start is -10.35 s.
            EXPECT_NEAR(clipNamed("weak.mov").timelineStart.time().seconds(), -0.35 - c.at, 1e-9);
        }
    }
}

TEST_F(StoreImport, ASlateThatCannotLineTheTakeUpIsOnlyFound) {
    import({movie("guide.mov")});
    engines::SlateDetectionAnalysis late;
    // An accepted slate at 30*60000/60000 = 1800 s, with confidence 0.9.
    late.acceptedResult = engines::SlateDetectionResult{media::MediaTime::make(30 * 60000, 60000), 0.9};
    harness.slateIn("late.mov", late);
    import({movie("late.mov")});
    // The slate is found but cannot line the take up, so it is kept as a suggestion and nothing
    // moves.
    EXPECT_EQ(store.statusMessage(), "Slate found in late.mov. Line up or ignore.");
    const models::StackClip take = clipNamed("late.mov");
    ASSERT_TRUE(take.slateSuggestion) << "kept for the user to line up or ignore";
    EXPECT_EQ(take.timelineStart, models::CodableCMTime(media::MediaTime::zero()));
    EXPECT_FALSE(take.takeSyncPoint);
    EXPECT_FALSE(store.guideClip()->guideSyncPoint) << "nothing moved";

    const StackProject before = store.project();
    // Confirming fails and leaves the project as it was; rejecting clears the suggestion, and
    // repeating either call afterwards reports that there is none.
    store.confirmSlateSuggestion(take.id);
    EXPECT_EQ(store.statusMessage(), "Could not line up late.mov from its slate. Line it up in Sync Mode.");
    EXPECT_EQ(store.project(), before);
    store.rejectSlateSuggestion(take.id);
    EXPECT_EQ(store.statusMessage(), "Slate ignored for late.mov.");
    EXPECT_FALSE(clipNamed("late.mov").slateSuggestion);
    store.rejectSlateSuggestion(take.id);
    EXPECT_EQ(store.statusMessage(), "No slate suggestion to ignore.");
    store.confirmSlateSuggestion(take.id);
    EXPECT_EQ(store.statusMessage(), "No slate suggestion to line up.");
}

TEST_F(StoreImport, AFailedSaveKeepsTheSummaryAndSaysSo) {
    // The package folder is taken by a file, so no snapshot can be written.
    const fs::path root = harness.packageRoot();
    // Only the parent is created; the root itself becomes a file, so the snapshot cannot be
    // written.
    fs::create_directories(root.parent_path());
    std::ofstream(root) << "in the way";
    const fs::path guide = movie("guide.mov");
    import({guide, guide});
    // The save failure is added to the end of the usual summary rather than replacing it.
    EXPECT_EQ(store.statusMessage().rfind("Loaded 1 take. Skipped 1 duplicate. Project changes could not be saved: ", 0),
              0u)
        << store.statusMessage();
    EXPECT_TRUE(store.statusIsFailure());
    EXPECT_EQ(store.project().clips().size(), 1u);
}

TEST_F(StoreImport, EditsMadeDuringAnImportStayAndAProjectOpenedMeanwhileEndsIt) {
    import({movie("guide.mov")});
    // While the next file registers, the user renames the guide and another take arrives.
    const auto guideID = *store.project().referenceClipID();
    const fs::path broken = media / "broken.mov";
    std::ofstream(broken) << "not a movie";
    // testing::start begins the import without finishing it, so the rename below happens while the
    // import runs.
    auto running = testing::start(store.importVideos({broken, movie("alto.mov")}));
    // The rename goes through a deferred-preview update while the broken file is still being read.
    store.updateClipVisualDeferredPreview(guideID, [](models::StackClip& c) { c.name = "Lead"; });
    ASSERT_TRUE(loop.runUntil([&] { return running->done; }));
    EXPECT_EQ(store.guideClip()->name, "Lead") << "the broken file's failure takes back nothing of the user's";
    EXPECT_EQ(store.project().clips().size(), 2u);

    // Another project opened while a file is read: nothing more is added, saved or said.
    const fs::path other = tmp / "Other" / "project.json";
    // An Assets folder is created beside the other project's document.
    fs::create_directories(other.parent_path() / "Assets");
    const StackProject opened = projectWith({takeAt("Solo", 5)}, true, "Other");
    models::writeProjectDocument(opened, other);
    // load is called while tenor.mov is still being read, and the status at that moment is kept to
    // check that nothing is said afterwards.
    auto interrupted = testing::start(store.importVideos({movie("tenor.mov")}));
    store.load(other);
    const std::string status = store.statusMessage();
    ASSERT_TRUE(loop.runUntil([&] { return interrupted->done; }));
    loop.runUntilIdle();
    EXPECT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.project().clips()[0].name, "Solo");
    EXPECT_TRUE(store.project().assets().empty());
    EXPECT_EQ(store.statusMessage(), status);
    // The opened document on disk is unchanged, so nothing from the ended import was saved into
    // it.
    EXPECT_EQ(models::readProjectDocument(other), opened);
}

TEST_F(StoreImport, TheVideosBeingAddedAreNamedUntilEachIsInOrHasFailed) {
    const fs::path broken = media / "broken.mov";
    std::ofstream(broken) << "not a movie";
    std::vector<std::vector<std::string>> named;
    // Records the list of names each time it is announced.
    store.addObserver([&](ProjectStore::Property p) {
        if (p == ProjectStore::Property::importingVideoNames) named.push_back(store.importingVideoNames());
    });
    const fs::path guide = movie("guide.mov");
    import({guide, broken, movie("alto.mov"), guide});
    // The list shrinks in request order as each file finishes and ends empty; the repeated guide
    // never enters it.
    EXPECT_EQ(named, (std::vector<std::vector<std::string>>{
                         {"guide.mov", "broken.mov", "alto.mov"}, {"broken.mov", "alto.mov"}, {"alto.mov"}, {}}))
        << "the duplicate is never being added";
    EXPECT_EQ(store.project().clips().size(), 2u);

    // Another project opened meanwhile: what was being added to the one let go is not.
    const fs::path other = tmp / "Other" / "project.json";
    fs::create_directories(other.parent_path() / "Assets");
    models::writeProjectDocument(projectWith({takeAt("Solo", 5)}, true, "Other"), other);
    named.clear();
    auto interrupted = testing::start(store.importVideos({movie("tenor.mov"), movie("bass.mov")}));
    EXPECT_EQ(store.importingVideoNames(), (std::vector<std::string>{"tenor.mov", "bass.mov"}));
    store.load(other);
    // Only the starting list and the empty one from load are announced; the ended import announces
    // nothing further.
    EXPECT_TRUE(store.importingVideoNames().empty());
    ASSERT_TRUE(loop.runUntil([&] { return interrupted->done; }));
    EXPECT_EQ(named, (std::vector<std::vector<std::string>>{{"tenor.mov", "bass.mov"}, {}}));
}

TEST_F(StoreImport, TheImportPanelAsksForMoviesAndImportsTheChosenOnes) {
    // With no openAnswer set the panel returns nothing, and the status stays at the initial text.
    store.importPanel();
    ASSERT_EQ(harness.panels.openRequests.size(), 1u);
    EXPECT_EQ(harness.panels.openRequests[0], services::PanelConfigurations::importVideos());
    EXPECT_TRUE(harness.panels.openRequests[0].allowsMultipleSelection);
    EXPECT_EQ(store.statusMessage(), ProjectStore::kInitialStatus) << "cancelled: nothing changes";

    harness.panels.openAnswer = {movie("guide.mov")};
    store.importPanel();
    // Waits until the take is in and the "Importing 1 video…" line has been replaced.
    ASSERT_TRUE(loop.runUntil([&] { return store.project().clips().size() == 1 && store.statusMessage() != "Importing 1 video\u2026"; }));
    loop.runUntilIdle();
    EXPECT_EQ(store.statusMessage(), "Loaded 1 take. Preparing preview...");
}

TEST_F(StoreImport, ATakeSentToReviewKeepsItsLineOnceTheImportsWorkHasEnded) {
    // Handed over with its guide, a take whose clock ran slow: the match is left for review.
    import({movie("guide.mov", testing::performance(11, 0, 14)),
            movie("bass-late-7.mov", testing::driftingPerformance(11, 3, 9, 3000))});
    const models::StackClip& take = clipNamed("bass-late-7.mov");
    ASSERT_TRUE(take.externalSyncEvidence);
    ASSERT_EQ(take.externalSyncEvidence->decision, ExternalSyncDecision::review);
    const std::string review = "Audio match for bass-late-7.mov needs review in Sync Mode.";
    EXPECT_EQ(store.statusMessage(), review);
    EXPECT_EQ(store.syncModeClipID(), take.id);

    // The work the import started ends: the waveforms of Sync Mode, the preview the canvas
    // builds for the new takes. The line is still there, and so is Sync Mode.
    loop.runUntilIdle();
    // Waveforms are expected for two takes once the loop is idle.
    EXPECT_EQ(store.clipWaveforms().size(), 2u);
    engines::TimelinePlayer& player = store.timelinePlayer();
    // A preview for the current revision is built as the canvas would build it; neither this build
    // nor the finished work clears the review line or Sync Mode.
    harness.run(player.rebuildPreview(store.project(), store.previewRenderSize(), store.previewRevision(), 0.5));
    loop.runUntilIdle();
    EXPECT_EQ(store.statusMessage(), review);
    EXPECT_EQ(store.syncModeClipID(), take.id);
    EXPECT_FALSE(store.statusFailure());

    // Lined up in Sync Mode, the take no longer waits for review: the line goes.
    store.fineTuneSyncTake(take.id, 40);
    EXPECT_EQ(store.statusMessage(), "");
}

TEST_F(StoreImport, NearTheLimitEveryFileNotAddedIsNamedWithItsReason) {
    std::ofstream(media / "empty.mov").flush();
    // A text file with an .mp4 ending fails on reading, like the empty file.
    std::ofstream(media / "playlist.mp4") << "#EXTM3U\nhttp://example.invalid/a.ts\n";
    testing::writeMovie(media / "audio only.mov", testing::quiet(1), false);
    // Resets to seven takes and clears any standing failure, so each case starts with exactly one
    // free place.
    const auto sevenTakes = [&] {
        std::vector<models::StackClip> seven;
        for (int i = 0; i < 7; ++i) seven.push_back(takeAt("T" + std::to_string(i), 4));
        store.setProject(projectWith(seven));
        store.dismissFailure();
    };
    const auto lines = [](const std::string& details) {
        std::vector<std::string> split;
        std::istringstream in(details);
        for (std::string l; std::getline(in, l);) split.push_back(l);
        return split;
    };

    // Broken files leave the one place free for the next: each is named as broken.
    sevenTakes();
    import({media / "empty.mov", media / "playlist.mp4", media / "audio only.mov"});
    EXPECT_EQ(store.project().clips().size(), 7u);
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, "Could not import 3 files: empty.mov, playlist.mp4, audio only.mov.");
    std::vector<std::string> named = lines(store.statusFailure()->details);
    ASSERT_EQ(named.size(), 3u) << store.statusFailure()->details;
    EXPECT_EQ(named[0].rfind("empty.mov: ", 0), 0u) << named[0];
    EXPECT_EQ(named[1].rfind("playlist.mp4: ", 0), 0u) << named[1];
    EXPECT_EQ(named[2], "audio only.mov has no readable video track.");

    // A good file takes the place a broken one left; what comes after it is over the limit.
    sevenTakes();
    import({media / "empty.mov", movie("good.mov"), movie("late.mov")});
    ASSERT_EQ(store.project().clips().size(), 8u);
    EXPECT_EQ(store.project().clips()[7].name, "good.mov");
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message,
              "Loaded 1 take. Dozazediz accepts up to 8 takes; skipped 1 over the limit. "
              "Could not import 2 files: empty.mov, late.mov.");
    named = lines(store.statusFailure()->details);
    ASSERT_EQ(named.size(), 2u) << store.statusFailure()->details;
    EXPECT_EQ(named[0].rfind("empty.mov: ", 0), 0u) << named[0];
    EXPECT_EQ(named[1], "late.mov: Dozazediz accepts up to 8 takes.");

    // Full: a later import names what it could not add and stands in place of that.
    import({movie("later.mov")});
    EXPECT_EQ(store.statusFailure()->message, "Dozazediz accepts up to 8 takes. Loaded 0, skipped 1.");
    EXPECT_EQ(store.statusFailure()->details, "later.mov: Dozazediz accepts up to 8 takes.");
    // With room made and the file added, nothing is left of its cause.
    StackProject roomy = store.project();
    roomy.removeClip(clipNamed("T1").id);
    store.setProject(roomy);
    import({media / "later.mov"});
    EXPECT_EQ(clipNamed("later.mov").name, "later.mov");
    EXPECT_FALSE(store.statusFailure()) << store.statusFailure()->message;
}

TEST_F(StoreImport, AProjectFileHandedOverIsToldAsNoVideoAndHowToOpenIt) {
    const fs::path project = tmp / "Mine.dozazediz.json";
    models::writeProjectDocument(projectWith({takeAt("Solo", 5)}, true, "Mine"), project);
    // The project document is refused with a hint on how to open it, and neither the project nor
    // the current URL changes.
    const std::string told =
        "Mine.dozazediz.json is not a video and was not added. To open a project, use Project > Open Project "
        "(Ctrl+O).";
    std::vector<std::string> lines;
    store.addObserver([&](ProjectStore::Property p) {
        if (p == ProjectStore::Property::statusMessage) lines.push_back(store.statusMessage());
    });
    const StackProject before = store.project();
    import({project});
    // Exactly one status line is announced, the refusal, with no importing line before it.
    EXPECT_EQ(lines, std::vector<std::string>{told}) << "nothing is being imported meanwhile";
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, told);
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::importing);
    EXPECT_EQ(store.project(), before);
    EXPECT_FALSE(store.currentProjectURL()) << "it is not opened";

    // Beside a video that comes in, it is named as any file left out is.
    import({project, movie("guide.mov")});
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.statusMessage(), "1 take loaded. " + told);
    EXPECT_EQ(store.statusFailure()->message, store.statusMessage());
}

TEST_F(StoreImport, AFileOfAnotherKindIsToldAsNoVideoWithTheEndingsTaken) {
    // The refusal for files that are not project documents lists the accepted endings.
    const auto told = [](const std::string& name) {
        return name + " is not a video and was not added. Dozazediz adds .mov, .mp4, .m4v, .hevc and .qt files.";
    };
    const fs::path project = tmp / "Mine.dozazediz.json";
    models::writeProjectDocument(projectWith({takeAt("Solo", 5)}, true, "Mine"), project);
    const std::string projectTold =
        "Mine.dozazediz.json is not a video and was not added. To open a project, use Project > Open Project "
        "(Ctrl+O).";
    // Files that exist, so that nothing but their kind keeps them out.
    for (const char* name : {"clip.avi", "notes.txt", "README"}) std::ofstream(media / name) << "not a movie";

    struct Case {
        std::vector<fs::path> files;
        std::size_t takesAdded;
        std::string message;
        std::string details;
    };
    // A refused file on its own gives its line with empty details; with other files, the message
    // counts and names them and the details give each refusal on its own line, project documents
    // included.
    const Case cases[] = {
        {{media / "clip.avi"}, 0, told("clip.avi"), ""},
        {{media / "README"}, 0, told("README"), ""},
        // Beside a video that comes in, each is named as any file left out is.
        {{media / "clip.avi", movie("guide.mov"), media / "notes.txt"},
         1,
         "1 take loaded. Could not import 2 files: clip.avi, notes.txt.",
         told("clip.avi") + "\n" + told("notes.txt")},
        {{media / "notes.txt", project},
         0,
         "Could not import 2 files: notes.txt, Mine.dozazediz.json.",
         told("notes.txt") + "\n" + projectTold},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty project.
        store.setProject(projectWith({}));
        import(c.files);
        EXPECT_EQ(store.project().clips().size(), c.takesAdded) << c.message;
        ASSERT_TRUE(store.statusFailure()) << c.message;
        EXPECT_EQ(store.statusFailure()->message, c.message);
        EXPECT_EQ(store.statusFailure()->details, c.details);
        EXPECT_EQ(store.statusFailure()->topic, FailureTopic::importing);
        EXPECT_EQ(store.statusMessage(), c.message) << "the line the user reads";
    }
}

TEST_F(StoreImport, MissingMediaAreToldAgainOnceTheImportFailureThatTookTheirPlaceIsSettled) {
    // A project whose media files are gone.
    StackProject project = projectWith({takeAt("Guide", 8), takeAt("Alto", 8)});
    // Loops over a copy of the clips because updateClip changes the project inside the loop.
    for (const auto& clip : std::vector<models::StackClip>(project.clips())) {
        domain::AssetDescriptor asset;
        asset.projectID = project.id;
        asset.originalFilename = clip.name + ".mov";
        asset.byteLength = 4;
        // Each asset records a length of 4 bytes and a hash of 32 bytes of 7, and points into
        // Assets/Original, where no file was written.
        asset.sha256 = crypto::Bytes(32, 7);
        asset.locator = domain::AssetLocator::projectPackageRelativePath("Assets/Original/" + clip.name + ".mov");
        project.registerAsset(asset);
        project.updateClip(clip.id, [&](models::StackClip& c) { c.assetID = asset.id; });
    }
    const fs::path file = tmp / "Duet.dozazediz.json";
    models::writeProjectDocument(project, file);
    // Loading this project reports a failure of topic missingMedia.
    store.load(file);
    ASSERT_TRUE(store.statusFailure());
    const StatusFailure missing = *store.statusFailure();
    ASSERT_EQ(missing.topic, FailureTopic::missingMedia);

    // A broken video's failure takes their place, and another video's import leaves it.
    std::ofstream(media / "tenor.mov").flush();
    import({media / "tenor.mov"});
    ASSERT_TRUE(store.statusFailure());
    ASSERT_EQ(store.statusFailure()->topic, FailureTopic::importing);
    const StatusFailure failed = *store.statusFailure();
    import({movie("bass.mov")});
    EXPECT_EQ(store.statusFailure(), failed);

    // The video mended and added settles that failure: the files still missing are told again.
    movie("tenor.mov");
    import({media / "tenor.mov"});
    // Four takes: Guide, Alto, bass and tenor.
    ASSERT_EQ(store.project().clips().size(), 4u);
    EXPECT_EQ(store.statusFailure(), missing);
}

}  // namespace
}  // namespace dz::stores
