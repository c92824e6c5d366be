/*
 * Tests how ProjectStore handles media: the size bound for thumbnails, making thumbnails when a
 * project is opened, waveform analysis, and what happens when the store is destroyed while work is
 * still pending. Each StoreTest case writes its files into `tmp`, drives the store's posted work
 * through `loop`, and reads notifications and gate state from `harness`. No background work
 * finishes until the loop runs, so a test can change the project or cancel a request between
 * starting the work and running it.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Engines/WaveformAnalysisEngine.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Stores/StoreHarness.h"
#include "fixtures/ColourClips.h"

namespace dz::stores {
namespace {

namespace fs = std::filesystem;
using testing::projectWith;
using testing::StoreTest;
using testing::takeAt;
using Property = ProjectStore::Property;

// The longer canvas side is scaled to 512 and the other side keeps the proportion. For example,
// 1080 x 1920 gives 1080 * 512 / 1920 = 288. The last rows expect 5 for 1 x 200, where plain
// scaling would give 2.56 wide, and 171 for 3 x 0.
TEST(Thumbnails, AreBoundedBy512PixelsInTheCanvasProportions) {
    const struct {
        models::CanvasFrame canvas;
        media::Size largest;
    } cases[] = {
        {{1080, 1920, 30}, {288, 512}}, {{1920, 1080, 30}, {512, 288}}, {{1000, 1000, 30}, {512, 512}},
        {{0.5, 1, 30}, {256, 512}},  // a height of 1 or less: the width alone
        {{0.005, 0.5, 30}, {5, 512}},   {{3, 0, 30}, {512, 171}},       {{1, 200, 30}, {5, 512}},
    };
    // The message names the canvas, so a failure shows which case failed.
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectStore::thumbnailMaximumSize(c.canvas), c.largest)
            << c.canvas.width << " x " << c.canvas.height;
    }
}

using StoreMedia = StoreTest;

TEST_F(StoreMedia, OpeningAProjectMakesAnUprightPictureForEveryTakeWhoseFileIsThere) {
    testing::SolidClipSpec red;
    red.colour = testing::kRed;
    testing::writeSolidClip(tmp / "red.mov", red);
    testing::SolidClipSpec turned;  // stored 64 x 112, shown turned a quarter
    turned.colour = testing::kBlue;
    // A quarter turn, shifted by 112 so the turned picture stays in positive coordinates. The
    // upright result is 112 wide and 64 tall, as checked below.
    turned.transform = media::AffineTransform{0, 1, -1, 0, 112, 0};
    testing::writeSolidClip(tmp / "turned.mov", turned);
    // The file for `removed` exists. Only its take is dropped from the project, so that case
    // differs from `gone`, which has no file at all.
    testing::writeSolidClip(tmp / "removed.mov", red);
    const auto a = takeAt("red", 0.2, 0, tmp.path()), b = takeAt("turned", 0.2, 0, tmp.path()),
               gone = takeAt("gone", 0.2, 0, tmp.path()), removed = takeAt("removed", 0.2, 0, tmp.path());
    const fs::path file = tmp / "Takes.dozazediz.json";
    models::writeProjectDocument(projectWith({a, b, gone, removed}), file);

    // Loading starts the thumbnail work but does not run it. The loop below does that, after the
    // project edit.
    store.load(file);
    // The frames are being made; a take removed meanwhile gets none.
    auto project = store.project();
    project.removeClip(removed.id);
    store.setProject(project);
    loop.runUntilIdle();

    // Only `red` and `turned` get pictures: `gone` has no file and `removed` left the project
    // before its work ran.
    ASSERT_EQ(store.clipThumbnails().size(), 2u);
    const auto& upright = *store.clipThumbnails().at(b.id);
    EXPECT_EQ(upright.width, 112);
    EXPECT_EQ(upright.height, 64);
    // The take with no transform keeps its stored width of 64.
    EXPECT_EQ(store.clipThumbnails().at(a.id)->width, 64);
    EXPECT_FALSE(store.clipThumbnails().count(gone.id));

    // Opening again starts from none.
    harness.log.told.clear();
    // The file still lists `removed`, so reopening makes three pictures.
    store.load(file);
    EXPECT_TRUE(store.clipThumbnails().empty());
    loop.runUntilIdle();
    EXPECT_EQ(store.clipThumbnails().size(), 3u);
}

// A second request for the same take is ignored, so it yields one waveform and one clipWaveforms
// notification.
TEST_F(StoreMedia, OneAnalysisPerTakeUntilCancelled) {
    const auto guide = takeAt("Guide", 4), take = takeAt("Take", 4);
    store.setProject(projectWith({guide, take}));
    store.prepareWaveform(take);
    store.prepareWaveform(take);
    loop.runUntilIdle();
    ASSERT_EQ(store.clipWaveforms().size(), 1u);
    // Unreadable audio gets the engine's fallback pattern, not nothing.
    EXPECT_EQ(store.clipWaveforms().at(take.id), engines::WaveformAnalysisEngine::fallbackSamples(take, 1800));
    EXPECT_EQ(harness.log.count(Property::clipWaveforms), 1);

    // A take that has one starts none, even after its file changed.
    auto moved = take;
    // The waveform is keyed by the take's id, so a new path does not start another analysis.
    moved.filePath = "/elsewhere/take.mov";
    store.prepareWaveform(moved);
    loop.runUntilIdle();
    EXPECT_EQ(harness.log.count(Property::clipWaveforms), 1);

    // Cancelled while it runs: no waveform and no task, and the next request starts again.
    store.prepareWaveform(guide);
    // This cancels before the loop runs the queued analysis.
    store.cancelWaveformAnalysis();
    loop.runUntilIdle();
    EXPECT_FALSE(store.clipWaveforms().count(guide.id));
    store.prepareWaveform(guide);
    loop.runUntilIdle();
    EXPECT_TRUE(store.clipWaveforms().count(guide.id));
}

// The gate is held by the first analysis and the other two wait behind it.
TEST_F(StoreMedia, RequestsForSeveralTakesAreAnalysedOneAtATime) {
    const auto a = takeAt("A", 4), b = takeAt("B", 4), c = takeAt("C", 4);
    store.setProject(projectWith({a, b, c}));
    for (const auto& clip : {a, b, c}) store.prepareWaveform(clip);
    EXPECT_TRUE(harness.waveforms.gate().isHeld());
    EXPECT_EQ(harness.waveforms.gate().waitingCount(), 2u);
    std::vector<crypto::Uuid> order;
    // The observer records each take the first time its waveform shows up, so `order` follows the
    // order in which the analyses finished.
    store.addObserver([&](Property p) {
        if (p != Property::clipWaveforms) return;
        for (const auto& clip : {a, b, c})
            if (store.clipWaveforms().count(clip.id) && std::find(order.begin(), order.end(), clip.id) == order.end())
                order.push_back(clip.id);
    });
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<crypto::Uuid>{a.id, b.id, c.id}));
}

TEST_F(StoreMedia, AStoreThatGoesAwayLeavesItsTasksHarmless) {
    // Everything the store was given outlives it, as in the application.
    auto gone = std::make_unique<ProjectStore>(harness.environment());
    gone->updateMetronomeSettings([](domain::MetronomeSettings& m) { m.setIsEnabled(true); });
    const auto take = takeAt("Take", 4);
    gone->setProject(projectWith({takeAt("Guide", 4), take}));
    gone->prepareWaveform(take);
    gone->schedulePreviewDirtyPreservingPlayback();
    gone->scheduleLiveAudioMixUpdate(false);
    gone->toggleTransport();
    // The store is destroyed while its analysis and its scheduled preview, mix and transport work
    // are still pending.
    gone.reset();
    // Advancing one second lets any delayed task fire against the destroyed store.
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(tmp / "Application Support" / "Dozazediz")) << "nothing was saved";
}

}  // namespace
}  // namespace dz::stores
