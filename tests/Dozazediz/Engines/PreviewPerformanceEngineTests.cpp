/*
 * Table tests for PreviewPerformanceEngine::profile, which maps a shown canvas size and a live
 * flag to a render size, a quality label, a forward buffer and a display scale. Live previews cap
 * at 540 × 960 with a 0.25 s buffer. Other previews cap at 720 × 1280, with the longest side at
 * 1280, and use 0.5 s. Zero, negative and non-finite sizes come out as 2 × 2.
 */
#include "Dozazediz/Engines/PreviewPerformanceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dz::engines {
namespace {

// One row: the shown size and live flag, followed by the expected render size, label and forward
// buffer in seconds.
struct ProfileCase {
    double width, height;
    bool live;
    double renderWidth, renderHeight;
    const char* label;
    double buffer;
};

TEST(PreviewPerformanceEngine, ChoosesTheRenderSizeLabelAndBufferForTheShownSize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For 300 × 3000, the longest side caps the scale at 1280/3000 ≈ 0.4267: the width becomes
    // 128, and the label rounds the scale to 43 %.
    const ProfileCase cases[] = {
        {432, 768, false, 432, 768, "Full preview", 0.5},
        {432, 768, true, 432, 768, "Live GPU preview", 0.25},
        {1080, 1920, false, 720, 1280, "67% preview", 0.5},
        {1080, 1920, true, 540, 960, "Live GPU preview", 0.25},
        {600, 1066.67, true, 540, 960, "Live GPU preview", 0.25},
        {700, 1244.4, false, 700, 1244, "Full preview", 0.5},
        // A display scale of 0.975 rounds to 98, but is not yet "Full preview".
        {800, 1211.88, false, 780, 1182, "98% preview", 0.5},
        // The longest side, not the pixel budget, limits a long thin canvas.
        {300, 3000, false, 128, 1280, "43% preview", 0.5},
        {1, 1, false, 2, 2, "Full preview", 0.5},
        {0, -5, false, 2, 2, "Full preview", 0.5},
        {nan, inf, false, 2, 2, "Full preview", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << (c.live ? " live" : ""));
        const auto p = PreviewPerformanceEngine::profile({c.width, c.height}, c.live);
        EXPECT_EQ(p.renderSize.width, c.renderWidth);
        EXPECT_EQ(p.renderSize.height, c.renderHeight);
        EXPECT_EQ(p.qualityLabel, c.label);
        EXPECT_EQ(p.preferredForwardBufferDuration, c.buffer);
    }
}

TEST(PreviewPerformanceEngine, DisplayScaleIsTheRenderWidthOverTheShownWidth) {
    // 1080 shown wide and rendered at 720 gives 720/1080; 600 shown and rendered live at 540 gives
    // 0.9.
    EXPECT_NEAR(PreviewPerformanceEngine::profile({1080, 1920}, false).displayScale, 720.0 / 1080.0, 1e-12);
    EXPECT_NEAR(PreviewPerformanceEngine::profile({600, 1066.67}, true).displayScale, 0.9, 1e-12);
    EXPECT_EQ(PreviewPerformanceEngine::profile({432, 768}, false).displayScale, 1.0);
    EXPECT_EQ(PreviewPerformanceEngine::profile({800, 1211.88}, false).displayScale, 0.975);
}

}  // namespace
}  // namespace dz::engines
