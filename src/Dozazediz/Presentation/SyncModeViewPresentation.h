#pragma once
// Sync Mode's own rules: the window of project time its lanes show (zoom, fit, the sync
// line at its centre, following the playhead), the step cards, the frame nudge, where the
// sync line's label sits, and its texts. The view keeps a SyncModeViewWindow as its state
// and sends the store only what these rules hand back.

#include <array>
#include <optional>
#include <string_view>

#include "Dozazediz/Models/ClipModel.h"

namespace dz::presentation {

struct SyncModeStep {
    std::string_view title;
    std::string_view body;
    std::string_view systemImage;
};

namespace SyncModeViewPresentation {

inline constexpr std::array<SyncModeStep, 3> steps = {{
    {"Guide point", "Click the cue in the guide lane.", "1.circle"},
    {"Take", "Drag the take waveform until the cue sits on the sync line.", "2.circle"},
    {"Check", "Play both tracks and nudge earlier or later if it feels off.", "3.circle"},
}};

inline constexpr std::string_view eyebrow = "Sync";
inline constexpr std::string_view title = "Line up take";
inline constexpr std::string_view subtitle =
    "Match the same musical cue in the guide and take, then play the loop to check by ear.";
inline constexpr std::string_view nudgeHint =
    "Use the big nudges first, then open precision controls only when the take is almost right.";
inline constexpr std::string_view precisionControlsTitle = "Precision controls";
inline constexpr std::string_view auditionLabel = "Audition";
inline constexpr std::string_view syncLineLabel = "Sync line";

inline constexpr std::string_view closedSyncMode = "Closed Sync Mode.";
inline constexpr std::string_view playbackPaused = "Sync playback paused.";
inline constexpr std::string_view playbackStopped = "Sync playback stopped.";

// The lanes block's height and the gap between the two lanes.
inline constexpr double lanesHeight = 312;
inline constexpr double laneSpacing = 12;
// How often the view follows the playhead while the preview plays.
inline constexpr double followIntervalSeconds = 1.0 / 30.0;

// What "-1 frame" (direction -1) and "+1 frame" (+1) hand to the store's fine-tune: one
// frame of the canvas in milliseconds; a rate below 1 or not a number counts as 1.
double frameNudgeMilliseconds(int direction, double frameRate);

// Horizontal centre of the "Sync line" label over lanes `width` wide: beside the line,
// kept 44 points from either edge.
double syncLineLabelCenterX(double width);
inline constexpr double syncLineLabelCenterY = 14;

}  // namespace SyncModeViewPresentation

// The view state of Sync Mode: where the sync line stands and which span of project time
// the lanes show, all in seconds of project time.
struct SyncModeViewWindow {
    static constexpr double initialDuration = 10;
    static constexpr double minimumDuration = 1;
    static constexpr double maximumDuration = 120;

    double syncLineSeconds = 0;
    double visibleCenterSeconds = 0;
    double visibleDurationSeconds = initialDuration;

    double visibleStartSeconds() const { return visibleCenterSeconds - visibleDurationSeconds * 0.5; }

    // Opening, and each change of take: the line at the store's preferred time (0 when that
    // is not finite), centred, 10 s shown.
    void reset(double preferredSyncLineSeconds);
    // x 0.6 and x 1.5, held within 1...120 s.
    void zoomIn();
    void zoomOut();
    // Both clips from the earlier start to the later end, with 1 s more, at least 4 s and at
    // most 180 s, centred on their middle.
    void fitToClips(const models::StackClip& take, const models::StackClip& guide);
    void centerOnSyncLine() { visibleCenterSeconds = syncLineSeconds; }
    // A click on the guide lane: the line moves there and the view centres on it. False,
    // changing nothing, for a time that is not finite; otherwise the caller tells the store.
    bool setSyncLine(double seconds);
    // A drag released on the guide lane: the guide moved `points` of a lane `laneWidth`
    // wide, so the line moves the opposite way by the same share of the window. Returns the
    // new line for the store, or none for a lane without width.
    std::optional<double> slideGuideSyncLine(double points, double laneWidth);
    // A drag released on the take lane: the seconds to slide the take by (later for a drag
    // to the right), or none for a lane without width.
    std::optional<double> takeSlideSeconds(double points, double laneWidth) const;
    // While the preview plays, the lanes scroll under the centre.
    void followPlayback(bool isPlaying, double currentSeconds);

    friend bool operator==(const SyncModeViewWindow&, const SyncModeViewWindow&) = default;
};

}  // namespace dz::presentation
