/*
 * Tests how ProjectStore receives phone capture packages, recovers takes already committed to a
 * package's capture folder when a project is opened or prepared for capture, and gives the guide
 * clip an asset and digest. Each test builds a StackProject, writes it into the package layout
 * inherited from CaptureImportFixture, loads it, and drives the store's asynchronous work through
 * the harness's loop and executor. It then compares the in-memory project, the status line, the
 * status failure and the project file read back from disk. Many tests interleave edits, project
 * switches, write holds, busy workers or cancellation with an import in flight. These pin down
 * that imports run one at a time and that an import applies or undoes only its own changes.
 */
#include <gtest/gtest.h>

#include <regex>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Services/CaptureImportFixture.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Platform/Files/Files.h"
#include "fixtures/BusyWorkers.h"
#include "fixtures/StoreHarness.h"

namespace dz::stores {
namespace {

namespace fs = std::filesystem;
using models::LayoutPreset;
using models::StackProject;
using services::StudioCaptureImportOutcome;
using testing::CaptureTake;

// Timing detail for an automatically placed take. It follows "Take N received." in the status line
// and is the receipt's timingDetail.
const std::string kPlaced = "Received and synchronized to the guide. Check timing once by ear.";
// The one failure text for every cancelled import here: a cancelled token, an ended editor, or
// another project opened while the import waited.
const std::string kCancelled = "Zavazu import was cancelled. The saved take is still available for retry.";

class StoreCapture : public testing::CaptureImportFixture {
protected:
    // Declared before harness and store so it is initialized first; both references below point
    // into it. Holding it by unique_ptr lets TearDown close and destroy it at a chosen moment.
    std::unique_ptr<testing::StoreHarness> owned = std::make_unique<testing::StoreHarness>(loop, executor, tmp / "store");
    testing::StoreHarness& harness = *owned;
    ProjectStore& store = harness.store;

    // Closes the store and drains its pending work while the loop and executor still exist, then
    // destroys the harness. No test body runs after this, so the dangling harness and store
    // references are never used.
    void TearDown() override {
        owned->closeStoreAndDrain();
        owned.reset();
    }

    // Opens `p` as the "project.json" of the package at `root`.
    void open(const StackProject& p) {
        // The package directories must exist before project.json can be written into them.
        layout.createDirectories();
        models::writeProjectDocument(p, layout.projectJSON);
        // Loading can start a recovery of committed takes; running the loop until idle lets it
        // finish before the test asserts anything.
        store.load(layout.projectJSON);
        loop.runUntilIdle();
        // An ASSERT inside a void helper ends only this helper on failure; the calling test
        // carries on.
        ASSERT_EQ(store.localProjectPackageRoot(), root);
    }
    // Builds a playable take. A bpm above zero gives the manifest an enabled metronome at that
    // tempo with 0.5 as the third setting. Zero or less leaves the metronome as take() made it,
    // which the tests use as a take without a tempo of its own.
    CaptureTake takeAt(std::int64_t bpm) const {
        CaptureTake t = take();
        t.editManifest = [bpm](capture::CaptureManifest& m) {
            m.verification.mediaPlayable = true;
            if (bpm > 0) m.metronome = domain::MetronomeSettings(true, bpm, 0.5);
        };
        return t;
    }
    // Runs the import to completion through the harness, with a default-constructed token unless a
    // test passes its own.
    StudioCaptureImportOutcome receive(const fs::path& package, loop::CancellationToken token = {}) {
        return harness.run(store.importCapturedPackage(package, token));
    }
    // Yields the failure text, or "(received)" for a success, so it can be compared with an
    // expected message or streamed after a failed ASSERT.
    static std::string failure(const StudioCaptureImportOutcome& outcome) {
        return outcome.failureText() ? *outcome.failureText() : "(received)";
    }
    // Reads the project file back, so tests can compare what was written with store.project().
    StackProject saved() { return models::readProjectDocument(layout.projectJSON); }
    // A synthetic demo project; the tests show it accepts takes at any tempo.
    StackProject demo() const {
        StackProject p = project();
        p.isSyntheticDemo = true;
        return p;
    }
};

TEST_F(StoreCapture, TheFirstPhoneTakeLocksTheMetronomeAndLaterTakesMustMatchIt) {
    // project() holds only the guide clip, so the received take becomes clips()[1].
    open(project());
    // Captured to show the import bumps the preview revision.
    const auto revision = store.previewRevision();
    const auto package = inCaptureFolder(takeAt(96));
    const auto outcome = receive(package);
    ASSERT_TRUE(outcome.receipt()) << failure(outcome);
    EXPECT_EQ(outcome.receipt()->takeName, "Take 1");
    EXPECT_EQ(store.statusMessage(), "Take 1 received. " + kPlaced + " Metronome locked at 96 BPM for later takes.");
    ASSERT_EQ(store.project().clips().size(), 2u);
    const auto takeID = store.project().clips()[1].id;
    EXPECT_EQ(store.selectedClipID(), takeID);
    EXPECT_EQ(store.project().metronome, domain::MetronomeSettings(true, 96, 0.5));
    EXPECT_TRUE(store.project().metronomeLocked);
    EXPECT_EQ(store.lastCaptureReceipt(), *outcome.receipt());
    // Receiving the take lays the guide out as slot 0 of 2 in the side-by-side preset.
    EXPECT_EQ(store.project().clips()[0].visualLayout,
              engines::CanvasLayoutEngine::transform(LayoutPreset::twoSideBySide, 0, 2, store.project().canvas));
    EXPECT_GT(store.previewRevision(), revision);
    EXPECT_EQ(saved(), store.project());

    // The same package again: accepted as the take the project holds, not added twice,
    // not laid out again, and the selection stays where the user put it.
    auto moved = store.project();
    // Moving the take shows a re-sent package is not laid out again; x stays 7 below.
    moved.updateClip(takeID, [](models::StackClip& c) { c.visualLayout.x = 7; });
    store.setProject(moved);
    // Clearing the selection shows a re-sent package does not reselect its take.
    store.setSelectedClipID(std::nullopt);
    const auto resent = receive(package);
    ASSERT_TRUE(resent.receipt()) << failure(resent);
    EXPECT_TRUE(resent.receipt()->alreadyInProject);
    EXPECT_FALSE(outcome.receipt()->alreadyInProject);
    EXPECT_EQ(resent.receipt()->takeName, "Take 1");
    EXPECT_EQ(store.project().clips().size(), 2u);
    EXPECT_EQ(store.project().clips()[1].visualLayout.x, 7);
    EXPECT_EQ(store.selectedClipID(), std::nullopt);
    EXPECT_EQ(store.statusMessage(), "Take 1 is already in this project.");

    // Another tempo is refused; a take without one passes.
    const auto before = store.project();
    // 120 against the locked 96 is refused; the status line repeats the failure and the project is
    // unchanged.
    const auto refused = receive(inCaptureFolder(takeAt(120)));
    EXPECT_EQ(failure(refused),
              "Could not receive that take: This take uses 120 BPM, but the project is locked at 96 BPM. Record it "
              "again with the project's metronome.");
    EXPECT_EQ(store.statusMessage(), failure(refused));
    EXPECT_EQ(store.project(), before);
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->topic, FailureTopic::receiving);
    // With bpm 0 the take carries no tempo and passes the lock, making a third clip. The earlier
    // receiving failure is cleared.
    EXPECT_TRUE(receive(inCaptureFolder(takeAt(0))).receipt());
    EXPECT_EQ(store.project().clips().size(), 3u);
    EXPECT_FALSE(store.statusFailure()) << "a take received settles it";
}

TEST_F(StoreCapture, AFullProjectRefusesTheTakeAndStaysAsItWas) {
    StackProject p = project();
    // The guide plus 7 clips gives 8, the full count, so the take received next would be the
    // ninth.
    for (int i = 1; i < 8; ++i) p.addClip(clip("Take " + std::to_string(i)));
    open(p);
    const auto before = store.project();
    const auto outcome = receive(inCaptureFolder(takeAt(0)));
    EXPECT_EQ(failure(outcome), "Could not receive that take: Dozazediz accepts up to 8 takes.");
    EXPECT_EQ(store.project(), before);
    // A refused take leaves no receipt behind.
    EXPECT_FALSE(store.lastCaptureReceipt());
}

TEST_F(StoreCapture, TheDemoTakesAnyTempo) {
    StackProject p = demo();
    p.addClip(clip("Take 1"));
    // Locked at 96; the demo still receives a 120 take below and keeps 96.
    p.metronome = domain::MetronomeSettings(true, 96, 0.5);
    p.metronomeLocked = true;
    open(p);
    const auto outcome = receive(inCaptureFolder(takeAt(120)));
    ASSERT_TRUE(outcome.receipt()) << failure(outcome);
    EXPECT_EQ(store.project().metronome.bpm(), 96) << "nor adopts it";
}

TEST_F(StoreCapture, TakesArrivingTogetherAreImportedOneAfterTheOther) {
    open(project());
    // Both imports are started before either finishes; start() only begins them and the loop below
    // drives both to done.
    auto first = testing::start(store.importCapturedPackage(inCaptureFolder(takeAt(96))));
    auto second = testing::start(store.importCapturedPackage(inCaptureFolder(takeAt(100))));
    ASSERT_TRUE(loop.runUntil([&] { return first->done && second->done; }));
    const auto one = std::move(first->outcome).get();
    const auto two = std::move(second->outcome).get();
    // The first import finished before the second decided: the second is refused against the 96
    // the first locked, and only one take was added.
    ASSERT_TRUE(one.receipt()) << failure(one);
    // The second saw the first take and its locked tempo.
    EXPECT_EQ(failure(two),
              "Could not receive that take: This take uses 100 BPM, but the project is locked at 96 BPM. Record it "
              "again with the project's metronome.");
    EXPECT_EQ(store.project().clips().size(), 2u);
}

// The three ways the pending question in the test below is settled.
enum class Answer { keepsTheProject, endsTheEditor, opensAnother };

// Runs the write-hold test once per Answer.
class StoreCaptureAsking : public StoreCapture, public ::testing::WithParamInterface<Answer> {};

TEST_P(StoreCaptureAsking, ATakeThatLandsWaitsForTheAnswerAndNothingWritesTheProjectFileMeanwhile) {
    open(project());
    const StackProject onDisk = saved();
    // An edit the user is about to be asked about, and a tempo change that saves itself.
    auto edited = store.project();
    edited.name = "Edited";
    // An unsaved edit: in the keepsTheProject case it reaches the file only once the hold is
    // released.
    store.setProject(edited);

    // Held in an optional so each case can release it by reset(). While it is held the import does
    // not finish and nothing writes project.json.
    std::optional<ProjectStore::WriteHold> hold(store.holdWrites());
    const fs::path package = inCaptureFolder(takeAt(96));
    auto started = testing::start(store.importCapturedPackage(package));
    // This tempo change would save itself; under the hold it must not reach the file.
    store.updateMetronomeSettings([](domain::MetronomeSettings& m) { m = domain::MetronomeSettings(true, 90, 0.5); });
    // runUntil returning false means the import was still pending when the loop ran out of work.
    EXPECT_FALSE(loop.runUntil([&] { return started->done; })) << "the take waits for the answer";
    // Two seconds of loop time pass, so timed work would have run; the file still matches onDisk.
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(store.project().clips().size(), 1u) << "the take is not in the project yet";
    EXPECT_EQ(saved(), onDisk) << "nothing wrote the project file";

    switch (GetParam()) {
    case Answer::keepsTheProject: {
        // Releasing the hold lets the import add the take and save. The saved file carries the
        // earlier "Edited" name too.
        hold.reset();
        ASSERT_TRUE(loop.runUntil([&] { return started->done; }));
        const auto outcome = std::move(started->outcome).get();
        ASSERT_TRUE(outcome.receipt()) << failure(outcome);
        EXPECT_EQ(store.project().clips().size(), 2u);
        EXPECT_EQ(saved(), store.project()) << "saved as every received take is, once the answer came";
        EXPECT_EQ(saved().name, "Edited");
        break;
    }
    case Answer::endsTheEditor:
        // With the editor ended, releasing the hold does not finish the import. It stays pending
        // until the store is closed, which cancels it, and the package stays in the capture
        // folder.
        hold->endEditor();
        hold.reset();
        store.updateMetronomeSettings([](domain::MetronomeSettings& m) { m = domain::MetronomeSettings(true, 80, 0.5); });
        EXPECT_FALSE(loop.runUntil([&] { return started->done; }));
        // Closing here settles the pending import; TearDown later closes again through the same
        // harness.
        owned->closeStoreAndDrain();
        ASSERT_TRUE(started->done);
        EXPECT_EQ(failure(std::move(started->outcome).get()), kCancelled);
        EXPECT_EQ(saved(), onDisk);
        EXPECT_TRUE(fs::exists(package)) << "kept for the next opening's recovery";
        break;
    case Answer::opensAnother: {
        const fs::path other = tmp / "Other.dozazediz.json";
        models::writeProjectDocument(StackProject(), other);
        // Opening another project while the hold is held; once released the import ends as
        // cancelled and the first project's file is untouched.
        store.load(other);
        hold.reset();
        ASSERT_TRUE(loop.runUntil([&] { return started->done; }));
        EXPECT_EQ(failure(std::move(started->outcome).get()), kCancelled);
        EXPECT_EQ(saved(), onDisk) << "the project let go is not written";
        EXPECT_TRUE(fs::exists(package));
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(StoreCapture, StoreCaptureAsking,
                         ::testing::Values(Answer::keepsTheProject, Answer::endsTheEditor, Answer::opensAnother));

TEST_F(StoreCapture, ACancelledImportTouchesNothing) {
    open(project());
    const auto before = store.project();
    // Cancelled before the import starts. The import returns kCancelled without touching the
    // status line, so "Waiting" survives.
    loop::CancellationToken early;
    early.cancel();
    store.setStatusMessage("Waiting");
    EXPECT_EQ(failure(receive(inCaptureFolder(takeAt(96)), early)), kCancelled);
    EXPECT_EQ(store.statusMessage(), "Waiting");

    // Cancelled after the import began. The status line already reads "Verifying received take…"
    // and keeps it, and the project is unchanged.
    loop::CancellationToken late;
    auto started = testing::start(store.importCapturedPackage(inCaptureFolder(takeAt(96)), late));
    late.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return started->done; }));
    EXPECT_EQ(failure(std::move(started->outcome).get()), kCancelled);
    EXPECT_EQ(store.project(), before);
    EXPECT_EQ(store.statusMessage(), "Verifying received take…");
}

TEST_F(StoreCapture, AFailedTakeUndoesOnlyItsOwnChanges) {
    open(project());
    const auto before = store.project();
    fs::remove(layout.projectJSON);
    // A directory where project.json was makes the import's save fail.
    fs::create_directory(layout.projectJSON);  // the save will fail
    auto started = testing::start(store.importCapturedPackage(inCaptureFolder(takeAt(96))));
    // The user goes on editing while the take is checked.
    auto edited = store.project();
    edited.name = "Edited meanwhile";
    // The rename and the guide selection below must both survive the failure.
    store.setProject(edited);
    const auto guideID = edited.clips()[0].id;
    store.setSelectedClipID(guideID);
    ASSERT_TRUE(loop.runUntil([&] { return started->done; }));
    const auto outcome = std::move(started->outcome).get();

    EXPECT_EQ(failure(outcome).rfind("Could not receive that take: ", 0), 0u) << failure(outcome);
    // Failure leaves no take and no adopted tempo, yet the user's rename and selection remain.
    EXPECT_EQ(store.project(), edited) << "no take, no adopted tempo, the edit kept";
    EXPECT_FALSE(store.project().metronomeLocked);
    EXPECT_EQ(store.selectedClipID(), guideID);
    EXPECT_NE(before, edited);
}

TEST_F(StoreCapture, AProjectOpenedMeanwhileIsLeftAlone) {
    open(project());
    auto started = testing::start(store.importCapturedPackage(inCaptureFolder(takeAt(96))));
    const fs::path other = tmp / "Other.dozazediz.json";
    StackProject otherProject = project();
    // A fresh ProjectID makes this a different project from the one the import started in.
    otherProject.id = domain::ProjectID();
    otherProject.name = "Other";
    models::writeProjectDocument(otherProject, other);
    // Loading it while the import is in flight makes the import end as cancelled and leave the
    // newly opened project alone.
    store.load(other);
    const auto opened = store.project();
    ASSERT_TRUE(loop.runUntil([&] { return started->done; }));
    EXPECT_EQ(failure(std::move(started->outcome).get()), kCancelled);
    EXPECT_EQ(store.project(), opened);
    // The opened project's package root gets no project.json, and the first project's file still
    // holds only its guide.
    EXPECT_FALSE(fs::exists(store.localProjectPackageRoot() / "project.json"));
    EXPECT_EQ(saved().clips().size(), 1u) << "nor was the first project saved with the take";
}

TEST_F(StoreCapture, OpeningAProjectRecoversItsCommittedTakes) {
    // Packages committed before the project opens; loading it recovers those that belong to it.
    commit(takeAt(0), layout.captureAssets / "A");
    CaptureTake foreign = takeAt(0);
    // A package of another project is skipped and counted as needing review.
    foreign.projectID = domain::ProjectID();  // another project's package
    commit(foreign, layout.captureAssets / "B");
    commit(takeAt(0), layout.captureAssets / "C");
    open(project());
    // A and C are recovered, B skipped: 1 guide + 2 takes = 3 clips, and the result is saved.
    EXPECT_EQ(store.statusMessage(),
              "Recovered 2 received takes from local storage. Skipped 1 saved take that needs review.");
    EXPECT_EQ(store.project().clips().size(), 3u);
    EXPECT_EQ(saved(), store.project());
    // The first take locks the metronome even without a tempo of its own.
    EXPECT_TRUE(store.project().metronomeLocked);
    EXPECT_EQ(store.project().metronome, domain::MetronomeSettings());
}

TEST_F(StoreCapture, MediaToReconnectStayInViewAfterTheRecoveryThatFollowsTheOpening) {
    // One committed take, plus a guide asset whose file is absent, so the opening reports missing
    // media.
    commit(takeAt(0), layout.captureAssets / "A");
    StackProject p = project();
    domain::AssetDescriptor gone;
    gone.projectID = p.id;
    gone.originalFilename = "guide.mov";
    gone.byteLength = 4;
    // The digest value is arbitrary; only its 32-byte length is meant to matter.
    gone.sha256 = crypto::Bytes(32, 7);
    gone.locator = domain::AssetLocator::projectPackageRelativePath("Assets/Original/guide.mov");
    p.registerAsset(gone);
    models::StackClip backing = clip("Backing");
    backing.assetID = gone.id;
    p.addClip(backing);
    open(p);
    // The recovery message takes the status line while the missing-media failure stays in
    // statusFailure.
    EXPECT_EQ(store.statusMessage(), "Recovered one received take from local storage.") << "it took the line";
    ASSERT_TRUE(store.statusFailure()) << "the good news does not hide the bad";
    EXPECT_EQ(store.statusFailure()->message, "Loaded project.json. 1 media file(s) need to be reconnected.");

    // Opening another project settles it.
    layout.createDirectories();
    // Reloading the same project keeps the failure, because its media are still missing.
    store.load(layout.projectJSON);
    EXPECT_TRUE(store.statusFailure()) << "the same project, still missing its media";
    models::writeProjectDocument(project(), tmp / "Other.dozazediz.json");
    // Loading a different project clears the failure.
    store.load(tmp / "Other.dozazediz.json");
    EXPECT_FALSE(store.statusFailure());
    // Drains whatever the loads left pending before TearDown.
    loop.runUntilIdle();
}

TEST_F(StoreCapture, MediaFoundAgainAreNoLongerCountedAsMissing) {
    commit(takeAt(0), layout.captureAssets / "A");
    StackProject p = project();
    for (const char* name : {"guide.mov", "bass.mov"}) {
        domain::AssetDescriptor gone;
        gone.projectID = p.id;
        gone.originalFilename = name;
        gone.byteLength = 4;
        gone.sha256 = crypto::Bytes(32, 7);
        gone.locator = domain::AssetLocator::projectPackageRelativePath(std::string("Assets/Original/") + name);
        p.registerAsset(gone);
        models::StackClip backing = clip(name);
        // This path appears in the failure details for a file that is still missing.
        backing.filePath = "/Media/" + std::string(name);
        backing.assetID = gone.id;
        p.addClip(backing);
    }
    layout.createDirectories();
    models::writeProjectDocument(p, layout.projectJSON);
    // The loop does not run here, so recovery has not checked the media yet when the first count
    // is read.
    store.load(layout.projectJSON);  // its recovery now waits for the take's import
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, "Loaded project.json. 2 media file(s) need to be reconnected.");

    // One comes back before the recovery looks for the project's media again.
    files::writeFileAtomically(layout.originalAssets / "guide.mov", "data");
    loop.runUntilIdle();
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message, "Loaded project.json. 1 media file(s) need to be reconnected.");
    EXPECT_EQ(store.statusFailure()->details, "bass.mov: not found at /Media/bass.mov");

    // The other comes back before the next take arrives.
    files::writeFileAtomically(layout.originalAssets / "bass.mov", "data");
    // Receiving a take checks the media again; with both files back nothing is missing and the
    // failure is cleared.
    const auto outcome = receive(inCaptureFolder(takeAt(0)));
    ASSERT_TRUE(outcome.receipt()) << failure(outcome);
    EXPECT_TRUE(store.missingAssetIDs().empty());
    EXPECT_FALSE(store.statusFailure()) << store.statusFailure()->message;
}

TEST_F(StoreCapture, ARecoveryLeavesAProjectOpenedMeanwhileAlone) {
    commit(takeAt(96), layout.captureAssets / "A");
    layout.createDirectories();
    const StackProject first = project();
    models::writeProjectDocument(first, layout.projectJSON);
    // Not run to idle, so the first project's recovery is still pending when the second project is
    // loaded.
    store.load(layout.projectJSON);  // its recovery now waits for the take's import

    StackProject second = project();
    second.id = domain::ProjectID();
    const fs::path other = tmp / "Second.dozazediz.json";
    models::writeProjectDocument(second, other);
    store.load(other);
    const auto opened = store.project();
    // The pending recovery now runs; it must neither change the second project nor save the first
    // with the take.
    loop.runUntilIdle();

    EXPECT_EQ(store.project(), opened);
    EXPECT_EQ(store.statusMessage(), "Loaded Second.dozazediz.json.");
    EXPECT_EQ(saved(), first) << "the first project was not saved with the take either";
}

TEST_F(StoreCapture, ARecoveryOfOnlyBrokenPackagesSavesNothing) {
    // Both packages belong to another project, so both are skipped.
    for (const char* name : {"A", "B"}) {
        CaptureTake foreign = takeAt(0);
        foreign.projectID = domain::ProjectID();
        commit(foreign, layout.captureAssets / name);
    }
    const StackProject p = project();
    open(p);
    EXPECT_EQ(store.statusMessage(), "Skipped 2 received takes that need review.");
    // A recovery with nothing to add writes nothing; the file is the project as opened.
    EXPECT_EQ(saved(), p);
}

TEST_F(StoreCapture, ARecoveryIntoTheDemoAdoptsTheFirstTempoButASkippedPackageLeavesItAlone) {
    StackProject full = demo();
    // The demo is full at 8 clips, so the committed 96 take is skipped, and its tempo is neither
    // adopted nor locked.
    for (int i = 1; i < 8; ++i) full.addClip(clip("Take " + std::to_string(i)));
    commit(takeAt(96), layout.captureAssets / "A");
    open(full);
    EXPECT_EQ(store.statusMessage(), "Skipped 1 received take that needs review.");
    EXPECT_EQ(store.project().metronome, domain::MetronomeSettings());
    EXPECT_FALSE(store.project().metronomeLocked);

    // A fresh scenario: A removed, two new packages committed, and an empty demo opened.
    fs::remove_all(layout.captureAssets / "A");
    commit(takeAt(96), layout.captureAssets / "B");
    commit(takeAt(100), layout.captureAssets / "C");
    open(demo());
    EXPECT_EQ(store.statusMessage(),
              "Recovered one received take from local storage. Skipped 1 saved take that needs review.");
    // One take is recovered and the other skipped; the project adopts 96 and locks it.
    EXPECT_EQ(store.project().metronome.bpm(), 96);
    EXPECT_TRUE(store.project().metronomeLocked);
}

TEST_F(StoreCapture, ARecoveryThatCannotSaveUndoesOnlyItsOwnChanges) {
    // A project file outside its package: the package is the default one for its id.
    const fs::path defaultRoot =
        harness.applicationSupport() / "Dozazediz" / "Projects" / projectID.rawValue().string();
    const auto defaultLayout = localhub::LocalProjectPackageLayout(defaultRoot).createDirectories();
    commit(takeAt(96), defaultLayout.captureAssets / "A");
    // The default package's project.json is a directory, so the recovery's save fails.
    fs::create_directory(defaultLayout.projectJSON);  // the save will fail
    const fs::path file = tmp / "Duet.dozazediz.json";
    models::writeProjectDocument(project(), file);

    store.load(file);
    // The user edits while the take is being recovered.
    auto edited = store.project();
    edited.name = "Edited meanwhile";
    store.setProject(edited);
    loop.runUntilIdle();

    // The failure is reported through the status line, and the project keeps the edit with nothing
    // from the recovery.
    EXPECT_EQ(store.statusMessage().rfind("Could not recover received takes: ", 0), 0u) << store.statusMessage();
    EXPECT_EQ(store.project(), edited) << "no take, no asset, no adopted tempo; the edit kept";
}

TEST_F(StoreCapture, PreparingForCaptureGivesTheGuideAnAssetAndSavesThePackage) {
    // Without a loaded project there is no guide clip, so there is no asset to give.
    EXPECT_FALSE(store.ensureGuideAssetID()) << "no guide";
    open(project());
    const auto revision = store.previewRevision();
    const auto guideAsset = store.ensureGuideAssetID();
    ASSERT_TRUE(guideAsset);
    // A second call returns the same id and does not bump the preview revision again: revision + 1
    // below counts only the first call.
    EXPECT_EQ(store.ensureGuideAssetID(), guideAsset);
    EXPECT_EQ(store.previewRevision(), revision + 1);

    // A take recorded against the guide the phone was given.
    CaptureTake recorded = takeAt(0);
    // A manifest naming the guide asset just assigned, as a take recorded against the prepared
    // guide would.
    recorded.editManifest = [&](capture::CaptureManifest& m) {
        m.verification.mediaPlayable = true;
        m.guideAssetID = *guideAsset;
    };
    commit(recorded, layout.captureAssets / "A");
    // Preparing yields the package root, recovers the waiting take and saves, with the guide
    // keeping its asset.
    const auto prepared = harness.run(store.prepareLocalCaptureProject());
    EXPECT_EQ(prepared, root);
    EXPECT_EQ(store.project().clips().size(), 2u) << "the waiting take was recovered";
    EXPECT_EQ(saved(), store.project());
    EXPECT_EQ(saved().clips()[0].assetID, guideAsset);

    // A digest of another length is ignored; the project is saved all the same.
    const auto digest = store.project().guideSHA256;
    // The file is removed to show setGuideSHA256 writes it even when it ignores the digest.
    fs::remove(layout.projectJSON);
    // A 16-byte digest is not 32 bytes, so the project's digest stays as it was.
    store.setGuideSHA256(crypto::Bytes(16, 1));
    EXPECT_EQ(store.project().guideSHA256, digest);
    EXPECT_TRUE(fs::exists(layout.projectJSON));
    // A 32-byte digest is taken and saved.
    store.setGuideSHA256(crypto::Bytes(32, 9));
    EXPECT_EQ(saved().guideSHA256, crypto::Bytes(32, 9));
}

TEST_F(StoreCapture, ATakeRecordedAgainstAnEarlierGuideKeepsItsFilesWhenAnotherTakeBecomesTheGuide) {
    StackProject p = project();
    auto other = clip("Other");
    // Gives the other clip its own asset, so it can later be set as the reference clip.
    other.assetID = domain::AssetID();
    p.addClip(other);
    open(p);
    const auto package = inCaptureFolder(takeAt(0));
    const auto outcome = receive(package);
    ASSERT_TRUE(outcome.receipt()) << failure(outcome);
    // The received take is selected after the import, so its id comes from the selection.
    const crypto::Uuid takeID = *store.selectedClipID();

    EXPECT_EQ(outcome.receipt()->timingTitle, "Received and synchronized");
    // Snapshots of the import's records, so resending can be shown to leave them unchanged.
    const auto diagnostics = testing::snapshot(root / "Diagnostics");
    const auto records = testing::snapshot(root / "Manifests");

    // Another clip becomes the guide and the project is saved, reloaded and prepared again before
    // the take is sent once more.
    store.setReferenceClip(other.id);
    store.save(layout.projectJSON);
    // Reopened, prepared for the phone again, and the take sent once more: its records,
    // and what the window says of its timing, are those of its import.
    store.load(layout.projectJSON);
    loop.runUntilIdle();
    EXPECT_EQ(harness.run(store.prepareLocalCaptureProject()), root);
    // The resend reports the timing title and detail recorded at the take's first import, not one
    // re-derived from the guide the project now has.
    const auto resent = receive(package);
    ASSERT_TRUE(resent.receipt()) << failure(resent);
    EXPECT_EQ(resent.receipt()->timingTitle, "Received and synchronized");
    EXPECT_EQ(resent.receipt()->timingDetail, kPlaced);
    EXPECT_TRUE(resent.receipt()->automaticallyPlaced);
    EXPECT_TRUE(resent.receipt()->alreadyInProject);
    EXPECT_EQ(store.statusMessage(), "Take 2 is already in this project.");
    EXPECT_EQ(testing::snapshot(root / "Diagnostics"), diagnostics);
    EXPECT_EQ(testing::snapshot(root / "Manifests"), records);

    // The package stays in place, nothing goes to quarantine, no asset is missing, and the take is
    // still synced with a movie file on disk.
    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(testing::entryNames(layout.quarantine).empty());
    EXPECT_TRUE(store.missingAssetIDs().empty());
    const auto& clips = store.project().clips();
    const auto take = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == takeID; });
    ASSERT_NE(take, clips.end());
    EXPECT_EQ(take->syncStatus, models::ClipSyncStatus::synced);
    EXPECT_TRUE(fs::exists(take->filePath)) << "its movie still plays";
}

TEST_F(StoreCapture, APhoneTakeTheUserRemovedStaysRemovedAndLeavesRoomForAnother) {
    StackProject p = project();
    // The guide plus 6 clips makes 7, so the received take is the eighth clip and is named "Take
    // 7".
    for (int i = 1; i < 7; ++i) p.addClip(clip("Take " + std::to_string(i)));
    open(p);
    const auto package = inCaptureFolder(takeAt(0));
    const auto first = receive(package);
    ASSERT_TRUE(first.receipt()) << failure(first);
    ASSERT_EQ(store.project().clips().size(), 8u);
    const auto movie = store.project().clips().back().filePath;
    const auto packageFiles = testing::snapshot(package);

    const std::string captureID = store.project().clips().back().id.string();
    // The take just received is still selected, so this removes it.
    store.removeSelectedClip();
    EXPECT_EQ(store.statusMessage(), "Removed Take 7.");
    // Removal keeps the package's files unchanged and writes a removedAt UTC timestamp into the
    // capture's import record.
    EXPECT_EQ(testing::snapshot(package), packageFiles) << "the recording stays";
    const auto record =
        json::parse(files::readFile(root / "Manifests/captures" / (captureID + "-import.json")));
    EXPECT_TRUE(std::regex_match(record.at("removedAt").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    // Neither capture preparation's recovery nor the phone sending it again brings it back.
    store.setStatusMessage("Waiting");
    EXPECT_EQ(harness.run(store.prepareLocalCaptureProject()), root);
    EXPECT_EQ(store.statusMessage(), "Waiting") << "nothing recovered, nothing skipped";
    EXPECT_EQ(store.project().clips().size(), 7u);
    // Its package, sent again, is refused because the take was removed, and the package is left as
    // it was.
    EXPECT_EQ(failure(receive(package)),
              "Could not receive that take: This take was removed from the project. Import its movie file to add it "
              "again.");
    EXPECT_EQ(store.project().clips().size(), 7u);
    EXPECT_EQ(testing::snapshot(package), packageFiles);
    EXPECT_TRUE(testing::entryNames(layout.quarantine).empty());

    // Its place among the eight is free for a new take, and reopening skips nothing.
    CaptureTake another = takeAt(0);
    // The new take names the guide's asset when the guide has one, matching what the phone was
    // given.
    another.editManifest = [guideAsset = store.project().clips()[0].assetID](capture::CaptureManifest& m) {
        m.verification.mediaPlayable = true;
        if (guideAsset) m.guideAssetID = *guideAsset;  // the guide the phone was given
    };
    const auto second = receive(inCaptureFolder(another));
    ASSERT_TRUE(second.receipt()) << failure(second);
    // The removed take freed its place among the eight, and this take is named "Take 7".
    EXPECT_EQ(second.receipt()->takeName, "Take 7");
    store.load(layout.projectJSON);
    loop.runUntilIdle();
    // The plain load message shows reopening found nothing to recover or skip.
    EXPECT_EQ(store.statusMessage(), "Loaded project.json.");
    EXPECT_EQ(store.project().clips().size(), 8u);

    // Taking it back is the user's choice: its movie imports as any video.
    store.removeSelectedClip();
    // Imported as an ordinary video, the removed take's movie comes back as the last clip.
    harness.run(store.importVideos({movie}));
    EXPECT_EQ(store.project().clips().size(), 8u);
    EXPECT_EQ(store.project().clips().back().filePath, movie);
}

TEST_F(StoreCapture, APhoneTakeIsNeverNamedAfterATakeTheProjectHolds) {
    // The guide and one take: the phone's take is the second take.
    StackProject p = project();
    p.addClip(clip("Alto"));
    open(p);
    const auto first = receive(inCaptureFolder(takeAt(0)));
    ASSERT_TRUE(first.receipt()) << failure(first);
    // The guide plus Alto means the phone's take is the second take.
    EXPECT_EQ(first.receipt()->takeName, "Take 2");

    // With Alto gone the takes number one again, but "Take 2" is taken.
    store.setSelectedClipID(store.project().clips()[1].id);
    // Removing Alto leaves the guide and "Take 2". A new take counted from the two clips would be
    // "Take 2" again, a name already held, so it is named "Take 3".
    store.removeSelectedClip();
    ASSERT_EQ(store.statusMessage(), "Removed Alto.");
    const auto second = receive(inCaptureFolder(takeAt(0)));
    ASSERT_TRUE(second.receipt()) << failure(second);
    EXPECT_EQ(second.receipt()->takeName, "Take 3");
    EXPECT_EQ(store.statusMessage(), "Take 3 received. " + kPlaced);
    std::vector<std::string> names;
    const StackProject written = saved();
    for (const auto& c : written.clips()) names.push_back(c.name);
    // The saved file carries the names in clip order.
    EXPECT_EQ(names, (std::vector<std::string>{"Guide", "Take 2", "Take 3"}));
}

TEST_F(StoreCapture, ATakeRefusedForAFullProjectAndRecoveredLaterIsReceivedWhenThePhoneSendsItAgain) {
    StackProject p = project();
    for (int i = 1; i < 8; ++i) p.addClip(clip("Take " + std::to_string(i)));
    open(p);
    // Recorded against the guide the phone was given.
    CaptureTake recorded = takeAt(0);
    // ensureGuideAssetID is dereferenced directly because the opened project has a guide clip.
    recorded.editManifest = [guideAsset = *store.ensureGuideAssetID()](capture::CaptureManifest& m) {
        m.verification.mediaPlayable = true;
        m.guideAssetID = guideAsset;
    };
    const auto package = inCaptureFolder(recorded);
    // Refused for a full project, with its package left in the capture folder.
    EXPECT_EQ(failure(receive(package)), "Could not receive that take: Dozazediz accepts up to 8 takes.");

    // A take is deleted, and the phone session is opened again (or the project): the
    // waiting take is recovered from the package the refusal left.
    store.setSelectedClipID(store.project().clips()[3].id);
    store.removeSelectedClip();
    EXPECT_EQ(harness.run(store.prepareLocalCaptureProject()), root);
    EXPECT_EQ(store.statusMessage(), "Recovered one received take from local storage.");
    ASSERT_EQ(store.project().clips().size(), 8u);
    EXPECT_FALSE(store.statusFailure()) << store.statusFailure()->message;
    const std::string name = store.project().clips().back().name;

    // The phone, told only of the refusal, sends it again: it hears that its take was
    // received and added, once.
    const auto resent = receive(package);
    ASSERT_TRUE(resent.receipt()) << failure(resent);
    EXPECT_FALSE(resent.receipt()->alreadyInProject);
    EXPECT_EQ(resent.receipt()->takeName, name);
    EXPECT_EQ(store.statusMessage(), name + " received. " + kPlaced);
    EXPECT_EQ(store.project().clips().size(), 8u);
    // Any later resend reports it as already in the project.
    const auto again = receive(package);
    ASSERT_TRUE(again.receipt()) << failure(again);
    EXPECT_TRUE(again.receipt()->alreadyInProject) << "after that it is a take the phone has heard of";
    EXPECT_EQ(store.statusMessage(), name + " is already in this project.");
}

TEST_F(StoreCapture, ATakeRefusedIntoQuarantineIsRefusedForTheSameReasonWhenAskedForAgain) {
    open(project());
    CaptureTake t = takeAt(0);
    t.editManifest = [](capture::CaptureManifest& m) {
        m.verification.mediaPlayable = true;
        // A 32-byte digest different from the project's guide digest.
        m.guideSHA256 = crypto::Bytes(32, 1);  // another guide than the project's
    };
    const auto package = inCaptureFolder(t);
    const std::string refused =
        "Could not receive that take: This take was recorded against a different guide revision.";
    EXPECT_EQ(failure(receive(package)), refused);
    // The refusal moves the package out of the capture folder.
    EXPECT_FALSE(fs::exists(package));
    // The phone's retry asks for the package where the hub committed it.
    EXPECT_EQ(failure(receive(package)), refused);
    EXPECT_EQ(store.statusMessage(), refused);
}

// The guide a take was recorded against (A), the other take that is set as the guide for a
// moment (B), and the take the phone recorded against A, committed in the capture folder.
class StoreCaptureGuideSwitch : public StoreCapture {
protected:
    // Default-constructed asset ids for the two clips that take turns as guide.
    domain::AssetID assetA, assetB;
    models::StackClip guideA = withAsset(clip("Guide"), assetA);
    models::StackClip guideB = withAsset(clip("Alto"), assetB);
    // A 32-byte digest standing for guide B once prepared.
    const crypto::Bytes digestB = crypto::Bytes(32, 0x5B);

    static models::StackClip withAsset(models::StackClip c, const domain::AssetID& asset) {
        c.assetID = asset;
        return c;
    }
    // Builds a project holding both clips with A as reference and guideDigest as the project's
    // guide digest.
    void openWithBothGuides() {
        models::StackProject::Fields f;
        f.id = projectID;
        f.name = "Duet";
        f.clips = {guideA, guideB};
        f.referenceClipID = guideA.id;
        f.guideSHA256 = guideDigest;
        open(models::StackProject(std::move(f)));
        // The phone session prepared guide A and reported its digest.
        store.setGuideSHA256(guideDigest);
    }
    // Commits a playable take whose manifest names asset A and guideDigest.
    std::filesystem::path recordedAgainstA() {
        CaptureTake t = takeAt(0);
        t.editManifest = [this](capture::CaptureManifest& m) {
            m.verification.mediaPlayable = true;
            m.guideAssetID = assetA;
            m.guideSHA256 = guideDigest;
        };
        return inCaptureFolder(t);
    }
    // Set as Guide, as the user does it, and the digest the session reports once it has
    // prepared that guide for the phone (none: not prepared yet).
    void setGuide(const models::StackClip& guide, std::optional<crypto::Bytes> prepared) {
        store.setReferenceClip(guide.id);
        if (prepared) store.setGuideSHA256(*prepared);
    }
    // The take is in the project, placed by guide A's clock, and its package where the hub
    // committed it.
    void expectPlacedByGuideA(const StudioCaptureImportOutcome& outcome, const std::filesystem::path& package) {
        ASSERT_TRUE(outcome.receipt()) << failure(outcome);
        EXPECT_TRUE(outcome.receipt()->guideHashMatched);
        EXPECT_TRUE(outcome.receipt()->automaticallyPlaced);
        ASSERT_EQ(store.project().clips().size(), 3u);
        EXPECT_EQ(store.project().clips()[2].syncStatus, models::ClipSyncStatus::synced);
        EXPECT_EQ(store.project().guideSHA256, guideDigest);
        EXPECT_TRUE(fs::exists(package));
        EXPECT_TRUE(testing::entryNames(layout.quarantine).empty());
        const auto diagnostics = json::parse(files::readFile(outcome.receipt()->diagnosticsURL));
        EXPECT_TRUE(diagnostics.at("guideHashMatched").get<bool>());
    }
};

TEST_F(StoreCaptureGuideSwitch, ATakeMeetsTheGuideTheProjectHasWhenItsImportDecides) {
    openWithBothGuides();
    const auto package = recordedAgainstA();
    // The commit comes in while B is the guide; the import begins and waits for the
    // background work that checks the package.
    setGuide(guideB, digestB);
    // Occupying the executor stalls the background check, so the guide can change before the
    // import decides.
    std::optional<dz::testing::BusyWorkers> busy(executor);
    auto started = testing::start(store.importCapturedPackage(package));
    // Waits until the import reports it is verifying, so the switch back to A happens while it is
    // in progress.
    ASSERT_TRUE(loop.runUntil([&] { return store.statusMessage() == "Verifying received take\u2026"; }));
    // A is the guide again before the import decides.
    setGuide(guideA, guideDigest);
    // Freeing the workers lets the import decide against the guide the project has at that moment,
    // which is A.
    busy.reset();
    ASSERT_TRUE(loop.runUntil([&] { return started->done; }));
    expectPlacedByGuideA(std::move(started->outcome).get(), package);
}

TEST_F(StoreCaptureGuideSwitch, AGuideSetAgainIsKnownByItsDigestBeforeItIsPreparedAgain) {
    openWithBothGuides();
    const auto package = recordedAgainstA();
    setGuide(guideB, digestB);
    // A again; the session is still preparing it for the phone when the take comes in.
    setGuide(guideA, std::nullopt);
    expectPlacedByGuideA(receive(package), package);
    EXPECT_EQ(saved().guideSHA256, guideDigest);
}

TEST_F(StoreCapture, PreparingGivesNoPackageWhenAnotherProjectWasOpenedWhileItWaited) {
    open(project());
    // A take being imported holds the capture gate.
    auto importing = testing::start(store.importCapturedPackage(inCaptureFolder(takeAt(0))));
    auto preparing = testing::start(store.prepareLocalCaptureProject());
    StackProject second = project();
    second.id = domain::ProjectID();
    const fs::path other = tmp / "Second.dozazediz.json";
    models::writeProjectDocument(second, other);
    // Opening another project while preparation waits makes it yield no package root.
    store.load(other);
    ASSERT_TRUE(loop.runUntil([&] { return importing->done && preparing->done; }));
    EXPECT_EQ(std::move(preparing->outcome).get(), std::nullopt);
}

TEST_F(StoreCapture, PreparingWithoutAnApplicationFolderSaysWhy) {
    // Without an application folder the project package is unavailable, so preparing fails and
    // says why.
    harness.fileManager.root.reset();
    const auto prepared = harness.run(store.prepareLocalCaptureProject());
    EXPECT_FALSE(prepared);
    EXPECT_EQ(store.statusMessage(),
              "Could not prepare local iPhone capture: The Dozazediz project package is not available.");
    // The digest still reaches the in-memory project, while the status line reports that saving
    // failed.
    store.setGuideSHA256(crypto::Bytes(32, 9));
    EXPECT_EQ(store.statusMessage(), "The guide is ready, but the project could not be saved. Save the project again.");
    EXPECT_EQ(store.project().guideSHA256, crypto::Bytes(32, 9));
}

}  // namespace
}  // namespace dz::stores
