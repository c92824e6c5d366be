/*
 * Tests how ProjectStore schedules preview work during editing and playback. Drag edits wait 180
 * ms after the last move before one rebuild. Level edits reach the playing mix after 16 ms, or
 * cause a 180 ms rebuild when the limiter is on. Layout changes during playback rebuild after 90
 * ms and resume playback from where it would have reached. The StorePreview fixture builds a
 * playing two-take preview and reads per-track volumes from the player's audio mix. The remaining
 * cases cover interruptions, empty projects, transport status messages, tolerance in the render
 * size, timeline length and the guide loop, and the pure function that works out the resume time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "Dozazediz/Stores/ProjectStore.h"
#include "fixtures/StoreHarness.h"

namespace dz::stores {
namespace {

using namespace std::chrono_literals;
using media::MediaTime;
using models::LayoutPreset;
using testing::projectWith;
using testing::StoreTest;
using testing::takeAt;
using Property = ProjectStore::Property;

// Builds a media time at a timescale of 600.
MediaTime seconds(double s) { return MediaTime::fromSeconds(s, 600); }

class StorePreview : public StoreTest {
protected:
    // A reference into the fixture's store, valid for as long as the test runs.
    engines::TimelinePlayer& player = store.timelinePlayer();

    // Two 20 s takes, the preview built by the transport and played for `at` seconds.
    void playing(double at) {
        store.setProject(projectWith({takeAt("Guide", 20), takeAt("Alto", 20)}));
        // This selects the second take, whose level the helpers below change and read as track 1.
        store.setSelectedClipID(store.project().clips()[1].id);
        store.toggleTransport();
        loop.runUntilIdle();
        ASSERT_EQ(store.statusMessage(), "Playing");
        // Converts fractional seconds into the loop's duration type, so that virtual time moves
        // the player by exactly `at`.
        loop.advance(std::chrono::duration_cast<loop::Duration>(std::chrono::duration<double>(at)));
        ASSERT_EQ(player.currentTime(), seconds(at));
    }
    void turnDownTheSelectedTake() {
        // A drop of -6 dB should scale the track volume by 10^(-6/20), about 0.501.
        store.updateSelectedMix([](models::StackClip& clip) { clip.audioSettings.volumeDB -= 6; });
    }
    // A track missing from the mix counts as unity gain.
    float volumeOfTrack(std::size_t track) {
        for (const auto& input : player.player().audioMix())
            if (input.track == track) return input.volume;
        return 1;
    }
};

// Each move pushes the rebuild back, so 100 moves 20 ms apart cause a single rebuild.
TEST_F(StorePreview, ADragRebuildsOnce180MillisecondsAfterTheLastMove) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 10)}));
    const auto id = store.project().clips()[1].id;
    const auto revision = store.previewRevision();
    harness.log.told.clear();
    for (int move = 0; move < 100; ++move) {  // two seconds of moves
        store.updateClipVisualDeferredPreview(id, [](models::StackClip& clip) { clip.visualLayout.x += 1; });
        EXPECT_TRUE(store.hasPendingVisualPreviewEdits());
        loop.advance(20ms);
    }
    EXPECT_EQ(store.previewRevision(), revision);
    // Each move adds 1 to x, so every deferred edit reached the project right away even though the
    // preview did not rebuild.
    EXPECT_EQ(store.project().clips()[1].visualLayout.x, 640);
    // The loop already advanced 20 ms after the last move, so 159 more makes 179 ms.
    loop.advance(159ms);  // 179 ms after the last move
    EXPECT_EQ(store.previewRevision(), revision);
    loop.advance(1ms);
    EXPECT_EQ(store.previewRevision(), revision + 1);
    EXPECT_FALSE(store.hasPendingVisualPreviewEdits());
    EXPECT_EQ(harness.log.count(Property::previewRevision), 1);

    // An id that names no take changes nothing but still refreshes.
    const auto project = store.project();
    // The edit closure has no take to run on, yet the 180 ms refresh still happens.
    store.updateClipVisualDeferredPreview(crypto::Uuid::random(), [](models::StackClip& clip) { clip.name = "x"; });
    loop.advance(180ms);
    EXPECT_EQ(store.project(), project);
    EXPECT_EQ(store.previewRevision(), revision + 2);
}

// A level edit reaches the mix after 16 ms (15 ms is too soon) and never rebuilds the preview.
TEST_F(StorePreview, ALevelEditIsPushedLiveUnlessTheMasterBusIsRendered) {
    playing(1);
    const auto revision = store.previewRevision();
    const float before = volumeOfTrack(1);
    turnDownTheSelectedTake();
    loop.advance(15ms);
    EXPECT_EQ(volumeOfTrack(1), before);
    loop.advance(1ms);
    // The volume is the previous value times the -6 dB gain.
    EXPECT_NEAR(volumeOfTrack(1), before * std::pow(10.0, -6.0 / 20), 1e-6);
    loop.advance(300ms);
    EXPECT_EQ(store.previewRevision(), revision) << "no rebuild";
    EXPECT_TRUE(player.isPlaying());

    // Hear-only is pushed at once.
    store.toggleExclusiveSolo(store.project().clips()[0].id);
    EXPECT_EQ(volumeOfTrack(1), 0);

    // With the limiter on, the rendered master is made again instead.
    auto project = store.project();
    // With the limiter on, the edit causes a rebuild after 180 ms and the live volume stays as it
    // was.
    project.masterBus.limiterEnabled = true;
    store.setProject(project);
    const float soloed = volumeOfTrack(1);
    turnDownTheSelectedTake();
    loop.advance(179ms);
    EXPECT_EQ(store.previewRevision(), revision);
    EXPECT_EQ(volumeOfTrack(1), soloed);
    loop.advance(1ms);
    EXPECT_EQ(store.previewRevision(), revision + 1);
}

TEST_F(StorePreview, PlaybackGoesOnAcrossALiveRebuildFromWhereItWouldHaveGot) {
    playing(12);
    const int builds = harness.builds();
    // Each build moves the harness clock forward 0.4 s, standing in for a build that takes that
    // long.
    harness.duringEachBuild([skew = harness.clockSkew] { *skew += std::chrono::nanoseconds(400ms).count(); });
    const auto revision = store.previewRevision();
    // The revision goes up at once, but the build waits 90 ms.
    store.applyPreset(LayoutPreset::twoStack, false);
    EXPECT_EQ(store.previewRevision(), revision + 1);
    EXPECT_TRUE(player.isPlaying()) << "the stale preview plays on meanwhile";
    loop.advance(89ms);
    EXPECT_EQ(harness.builds(), builds);
    loop.advance(1ms);
    EXPECT_EQ(harness.builds(), builds + 1);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isPreviewPrepared(revision + 1, store.previewRenderSize()));
    // 12 s, then the 90 ms wait and the 0.4 s rebuild.
    EXPECT_EQ(player.currentTime(), seconds(12.49));
}

// Each case interrupts playback 30 ms into the 90 ms wait. The status shows which path ran: a
// direct player stop leaves "Playing", and only the transport toggle gives "Paused".
TEST_F(StorePreview, APauseOrStopBeforeTheLiveRebuildKeepsPlaybackStopped) {
    const auto other = tmp / "Other.dozazediz.json";
    models::writeProjectDocument(projectWith({takeAt("Other", 4)}), other);
    const struct {
        const char* name;
        std::function<void(ProjectStore&)> interrupt;
        const char* status;
    } cases[] = {
        {"transport", [](ProjectStore& s) { s.toggleTransport(); }, "Paused"},
        {"stop", [](ProjectStore& s) { s.timelinePlayer().stop(); }, "Playing"},
        {"dirty mark", [](ProjectStore& s) { s.markPreviewDirty(); }, "Playing"},
        {"opening a project", [&](ProjectStore& s) { s.load(other); }, "Loaded Other.dozazediz.json."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playing(5);
        const int builds = harness.builds();
        store.applyPreset(LayoutPreset::twoStack, false);
        loop.advance(30ms);
        c.interrupt(store);
        EXPECT_FALSE(player.isPlaying());
        // This is well past the 90 ms mark, so a pending rebuild would have run by now.
        loop.advance(1s);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(harness.builds(), builds) << "nothing rebuilt for the interrupted playback";
        EXPECT_EQ(store.statusMessage(), c.status);
    }
}

TEST_F(StorePreview, AStopWhileTheLiveRebuildRunsKeepsPlaybackStopped) {
    playing(5);
    // The stop is posted during the build, so it runs after the build finishes and must win over
    // the resume.
    harness.duringEachBuild([this] { loop.post([this] { player.stop(); }); });
    store.applyPreset(LayoutPreset::twoStack, false);
    loop.advance(90ms);
    EXPECT_FALSE(player.isPlaying());
    // The stop returns the player to zero.
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    loop.advance(1s);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(StorePreview, WithoutTakesThePlayerHoldsNoPreviewAndReadsZero) {
    // Takes that go one by one, while playing; a project opened with none.
    const struct {
        const char* name;
        std::function<void()> emptyTheProject;
    } cases[] = {
        {"each take removed",
         [&] {
             while (!store.project().clips().empty()) {
                 store.setSelectedClipID(store.project().clips().back().id);
                 store.removeSelectedClip();
             }
         }},
        {"a project without takes opened",
         [&] {
             const auto file = tmp / "Empty.dozazediz.json";
             models::writeProjectDocument(projectWith({}), file);
             store.load(file);
         }},
    };
    for (const auto& c : cases) {
        // Each case starts again from the playing two-take project.
        playing(3);
        ASSERT_EQ(player.duration(), seconds(20)) << c.name;
        c.emptyTheProject();
        loop.runUntilIdle();
        EXPECT_EQ(player.duration(), MediaTime::zero()) << c.name;
        EXPECT_EQ(player.currentTime(), MediaTime::zero()) << c.name;
        EXPECT_FALSE(player.hasItem()) << c.name;
        EXPECT_FALSE(player.isPlaying()) << c.name;
        // With no takes left, the player should show no error.
        EXPECT_FALSE(player.errorMessage()) << c.name;
    }
}

TEST_F(StorePreview, AnEditWhilePausedRefreshesAndStaysPaused) {
    playing(3);
    store.toggleTransport();
    const int builds = harness.builds();
    // While paused, an edit neither builds nor starts playback, even after a second.
    store.applyPreset(LayoutPreset::twoStack, false);
    loop.advance(1s);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(harness.builds(), builds);
}

TEST_F(StorePreview, TheTransportSaysWhyItCannotPlay) {
    store.toggleTransport();
    EXPECT_EQ(store.statusMessage(), "Import videos before playing.");

    // A second toggle while the build is running reports that the preview is preparing. Once the
    // build ends, the store is left paused and the player reports an error.
    store.setProject(projectWith({takeAt("Guide", 4)}, true, "broken"));
    store.toggleTransport();
    EXPECT_TRUE(player.isBuildingPreview());
    store.toggleTransport();
    EXPECT_EQ(store.statusMessage(), "Preview is preparing.");
    loop.runUntilIdle();
    EXPECT_EQ(store.statusMessage(), "Paused");
    EXPECT_EQ(player.errorMessage(), "Preview is still preparing.");

    // A prepared preview plays and pauses without another build.
    auto project = store.project();
    // After a rename, one toggle builds the preview and plays it. Later pauses and resumes use
    // that preview without another build.
    project.name = "Solo";
    store.setProject(project);
    store.toggleTransport();
    loop.runUntilIdle();
    EXPECT_EQ(store.statusMessage(), "Playing");
    EXPECT_EQ(player.duration(), seconds(4));
    const int builds = harness.builds();
    store.toggleTransport();
    EXPECT_EQ(store.statusMessage(), "Paused");
    store.toggleTransport();
    EXPECT_EQ(store.statusMessage(), "Playing");
    EXPECT_EQ(harness.builds(), builds);
}

TEST_F(StorePreview, APreviewProfileWithinTwoPixelsKeepsTheRenderSize) {
    // 542 x 958 is within two pixels of 540 x 960, so the size stays the same while the label
    // still updates. 543 x 960 differs by three pixels and replaces it.
    engines::PreviewPerformanceProfile profile{{542, 958}, 1, "67% preview", 0.5};
    store.updatePreviewPerformance(profile);
    EXPECT_EQ(store.previewRenderSize(), (media::Size{540, 960}));
    EXPECT_EQ(store.previewQualityLabel(), "67% preview");
    profile.renderSize = {543, 960};
    store.updatePreviewPerformance(profile);
    EXPECT_EQ(store.previewRenderSize(), (media::Size{543, 960}));
    // Sizes that are one pixel wide, NaN or infinite are ignored, and the label is ignored with
    // them.
    for (const media::Size& unusable : {media::Size{1, 960}, media::Size{720, std::nan("")},
                                        media::Size{std::numeric_limits<double>::infinity(), 1280}}) {
        store.updatePreviewPerformance({unusable, 1, "Live GPU preview", 0.25});
        EXPECT_EQ(store.previewRenderSize(), (media::Size{543, 960}));
        EXPECT_EQ(store.previewQualityLabel(), "67% preview");
    }
}

TEST_F(StorePreview, TheTimelineEndsWithItsLatestTakeAndLoopsAroundTheGuidePoint) {
    EXPECT_EQ(store.projectDuration(), MediaTime::zero());
    EXPECT_EQ(store.playReferenceLoop(), std::nullopt);
    EXPECT_EQ(store.statusMessage(), "Import videos before looping a sync point.");

    auto guide = takeAt("Guide", 10, -1);
    // The takes end at -1 + 10 = 9, -2 + 10 = 8 and 5 + 4 = 9, so the timeline lasts 9 s.
    store.setProject(projectWith({guide, takeAt("Early", 10, -2), takeAt("Late", 4, 5)}));
    EXPECT_EQ(store.projectDuration(), seconds(9));
    EXPECT_EQ(store.referenceMarkerTime(), std::nullopt);
    EXPECT_EQ(store.playReferenceLoop(), std::nullopt);
    EXPECT_EQ(store.statusMessage(), "Mark a guide point before looping.");

    guide.guideSyncPoint = models::CodableCMTime(seconds(3));
    auto project = store.project();
    project.updateClip(guide.id, [&](models::StackClip& c) { c.guideSyncPoint = guide.guideSyncPoint; });
    store.setProject(project);
    // The guide point at 3 s into a take placed at -1 puts the marker at 2 s.
    EXPECT_EQ(store.referenceMarkerTime(), seconds(2));
    EXPECT_EQ(store.playReferenceLoop(), std::nullopt);
    EXPECT_EQ(store.statusMessage(), "Build preview before looping the guide point.");

    store.toggleTransport();
    loop.runUntilIdle();
    // The loop starts at the returned time of 0 and ends at 4, around the marker at 2.
    EXPECT_EQ(store.playReferenceLoop(), MediaTime::zero());
    EXPECT_EQ(store.statusMessage(), "Looping around guide point.");
    ASSERT_TRUE(player.loopWindow());
    EXPECT_EQ(player.loopWindow()->start, MediaTime::zero());
    EXPECT_EQ(player.loopWindow()->end(), seconds(4));
}

TEST(ContinuingPlayback, AddsTheTimeSinceTheInterruptionWithinThePreview) {
    using std::chrono::milliseconds;
    const struct {
        MediaTime time;
        milliseconds anchor, now;
        MediaTime duration;
        MediaTime expected;
    } cases[] = {
        {seconds(12), milliseconds(1000), milliseconds(1490), seconds(20), seconds(12.49)},
        {seconds(12), milliseconds(1000), milliseconds(900), seconds(20), seconds(12)},  // never back
        {seconds(19.9), milliseconds(0), milliseconds(500), seconds(20), seconds(20)},   // at most the end
        {seconds(19.9), milliseconds(0), milliseconds(500), MediaTime::zero(), seconds(20.4)},
        {MediaTime::invalid(), milliseconds(0), milliseconds(500), seconds(20), MediaTime::zero()},
        {seconds(-3), milliseconds(0), milliseconds(500), seconds(20), MediaTime::zero()},
    };
    for (const auto& c : cases) {
        // Note the argument order: the stopped time, the anchor, the duration, then now. Example
        // rows: 12 s plus 490 ms gives 12.49 s. A `now` before the anchor adds nothing. The result
        // is capped at a 20 s duration but not at a zero duration. Invalid or negative times
        // become zero.
        EXPECT_EQ(ProjectStore::continuingPlaybackTime(c.time, c.anchor, c.duration, c.now), c.expected)
            << c.time << " after " << (c.now - c.anchor).count() << " ms";
    }
}

}  // namespace
}  // namespace dz::stores
