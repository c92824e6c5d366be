/*
 * Exercises the slate playback path on a headless loop with a simulated clock. The first test
 * checks how the preview builder turns a project's takes into audio tracks and mix volumes. The
 * remaining tests drive a SlatePlaybackEngine through count-in, cue, stack playback and finish,
 * recording each event with the loop time it arrived at. Two outputs are used: a null output that
 * records which devices were opened, and a local output whose stream accepts frames but never
 * reports any as played, which forces the engine's timeouts.
 */
#include "Dozazediz/Engines/SlatePlaybackEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Dozazediz/Engines/AudioPreviewCompositionBuilder.h"
#include "Dozazediz/Engines/ProjectFixtures.h"
#include "Dozazediz/Engines/SlateCueEngine.h"
#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MediaError.h"
#include "fixtures/DetachedTask.h"
#include "fixtures/MediaFixtures.h"

namespace dz::engines {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using media::MediaTime;
using Kind = SlatePlaybackEvent::Kind;

// `seconds` of a quiet tone at 48 kHz, with or without a picture.
fs::path writeSound(const fs::path& path, double seconds, bool withPicture = false) {
    testing::ClipSpec recipe;
    // Width 0 leaves the clip with sound only; the picture variant keeps whatever width the spec
    // starts with.
    if (!withPicture) recipe.width = 0;
    recipe.sampleRate = 48000;
    // The frame count is seconds × 48000, truncated: 3 s gives 144000 frames and 0.2 s gives 9600.
    recipe.audioFrames = static_cast<std::int64_t>(seconds * 48000);
    recipe.sound = testing::sineTone(440, 48000, 0.1f);
    testing::writeClip(path, recipe);
    return path;
}

// Writes a clip from the default spec; the builder test relies on it adding no audio track because
// it has no sound.
fs::path writePictureOnly(const fs::path& path) {
    testing::writeClip(path, testing::ClipSpec{});
    return path;
}

// ---- the stack's sound

TEST(AudioPreviewCompositionBuilder, PlacesEachTakesSoundOnTheTimelineAtItsGain) {
    testing::TemporaryFolder tmp;
    const fs::path guide = writeSound(tmp / "guide.m4a", 3);
    const fs::path early = writeSound(tmp / "early.m4a", 4);
    const fs::path late = writeSound(tmp / "late.mov", 1, true);
    const fs::path gone = writeSound(tmp / "gone.m4a", 1);
    const fs::path picture = writePictureOnly(tmp / "picture.mov");

    // The last argument is the timeline start: this take begins 2 s before zero and plays at -6
    // dB.
    auto earlyTake = testing::take(early, "early", 4, -2);
    earlyTake.audioSettings.volumeDB = -6;
    auto mutedTake = testing::take(late, "muted", 1, 5);
    mutedTake.audioSettings.mute = true;
    // Five takes: the guide at 0, the early take, a muted take at 5 s, a 1 s take at -5 s that
    // ends at -4 s, and a picture-only clip.
    auto project = testing::projectOf({testing::take(guide, "guide", 3), earlyTake, mutedTake,
                                       testing::take(gone, "ends before zero", 1, -5),
                                       testing::take(picture, "no sound", 0.4)});
    // Master gain of 0 dB leaves the guide's volume at exactly 1.0, so it can be compared without
    // a tolerance.
    project.masterBus.gainDB = 0;

    const AudioPreviewComposition stack = AudioPreviewCompositionBuilder::build(project);
    const auto& tracks = stack.composition.audioTracks;
    ASSERT_EQ(tracks.size(), 3u) << "a take that ends before zero and one without sound add nothing";
    EXPECT_TRUE(stack.composition.layers.empty());

    EXPECT_EQ(tracks[0].clipID, project.clips()[0].id);
    EXPECT_EQ(tracks[0].insertionTime, MediaTime::zero());
    EXPECT_EQ(tracks[0].sourceStart, MediaTime::zero());

    // The take that starts 2 s early enters at 0 from its second 2.
    EXPECT_EQ(tracks[1].clipID, earlyTake.id);
    EXPECT_EQ(tracks[1].insertionTime, MediaTime::zero());
    EXPECT_EQ(tracks[1].sourceStart, MediaTime::make(2, 1));
    // The length is what remains after skipping 2 s, taken from the probed duration rather than
    // the nominal 4 s.
    EXPECT_EQ(tracks[1].length, media::probeAsset(early).duration - MediaTime::make(2, 1));

    EXPECT_EQ(tracks[2].insertionTime, MediaTime::make(5, 1));
    // The composition lasts until the muted take ends, about 6 s in: muting changes its volume,
    // not its placement.
    EXPECT_EQ(stack.composition.duration, MediaTime::make(5, 1) + tracks[2].length);

    ASSERT_EQ(stack.audioMix.size(), 3u);
    EXPECT_EQ(stack.audioMix[0].volume, 1.0f);
    // -6 dB becomes the amplitude factor 10^(-6/20), about 0.501.
    EXPECT_FLOAT_EQ(stack.audioMix[1].volume, static_cast<float>(std::pow(10.0, -6.0 / 20)));
    EXPECT_EQ(stack.audioMix[2].volume, 0.0f) << "muted";
    // Mix entries refer to tracks by position, so the muted take's entry points at track 2.
    EXPECT_EQ(stack.audioMix[2].track, 2u);

    // While one take is soloed every other take is silent.
    project.updateClip(earlyTake.id, [](models::StackClip& c) { c.audioSettings.solo = true; });
    const AudioPreviewComposition soloed = AudioPreviewCompositionBuilder::build(project);
    EXPECT_EQ(soloed.audioMix[0].volume, 0.0f);
    EXPECT_GT(soloed.audioMix[1].volume, 0.0f);

    // Pointing the guide at a file that does not exist makes build throw instead of dropping the
    // take.
    project.updateClip(project.clips()[0].id, [&](models::StackClip& c) { c.filePath = (tmp / "missing.m4a").string(); });
    EXPECT_THROW(AudioPreviewCompositionBuilder::build(project), media::MediaError);
}

// ---- the recording sequence

// An output that takes sound and never plays any of it: nothing is ever heard to its end.
class DeafOutput final : public audio::AudioOutput {
public:
    // Holds up to kCapacity frames. Because framesPlayed stays 0 and whenPlayed discards its
    // callback, the engine never learns that anything was heard.
    class Stream final : public audio::AudioOutputStream {
    public:
        explicit Stream(const audio::PcmFormat& format) : format_(format) {}
        const audio::PcmFormat& format() const override { return format_; }
        std::int64_t writableFrames() override {
            std::lock_guard lock(mutex_);
            return kCapacity - queued_;
        }
        std::int64_t write(const float*, std::int64_t frameCount) override {
            std::lock_guard lock(mutex_);
            // Takes only what fits: with 9000 frames queued, a write of 1000 frames returns 600.
            const std::int64_t taken = std::min(frameCount, kCapacity - queued_);
            queued_ += taken;
            return taken;
        }
        // Returns after the timeout or an earlier wake, then clears the flag so that a wake is
        // consumed by the wait that sees it.
        void waitWritable(std::chrono::milliseconds timeout) override {
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, timeout, [this] { return wake_; });
            wake_ = false;
        }
        void wake() override {
            std::lock_guard lock(mutex_);
            wake_ = true;
            woken_.notify_all();
        }
        void start() override {}
        void pause() override {}
        // Flushing empties the queue, which makes room for writes again.
        void flush() override {
            std::lock_guard lock(mutex_);
            queued_ = 0;
        }
        std::int64_t framesPlayed() override { return 0; }
        // The callback is dropped, so anything waiting on it can only end by timing out.
        void whenPlayed(loop::Work) override {}

    private:
        static constexpr std::int64_t kCapacity = 9600;
        audio::PcmFormat format_;
        std::mutex mutex_;
        std::condition_variable woken_;
        std::int64_t queued_ = 0;
        bool wake_ = false;
    };

    std::unique_ptr<audio::AudioOutputStream> openStream(const audio::PcmFormat& format,
                                                         const std::optional<std::string>&) override {
        return std::make_unique<Stream>(format);
    }
};

// One event as it was received, together with the loop clock at that moment.
struct Heard {
    SlatePlaybackEvent event;
    double at = 0;  // seconds of loop time
};

// Each test builds its own engine over this loop, executor and output, and the events of every run
// collect in heard.
struct Sequence : ::testing::Test {
    testing::TemporaryFolder tmp;
    loop::HeadlessLoop loop;
    loop::BackgroundExecutor executor{loop, 2};
    audio::NullAudioOutput output{loop};
    // Two listed outputs: tests send the cue to speaker-uid and the stack to airpods-uid, and any
    // other uid is unlisted.
    const std::vector<AudioOutputDevice> devices = {{1, "speaker-uid", "MacBook Pro Speakers", true},
                                                    {2, "airpods-uid", "AirPods", false}};
    std::vector<Heard> heard;

    models::StackProject stack(double seconds = 1) {
        // A project holding one guide take of the given length; guide.m4a is rewritten on every
        // call.
        return testing::projectOf({testing::take(writeSound(tmp / "guide.m4a", seconds), "guide", seconds)});
    }
    models::SlateTrackingSession session(double countIn = 3, std::optional<std::string> slate = std::nullopt,
                                         std::optional<std::string> guide = std::nullopt,
                                         models::SlateCueSignature cue = SlateCueEngine::standardSignature()) {
        // Count-in, cue signature, guide device and slate device go into a new session with a
        // random id.
        return models::SlateTrackingSession::make(crypto::Uuid::random(), MediaTime::make(-21000, 60000), countIn,
                                                  cue, std::move(guide), std::move(slate));
    }
    // Runs the sequence to its end (or until `until` has passed) and returns the events heard.
    std::shared_ptr<testing::Captured<void>> start(SlatePlaybackEngine& engine, models::StackProject project,
                                                   models::SlateTrackingSession s,
                                                   loop::CancellationToken token = {}) {
        // testing::start runs the engine's task and exposes done and outcome; the callback stamps
        // each event with the loop time in seconds.
        return testing::start(engine.play(
            std::move(project), std::move(s), devices,
            [this](const SlatePlaybackEvent& e) {
                heard.push_back({e, std::chrono::duration<double>(loop.now()).count()});
            },
            std::move(token)));
    }
    // Event kinds in arrival order, for comparing whole sequences.
    std::vector<Kind> kinds() const {
        std::vector<Kind> k;
        for (const auto& h : heard) k.push_back(h.event.kind);
        return k;
    }
};

TEST_F(Sequence, CountsInPlaysTheCueThenTheStackToItsEnd) {
    SlatePlaybackEngine engine(loop, executor, output);
    // Count-in 3 and a 1 s stack, with the cue on speaker-uid and the stack on airpods-uid.
    const auto run = start(engine, stack(1), session(3, "speaker-uid", "airpods-uid"));
    ASSERT_TRUE(loop.runUntil([&] { return run->done; }));
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::countdown, Kind::countdown, Kind::countdown, Kind::slate,
                                          Kind::guideStarted, Kind::finished}));
    EXPECT_EQ(heard[0].event, SlatePlaybackEvent::countdown(3));
    EXPECT_EQ(heard[1].event, SlatePlaybackEvent::countdown(2));
    EXPECT_EQ(heard[2].event, SlatePlaybackEvent::countdown(1));
    // Counts fall on whole loop seconds 0, 1 and 2 from the start.
    EXPECT_DOUBLE_EQ(heard[0].at, 0);
    EXPECT_DOUBLE_EQ(heard[1].at, 1);
    EXPECT_DOUBLE_EQ(heard[2].at, 2);
    EXPECT_DOUBLE_EQ(heard[3].at, 3) << "the cue one second after the last count";
    EXPECT_NEAR(heard[4].at, 3.15, 1e-6) << "the stack starts once the 0.15 s cue has been heard";
    EXPECT_NEAR(heard[5].at, 4.15, 0.02) << "and ends with its one second of sound";
    // The stack player is released once the sequence finishes.
    EXPECT_EQ(engine.stackPlayer(), nullptr);
    // The cue went to the slate output, the stack to the guide output.
    EXPECT_EQ(output.openedDevices(), (std::vector<std::optional<std::string>>{std::string("speaker-uid"),
                                                                               std::string("airpods-uid")}));
    EXPECT_TRUE(engine.isCueOutputRunning()) << "the cue output keeps running after a sequence";
}

TEST_F(Sequence, CountInsAreWholeSecondsRoundedHalfAway) {
    struct Case {
        double countIn;
        std::vector<std::int64_t> counts;
    };
    // Count-ins round to whole seconds, half away from zero: 2.5 gives three counts, 1.4 gives
    // one, and 0 or a negative value gives none.
    for (const Case& c : {Case{0, {}}, Case{2.5, {3, 2, 1}}, Case{1.4, {1}}, Case{-2, {}}}) {
        heard.clear();
        SlatePlaybackEngine engine(loop, executor, output);
        // Loop time carries over between cases, so each case measures from its own start.
        const double begin = std::chrono::duration<double>(loop.now()).count();
        const auto run = start(engine, stack(0.2), session(c.countIn));
        ASSERT_TRUE(loop.runUntil([&] { return run->done; }));
        std::vector<std::int64_t> counts;
        for (const auto& h : heard)
            if (h.event.kind == Kind::countdown) counts.push_back(h.event.secondsLeft);
        EXPECT_EQ(counts, c.counts) << c.countIn;
        const auto slate = std::find_if(heard.begin(), heard.end(), [](const Heard& h) { return h.event.kind == Kind::slate; });
        ASSERT_NE(slate, heard.end());
        // The cue comes one second after the last count, so it lands as many seconds in as there
        // were counts: 3 s for a count-in of 2.5.
        EXPECT_DOUBLE_EQ(slate->at - begin, static_cast<double>(c.counts.size())) << c.countIn;
        EXPECT_EQ(heard.back().event.kind, Kind::finished);
    }
}

TEST_F(Sequence, WarningsSayWhatWentWrongAndWhetherItGoesOn) {
    const std::string prefix = SlatePlaybackEngine::kPrepareStackWarning;
    {
        SCOPED_TRACE("a slate output that is not listed: the cue plays where it is");
        SlatePlaybackEngine engine(loop, executor, output);
        // With a count-in of 0, the warning comes first and no countdown precedes the cue.
        const auto run = start(engine, stack(0.2), session(0, "unplugged-uid"));
        ASSERT_TRUE(loop.runUntil([&] { return run->done; }));
        EXPECT_EQ(heard.front().event, SlatePlaybackEvent::warning(SlatePlaybackEngine::kRouteCueWarning));
        // The route failure is only a warning: the cue, the stack and the finish still follow.
        EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::warning, Kind::slate, Kind::guideStarted, Kind::finished}));
    }
    {
        SCOPED_TRACE("no cue can be made: the sequence ends");
        heard.clear();
        SlatePlaybackEngine engine(loop, executor, output);
        models::SlateCueSignature silentRate = SlateCueEngine::standardSignature();
        // A zero sample rate makes the cue impossible to prepare. Even with a 3 s count-in no
        // countdown is sent, so the cue is checked before counting starts.
        silentRate.sampleRate = 0;
        const auto run = start(engine, stack(0.2), session(3, std::nullopt, std::nullopt, silentRate));
        ASSERT_TRUE(loop.runUntil([&] { return run->done; }));
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].event, SlatePlaybackEvent::warning(SlatePlaybackEngine::kPrepareCueWarning));
    }
    {
        SCOPED_TRACE("a stack that cannot be read: the sequence ends");
        heard.clear();
        SlatePlaybackEngine engine(loop, executor, output);
        // This take's file was never written.
        const auto project = testing::projectOf({testing::take(tmp / "missing.m4a", "missing", 1)});
        const auto run = start(engine, project, session());
        ASSERT_TRUE(loop.runUntil([&] { return run->done; }));
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].event.kind, Kind::warning);
        // The text starts with kPrepareStackWarning and carries a detail after it.
        EXPECT_EQ(heard[0].event.text.rfind(prefix, 0), 0u) << heard[0].event.text;
        EXPECT_GT(heard[0].event.text.size(), prefix.size());
        EXPECT_EQ(engine.stackPlayer(), nullptr);
    }
}

TEST_F(Sequence, AnOutputThatNeverPlaysEndsTheCueWithItsWarningAndStillFinishes) {
    DeafOutput deaf;
    SlatePlaybackEngine engine(loop, executor, deaf);
    // Count-in 1 with the deaf output: the countdown comes at 0 and the cue at 1.
    const auto run = start(engine, stack(1), session(1));
    ASSERT_TRUE(loop.runUntil([&] { return run->done; }));
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::countdown, Kind::slate, Kind::warning, Kind::guideStarted,
                                          Kind::finished}));
    EXPECT_EQ(heard[2].event.text, SlatePlaybackEngine::kPlayCueWarning);
    // The engine gives up on the cue's end at 1 s + the 0.15 s cue + kPlaybackEndMarginSeconds,
    // and sends the warning at that point.
    EXPECT_NEAR(heard[2].at, 1 + 0.15 + SlatePlaybackEngine::kPlaybackEndMarginSeconds, 1e-6);
    EXPECT_NEAR(heard[4].at - heard[3].at, 1 + SlatePlaybackEngine::kPlaybackEndMarginSeconds, 0.01)
        << "a stack that is never heard to its end stops being waited for after its length and the margin";
}

TEST_F(Sequence, ACancelledSequenceEndsQuietlyAndStopDropsTheStack) {
    SlatePlaybackEngine engine(loop, executor, output);
    loop::CancellationToken token;
    const auto run = start(engine, stack(1), session(3), token);
    // Runs until two countdowns have arrived, at loop second 1.
    ASSERT_TRUE(loop.runUntil([&] { return heard.size() == 2; }));
    EXPECT_NE(engine.stackPlayer(), nullptr) << "prepared before the count-in";
    // With the token cancelled, stop drops the stack player and halts the cue output at once.
    token.cancel();
    engine.stop();
    EXPECT_EQ(engine.stackPlayer(), nullptr);
    EXPECT_FALSE(engine.isCueOutputRunning());
    ASSERT_TRUE(loop.runUntil([&] { return run->done; }));
    // Advances well past where the cue and the stack would have played, to show that nothing more
    // is sent.
    loop.advance(10s);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::countdown, Kind::countdown}));
    engine.stop();  // nothing plays: still fine
}

TEST_F(Sequence, TheTestCueIsHeardOnTheRoutedDevice) {
    SlatePlaybackEngine engine(loop, executor, output);
    const auto cue = SlateCueEngine::standardSignature();
    EXPECT_TRUE(engine.prepareCueOutput(cue));
    // When no device is requested there is nothing to route, and the call reports success; an
    // unlisted uid reports failure.
    EXPECT_TRUE(engine.routeCueOutput(std::nullopt, devices)) << "no device: nothing to do";
    EXPECT_FALSE(engine.routeCueOutput(std::string("unplugged-uid"), devices));
    EXPECT_TRUE(engine.routeCueOutput(std::string("speaker-uid"), devices));
    const auto played = testing::start(engine.playPreparedCue(cue));
    // The 0.15 s cue is still playing after the loop goes idle, because no time has passed.
    loop.runUntilIdle();
    EXPECT_FALSE(played->done);
    // Advancing 150 ms lets the null output report the cue as played.
    loop.advance(150ms);
    ASSERT_TRUE(played->done);
    EXPECT_TRUE(std::move(played->outcome).get());
    // Only the successful route opened a device.
    EXPECT_EQ(output.openedDevices(), (std::vector<std::optional<std::string>>{std::string("speaker-uid")}));

    DeafOutput deaf;
    SlatePlaybackEngine unheard(loop, executor, deaf);
    // With nothing ever reported as played, playPreparedCue ends with false once its wait runs
    // out.
    const auto lost = testing::start(unheard.playPreparedCue(cue));
    ASSERT_TRUE(loop.runUntil([&] { return lost->done; }));
    EXPECT_FALSE(std::move(lost->outcome).get());
}

}  // namespace
}  // namespace dz::engines
