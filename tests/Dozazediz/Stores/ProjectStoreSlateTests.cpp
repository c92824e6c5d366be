/*
 * Drives ProjectStore's slate features through a test harness with a manual loop clock: choosing
 * guide and slate output devices, recording a slate (count-in, cue beep, stack playback), stopping
 * it, playing the test sweep, and lining takes up from slate suggestions or a full resync. The
 * StoreSlate fixture observes the store and logs every change of slateRecordingStatus with the
 * loop time it happened at. That log lets a test check the order of titles and the one-second
 * spacing of the count-in. Device lists and slate detection results come from the harness and must
 * be set before the store call that reads them. Asynchronous store work is driven by harness.run,
 * by testing::start or by advancing the loop.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Dozazediz/Engines/SlateCueEngine.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Stores/StoreMovies.h"
#include "fixtures/StoreHarness.h"

namespace dz::stores {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using media::MediaTime;
using models::StackClip;
using models::StackProject;
using presentation::SlateRecordingStatus;
using testing::projectWith;
using testing::takeAt;

// The count-in detail when no devices are listed: both outputs are named System Output, as the
// sweep test with an empty list also shows.
const std::string kGetReady = "Get ready. Slate: System Output  Stack: System Output";
// The warning a recording carries when guide and slate are set to the same output device.
const std::string kSameOutput =
    "Choose speakers for the slate and headphones for the guide so your phone records the slate but you hear the "
    "music.";
// -21000/60000 = -0.35 s, the guide time a slate session marks for the cue; the worked offsets in
// the suggestion and resync tests start from it.
const MediaTime kGuideSlateTime = MediaTime::make(-21000, 60000);

// Builds a device entry from id, UID and display name; the fourth field is 2 for every test
// device.
audio::OutputDeviceInfo device(std::uint32_t id, const std::string& uid, const std::string& name) {
    return {id, uid, name, 2};
}

class StoreSlate : public testing::StoreTest {
protected:
    // The statuses the recording went through, with the loop time of each.
    std::vector<std::pair<std::optional<SlateRecordingStatus>, double>> statuses;

    // Registers one observer per test that ignores every property but slateRecordingStatus; an
    // absent status is logged as nullopt, so the end of a recording shows up as the last entry.
    StoreSlate() {
        store.addObserver([this](ProjectStore::Property p) {
            if (p == ProjectStore::Property::slateRecordingStatus) {
                statuses.emplace_back(store.slateRecordingStatus(), std::chrono::duration<double>(loop.now()).count());
            }
        });
    }
    // Replaces the harness's device snapshot; the store picks it up only when it next reads
    // devices, as with a refresh or the test sweep.
    void listDevices(std::vector<audio::OutputDeviceInfo> devices) {
        harness.devices.snapshot = audio::OutputDeviceSnapshot{std::move(devices), std::nullopt};
    }
    // A guide and a take of one second of sound each.
    StackProject recordable() {
        // Real one-second quiet movies let the stack be prepared, unlike the missing files in the
        // pause test.
        testing::writeMovie(tmp / "Guide.mov", testing::quiet(1));
        testing::writeMovie(tmp / "Alto.mov", testing::quiet(1));
        return projectWith({takeAt("Guide", 1, 0, tmp.path()), takeAt("Alto", 1, 0, tmp.path())});
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> t;
        // An absent status becomes "(none)", so a finished recording ends the list with one such
        // entry.
        for (const auto& [status, at] : statuses) t.push_back(status ? status->title : "(none)");
        return t;
    }
};

TEST_F(StoreSlate, OutputChoicesFollowTheListedDevices) {
    listDevices({device(1, "airpods", "Ada's AirPods Pro"), device(2, "speakers", "MacBook Pro Speakers"),
                 device(3, "usb", "USB Audio")});
    EXPECT_FALSE(store.selectedGuideOutputDeviceUID()) << "nothing is chosen before a refresh";
    store.refreshAudioOutputDevices();
    EXPECT_EQ(store.availableOutputDevices().size(), 3u);
    // From three listed devices, the refresh gives the guide the first UID and the slate the
    // speakers entry rather than the USB one.
    EXPECT_EQ(store.selectedGuideOutputDeviceUID(), "airpods");
    EXPECT_EQ(store.selectedSlateOutputDeviceUID(), "speakers");

    // The same device for both: the slate moves to the speakers.
    store.setSelectedSlateOutputDeviceUID("airpods");
    store.refreshAudioOutputDevices();
    EXPECT_EQ(store.selectedSlateOutputDeviceUID(), "speakers");
    store.setSelectedSlateOutputDeviceUID("usb");
    store.refreshAudioOutputDevices();
    EXPECT_EQ(store.selectedSlateOutputDeviceUID(), "usb") << "another listed device stays";

    // Devices that went away are forgotten.
    listDevices({device(2, "speakers", "MacBook Pro Speakers")});
    // The guide's UID is gone from the list, so it is cleared rather than reassigned; the slate
    // keeps the one remaining device.
    store.refreshAudioOutputDevices();
    EXPECT_FALSE(store.selectedGuideOutputDeviceUID());
    EXPECT_EQ(store.selectedSlateOutputDeviceUID(), "speakers");
}

// With a single USB device for both outputs there is nothing to move the slate to, so the
// recording starts with kSameOutput as its warning.
TEST_F(StoreSlate, OneDeviceForBothWithoutSpeakersStartsWithAWarning) {
    listDevices({device(7, "usb", "USB Audio")});
    store.setProject(recordable());
    store.setSelectedGuideOutputDeviceUID("usb");
    store.setSelectedSlateOutputDeviceUID("usb");
    store.startRecordingSlate();
    ASSERT_TRUE(store.slateRecordingStatus());
    EXPECT_EQ(*store.slateRecordingStatus(), (SlateRecordingStatus{"Preparing", "Preparing stack playback...", kSameOutput}));
    EXPECT_EQ(store.statusMessage(),
              "Start recording on iPhone now. Import the new phone video when playback finishes.");
    // While a recording runs, no new take can be recorded.
    EXPECT_FALSE(store.canRecordTake());
    // 1.5 s on, the count-in detail names the USB device for both outputs.
    loop.advance(1500ms);
    ASSERT_TRUE(store.slateRecordingStatus());
    EXPECT_EQ(store.slateRecordingStatus()->detail, "Get ready. Slate: USB Audio  Stack: USB Audio");
    EXPECT_EQ(store.slateRecordingStatus()->warning, kSameOutput) << "kept through the count-in";
    store.stopRecordingSlate();
}

TEST_F(StoreSlate, ARecordingCountsInPlaysTheCueAndTheStackThenAsksForTheTake) {
    store.setProject(recordable());
    EXPECT_TRUE(store.canRecordTake());
    // The guide's ID is read before starting so the session can be compared against one built from
    // it.
    const auto guideID = *store.project().referenceClipID();
    const auto revision = store.previewRevision();
    store.startRecordingSlate();

    // The session is the project's, with the guide marked where the cue plays.
    const auto& session = store.project().slateSession;
    ASSERT_TRUE(session);
    // The session is compared whole against one made from the guide, kGuideSlateTime, 3 and the
    // standard cue signature, with both trailing fields empty.
    EXPECT_EQ(*session, models::SlateTrackingSession::make(guideID, kGuideSlateTime, 3,
                                                           engines::SlateCueEngine::standardSignature(),
                                                           std::nullopt, std::nullopt));
    // Both the guide's sync point and its marker are set to -0.35 s.
    EXPECT_EQ(store.guideClip()->guideSyncPoint, models::CodableCMTime(kGuideSlateTime));
    EXPECT_EQ(store.guideClip()->syncMarker, models::CodableCMTime(kGuideSlateTime));

    // Drives the loop until the status clears; the ASSERT fails the test if it never does.
    ASSERT_TRUE(loop.runUntil([&] { return !store.slateRecordingStatus(); }));
    // The full sequence of titles; "(none)" is the status being cleared at the end.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Preparing", "3", "2", "1", "Beep", "Recording", "(none)"}));
    EXPECT_EQ(statuses[1].first->detail, kGetReady);
    // statuses[1] to statuses[4] are "3", "2", "1" and "Beep", each 1 s of loop time after the one
    // before.
    EXPECT_DOUBLE_EQ(statuses[2].second - statuses[1].second, 1);
    EXPECT_DOUBLE_EQ(statuses[3].second - statuses[2].second, 1);
    EXPECT_DOUBLE_EQ(statuses[4].second - statuses[3].second, 1);
    EXPECT_EQ(statuses[4].first->detail, "Slate beep playing to System Output");
    EXPECT_EQ(statuses[5].first->detail, "Stack playing to System Output");
    EXPECT_EQ(store.statusMessage(), "Import the phone take.");
    EXPECT_TRUE(store.canRecordTake());
    EXPECT_EQ(store.previewRevision(), revision) << "the preview is left alone";
    EXPECT_FALSE(fs::exists(harness.applicationSupport())) << "nothing saved";
}

// Stops 1.5 s in, while the count-in shows "2".
TEST_F(StoreSlate, StoppingInTheCountInEndsTheRecording) {
    store.setProject(recordable());
    store.startRecordingSlate();
    loop.advance(1500ms);
    ASSERT_EQ(store.slateRecordingStatus()->title, "2");
    store.stopRecordingSlate();
    EXPECT_FALSE(store.slateRecordingStatus());
    EXPECT_EQ(store.statusMessage(), "Recording slate stopped.");
    // Stopping also releases the stack player.
    EXPECT_EQ(store.slatePlaybackEngine().stackPlayer(), nullptr);
    // Ten more seconds show that no count-in step fires after the stop and the message is not
    // overwritten.
    loop.advance(10s);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Preparing", "3", "2", "(none)"}));
    EXPECT_EQ(store.statusMessage(), "Recording slate stopped.");

    // A second stop with nothing running leaves the same message.
    store.stopRecordingSlate();
    EXPECT_EQ(store.statusMessage(), "Recording slate stopped.") << "also with nothing playing";
}

TEST_F(StoreSlate, ARecordingPausesThePreviewForGood) {
    // The takes' files are not there: the stack cannot be prepared, which the recording says.
    store.setProject(projectWith({takeAt("Guide", 20), takeAt("Alto", 20)}));
    // Starts preview playback so the recording has something to pause.
    store.toggleTransport();
    loop.runUntilIdle();
    ASSERT_TRUE(store.timelinePlayer().isPlaying());
    store.applyPreset(models::LayoutPreset::twoStack, false);  // a live rebuild 90 ms later
    // Starting the recording pauses the preview at once.
    store.startRecordingSlate();
    EXPECT_FALSE(store.timelinePlayer().isPlaying());
    // One second covers the 90 ms rebuild, which must not restart playback.
    loop.advance(1s);
    EXPECT_FALSE(store.timelinePlayer().isPlaying()) << "the pending rebuild does not resume playback";

    ASSERT_TRUE(store.slateRecordingStatus());
    const auto& status = *store.slateRecordingStatus();
    EXPECT_EQ(status.title, "Preparing");
    ASSERT_TRUE(status.warning);
    // rfind with position 0 is a prefix test; the rest of the warning holds the preparation error.
    EXPECT_EQ(status.warning->rfind("Could not prepare stack playback: ", 0), 0u) << *status.warning;
    // The status message repeats the warning.
    EXPECT_EQ(store.statusMessage(), *status.warning);
    EXPECT_FALSE(store.canRecordTake()) << "until the user stops";
    store.stopRecordingSlate();
    EXPECT_TRUE(store.canRecordTake());
}

// Without a project the recording refuses and sets no status; a synthetic demo with a guide still
// cannot record, and a plain project with a guide can.
TEST_F(StoreSlate, RecordingNeedsAGuideAndNoDemo) {
    store.startRecordingSlate();
    EXPECT_EQ(store.statusMessage(), "Choose a guide before recording a take.");
    EXPECT_FALSE(store.slateRecordingStatus());
    EXPECT_FALSE(store.canRecordTake());
    StackProject demo = projectWith({takeAt("Guide", 4)});
    demo.isSyntheticDemo = true;
    store.setProject(demo);
    EXPECT_FALSE(store.canRecordTake());
    store.setProject(projectWith({takeAt("Guide", 4)}));
    EXPECT_TRUE(store.canRecordTake());
}

TEST_F(StoreSlate, TheTestSweepPlaysOnTheSlateOutput) {
    listDevices({device(2, "speakers", "MacBook Pro Speakers")});
    // Starts the sweep task without finishing it, so its done flag can be watched as the loop
    // advances.
    auto sweep = testing::start(store.testSlateSweep());
    EXPECT_EQ(store.statusMessage(), "Playing slate sweep to MacBook Pro Speakers...");
    // The sweep finishes exactly 150 ms in: not done at 149 ms, done at 150 ms.
    loop.advance(149ms);
    EXPECT_FALSE(sweep->done);
    loop.advance(1ms);
    ASSERT_TRUE(sweep->done);
    EXPECT_EQ(store.statusMessage(), "Slate sweep played to MacBook Pro Speakers.");
    // The output opened the slate device's UID.
    EXPECT_EQ(harness.output.openedDevices().back(), std::string("speakers"));

    // With no devices listed, the sweep plays to and names System Output.
    listDevices({});
    harness.run(store.testSlateSweep());
    EXPECT_EQ(store.statusMessage(), "Slate sweep played to System Output.");
}

// ---- slate suggestions and resync

engines::SlateDetectionAnalysis accepted(double seconds, double confidence = 0.9) {
    // An analysis holding only an accepted result at the given seconds on a 60000 timescale, with
    // confidence 0.9 by default.
    engines::SlateDetectionAnalysis a;
    a.acceptedResult = engines::SlateDetectionResult{MediaTime::fromSeconds(seconds, 60000), confidence};
    return a;
}
// An analysis holding only a weak result, confidence 0.2 by default; a resync treats it as no
// timing, as the last test shows.
engines::SlateDetectionAnalysis weak(double seconds, double confidence = 0.2) {
    engines::SlateDetectionAnalysis a;
    a.weakResult = engines::SlateDetectionResult{MediaTime::fromSeconds(seconds, 60000), confidence};
    return a;
}

TEST_F(StoreSlate, ConfirmingASuggestionLinesTheTakeUp) {
    StackProject project = projectWith({takeAt("Guide", 10), takeAt("Alto", 10)});
    const auto guideID = project.clips()[0].id;
    const auto altoID = project.clips()[1].id;
    // The session marks the guide's cue at -0.35 s.
    project.setSlateSession(models::SlateTrackingSession::make(
        guideID, kGuideSlateTime, 3, engines::SlateCueEngine::standardSignature(), std::nullopt, std::nullopt));
    project.updateClip(altoID, [](StackClip& c) {
        // The suggestion puts Alto's cue at 228000/60000 = 3.8 s into it.
        c.slateSuggestion = models::SlateSyncSuggestion::make(MediaTime::make(228000, 60000), 0.6, 1);
    });
    store.setProject(project);
    const auto revision = store.previewRevision();
    // Confirming selects the take, marks it synced, drops the suggestion and rebuilds the preview
    // once.
    store.confirmSlateSuggestion(altoID);
    EXPECT_EQ(store.statusMessage(), "Slate lined up Alto.");
    EXPECT_EQ(store.selectedClipID(), altoID);
    const StackClip& alto = store.project().clips()[1];
    EXPECT_EQ(alto.timelineStart.time(), MediaTime::make(-249000, 60000)) << "0 - 0.35 - 3.80 = -4.15 s";
    EXPECT_EQ(alto.takeSyncPoint, models::CodableCMTime(MediaTime::make(228000, 60000)));
    EXPECT_EQ(alto.syncStatus, models::ClipSyncStatus::synced);
    EXPECT_FALSE(alto.slateSuggestion);
    EXPECT_EQ(store.guideClip()->guideSyncPoint, models::CodableCMTime(kGuideSlateTime));
    EXPECT_EQ(store.previewRevision(), revision + 1);
}

// A resync reads each take's slate again and falls back to a take's saved point when nothing is
// found.
TEST_F(StoreSlate, AResyncFindsTheSlateInEveryTakeAgain) {
    struct Case {
        const char* name;
        engines::SlateDetectionAnalysis second;
        std::string status;
    };
    // The second take is found either confidently or only weakly; the message counts reused timing
    // or low-confidence cues to match.
    const Case cases[] = {
        {"confident", accepted(2), "Resynchronized 3 takes from the slate. Reused saved timing for 1 take."},
        {"one low", weak(2.5), "Resynchronized 3 takes from the slate. Check 1 low-confidence cue by ear."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four 20 s takes; clips[1] to clips[3] are A, B and C.
        StackProject project = projectWith({takeAt("Guide", 20), takeAt("A", 20), takeAt("B", 20), takeAt("C", 20)});
        // C keeps the point it was lined up by before; the search finds nothing in it now.
        project.updateClip(project.clips()[3].id,
                           [](StackClip& c) { c.takeSyncPoint = models::CodableCMTime(MediaTime::make(3, 1)); });
        store.setProject(project);
        // slateIn sets what the harness's slate detection returns for the named take.
        harness.slateIn("A", accepted(1));
        harness.slateIn("B", c.second);
        // An empty analysis: C is placed from its saved point of 3 s.
        harness.slateIn("C", {});
        EXPECT_TRUE(store.canResyncStackFromSlate());
        harness.run(store.resyncStackFromSlate());
        EXPECT_EQ(store.statusMessage(), c.status);
        const auto& clips = store.project().clips();
        EXPECT_EQ(clips[1].timelineStart.time(), MediaTime::make(-81000, 60000)) << "-0.35 - 1 s";
        // -0.35 - 3 = -3.35 s = -201000/60000.
        EXPECT_EQ(clips[3].timelineStart.time(), MediaTime::make(-201000, 60000)) << "from its saved point";
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(clips[i].syncStatus, models::ClipSyncStatus::synced);
        ASSERT_TRUE(store.project().slateSession);
        // The resync keeps the session's guide slate time at -0.35 s.
        EXPECT_EQ(store.project().slateSession->guideSlateTime, models::CodableCMTime(kGuideSlateTime));
    }
}

// A resync needs a project with a guide and at least one take; with only a weak result it finds no
// timing.
TEST_F(StoreSlate, AResyncSaysWhatItNeeds) {
    harness.run(store.resyncStackFromSlate());
    EXPECT_EQ(store.statusMessage(), "Choose a guide before resyncing the stack.");
    store.setProject(projectWith({takeAt("Guide", 10)}));
    EXPECT_FALSE(store.canResyncStackFromSlate());
    harness.run(store.resyncStackFromSlate());
    EXPECT_EQ(store.statusMessage(), "Import at least one take before resyncing the stack.");
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("A", 10)}));
    // A weak result alone counts as no timing, so nothing moves and the preview revision stays.
    harness.slateIn("A", weak(1.5));
    const auto revision = store.previewRevision();
    harness.run(store.resyncStackFromSlate());
    EXPECT_EQ(store.statusMessage(), "No slate timing was found. Re-import the takes or check them in Sync Mode.");
    EXPECT_EQ(store.previewRevision(), revision);
}

}  // namespace
}  // namespace dz::stores
