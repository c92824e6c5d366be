/*
 * Checks that OffsetRelationshipScale::bounds turns a list of offsets into a range that contains
 * zero and has padding. The padding is 18 % of the span, but at least 0.25, and the range falls
 * back to -1..1 when the offsets are empty or lie within a hair of zero.
 */
#include "Dozazediz/Engines/OffsetRelationshipScale.h"

#include <gtest/gtest.h>

#include <vector>

namespace dz::engines {
namespace {

TEST(OffsetRelationshipScale, ZeroAlwaysInsideWithRoomAround) {
    struct Case {
        std::vector<double> offsets;
        double lo, hi;
    };
    // For {2, 3}, zero joins the span, which becomes 0..3; its 18 % is 0.54, giving -0.54..3.54.
    // For {0, 0.5}, 18 % of 0.5 is 0.09, so the 0.25 minimum applies instead.
    const Case cases[] = {
        {{}, -1, 1},
        {{0}, -1, 1},
        {{0.0004, 0}, -1, 1},
        {{0, 0.5}, -0.25, 0.75},                   // pad at least 0.25
        {{-1.2, 0, 2.5}, -1.2 - 0.666, 2.5 + 0.666},  // pad 18 % of 3.7
        {{2, 3}, -0.54, 3.54},                     // zero joins the span
        {{-4, -2}, -4.72, 0.72},
    };
    for (const Case& c : cases) {
        const ClosedRange b = OffsetRelationshipScale::bounds(c.offsets);
        EXPECT_NEAR(b.lowerBound, c.lo, 1e-12) << c.offsets.size();
        EXPECT_NEAR(b.upperBound, c.hi, 1e-12) << c.offsets.size();
    }
}

}  // namespace
}  // namespace dz::engines
