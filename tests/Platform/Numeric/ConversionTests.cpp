/*
 * Checks two ways of turning a double into int64 over one table of edge cases. roundedInt64 rounds
 * halves away from zero and gives an empty optional for values outside the int64 range, for
 * infinities and for NaN. saturatingRoundedInt64 rounds the same way but clamps to the nearest
 * limit and maps NaN to 0.
 */
#include "Platform/Numeric/Conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using dz::numeric::roundedInt64;
using dz::numeric::saturatingRoundedInt64;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DoubleToInt64, RoundsHalvesAwayFromZeroAndRefusesOrHoldsWhatDoesNotFit) {
    struct Case {
        double value;
        std::optional<std::int64_t> rounded;
        std::int64_t saturated;
    };
    // 0.49999999999999994 is the largest double below one half, so it must round to 0; adding 0.5
    // and truncating would give 1.
    const Case cases[] = {
        {2.5, 3, 3},
        {-2.5, -3, -3},
        {0.49999999999999994, 0, 0},
        {-0.0, 0, 0},
        // The largest double below 2^63, and 2^63 itself.
        {9223372036854774784.0, 9223372036854774784LL, 9223372036854774784LL},
        {9223372036854775808.0, std::nullopt, kMax},
        // -2^63 fits; the next double below it does not.
        {-9223372036854775808.0, kMin, kMin},
        {-9223372036854777856.0, std::nullopt, kMin},
        {kInf, std::nullopt, kMax},
        {-kInf, std::nullopt, kMin},
        {std::nan(""), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundedInt64(c.value), c.rounded) << c.value;
        EXPECT_EQ(saturatingRoundedInt64(c.value), c.saturated) << c.value;
    }
}

}  // namespace
