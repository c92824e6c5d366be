#pragma once
// How many pixels the preview renders for the size at which the canvas is shown: never
// more than shown, under a megapixel normally and about half of that while the takes'
// picture is being edited, with the label that tells the user how sharp the preview is
// and how far ahead the player buffers.

#include <string>

#include "Platform/Media/AffineTransform.h"

namespace dz::engines {

struct PreviewPerformanceProfile {
    media::Size renderSize;          // even whole numbers, at least 2 x 2
    double displayScale = 1;         // render width / displayed width
    std::string qualityLabel;        // "Live GPU preview", "Full preview" or "<n>% preview"
    double preferredForwardBufferDuration = 0.5;  // seconds
    friend bool operator==(const PreviewPerformanceProfile&, const PreviewPerformanceProfile&) = default;
};

class PreviewPerformanceEngine {
public:
    static constexpr double kLiveEditingPixelBudget = 518400;  // 960 x 540
    static constexpr double kPixelBudget = 921600;             // 1280 x 720
    static constexpr double kLongestRenderSide = 1280;
    static constexpr double kFullPreviewScale = 0.98;
    static constexpr double kLiveEditingForwardBuffer = 0.25;
    static constexpr double kForwardBuffer = 0.5;

    // For the canvas shown at `displaySize` (points as laid out; sides below 2, or not
    // finite, count as 2). Never fails.
    static PreviewPerformanceProfile profile(const media::Size& displaySize, bool isLiveEditing);

private:
    static std::string qualityLabel(double displayScale, bool isLiveEditing);
};

}  // namespace dz::engines
