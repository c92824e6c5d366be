/*
 * Checks that concatenating applies the receiver before its argument, by mapping points through
 * the result. It also checks that a quarter-turn portrait matrix, through applyToRect, turns a
 * stored 1920 x 1080 frame into an upright 1080 x 1920 rect, which can then be centred, scaled and
 * moved.
 */
#include "Platform/Media/AffineTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dz::media {
namespace {

void expectPoint(const AffineTransform& t, double x, double y, double ex, double ey) {
    double ox = 0, oy = 0;
    t.apply(x, y, ox, oy);
    EXPECT_NEAR(ox, ex, 1e-9) << "(" << x << ", " << y << ")";
    EXPECT_NEAR(oy, ey, 1e-9) << "(" << x << ", " << y << ")";
}

TEST(AffineTransform, ConcatenatingAppliesTheFirstTransformFirst) {
    // Translate then scale: (1, 1) moves to (11, 1) and then scales to (22, 3). In the reverse
    // order below it scales to (2, 3) and then moves to (12, 3).
    const auto t = AffineTransform::translation(10, 0).concatenating(AffineTransform::scale(2, 3));
    expectPoint(t, 0, 0, 20, 0);
    expectPoint(t, 1, 1, 22, 3);
    const auto u = AffineTransform::scale(2, 3).concatenating(AffineTransform::translation(10, 0));
    expectPoint(u, 1, 1, 12, 3);
    // A quarter turn maps the x axis onto the y axis.
    expectPoint(AffineTransform::rotation(M_PI / 2), 1, 0, 0, 1);
    EXPECT_TRUE(AffineTransform::identity().concatenating(AffineTransform::identity()).isIdentity());
}

TEST(AffineTransform, PortraitTransformMapsTheStoredFrameUpright) {
    const AffineTransform portrait{0, 1, -1, 0, 1080, 0};
    const Rect r = portrait.applyToRect({0, 0, 1920, 1080});
    EXPECT_EQ(r, (Rect{0, 0, 1080, 1920}));
    // The stored top-left corner ends up at the top right.
    expectPoint(portrait, 0, 0, 1080, 0);
    // A layer placement: upright, centred at the origin, halved, moved to (540, 960).
    const Rect upright = portrait.applyToRect({0, 0, 1920, 1080});
    // upright is {0, 0, 1080, 1920}, so the first move brings its centre (540, 960) to the origin.
    // The half scale makes it 540 x 960 about the origin, and the last move puts its top left at
    // (270, 480).
    const auto place = portrait
                           .concatenating(AffineTransform::translation(-(upright.x + upright.width / 2),
                                                                       -(upright.y + upright.height / 2)))
                           .concatenating(AffineTransform::scale(0.5, 0.5))
                           .concatenating(AffineTransform::translation(540, 960));
    EXPECT_EQ(place.applyToRect({0, 0, 1920, 1080}), (Rect{270, 480, 540, 960}));
}

}  // namespace
}  // namespace dz::media
