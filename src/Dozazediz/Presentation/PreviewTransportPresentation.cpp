/*
 * Turns preview playback times and the project's and player's state into the transport bar's texts
 * and enabled controls. timeText formats seconds as minutes and two-digit seconds, and
 * positionText caps the player's position at the duration before formatting so the two labels
 * agree. controls derives every enabled flag from one readiness test, and scrubberUpperBound keeps
 * the slider's range above zero.
 */
#include "Dozazediz/Presentation/PreviewTransportPresentation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "Platform/Numeric/Conversion.h"

namespace dz::presentation {

std::string PreviewTransportPresentation::timeText(double seconds) {
    if (!std::isfinite(seconds)) return "0:00";
    const double floored = std::floor(seconds);
    // Times beyond the 64-bit range of seconds are not expected; they read as the largest.
    const std::int64_t whole = floored < 0 ? 0 : numeric::saturatingRoundedInt64(floored);
    // whole is never negative here, so the remainder stays 0 to 59: 125.7 floors to 125, giving
    // "2:05".
    const std::int64_t remainder = whole % 60;
    return std::to_string(whole / 60) + ":" + (remainder < 10 ? "0" : "") + std::to_string(remainder);
}

std::string PreviewTransportPresentation::positionText(double seconds, double durationSeconds) {
    // With a duration of 10.0, a reported position of 10.03 is capped to 10.0 and reads "0:10".
    const double end = std::isfinite(durationSeconds) ? std::max(durationSeconds, 0.0) : 0.0;
    // NaN stays NaN (and reads "0:00"); only a later time is held back.
    return timeText(seconds > end ? end : seconds);
}

PreviewTransportControls PreviewTransportPresentation::controls(const PreviewTransportInputs& in) {
    // Playback and loop need takes, a built preview and no build running, while refresh needs only
    // takes and no build.
    const bool ready = in.hasTakes && in.hasPreview && !in.isBuilding;
    PreviewTransportControls c;
    c.refreshEnabled = in.hasTakes && !in.isBuilding;
    c.playbackEnabled = ready;
    c.loopEnabled = ready && in.hasGuidePoint;
    if (!in.hasSelectedTake) c.hint = in.isBuilding ? "Building preview" : "Space plays preview";
    c.playPauseSystemImage = in.isPlaying ? "pause.fill" : "play.fill";
    return c;
}

double PreviewTransportPresentation::scrubberUpperBound(double durationSeconds) {
    // Keeps the range from being zero wide: a duration of 0 or NaN gives 0.001.
    if (!std::isfinite(durationSeconds) || durationSeconds < 0.001) return 0.001;
    return durationSeconds;
}

}  // namespace dz::presentation
