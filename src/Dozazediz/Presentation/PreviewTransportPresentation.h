#pragma once
// The preview transport bar's rules: the time texts, which controls are enabled in each
// state of the project and the player, the hint, and the scrubber's range.

#include <optional>
#include <string>

namespace dz::presentation {

// What the bar's state is decided from.
struct PreviewTransportInputs {
    bool hasTakes = false;
    bool isBuilding = false;
    bool hasPreview = false;  // a built preview is installed in the player
    bool hasGuidePoint = false;
    bool hasSelectedTake = false;
    bool isPlaying = false;
};

struct PreviewTransportControls {
    bool refreshEnabled = false;
    // Play/Pause, Stop and the scrubber.
    bool playbackEnabled = false;
    bool loopEnabled = false;
    std::optional<std::string> hint;  // shown only without a selected take
    std::string playPauseSystemImage;
    friend bool operator==(const PreviewTransportControls&, const PreviewTransportControls&) = default;
};

namespace PreviewTransportPresentation {

inline constexpr const char* kRefreshHelp = "Refresh preview";
inline constexpr const char* kPlayPauseHelp = "Press Space to play or pause";
inline constexpr const char* kStopHelp = "Stop";
inline constexpr const char* kLoopHelp = "Loop around guide point";
inline constexpr const char* kStoppedStatus = "Preview stopped.";
inline constexpr const char* kStopWithoutTakesStatus = "Import videos before stopping playback.";

// Whole minutes, ":" and two-digit seconds, rounded down: 59.99 gives "0:59", 3600
// "60:00"; negative and non-finite times give "0:00".
std::string timeText(double seconds);

// The position label's text beside a duration label of `durationSeconds`: the player
// reports times past the end (its last tick, the end of the last frame), and both texts
// round down, so the position is held at the duration as that label shows it (0 for a
// duration that is not a finite number, which reads "0:00").
std::string positionText(double seconds, double durationSeconds);

PreviewTransportControls controls(const PreviewTransportInputs& inputs);

// The scrubber spans 0 to this many seconds: the duration, at least 0.001 (also when the
// duration is not a finite number).
double scrubberUpperBound(double durationSeconds);

}  // namespace PreviewTransportPresentation

}  // namespace dz::presentation
