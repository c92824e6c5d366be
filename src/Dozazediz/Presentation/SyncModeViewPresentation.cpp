/*
 * Carries out the view rules declared for Sync Mode: the frame nudge and label position as pure
 * helpers, and the SyncModeViewWindow methods that change its three fields. setSyncLine and the
 * two slide methods hand back a flag or a value for the caller to pass to the store; the rest only
 * change the window.
 */
#include "Dozazediz/Presentation/SyncModeViewPresentation.h"

#include <algorithm>
#include <cmath>

namespace dz::presentation {

namespace {

double seconds(const models::CodableCMTime& time) { return time.time().seconds(); }

}  // namespace

double SyncModeViewPresentation::frameNudgeMilliseconds(int direction, double frameRate) {
    // NaN is caught first because std::max(NaN, 1.0) returns the NaN. Zero and negative rates
    // become 1, giving ±1000 ms; at 25 fps, direction -1 gives -40 ms.
    const double rate = std::isnan(frameRate) ? 1.0 : std::max(frameRate, 1.0);
    return (direction < 0 ? -1000.0 : 1000.0) / rate;
}

double SyncModeViewPresentation::syncLineLabelCenterX(double width) {
    // Beside the line means 36 points right of centre, then held within [44, width - 44]. Width
    // 400 gives 236. Width 60 gives 66, then 16, so below 88 points the right bound wins.
    return std::min(std::max(width / 2 + 36, 44.0), width - 44);
}

void SyncModeViewWindow::reset(double preferredSyncLineSeconds) {
    syncLineSeconds = std::isfinite(preferredSyncLineSeconds) ? preferredSyncLineSeconds : 0;
    visibleCenterSeconds = syncLineSeconds;
    visibleDurationSeconds = initialDuration;
}

void SyncModeViewWindow::zoomIn() {
    // Example: 10 s becomes 6 s; from 1.5 s the 0.9 s result is held at 1 s.
    visibleDurationSeconds = std::min(std::max(visibleDurationSeconds * 0.6, minimumDuration), maximumDuration);
}

void SyncModeViewWindow::zoomOut() {
    visibleDurationSeconds = std::min(std::max(visibleDurationSeconds * 1.5, minimumDuration), maximumDuration);
}

void SyncModeViewWindow::fitToClips(const models::StackClip& take, const models::StackClip& guide) {
    const double takeStart = seconds(take.timelineStart);
    const double guideStart = seconds(guide.timelineStart);
    const double start = std::min(takeStart, guideStart);
    const double end = std::max(guideStart + seconds(guide.duration), takeStart + seconds(take.duration));
    visibleCenterSeconds = (start + end) * 0.5;
    // The fit may reach 180 s, beyond maximumDuration, so a later zoomOut from 180 s clamps to 120
    // s and shrinks the view. Example: take 2–12 s, guide 0–10 s: start 0, end 12, duration 13,
    // centre 6.
    visibleDurationSeconds = std::min(std::max(end - start + 1, 4.0), 180.0);
}

bool SyncModeViewWindow::setSyncLine(double seconds) {
    if (!std::isfinite(seconds)) return false;
    syncLineSeconds = seconds;
    visibleCenterSeconds = seconds;
    return true;
}

std::optional<double> SyncModeViewWindow::slideGuideSyncLine(double points, double laneWidth) {
    // Written as a negated comparison so a NaN width is refused along with zero and negative ones.
    if (!(laneWidth > 0)) return std::nullopt;
    // Example: a 100-point drag on a 500-point lane showing 10 s gives 2 s, so the line moves 2 s
    // earlier.
    const double delta = points / laneWidth * visibleDurationSeconds;
    visibleCenterSeconds -= delta;
    // When the new line is finite, setSyncLine also puts the centre on it.
    if (!setSyncLine(syncLineSeconds - delta)) return std::nullopt;
    return syncLineSeconds;
}

std::optional<double> SyncModeViewWindow::takeSlideSeconds(double points, double laneWidth) const {
    if (!(laneWidth > 0)) return std::nullopt;
    return points / laneWidth * visibleDurationSeconds;
}

void SyncModeViewWindow::followPlayback(bool isPlaying, double currentSeconds) {
    // A pause or a non-finite time leaves the window where it was.
    if (isPlaying && std::isfinite(currentSeconds)) visibleCenterSeconds = currentSeconds;
}

}  // namespace dz::presentation
