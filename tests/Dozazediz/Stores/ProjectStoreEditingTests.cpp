/*
 * Exercises ProjectStore's editing commands: building and saving the first draft, layout presets,
 * removing takes and picking the next selection, choosing the guide, hear-only solo, and the
 * metronome's lock and delayed save. Two helpers build projects whose takes carry synced or
 * needsSync status, because the status message after a build counts the needsSync takes as muted.
 * The fixture's loop stands in for time and queued work, so delayed saves and cancelled analyses
 * are checked by advancing it, and saved state is read back from project.json in the harness
 * package root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "fixtures/StoreHarness.h"
#include "Platform/Files/Files.h"

namespace dz::stores {
namespace {

using namespace std::chrono_literals;
using models::ClipSyncStatus;
using models::LayoutPreset;
using models::StackClip;
using models::StackProject;
using testing::projectWith;
using testing::StoreTest;
using testing::takeAt;
using Property = ProjectStore::Property;

// A take that the draft builder trusts (reviewed by hand), or mutes for review.
StackClip reviewedTake(const std::string& name, bool trusted) {
    // Every reviewed take gets a default AssetID, and its sync status alone marks it trusted or
    // muted for review.
    StackClip take = takeAt(name, 10);
    take.assetID = domain::AssetID();
    take.syncStatus = trusted ? std::optional(ClipSyncStatus::synced) : std::optional(ClipSyncStatus::needsSync);
    return take;
}

// The guide comes first, then the trusted takes, then the untrusted ones, so clips()[1] is always
// the first take that is not the guide.
StackProject draftable(int trusted, int untrusted) {
    std::vector<StackClip> clips = {reviewedTake("Guide", true)};
    // The guide carries no sync status, so it is neither trusted nor muted.
    clips.front().syncStatus.reset();
    for (int i = 0; i < trusted; ++i) clips.push_back(reviewedTake("Take " + std::to_string(i + 1), true));
    for (int i = 0; i < untrusted; ++i) clips.push_back(reviewedTake("Loose " + std::to_string(i + 1), false));
    return projectWith(std::move(clips));
}

using StoreEditing = StoreTest;

TEST_F(StoreEditing, BuildingTheDraftSavesItAndSaysHowManyTakesNeedReview) {
    const struct {
        int trusted, untrusted;
        const char* status;
    } cases[] = {
        {2, 0, "First draft built and saved. Play the draft or export it when ready."},
        {1, 1, "First draft built and saved with 1 muted take needing timing review."},
        {0, 2, "First draft built and saved with 2 muted takes needing timing review."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        store.setProject(draftable(c.trusted, c.untrusted));
        // A selection naming no take is replaced by the build with the first take that is not the
        // guide.
        store.setSelectedClipID(crypto::Uuid::random());  // names no take
        // Sync mode is open before the build, and the build must close it.
        store.setSyncModeClipID(store.project().clips()[1].id);
        const auto revision = store.previewRevision();
        store.buildPerformance();

        EXPECT_EQ(store.statusMessage(), c.status);
        EXPECT_TRUE(store.hasCurrentBuiltLayout());
        EXPECT_EQ(store.selectedClipID(), store.project().clips()[1].id) << "the first take that is not the guide";
        EXPECT_FALSE(store.syncModeClipID());
        EXPECT_TRUE(store.firstExportLayoutChosen());
        EXPECT_EQ(store.previewRevision(), revision + 1);
        // The build also writes the package, so the saved document must equal the project held in
        // memory.
        EXPECT_EQ(models::readProjectDocument(harness.packageRoot() / "project.json"), store.project());
    }

    // A take added since the build no longer fits the saved draft.
    auto project = store.project();
    // One take added after the build makes the built layout stale.
    project.addClip(takeAt("Late", 5));
    store.setProject(project);
    EXPECT_FALSE(store.hasCurrentBuiltLayout());
}

TEST_F(StoreEditing, ABuildThatCannotBeMadeOrSavedLeavesTheProjectExactlyAsItWas) {
    // With no guide the build stops before any change, so neither the project nor the revision
    // moves.
    store.setProject(projectWith({takeAt("A", 10), takeAt("B", 10)}, false));
    const auto before = store.project();
    const auto revision = store.previewRevision();
    store.buildPerformance();
    EXPECT_EQ(store.statusMessage(), "Choose a guide before building the performance.");
    EXPECT_EQ(store.project(), before);
    EXPECT_EQ(store.previewRevision(), revision);

    // Built, but the package cannot be written: the project comes back with its old plans.
    store.setProject(draftable(1, 1));
    store.buildPerformance();
    auto edited = store.project();
    edited.addClip(reviewedTake("New", true));
    store.setProject(edited);
    // Replacing project.json with a directory makes the write fail while the build itself still
    // succeeds.
    const auto snapshot = harness.packageRoot() / "project.json";
    std::filesystem::remove(snapshot);
    std::filesystem::create_directory(snapshot);
    const auto builtRevision = store.previewRevision();
    // The selection is cleared first, so the check below shows that the failed build does not pick
    // a take.
    store.setSelectedClipID(std::nullopt);
    store.buildPerformance();
    // The store keeps the edited project rather than the newly built one, and the message names
    // the file that failed.
    EXPECT_EQ(store.project(), edited);
    EXPECT_NE(store.statusMessage().find("project.json"), std::string::npos) << store.statusMessage();
    EXPECT_EQ(store.previewRevision(), builtRevision);
    EXPECT_FALSE(store.selectedClipID());
}

TEST_F(StoreEditing, PresetsFollowTheNumberOfClips) {
    const std::pair<std::size_t, LayoutPreset> table[] = {
        {0, LayoutPreset::mainPlusInsets}, {1, LayoutPreset::mainPlusInsets}, {2, LayoutPreset::twoSideBySide},
        {3, LayoutPreset::fourGrid},       {4, LayoutPreset::fourGrid},       {5, LayoutPreset::eightGrid},
        {8, LayoutPreset::eightGrid},
    };
    for (const auto& [count, preset] : table) EXPECT_EQ(ProjectStore::presetForClipCount(count), preset) << count;

    store.setProject(projectWith({takeAt("A", 4), takeAt("B", 4)}));
    const auto revision = store.previewRevision();
    // The second argument decides whether the choice counts as the first export layout, and each
    // call advances the revision, giving the total of 2.
    store.applyPreset(LayoutPreset::twoStack, false);
    EXPECT_FALSE(store.firstExportLayoutChosen());
    store.applyPreset(LayoutPreset::twoStack, true);
    EXPECT_TRUE(store.firstExportLayoutChosen());
    EXPECT_EQ(store.previewRevision(), revision + 2);
    // The store must place the clips exactly as the layout engine does for the same preset and
    // canvas.
    const auto expected =
        engines::CanvasLayoutEngine::apply(LayoutPreset::twoStack, store.project().clips(), store.project().canvas);
    EXPECT_EQ(store.project().clips(), expected);
}

TEST_F(StoreEditing, RemovingATakeDropsItsPicturesAndLaysTheRestOut) {
    // With no selection the command only reports and removes nothing.
    store.removeSelectedClip();
    EXPECT_EQ(store.statusMessage(), "Select a take before deleting.");

    const auto guide = takeAt("Guide", 8), take = takeAt("Alto", 8);
    store.setProject(projectWith({guide, take}));
    store.setSelectedClipID(take.id);
    store.setSyncModeClipID(take.id);
    // This starts a waveform analysis for the take that is about to be removed.
    store.prepareWaveform(store.project().clips()[1]);  // still running when the take goes
    store.removeSelectedClip();

    EXPECT_EQ(store.statusMessage(), "Removed Alto.");
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.selectedClipID(), std::nullopt) << "the guide is never selected for the next Delete";
    EXPECT_FALSE(store.syncModeClipID());
    EXPECT_TRUE(store.firstExportLayoutChosen());
    // The one clip left is laid out as clip 0 of 1 with mainPlusInsets, the preset
    // presetForClipCount gives for one clip.
    EXPECT_EQ(store.project().clips()[0].visualLayout,
              engines::CanvasLayoutEngine::transform(LayoutPreset::mainPlusInsets, 0, 1, store.project().canvas));
    // Draining the loop lets the cancelled analysis finish without storing a waveform.
    loop.runUntilIdle();
    EXPECT_TRUE(store.clipWaveforms().empty()) << "the removed take's analysis was cancelled";
}

TEST_F(StoreEditing, AfterARemovalTheNextTakeIsSelectedNeverTheGuide) {
    // Clips by name, the guide first unless named; the take removed; the one selected after.
    const struct {
        std::vector<const char*> clips;
        const char* guide;
        const char* removed;
        const char* selected;  // null: nothing
    } cases[] = {
        {{"Guide", "A", "B", "C"}, "Guide", "A", "B"},
        {{"Guide", "A", "B", "C"}, "Guide", "C", "B"},
        {{"A", "Guide", "B"}, "Guide", "A", "B"},
        {{"A", "B", "Guide"}, "Guide", "B", "A"},
        {{"Guide", "A"}, "Guide", "A", nullptr},
        // The guide itself (asked about first by the window): the first other take becomes
        // the guide and the one after it is selected.
        {{"Guide", "A", "B"}, "Guide", "Guide", "B"},
        {{"Guide", "A"}, "Guide", "Guide", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.removed) + " of " + std::to_string(c.clips.size()));
        std::vector<StackClip> clips;
        for (const char* name : c.clips) clips.push_back(takeAt(name, 8));
        // The lookup dereferences find_if's result, so every name passed must be one of the case's
        // clips.
        const auto id = [&](const char* name) {
            return std::find_if(clips.begin(), clips.end(), [&](const StackClip& x) { return x.name == name; })->id;
        };
        StackProject project = projectWith(clips);
        project.setReferenceClip(id(c.guide));
        store.setProject(project);
        store.setSelectedClipID(id(c.removed));
        store.removeSelectedClip();
        EXPECT_EQ(store.statusMessage(), std::string("Removed ") + c.removed + ".");
        EXPECT_EQ(store.selectedClipID(), c.selected ? std::optional(id(c.selected)) : std::nullopt);
        // Whatever is selected after a removal is never the new guide.
        EXPECT_TRUE(!store.selectedClipID() || store.selectedClipID() != store.project().referenceClipID());
    }
}

TEST_F(StoreEditing, ChoosingTheGuideClosesSyncModeOnItAndRefreshesOnlyOnAChange) {
    const auto a = takeAt("A", 8), b = takeAt("B", 8);
    store.setProject(projectWith({a, b}));
    store.setSyncModeClipID(b.id);
    auto revision = store.previewRevision();
    // A is already the guide, so the revision stays and sync mode on B remains open.
    store.setReferenceClip(a.id);
    EXPECT_EQ(store.previewRevision(), revision) << "already the guide";
    EXPECT_EQ(store.syncModeClipID(), b.id);

    // Making B the guide closes sync mode because it was open on B, and it advances the revision
    // once.
    store.setReferenceClip(b.id);
    EXPECT_EQ(store.previewRevision(), revision + 1);
    EXPECT_FALSE(store.syncModeClipID());
    EXPECT_FALSE(store.selectedClipID()) << "the selection is not touched";
}

TEST_F(StoreEditing, HearOnlyMakesOneTakeTheOnlyOneAndClearsOnTheSecondPress) {
    const auto a = takeAt("A", 8), b = takeAt("B", 8), c = takeAt("C", 8);
    store.setProject(projectWith({a, b, c}));
    const auto soloed = [&] {
        std::vector<std::string> names;
        for (const auto& clip : store.project().clips())
            if (clip.audioSettings.solo) names.push_back(clip.name);
        return names;
    };
    store.toggleExclusiveSolo(a.id);
    EXPECT_EQ(store.statusMessage(), "Hearing only A.");
    // Pressing another take moves hear-only to it, so only B stays soloed.
    store.toggleExclusiveSolo(b.id);
    EXPECT_EQ(store.statusMessage(), "Hearing only B.");
    EXPECT_EQ(soloed(), std::vector<std::string>{"B"});
    // A second press on the soloed take clears solo on every clip.
    store.toggleExclusiveSolo(b.id);
    EXPECT_EQ(store.statusMessage(), "Cleared hear-only mode.");
    EXPECT_TRUE(soloed().empty());

    const auto project = store.project();
    // An unknown id leaves the project unchanged, and the status still reads the cleared message.
    store.toggleExclusiveSolo(crypto::Uuid::random());
    EXPECT_EQ(store.project(), project);
    EXPECT_EQ(store.statusMessage(), "Cleared hear-only mode.");
}

TEST_F(StoreEditing, TheMetronomeIsLockedByARealTakeAndSavedOnce250MillisecondsAfterABurst) {
    store.setProject(projectWith({takeAt("Guide", 8), takeAt("A", 8), takeAt("B", 8)}));
    // Two takes besides the guide lock the metronome, so the change to 90 is refused and 120
    // stays.
    store.updateMetronomeSettings([](domain::MetronomeSettings& m) { m.setBPM(90); });
    EXPECT_EQ(store.statusMessage(), "Metronome locked at 120 BPM after the first real take.");
    EXPECT_EQ(store.project().metronome.bpm(), 120);

    auto demo = store.project();
    demo.isSyntheticDemo = true;
    // A demo never locks, so the edits below go through.
    store.setProject(demo);
    const auto snapshot = harness.packageRoot() / "project.json";
    // Edits land at 0, 40, 80, 120 and 160 ms. Each one restarts the wait, so nothing is written
    // during the burst.
    for (int bpm : {100, 101, 102, 103, 104}) {
        store.updateMetronomeSettings([bpm](domain::MetronomeSettings& m) { m.setBPM(bpm); });
        loop.advance(40ms);
        EXPECT_FALSE(std::filesystem::exists(snapshot)) << bpm;
    }
    EXPECT_EQ(store.project().metronome.bpm(), 104);
    // The last edit was 40 ms ago, so after 209 more ms the total is 249 ms, one short of the
    // delay.
    loop.advance(209ms);
    EXPECT_FALSE(std::filesystem::exists(snapshot));
    // At 250 ms after the last edit the single save is written with the final value, 104.
    loop.advance(1ms);
    ASSERT_TRUE(std::filesystem::exists(snapshot));
    EXPECT_EQ(models::readProjectDocument(snapshot).metronome.bpm(), 104);
}

TEST_F(StoreEditing, AMetronomeThatCannotBeSavedStaysInMemoryWithAWarning) {
    // Clearing the fake file manager's root makes the delayed save fail.
    harness.fileManager.root.reset();
    store.updateMetronomeSettings([](domain::MetronomeSettings& m) { m.setIsEnabled(true); });
    loop.advance(250ms);
    // The change stays in memory even though the save failed, and the status asks the user to save
    // again.
    EXPECT_TRUE(store.project().metronome.isEnabled());
    EXPECT_EQ(store.statusMessage(),
              "The metronome changed, but the project could not be saved. Save the project again.");
}

}  // namespace
}  // namespace dz::stores
