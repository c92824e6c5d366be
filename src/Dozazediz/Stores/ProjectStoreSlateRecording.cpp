// Recording a phone take against the slate: the output devices and the two choices among
// them (the guide output the performer hears, the slate output the phone must hear),
// starting and stopping the slate recording and following its playback events, the test
// sweep, and whether a take can be recorded.

#include <algorithm>

#include "Dozazediz/Engines/SlateCueEngine.h"
#include "Dozazediz/Presentation/RecordingSlatePresentation.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::stores {

namespace AudioOutputDeviceService = engines::AudioOutputDeviceService;
using engines::SlatePlaybackEvent;

namespace {

// Fallback name used in status text when a chosen UID is unset or is no longer in the listed
// devices.
constexpr const char* kSystemOutput = "System Output";
// Used both as the start status and as the warning event's fallback detail, so both give the user
// the same next step.
constexpr const char* kStartRecording =
    "Start recording on iPhone now. Import the new phone video when playback finishes.";
// Where the cue starts on the guide's own timeline: the cue's 0.15 s and 0.2 s of guide
// output latency before the guide's zero, since the stack starts once the cue was heard.
constexpr std::int64_t kGuideSlateTimeValue = -21000;
// Count-in length, in seconds, passed to every slate session this file makes.
constexpr double kCountInSeconds = 3.0;

}  // namespace

// Looks a UID up in the last refreshed device list, not in the system. Returns nullopt for an
// unset UID or one that has since left the list, for example headphones that were unplugged.
std::optional<std::string> ProjectStore::deviceName(const std::optional<std::string>& uid) const {
    if (!uid) return std::nullopt;
    const auto found = std::find_if(availableOutputDevices_.begin(), availableOutputDevices_.end(),
                                    [&](const engines::AudioOutputDevice& device) { return device.uid == *uid; });
    if (found == availableOutputDevices_.end()) return std::nullopt;
    return found->name;
}

void ProjectStore::refreshAudioOutputDevices() {
    setAvailableOutputDevices(AudioOutputDeviceService::outputDevices(outputDeviceBackend_));
    const auto listed = [&](const std::optional<std::string>& uid) { return deviceName(uid).has_value(); };
    // Choices that are no longer listed are cleared first. The guide default below can then fill
    // the empty choice, and preferredSlateDeviceUID never receives a vanished UID.
    if (selectedGuideOutputDeviceUID_ && !listed(selectedGuideOutputDeviceUID_)) {
        setSelectedGuideOutputDeviceUID(std::nullopt);
    }
    if (selectedSlateOutputDeviceUID_ && !listed(selectedSlateOutputDeviceUID_)) {
        setSelectedSlateOutputDeviceUID(std::nullopt);
    }
    // Only an empty guide choice takes the default, so a guide choice that is still listed
    // survives a refresh.
    if (!selectedGuideOutputDeviceUID_) {
        setSelectedGuideOutputDeviceUID(AudioOutputDeviceService::preferredGuideDeviceUID(availableOutputDevices_));
    }
    // The slate choice always goes through preferredSlateDeviceUID, which may keep or replace it.
    // It runs after the guide choice is settled because it is given that choice too.
    setSelectedSlateOutputDeviceUID(AudioOutputDeviceService::preferredSlateDeviceUID(
        selectedSlateOutputDeviceUID_, selectedGuideOutputDeviceUID_, availableOutputDevices_));
}

bool ProjectStore::canRecordTake() const {
    // A synthetic demo never records. Otherwise the presentation rule decides, told whether a
    // status is showing; a status is set from start until a finished event or a stop.
    if (project_.isSyntheticDemo) return false;
    return presentation::RecordingSlatePresentation::canRecordTake(project_, slateRecordingStatus_.has_value());
}

void ProjectStore::startRecordingSlate() {
    const models::StackClip* guide = guideClip();
    if (!guide) {
        setStatusMessage("Choose a guide before recording a take.");
        return;
    }
    const crypto::Uuid guideID = guide->id;
    // Refreshed before the session is built, so the session and the same-device warning both use
    // current device choices.
    refreshAudioOutputDevices();
    // Pausing through the player also keeps a pending live rebuild from resuming playback.
    timelinePlayer_.pause();

    const media::MediaTime guideSlateTime = media::MediaTime::make(kGuideSlateTimeValue, models::kEditingTimescale);
    const models::SlateTrackingSession session = models::SlateTrackingSession::make(
        guideID, guideSlateTime, kCountInSeconds, engines::SlateCueEngine::standardSignature(),
        selectedGuideOutputDeviceUID_, selectedSlateOutputDeviceUID_);
    // The guide's sync point and marker are set to the slate time. A cue later found in the new
    // take is then paired with this point on the guide.
    editProject([&](models::StackProject& p) {
        p.setSlateSession(session);
        p.updateClip(guideID, [&](models::StackClip& c) {
            c.guideSyncPoint = models::CodableCMTime(guideSlateTime);
            c.syncMarker = models::CodableCMTime(guideSlateTime);
        });
    });
    // Any earlier playback task is cancelled before a new one starts.
    slatePlaybackTask_.cancel();

    std::optional<std::string> warning;
    // When the guide and slate use one device, the phone would also hear the music. Recording
    // still goes ahead, only with this warning.
    if (selectedGuideOutputDeviceUID_ && selectedSlateOutputDeviceUID_ &&
        *selectedGuideOutputDeviceUID_ == *selectedSlateOutputDeviceUID_) {
        warning = "Choose speakers for the slate and headphones for the guide so your phone records the slate but "
                  "you hear the music.";
    }
    setSlateRecordingStatus(presentation::SlateRecordingStatus{"Preparing", "Preparing stack playback...", warning});
    setStatusMessage(kStartRecording);
    // runSlatePlayback takes the project, session and devices by value, so the coroutine keeps its
    // own copies even if the store's members change while it plays.
    slatePlaybackTask_.start([&](loop::CancellationToken token) {
        return runSlatePlayback(token, project_, session, availableOutputDevices_);
    });
}

loop::Task<void> ProjectStore::runSlatePlayback(loop::CancellationToken token, models::StackProject project,
                                                models::SlateTrackingSession session,
                                                std::vector<engines::AudioOutputDevice> devices) {
    // The store's lifetime token is copied so that a cancelled lifetime drops later events and
    // skips the release below.
    const loop::CancellationToken life = lifetime_;
    auto handler = [this, life](const SlatePlaybackEvent& event) {
        if (!life.isCancelled()) handleSlatePlaybackEvent(event);
    };
    auto playback = slatePlaybackEngine_.play(std::move(project), std::move(session), std::move(devices),
                                              std::move(handler), token);
    co_await std::move(playback);
    if (life.isCancelled()) co_return;
    // Hands this token back to slatePlaybackTask_ once the engine's playback completes.
    slatePlaybackTask_.release(token);
}

void ProjectStore::handleSlatePlaybackEvent(const SlatePlaybackEvent& event) {
    // Device names are resolved for each event, so they follow device refreshes made during
    // playback.
    const std::string slateName = deviceName(selectedSlateOutputDeviceUID_).value_or(kSystemOutput);
    const std::string guideName = deviceName(selectedGuideOutputDeviceUID_).value_or(kSystemOutput);
    // The warning set at start carries through countdown, slate and guideStarted updates.
    const std::optional<std::string> keptWarning =
        slateRecordingStatus_ ? slateRecordingStatus_->warning : std::optional<std::string>();
    switch (event.kind) {
        case SlatePlaybackEvent::Kind::countdown:
            setSlateRecordingStatus(presentation::SlateRecordingStatus{
                std::to_string(event.secondsLeft), "Get ready. Slate: " + slateName + "  Stack: " + guideName,
                keptWarning});
            break;
        case SlatePlaybackEvent::Kind::warning:
            // A warning event replaces only the warning and keeps the current title and detail.
            // With no status set, it falls back to "Record" and the start message.
            setSlateRecordingStatus(presentation::SlateRecordingStatus{
                slateRecordingStatus_ ? slateRecordingStatus_->title : "Record",
                slateRecordingStatus_ ? slateRecordingStatus_->detail : kStartRecording, event.text});
            setStatusMessage(event.text);
            break;
        case SlatePlaybackEvent::Kind::slate:
            setSlateRecordingStatus(
                presentation::SlateRecordingStatus{"Beep", "Slate beep playing to " + slateName, keptWarning});
            break;
        case SlatePlaybackEvent::Kind::guideStarted:
            setSlateRecordingStatus(
                presentation::SlateRecordingStatus{"Recording", "Stack playing to " + guideName, keptWarning});
            break;
        case SlatePlaybackEvent::Kind::finished:
            // Clearing the status tells canRecordTake that no recording is in progress.
            setSlateRecordingStatus(std::nullopt);
            setStatusMessage("Import the phone take.");
            break;
    }
}

void ProjectStore::stopRecordingSlate() {
    // The task is cancelled before the engine stops, and the status is cleared here instead of
    // waiting for a finished event.
    slatePlaybackTask_.cancel();
    slatePlaybackEngine_.stop();
    setSlateRecordingStatus(std::nullopt);
    setStatusMessage("Recording slate stopped.");
}

loop::Task<void> ProjectStore::testSlateSweep() {
    const loop::CancellationToken life = lifetime_;
    // Plays only the cue to the slate output, without building a session or touching the project.
    refreshAudioOutputDevices();
    const std::string name = deviceName(selectedSlateOutputDeviceUID_).value_or(kSystemOutput);
    setStatusMessage("Playing slate sweep to " + name + "...");
    const models::SlateCueSignature signature = engines::SlateCueEngine::standardSignature();
    // Routing is tried only if the cue prepared. If either step fails, playback is skipped and the
    // failure is reported.
    bool played = slatePlaybackEngine_.prepareCueOutput(signature) &&
                  slatePlaybackEngine_.routeCueOutput(selectedSlateOutputDeviceUID_, availableOutputDevices_);
    if (played) {
        auto cue = slatePlaybackEngine_.playPreparedCue(signature, life);
        played = co_await std::move(cue);
        // A cancelled store lifetime ends the test silently, with neither a success nor a failure
        // message.
        if (life.isCancelled()) co_return;
    }
    if (played) {
        setStatusMessage("Slate sweep played to " + name + ".");
    } else {
        reportFailure("Could not play slate sweep. Check MacBook speaker volume and Slate Output.");
    }
}

}  // namespace dz::stores
