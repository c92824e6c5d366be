#include "Dozazediz/Engines/PreviewPerformanceEngine.h"

#include <algorithm>
#include <cmath>

namespace dz::engines {
namespace {

// The nearest even whole number to `side` (halves away from zero), at least 2. The side
// is at most the longest render side here, so the conversion cannot overflow.
double evenSide(double side) { return std::max(2.0, 2.0 * std::round(side / 2.0)); }

}  // namespace

PreviewPerformanceProfile PreviewPerformanceEngine::profile(const media::Size& displaySize, bool isLiveEditing) {
    const double w = std::isfinite(displaySize.width) ? std::max(displaySize.width, 2.0) : 2.0;
    const double h = std::isfinite(displaySize.height) && displaySize.height >= 2 ? displaySize.height : 2.0;
    double area = w * h;
    if (!(area > 1)) area = 1;
    const double budget = isLiveEditing ? kLiveEditingPixelBudget : kPixelBudget;
    const double budgetScale = std::sqrt(budget / area);
    const double scale = std::min({1.0, budgetScale, kLongestRenderSide / std::max(w, h)});

    PreviewPerformanceProfile profile;
    profile.renderSize = {evenSide(w * scale), evenSide(h * scale)};
    profile.displayScale = profile.renderSize.width / w;
    profile.qualityLabel = qualityLabel(profile.displayScale, isLiveEditing);
    profile.preferredForwardBufferDuration = isLiveEditing ? kLiveEditingForwardBuffer : kForwardBuffer;
    return profile;
}

std::string PreviewPerformanceEngine::qualityLabel(double displayScale, bool isLiveEditing) {
    if (isLiveEditing) return "Live GPU preview";
    if (displayScale >= kFullPreviewScale) return "Full preview";
    // The scale lies within 0...1 here, so the percentage fits any integer.
    return std::to_string(static_cast<long long>(std::llround(displayScale * 100))) + "% preview";
}

}  // namespace dz::engines
