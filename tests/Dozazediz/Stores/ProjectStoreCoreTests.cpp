/*
 * Exercises the basic state of ProjectStore through the StoreTest fixture, which supplies a store,
 * a temporary directory and a harness of fakes for panels, output devices and a log of change
 * notices. The tests check the initial values and the saved untitled document, the device list
 * read at construction, notices sent only on real changes, the rules that lock the metronome, and
 * the queries that resolve the guide and selected clips against the current project.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Stores/ProjectStore.h"
#include "fixtures/StoreHarness.h"
#include "Platform/Files/Files.h"

namespace dz::stores {
namespace {

using models::StackProject;
using testing::projectWith;
using testing::StoreTest;
using testing::takeAt;
using Property = ProjectStore::Property;

using StoreCore = StoreTest;

TEST_F(StoreCore, ANewStoreHoldsTheUntitledProjectAndTheInitialState) {
    EXPECT_EQ(store.statusMessage(), "Drop videos or choose Import Videos to start.");
    EXPECT_EQ(store.previewRenderSize(), (media::Size{540, 960}));
    EXPECT_EQ(store.previewQualityLabel(), "Full preview");
    EXPECT_EQ(store.previewRevision(), 0);
    EXPECT_EQ(store.recordedTakeCount(), 0u);
    EXPECT_EQ(store.guideClip(), nullptr);
    EXPECT_EQ(store.selectedClip(), nullptr);
    EXPECT_FALSE(store.firstExportLayoutChosen());
    EXPECT_FALSE(store.selectedGuideOutputDeviceUID());
    EXPECT_FALSE(store.selectedSlateOutputDeviceUID());
    EXPECT_TRUE(store.availableOutputDevices().empty()) << "no list can be read without a sound server";
    // Two untitled projects must differ by id, so a fresh store's project is not the shared
    // template.
    EXPECT_NE(store.project().id, ProjectStore::untitledProject().id) << "every untitled project has its own id";

    // Saved without edits, the document carries the untitled defaults.
    const auto file = tmp / "untitled.dozazediz.json";
    // The fake save panel answers with this path, so saveProjectPanel writes there without asking
    // anyone.
    harness.panels.saveAnswer = file;
    store.saveProjectPanel();
    EXPECT_EQ(store.statusMessage(), "Saved untitled.dozazediz.json.");
    const models::StackProject saved = models::readProjectDocument(file);
    EXPECT_EQ(saved.name, "Untitled Dozazediz");
    EXPECT_TRUE(saved.clips().empty());
    EXPECT_EQ(saved.canvas, (models::CanvasFrame{1080, 1920, 30}));
    EXPECT_EQ(saved.masterBus, (models::MasterBusSettings{0, false, false, 0, 35, 1.5}));
    EXPECT_EQ(saved.metronome, domain::MetronomeSettings(false, 120, 0.5));
    EXPECT_FALSE(saved.metronomeLocked);
    EXPECT_FALSE(saved.isSyntheticDemo);
    EXPECT_FALSE(saved.slateSession || saved.draftPlan || saved.renderPlan || saved.guideSHA256);
}

// The snapshot's trailing 3 matches the speaker's id, and the test expects that device listed
// first even though it comes second in the snapshot.
TEST_F(StoreCore, TheOutputDevicesAreListedOnceWithoutChoosingAny) {
    // The list is read when a store is made.
    harness.devices.snapshot = audio::OutputDeviceSnapshot{
        {{7, "airpods-uid", "AirPods Pro", 2}, {3, "speaker-uid", "MacBook Pro Speakers", 2}}, 3};
    // A fresh store is needed because the fixture's store was built before the snapshot was set.
    ProjectStore fresh(harness.environment());
    ASSERT_EQ(fresh.availableOutputDevices().size(), 2u);
    EXPECT_EQ(fresh.availableOutputDevices()[0].uid, "speaker-uid") << "the default output first";
    EXPECT_FALSE(fresh.selectedGuideOutputDeviceUID());
    EXPECT_FALSE(fresh.selectedSlateOutputDeviceUID());
}

TEST_F(StoreCore, AnEqualValueTellsNobodyAndADifferentOneTellsOnce) {
    // This equals the initial message, so no notice is logged.
    store.setStatusMessage("Drop videos or choose Import Videos to start.");
    EXPECT_TRUE(harness.log.told.empty());
    store.setStatusMessage("Hello");
    // The repeated value is equal and adds nothing to the log.
    store.setStatusMessage("Hello");
    EXPECT_EQ(harness.log.told, std::vector<Property>{Property::statusMessage});

    const models::StackProject project = store.project();
    store.setProject(project);
    EXPECT_EQ(harness.log.count(Property::project), 0);
    models::StackProject renamed = project;
    renamed.name = "Renamed";
    store.setProject(renamed);
    EXPECT_EQ(harness.log.count(Property::project), 1);

    // An observer may leave while it is told; one removed is told nothing more.
    int told = 0;
    // The key is declared before the lambda so the lambda, capturing by reference, sees the value
    // addObserver returns.
    int key = 0;
    key = store.addObserver([&](Property) {
        ++told;
        store.removeObserver(key);
    });
    store.setSelectedClipID(crypto::Uuid::random());
    // The second change would reach the observer again unless its removal during the first notice
    // took effect.
    store.setSelectedClipID(std::nullopt);
    EXPECT_EQ(told, 1);
}

TEST_F(StoreCore, TheMetronomeLocksWithARealTakeOrItsFlagAndNeverInTheDemo) {
    const struct {
        const char* name;
        StackProject project;
        bool flag, demo, locked;
    } cases[] = {
        {"guide alone", projectWith({takeAt("Lead", 10)}), false, false, false},
        {"guide and a take", projectWith({takeAt("Lead", 10), takeAt("Alto", 10)}), false, false, true},
        {"one clip, no guide", projectWith({takeAt("Lead", 10)}, false), false, false, true},
        {"guide alone, flag set", projectWith({takeAt("Lead", 10)}), true, false, true},
        {"demo with takes and the flag", projectWith({takeAt("Lead", 10), takeAt("Alto", 10)}), true, true, false},
    };
    // Each case is copied, so setting its flags leaves the table unchanged.
    for (auto c : cases) {
        c.project.metronomeLocked = c.flag;
        c.project.isSyntheticDemo = c.demo;
        store.setProject(c.project);
        EXPECT_EQ(store.isMetronomeLocked(), c.locked) << c.name;
    }
}

TEST_F(StoreCore, QueriesFollowTheProjectAndTheSelections) {
    const auto a = takeAt("A", 10), b = takeAt("B", 10), c = takeAt("C", 10);
    store.setProject(projectWith({a, b, c}, false));
    EXPECT_EQ(store.recordedTakeCount(), 3u) << "without a guide every take counts";
    EXPECT_EQ(store.guideClip(), nullptr);

    // Making B the guide removes it from the count: 3 clips minus 1 guide gives 2.
    store.setReferenceClip(b.id);
    EXPECT_EQ(store.recordedTakeCount(), 2u);
    ASSERT_NE(store.guideClip(), nullptr);
    EXPECT_EQ(store.guideClip()->name, "B");

    store.setSelectedClipID(c.id);
    store.setSyncModeClipID(a.id);
    EXPECT_EQ(store.selectedClip()->name, "C");
    EXPECT_EQ(store.syncModeClip()->name, "A");
    // A selection naming a take that is gone gives no take, and stays as it is.
    auto project = store.project();
    project.removeClip(c.id);
    store.setProject(project);
    EXPECT_EQ(store.selectedClip(), nullptr);
    // The id is kept, so a take that comes back under the same id would be selected again.
    EXPECT_EQ(store.selectedClipID(), c.id);
}

}  // namespace
}  // namespace dz::stores
