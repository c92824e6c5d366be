#pragma once
// While the phone records a take, plays the slate cue into the room through the slate
// output (so that the phone's microphone records it) and the stack's sound through the
// guide output (so that the performer hears the music), as one fixed sequence: prepare
// the cue and the stack, count in, play the cue, start the stack as soon as the cue has
// been heard, wait for the stack's end. Each step is reported as an event. It also plays
// a single cue for the store's test sweep.
//
// The cue is a mono PCM stream of the audio output on the slate device (its uid names
// the sink); "played back" means the output has played its last sample. The stack is a
// sound-only composition player on the guide device.
//
// Thread: everything runs on the loop. The waits look at the caller's cancellation token
// and end early when it is cancelled; a sequence that was cancelled touches the engine no
// more, so the engine may go away once the tokens of its sequences are cancelled.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Engines/AudioOutputDeviceService.h"
#include "Dozazediz/Engines/CompositionPlayer.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Models/ProjectSettings.h"
#include "Platform/Audio/AudioPlayback.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/Task.h"

namespace dz::engines {

struct SlatePlaybackEvent {
    enum class Kind { countdown, warning, slate, guideStarted, finished };
    Kind kind = Kind::finished;
    std::int64_t secondsLeft = 0;  // countdown: seconds before the cue
    std::string text;              // warning: the message

    static SlatePlaybackEvent countdown(std::int64_t seconds) { return {Kind::countdown, seconds, {}}; }
    static SlatePlaybackEvent warning(std::string message) { return {Kind::warning, 0, std::move(message)}; }
    static SlatePlaybackEvent slate() { return {Kind::slate, 0, {}}; }
    static SlatePlaybackEvent guideStarted() { return {Kind::guideStarted, 0, {}}; }
    static SlatePlaybackEvent finished() { return {Kind::finished, 0, {}}; }
    friend bool operator==(const SlatePlaybackEvent&, const SlatePlaybackEvent&) = default;
};

class SlatePlaybackEngine {
public:
    // Called on the loop with each event, in the order of the sequence; the sequence goes
    // on once it returns.
    using EventHandler = std::function<void(const SlatePlaybackEvent&)>;

    static constexpr const char* kPrepareCueWarning = "Could not prepare the slate beep. Try again.";
    static constexpr const char* kRouteCueWarning =
        "Could not route the slate beep. Choose MacBook speakers for Slate Output.";
    static constexpr const char* kPrepareStackWarning = "Could not prepare stack playback: ";
    static constexpr const char* kSlowStackWarning =
        "Stack playback was slow to prepare. Timing may need a small manual nudge.";
    static constexpr const char* kPlayCueWarning =
        "Could not play the slate beep through speakers. Check MacBook speaker volume and Slate Output.";

    // How long the stack may take to be ready before the sequence goes on without it.
    static constexpr double kStackReadyTimeoutSeconds = 3;
    // How long past its length the cue or the stack may take to be heard to its end
    // before the sequence stops waiting for the output.
    static constexpr double kPlaybackEndMarginSeconds = 2;

    // The stack composition is built on `executor`; cue and stack play on `output`.
    SlatePlaybackEngine(loop::MainLoop& loop, loop::BackgroundExecutor& executor, audio::AudioOutput& output);
    ~SlatePlaybackEngine();
    SlatePlaybackEngine(const SlatePlaybackEngine&) = delete;
    SlatePlaybackEngine& operator=(const SlatePlaybackEngine&) = delete;

    // The recording sequence for `project` (a copy taken when recording starts) and
    // `session`. Never throws. Ends after `finished`, after a warning that ends it, or
    // quietly once `cancellation` is cancelled. The events of one successful run:
    // optional warnings, the countdowns, `slate`, possibly the cue warning,
    // `guideStarted`, `finished`.
    loop::Task<void> play(models::StackProject project, models::SlateTrackingSession session,
                          std::vector<AudioOutputDevice> availableDevices, EventHandler eventHandler,
                          loop::CancellationToken cancellation);
    // Stops and drops the stack player, stops the cue output. Safe when nothing plays;
    // cancels no sequence (its caller cancels its own).
    void stop();

    // The cue output for a signature: false when no buffer can be made for it. The
    // output's format is fixed by the first preparation.
    bool prepareCueOutput(const models::SlateCueSignature& signature);
    // Sends the cue to the listed device with `uid`: true without a uid (nothing changes:
    // the cue stays on the last device it was routed to, the default output at first);
    // false when no device has the uid or the output refuses it.
    bool routeCueOutput(const std::optional<std::string>& uid, const std::vector<AudioOutputDevice>& availableDevices);
    // Starts the cue output unless it runs; whether it runs now.
    bool startCueOutput();
    bool isCueOutputRunning() const { return cueRunning_; }
    // Plays the cue once and answers true after the output has played it; false when no
    // buffer can be made, the output does not run, the output has not played it by the
    // cue's length plus the margin, or `cancellation` was cancelled.
    loop::Task<bool> playPreparedCue(models::SlateCueSignature signature, loop::CancellationToken cancellation = {});

    // The stack's player while a sequence runs; none otherwise.
    CompositionPlayer* stackPlayer() const { return stackPlayer_.get(); }

private:
    struct CueFeed;

    // Steps 3 to 6 of the sequence: the stack built, its player made and prerolled. The
    // player, or none when the sequence ends here.
    loop::Task<CompositionPlayer*> prepareStack(models::StackProject project, models::SlateTrackingSession session,
                                                EventHandler eventHandler, loop::CancellationToken cancellation);
    // One countdown event a second; false when cancelled meanwhile.
    loop::Task<bool> countIn(double countInSeconds, EventHandler eventHandler, loop::CancellationToken cancellation);
    // Prerolls the stack player; true once it is ready to start, false after the timeout.
    loop::Task<bool> prepareStackPlayback(CompositionPlayer& player, loop::CancellationToken cancellation);
    // Drops what the cue output plays and the output itself.
    void stopCueOutput();

    loop::MainLoop& loop_;
    loop::BackgroundExecutor& executor_;
    audio::AudioOutput& output_;

    // The cue output: a stream on `cueDeviceUID_` (none: the default output), in the format
    // of the first prepared cue. Shared with the writes left on the loop, which hold it
    // weakly. It runs from the first cue played until stop() or a new route.
    std::optional<audio::PcmFormat> cueFormat_;
    std::optional<std::string> cueDeviceUID_;
    std::shared_ptr<audio::AudioOutputStream> cueStream_;
    bool cueRunning_ = false;
    std::shared_ptr<CueFeed> cueFeed_;

    std::unique_ptr<CompositionPlayer> stackPlayer_;
};

}  // namespace dz::engines
