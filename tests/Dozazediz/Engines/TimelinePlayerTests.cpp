/*
 * Tests the timeline preview player on a headless loop whose clock moves only when a test advances
 * it. The fixture gives the player a fake composition builder and a frame source that draws
 * nothing and only logs each time it was asked to draw. It also gives a sink that counts presented
 * and cleared frames. Rebuilds start as detached tasks and finish during `loop.runUntilIdle()`,
 * and playback time follows `loop.advance`. The last two tests use the real builder and compositor
 * to check the mixed audio file's lifetime and where each take's pixels land.
 */
#include "Dozazediz/Engines/TimelinePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Engines/ProjectFixtures.h"
#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/ColourClips.h"

namespace dz::engines {
namespace {

using namespace std::chrono_literals;
using media::MediaTime;
using testing::projectOf;
using testing::take;

// Uses a timescale of 600, so `seconds(0.5)` is 300/600 and `seconds(0.2)` is 120/600, in the same
// units as the observer intervals checked below.
MediaTime seconds(double s) { return MediaTime::fromSeconds(s, 600); }

// Every time the preview's picture was drawn for, across sources.
struct DrawLog {
    // Locked by both `take` and `LoggingFrames::render`, so reading the log and appending to it
    // never overlap.
    std::mutex mutex;
    std::vector<MediaTime> times;

    // Returns the log and empties it, so each check sees only the draws since the previous `take`.
    // This is why a test discards the rebuild's first draw before scrubbing.
    std::vector<MediaTime> take() {
        std::lock_guard lock(mutex);
        return std::exchange(times, {});
    }
};

// Allocates a blank bgra frame at the composition's render size and records the time. Tests can
// therefore check when and how large a picture was drawn, but not what it shows.
class LoggingFrames final : public PreviewFrameSource {
public:
    LoggingFrames(std::shared_ptr<DrawLog> log, int width, int height) : log_(std::move(log)), w_(width), h_(height) {}
    void render(const MediaTime& time, media::VideoFrame& frame) override {
        frame.allocate(media::PixelFormat::bgra, w_, h_);
        std::lock_guard lock(log_->mutex);
        log_->times.push_back(time);
    }

private:
    std::shared_ptr<DrawLog> log_;
    int w_, h_;
};

// Counts `presentFrame` and `clearFrame` calls and keeps the last presented size. A new preview
// should present once, and a failed rebuild should clear once.
struct CountingSink final : PreviewFrameSink {
    int presented = 0;
    int cleared = 0;
    int width = 0, height = 0;
    void presentFrame(const media::VideoFrame& frame) override {
        ++presented;
        width = frame.width;
        height = frame.height;
    }
    void clearFrame() override { ++cleared; }
};

// A stand-in for the builder: the project's takes end where their stored durations say,
// each take a picture and a sound at its mix gain. A project named "broken" fails.
PreviewComposition fakeBuild(const models::StackProject& project, const media::Size& renderSize) {
    // Throws before building anything, so a test can make a rebuild fail. The player later shows
    // this error's message through `errorMessage`.
    if (project.name == "broken") throw PreviewCompositionError::noVideoTracks();
    PreviewComposition c;
    c.renderWidth = static_cast<int>(renderSize.width);
    c.renderHeight = static_cast<int>(renderSize.height);
    c.frameDuration = MediaTime::make(1, 30);
    c.duration = MediaTime::zero();
    // The duration is the latest end of any take. Takes of 4 s and 6 s from 0 give 6 s.
    for (const auto& clip : project.clips()) {
        const MediaTime end = clip.timelineStart.time() + clip.duration.time();
        if (c.duration < end) c.duration = end;
        c.layers.push_back({clip.id, clip.filePath, MediaTime::zero(), clip.timelineStart.time(),
                            clip.duration.time(), {}, 1});
        const auto decision = AudioMixerEngine::mixDecision(clip, project.clips(), project.masterBus);
        // Pushed before the matching audio track, so `audioTracks.size()` here is the index that
        // track will get: 0 for the first take, 1 for the second.
        c.audioMix.push_back({c.audioTracks.size(), static_cast<float>(decision.linearGain)});
        c.audioTracks.push_back({clip.id, clip.filePath, MediaTime::zero(), clip.timelineStart.time(),
                                 clip.duration.time()});
    }
    c.instructionDuration = c.duration;
    return c;
}

// A project of takes lasting `lengths` seconds from 0.
models::StackProject projectLasting(std::initializer_list<double> lengths, const std::string& name = "Fixture") {
    std::vector<models::StackClip> clips;
    int i = 0;
    // Paths are never opened, because `fakeBuild` only copies them and `LoggingFrames` reads no
    // media.
    for (double length : lengths) clips.push_back(take("/nowhere/take" + std::to_string(i++) + ".mov", "take", length));
    auto project = projectOf(std::move(clips));
    project.name = name;
    return project;
}

// Members are constructed in declaration order, so `player` is built after the loop, executor,
// output, log and sink it refers to, and destroyed before them.
class TimelinePlayerTest : public ::testing::Test {
protected:
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    audio::NullAudioOutput output{loop};
    std::shared_ptr<DrawLog> draws = std::make_shared<DrawLog>();
    CountingSink sink;
    // Each composition gets a new `LoggingFrames` at its render size, and every one shares the
    // fixture's single `draws` log. The `double` argument is ignored.
    TimelinePlayer player{loop, executor, output,
                          [log = draws](const PreviewComposition& c, double) {
                              return std::make_unique<LoggingFrames>(log, c.renderWidth, c.renderHeight);
                          },
                          fakeBuild};

    void SetUp() override { player.player().setFrameSink(&sink); }
    // Detached so the player holds no pointer to the sink once the test ends.
    void TearDown() override { player.player().setFrameSink(nullptr); }

    void startRebuild(const models::StackProject& project, std::int64_t revision,
                      media::Size renderSize = {540, 960}) {
        // Starts the rebuild and returns at once, ignoring its outcome. The build finishes only
        // when the loop runs.
        loop::startDetached(player.rebuildPreview(project, renderSize, revision, 0.5), [](loop::Outcome<void>) {});
    }
    void rebuild(const models::StackProject& project, std::int64_t revision) {
        startRebuild(project, revision);
        loop.runUntilIdle();
        // A fatal assertion inside a helper ends only the helper, so callers continue even if the
        // preview is not prepared.
        ASSERT_TRUE(player.isPreviewPrepared(revision, {540, 960}));
    }
    const AudioMix& mix() { return player.player().audioMix(); }
};

// ---- rebuilding

TEST_F(TimelinePlayerTest, OfTwoQuickRebuildsOnlyTheSecondIsInstalled) {
    // This build would throw, but the second one overtakes it before the loop runs, so its failure
    // is never reported.
    startRebuild(projectLasting({4}, "broken"), 1);
    startRebuild(projectLasting({6}), 2);
    EXPECT_TRUE(player.isBuildingPreview());
    loop.runUntilIdle();

    EXPECT_FALSE(player.isBuildingPreview());
    EXPECT_TRUE(player.isPreviewPrepared(2, {540, 960}));
    // The size check tolerates up to 2 pixels in each dimension: 542×958 matches 540×960, while
    // 543 does not.
    EXPECT_TRUE(player.isPreviewPrepared(2, {542, 958})) << "within 2 pixels";
    EXPECT_FALSE(player.isPreviewPrepared(2, {543, 960}));
    EXPECT_FALSE(player.isPreviewPrepared(1, {540, 960}));
    EXPECT_EQ(player.duration(), seconds(6));
    EXPECT_EQ(player.errorMessage(), std::nullopt) << "the overtaken build's failure is dropped";
    // The new preview shows its first picture.
    EXPECT_EQ(draws->take(), std::vector<MediaTime>{MediaTime::zero()});
    EXPECT_EQ(sink.presented, 1);
    EXPECT_EQ(sink.width, 540);
    EXPECT_EQ(sink.height, 960);
}

TEST_F(TimelinePlayerTest, InvalidatingDuringABuildKeepsTheOldPreviewInstalledButNotPrepared) {
    rebuild(projectLasting({4}), 1);
    startRebuild(projectLasting({8}), 2);
    // Without pausing, invalidation cancels the pending build at once, yet the revision-1 item
    // stays installed, with neither revision counted as prepared.
    player.invalidatePreview(false);
    EXPECT_FALSE(player.isBuildingPreview());
    loop.runUntilIdle();

    EXPECT_FALSE(player.isBuildingPreview());
    EXPECT_TRUE(player.hasItem());
    EXPECT_FALSE(player.isPreviewPrepared(1, {540, 960}));
    EXPECT_FALSE(player.isPreviewPrepared(2, {540, 960}));
    // The duration still comes from the old 4 s preview.
    EXPECT_EQ(player.duration(), seconds(4));
    player.play();
    EXPECT_TRUE(player.isPlaying()) << "a stale preview still plays";
    // Passing true also pauses, bringing the inner player's rate to 0.
    player.invalidatePreview(true);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.player().rate(), 0);
}

TEST_F(TimelinePlayerTest, AFailedRebuildLeavesNothingToPlay) {
    rebuild(projectLasting({4}), 1);
    player.play();
    startRebuild(projectLasting({4}, "broken"), 2);
    // Starting a rebuild pauses at once, before the build runs.
    EXPECT_FALSE(player.isPlaying()) << "a rebuild pauses";
    loop.runUntilIdle();

    EXPECT_FALSE(player.hasItem());
    EXPECT_EQ(player.duration(), MediaTime::zero());
    EXPECT_EQ(player.errorMessage(), "None of the imported takes contains previewable video.");
    // On failure the item is removed, the duration drops to zero, the sink is cleared once, and
    // the builder's error text is published.
    EXPECT_EQ(sink.cleared, 1);
    player.play();
    // `play` with nothing to play replaces the build error with the preparing message.
    EXPECT_EQ(player.errorMessage(), "Preview is still preparing.");
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(TimelinePlayerTest, PlayWithoutAPreviewSaysItIsStillPreparing) {
    std::vector<TimelinePlayer::Property> changes;
    player.addObserver([&](TimelinePlayer::Property p) { changes.push_back(p); });
    player.play();
    EXPECT_EQ(player.errorMessage(), "Preview is still preparing.");
    EXPECT_FALSE(player.isPlaying());
    player.play();
    // The second `play` sets the same message, so observers hear about it only once.
    EXPECT_EQ(changes, std::vector{TimelinePlayer::Property::errorMessage}) << "an equal value tells nobody";
    // Seeks and loops without a preview only move the published time and the window.
    player.setDuration(seconds(10));
    player.seek(seconds(4));
    EXPECT_EQ(player.currentTime(), seconds(4));
    // With a 10 s duration and the time at 4 s, looping around 5 s gives the window 3 s to 4 s,
    // and the published time jumps to its start.
    player.playLoop(seconds(5));
    EXPECT_EQ(player.currentTime(), seconds(3));
    EXPECT_EQ(player.loopWindow(), (media::MediaTimeRange{seconds(3), seconds(4)}));
}

// ---- playing

TEST_F(TimelinePlayerTest, PlaysByTheOutputsClockAndStopsAtTheEnd) {
    // The 1 s preview plays by the output's clock. After 500 ms the time is 0.5 s, and at 1 s
    // playback stops exactly at the end with rate 0.
    rebuild(projectLasting({1}), 1);
    player.play();
    loop.advance(500ms);
    EXPECT_EQ(player.currentTime(), seconds(0.5));
    EXPECT_TRUE(player.isPlaying());
    loop.advance(500ms);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), seconds(1));
    EXPECT_EQ(player.player().rate(), 0);

    // Play at the end starts again from 0.
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    loop.advance(200ms);
    EXPECT_EQ(player.currentTime(), seconds(0.2));
}

TEST_F(TimelinePlayerTest, CountsPausesAndStopsRequestedButNotThoseOfARebuildOrTheEnd) {
    rebuild(projectLasting({1}), 1);
    player.play();
    // The rebuild's own pause and the stop at the preview's end below both leave the count at 0.
    startRebuild(projectLasting({1}), 2);  // pauses on its own
    loop.runUntilIdle();
    EXPECT_FALSE(player.isPlaying());
    player.play();
    loop.advance(1500ms);  // plays to the end
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.pauseRequestCount(), 0u);

    player.play();
    // Toggling while playing is a requested pause. The calls that follow bring the count to 4.
    player.togglePlayback();
    EXPECT_FALSE(player.isPlaying());
    player.togglePlayback();  // starts playing: not a pause
    player.pause();
    player.stop();
    player.invalidatePreview(true);
    player.invalidatePreview(false);
    EXPECT_EQ(player.pauseRequestCount(), 4u);
}

TEST_F(TimelinePlayerTest, TheTimeObserverReportsOneFrameAtMostEveryTwentyFourthOfASecond) {
    // The interval is one frame at the playback rate, capped at 1/24 s (25/600). At 60 fps it is
    // 10/600, at 30 fps 20/600, and 600/29.97 ≈ 20.02 comes to 20. Rates of 24 and below,
    // including 0, get the 25/600 cap.
    const std::pair<double, MediaTime> table[] = {
        {60, MediaTime::make(10, 600)},  {30, MediaTime::make(20, 600)}, {29.97, MediaTime::make(20, 600)},
        {24, MediaTime::make(25, 600)},  {15, MediaTime::make(25, 600)}, {0, MediaTime::make(25, 600)},
    };
    for (const auto& [rate, interval] : table) {
        player.setPlaybackFrameRate(rate);
        EXPECT_EQ(player.observerInterval().value, interval.value) << rate;
        EXPECT_EQ(player.observerInterval().timescale, 600) << rate;
    }
    player.setPlaybackFrameRate(60);
    EXPECT_EQ(player.oneFrame(), MediaTime::make(10, 600));

    rebuild(projectLasting({10}), 1);
    std::vector<MediaTime> reported;
    player.addObserver([&](TimelinePlayer::Property p) {
        if (p == TimelinePlayer::Property::currentTime) reported.push_back(player.currentTime());
    });
    player.play();
    loop.advance(100ms);
    // At 60 fps a tick is 10/600 s, and 100 ms is 60/600, so six reports arrive at 10, 20, … 60 in
    // 600ths.
    ASSERT_EQ(reported.size(), 6u);
    for (std::size_t k = 0; k < reported.size(); ++k) {
        EXPECT_EQ(reported[k], MediaTime::make(static_cast<std::int64_t>(k + 1) * 10, 600));
    }
}

TEST_F(TimelinePlayerTest, LoopsAroundAPointUntilTheWindowIsCleared) {
    rebuild(projectLasting({10}), 1);
    player.playLoop(seconds(1));
    // Around 1 s in a 10 s preview the window is 0 s to 3 s. Playback starts at the window's start
    // and is already playing.
    EXPECT_EQ(player.loopWindow(), (media::MediaTimeRange{MediaTime::zero(), seconds(3)}));
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    EXPECT_TRUE(player.isPlaying());

    loop.advance(2999ms);
    EXPECT_GT(player.currentTime(), seconds(2.9));
    // The last millisecond reaches the window's end at 3 s.
    loop.advance(1ms);
    // Exactly back to the start, still playing.
    EXPECT_TRUE(player.currentTime().identical(MediaTime::zero())) << player.currentTime();
    EXPECT_EQ(player.player().currentTime(), MediaTime::zero());
    EXPECT_TRUE(player.isPlaying());

    // The window outlives a stop.
    loop.advance(500ms);
    // Stop puts the time at 0 but keeps the window. Another 3 s of play then wraps back to 0
    // again.
    player.stop();
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    EXPECT_EQ(player.loopWindow(), (media::MediaTimeRange{MediaTime::zero(), seconds(3)}));
    player.play();
    loop.advance(3s);
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    // With the window cleared, 4 s of play runs straight through to 4 s.
    player.clearLoopWindow();
    loop.advance(4s);
    EXPECT_EQ(player.currentTime(), seconds(4));
}

TEST_F(TimelinePlayerTest, ALoopAtTheEndOfAShortPreviewKeepsLooping) {
    rebuild(projectLasting({2.5}), 1);
    player.playLoop(seconds(1));
    // The window's end is clipped to the 2.5 s preview end. Reaching it wraps to 0 and playback
    // continues, so one more second gives 1 s.
    EXPECT_EQ(player.loopWindow(), (media::MediaTimeRange{MediaTime::zero(), seconds(2.5)}));
    loop.advance(2500ms);
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
    EXPECT_TRUE(player.isPlaying());
    loop.advance(1s);
    EXPECT_EQ(player.currentTime(), seconds(1));

    // An end between two of the observer's ticks: the player reaches it first, and the
    // observer, told of it, loops back instead of letting playback stop there.
    rebuild(projectLasting({2.51}), 2);
    player.playLoop(seconds(1));
    // 2520 ms is 10 ms past the 2.51 s end. A time under 0.1 s shows that playback wrapped instead
    // of stopping.
    loop.advance(2520ms);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_LT(player.currentTime(), seconds(0.1));
}

TEST_F(TimelinePlayerTest, ScrubbingSeeksOnceToTheLastPosition24MillisecondsAfterIt) {
    rebuild(projectLasting({10}), 1);
    draws->take();
    // Five scheduled seeks 5 ms apart. Each one publishes its time at once, but the real seek
    // waits.
    for (int i = 1; i <= 5; ++i) {
        if (i > 1) loop.advance(5ms);
        player.scheduleSeek(seconds(i));
        EXPECT_EQ(player.currentTime(), seconds(i)) << "shown at once";
    }
    // 23 ms after the last call nothing is drawn and the inner player is still at 0. At 24 ms it
    // seeks once, to the last position, 5 s, so each call restarts the wait.
    loop.advance(23ms);
    EXPECT_TRUE(draws->take().empty());
    EXPECT_EQ(player.player().currentTime(), MediaTime::zero());
    loop.advance(1ms);
    EXPECT_EQ(draws->take(), std::vector<MediaTime>{seconds(5)});
    EXPECT_EQ(player.player().currentTime(), seconds(5));

    // Beyond the preview is its end; before it, its start.
    player.scheduleSeek(seconds(12));
    EXPECT_EQ(player.currentTime(), seconds(10));
    player.seek(seconds(-1));
    EXPECT_EQ(player.currentTime(), MediaTime::zero());
}

// ---- volumes

TEST_F(TimelinePlayerTest, ALiveMixChangesVolumesWithoutStartingOrStoppingPlayback) {
    auto project = projectLasting({10, 10});
    rebuild(project, 1);
    // Each take's `mixDecision` gain at default settings is 1.
    EXPECT_EQ(mix(), (AudioMix{{0, 1.0f}, {1, 1.0f}}));

    project.updateClip(project.clips()[1].id, [](models::StackClip& clip) { clip.audioSettings.volumeDB = -6; });
    // −6 dB gives 10^(−6/20) ≈ 0.501. The mix changes without a rebuild and without starting
    // playback.
    player.applyLiveAudioMix(project);
    EXPECT_EQ(mix(), (AudioMix{{0, 1.0f}, {1, static_cast<float>(std::pow(10.0, -6.0 / 20.0))}}));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.player().rate(), 0);

    player.play();
    loop.advance(1s);
    project.updateClip(project.clips()[0].id, [](models::StackClip& clip) { clip.audioSettings.mute = true; });
    // Muting take 0 mid-play sets its gain to 0, while the time keeps moving from 1 s to 2 s.
    player.applyLiveAudioMix(project);
    EXPECT_EQ(mix()[0], (AudioMixInput{0, 0.0f}));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), seconds(1));
    loop.advance(1s);
    EXPECT_EQ(player.currentTime(), seconds(2));
}

TEST_F(TimelinePlayerTest, AnAuditionLetsOnlyTheChosenTakesBeHeard) {
    auto project = projectLasting({10, 10, 10});
    const auto guide = project.clips()[0].id, selected = project.clips()[1].id;
    project.updateClip(selected, [](models::StackClip& clip) { clip.audioSettings.volumeDB = -6; });
    rebuild(project, 1);
    const float level = static_cast<float>(std::pow(10.0, -6.0 / 20.0));

    // The guide is take 0, and the selected take 1 plays at its own −6 dB. `takeOnly` silences
    // every other take, `guideOnly` keeps just the guide at its gain, and `both` keeps the two.
    // The third take stays at 0 in every mode.
    player.applySyncAuditionMix(project, guide, selected, SyncAuditionMode::takeOnly);
    EXPECT_EQ(mix(), (AudioMix{{0, 0.0f}, {1, level}, {2, 0.0f}}));
    player.applySyncAuditionMix(project, guide, selected, SyncAuditionMode::guideOnly);
    EXPECT_EQ(mix(), (AudioMix{{0, 1.0f}, {1, 0.0f}, {2, 0.0f}}));
    player.applySyncAuditionMix(project, guide, selected, SyncAuditionMode::both);
    EXPECT_EQ(mix(), (AudioMix{{0, 1.0f}, {1, level}, {2, 0.0f}}));
    EXPECT_FALSE(player.isPlaying());

    // The chosen take keeps its own mute and solo result.
    project.updateClip(selected, [](models::StackClip& clip) { clip.audioSettings.mute = true; });
    player.applySyncAuditionMix(project, guide, selected, SyncAuditionMode::takeOnly);
    // The selected take's own mute still applies, so `takeOnly` leaves everything silent.
    EXPECT_EQ(mix(), (AudioMix{{0, 0.0f}, {1, 0.0f}, {2, 0.0f}}));

    EXPECT_EQ(rawValue(SyncAuditionMode::guideOnly), "Guide only");
    EXPECT_EQ(syncAuditionModeFromRawValue("Take only"), SyncAuditionMode::takeOnly);
    // Raw values are title-case strings, and parsing them is case-sensitive.
    EXPECT_EQ(syncAuditionModeFromRawValue("take only"), std::nullopt);
}

// ---- with the real builder

TEST(TimelinePlayerWithBuilder, AMixedPreviewFileGoesWithItsPreview) {
    testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor(loop, 2);
    audio::NullAudioOutput output(loop);
    const auto media = folder / "take.mov";
    testing::writeSolidClip(media, {.frameCount = 15, .audioSeconds = 0.5});
    auto project = projectOf({take(media, "a", 0.5), take(media, "b", 0.5)});
    project.masterBus.limiterEnabled = true;

    // Built without a frame factory or builder, so it uses the real ones and writes a mixed audio
    // file next to each preview.
    auto player = std::make_unique<TimelinePlayer>(loop, executor, output);
    // Reads the URL of the installed item's mixed audio. It assumes an item is installed.
    const auto mixOf = [&]() { return player->player().item()->mixedAudio->url(); };
    const auto rebuild = [&](std::int64_t revision) {
        loop::startDetached(player->rebuildPreview(project, {64, 112}, revision, 0.5), [](loop::Outcome<void>) {});
        loop.runUntilIdle();
        ASSERT_TRUE(player->isPreviewPrepared(revision, {64, 112}));
    };
    rebuild(1);
    const auto first = mixOf();
    EXPECT_TRUE(std::filesystem::exists(first));
    player->play();
    loop.advance(300ms);
    // Rebuilding during playback installs a new file and deletes the one it replaces. Destroying
    // the player deletes the last one.
    rebuild(2);
    const auto second = mixOf();
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::filesystem::exists(first)) << "replaced";
    EXPECT_TRUE(std::filesystem::exists(second));
    player.reset();
    EXPECT_FALSE(std::filesystem::exists(second)) << "the player went away";
}


// ---- the picture, drawn by the compositor

struct KeepingSink final : PreviewFrameSink {
    // Keeps a copy of the last presented frame, and a clear empties it, so pixels can be read
    // after playback.
    media::VideoFrame last;
    void presentFrame(const media::VideoFrame& frame) override { last = frame; }
    void clearFrame() override { last = {}; }
};

TEST(TimelinePlayerWithBuilder, ShowsEveryTakeInItsPlaceAndOrder) {
    using testing::colourAt;
    // Five solid takes are laid out in a four-grid on a 128×224 canvas, and the composed frame's
    // pixels are checked cell by cell.
    testing::TemporaryFolder folder;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor(loop, 2);
    audio::NullAudioOutput output(loop);
    const auto solid = [&](const std::string& name, testing::Colour colour) {
        const auto path = folder / name;
        testing::writeSolidClip(path, {.colour = colour});
        return path;
    };
    // Stored lying down with a quarter-turn display matrix; its stored right half (yellow)
    // is the lower half when upright.
    const auto turned = folder / "turned.mov";
    // A 112×64 blue clip with a yellow right half and a quarter-turn matrix, so it shows upright
    // as 64×112 with yellow below.
    testing::writeSolidClip(turned, {.width = 112, .height = 64, .colour = testing::kBlue,
                                     .transform = {0, 1, -1, 0, 64, 0}, .rightHalf = testing::kYellow});
    const models::CanvasFrame canvas{128, 224, 30};
    // Each index gets its four-grid cell, with the `zIndex` overridden so draw order is explicit.
    const auto slot = [&](int index, std::int64_t z) {
        auto layout = CanvasLayoutEngine::transform(models::LayoutPreset::fourGrid, index, 4, canvas);
        layout.zIndex = z;
        return layout;
    };
    auto project = projectOf({take(solid("red.mov", testing::kRed), "red", 0.2, 0, slot(0, 0)),
                              take(solid("green.mov", testing::kGreen), "green", 0.2, 0, slot(1, 1)),
                              take(turned, "turned", 0.2, 0, slot(2, 2)),
                              // Two takes in one place at one zIndex: the earlier is drawn on top.
                              take(solid("yellow.mov", testing::kYellow), "yellow", 0.2, 0, slot(3, 3)),
                              take(solid("under.mov", testing::kRed), "under", 0.2, 0, slot(3, 3))},
                             canvas);

    TimelinePlayer player(loop, executor, output);
    KeepingSink sink;
    player.player().setFrameSink(&sink);
    loop::startDetached(player.rebuildPreview(project, {128, 224}, 1, 0.5), [](loop::Outcome<void>) {});
    loop.runUntilIdle();
    ASSERT_TRUE(player.isPreviewPrepared(1, {128, 224})) << player.errorMessage().value_or("");
    // 0.1 s is midway through the 0.2 s takes. Running the loop lets the seek's draw reach the
    // sink.
    player.seek(seconds(0.1));
    loop.runUntilIdle();
    // The sink is declared after the player and destroyed before it, so it is detached here.
    player.player().setFrameSink(nullptr);

    const media::VideoFrame& f = sink.last;
    ASSERT_EQ(f.format, media::PixelFormat::bgra);
    ASSERT_EQ(f.width, 128);
    ASSERT_EQ(f.height, 224);
    // The four-grid puts index 0 at the bottom left, measured up from the bottom edge.
    EXPECT_TRUE(testing::closeTo(colourAt(f, 32, 168), testing::kRed)) << colourAt(f, 32, 168);
    EXPECT_TRUE(testing::closeTo(colourAt(f, 96, 168), testing::kGreen)) << colourAt(f, 96, 168);
    EXPECT_TRUE(testing::closeTo(colourAt(f, 32, 28), testing::kBlue)) << colourAt(f, 32, 28);
    EXPECT_TRUE(testing::closeTo(colourAt(f, 32, 84), testing::kYellow)) << colourAt(f, 32, 84);
    // Yellow here means the take listed first, among the two at `zIndex` 3, is the one on top.
    EXPECT_TRUE(testing::closeTo(colourAt(f, 96, 56), testing::kYellow)) << colourAt(f, 96, 56);
}

}  // namespace
}  // namespace dz::engines
