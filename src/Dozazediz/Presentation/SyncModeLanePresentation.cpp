/*
 * Converts lane positions to project time, tracks one press, drag and release on a waveform lane,
 * and builds the waveform outline for drawing. WaveformLaneDrag needs press first; move and
 * release without a press yield nothing.
 */
#include "Dozazediz/Presentation/SyncModeLanePresentation.h"

#include <algorithm>
#include <cmath>

namespace dz::presentation {

double SyncModeLanePresentation::dragOffsetSeconds(double points, double width, double visibleDurationSeconds) {
    // For example, 50 points on a 500-point area showing 4 s gives 0.4 s.
    return visibleDurationSeconds * (points / std::max(width, 1.0));
}

double SyncModeLanePresentation::secondsAt(double x, double width, double visibleStartSeconds,
                                           double visibleDurationSeconds) {
    return visibleStartSeconds + visibleDurationSeconds * (x / std::max(width, 1.0));
}

void WaveformLaneDrag::press(double x, double y) {
    pressed_ = true;
    started_ = false;
    startX_ = x;
    startY_ = y;
}

bool WaveformLaneDrag::startsAt(double x, double y) const {
    // The guide lane drags from the press on; the take lane needs 10 points of straight-line
    // travel, vertical travel included.
    if (lane_ == Lane::guide) return true;
    return std::hypot(x - startX_, y - startY_) >= SyncModeLanePresentation::takeDragMinimumDistance;
}

std::optional<double> WaveformLaneDrag::move(double x, double y) {
    if (!pressed_) return std::nullopt;
    if (!started_ && !startsAt(x, y)) return std::nullopt;
    started_ = true;
    return x - startX_;
}

WaveformLaneDrag::Release WaveformLaneDrag::release(double x, double y) {
    if (!pressed_) return {};
    // A release far enough from the press counts as a drag even when no move crossed the
    // threshold.
    const bool started = started_ || startsAt(x, y);
    pressed_ = false;
    started_ = false;
    if (!started) return {};
    const double travel = x - startX_;
    // Guide travel under 3 points is a click at the release x: travel 2 gives a click, and travel
    // 5 a slide of 5 points.
    if (lane_ == Lane::guide && std::fabs(travel) < SyncModeLanePresentation::guideClickTravel)
        return {Release::Action::click, x, 0};
    return {Release::Action::slide, 0, travel};
}

double WaveformBarsPresentation::amplitude(double sample) {
    if (sample < 1) return std::max(sample, minimumAmplitude);
    return 1;  // 1 and above, and NaN
}

WaveformOutline WaveformBarsPresentation::outline(std::span<const double> samples, double clipDurationSeconds,
                                                  double timelineStartSeconds, double visibleStartSeconds,
                                                  double visibleDurationSeconds, double width, double height) {
    static const std::vector<double> placeholder(placeholderSampleCount, placeholderSample);
    WaveformOutline result;
    result.isPlaceholder = samples.empty();
    if (result.isPlaceholder) samples = placeholder;

    const double n = static_cast<double>(samples.size());
    const double duration = std::isfinite(clipDurationSeconds) ? std::max(clipDurationSeconds, 0.001) : 0.001;
    const double visibleEnd = visibleStartSeconds + visibleDurationSeconds;
    result.mid = height * 0.5;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double b0 = timelineStartSeconds + duration * static_cast<double>(i) / n;
        const double b1 = timelineStartSeconds + duration * static_cast<double>(i + 1) / n;
        // Only samples whose time slice overlaps the window are kept, edges included.
        if (!(b1 >= visibleStartSeconds && b0 <= visibleEnd)) continue;
        // Each point sits at its slice's midpoint: 2 samples over 4 s from 0, in a 0–4 s window
        // 400 wide, give x 100 and 300.
        const double x = width * ((b0 + b1) * 0.5 - visibleStartSeconds) / visibleDurationSeconds;
        // The factor 0.46 leaves a margin: amplitude 1 in height 100 spans from 4 to 96.
        const double half = height * amplitude(samples[i]) * 0.46;
        result.upper.push_back({x, result.mid - half});
        result.lower.push_back({x, result.mid + half});
    }
    return result;
}

}  // namespace dz::presentation
