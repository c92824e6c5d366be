/*
 * Tests MediaTime, a 64-bit value over a 32-bit timescale with flags for validity, rounding,
 * infinities and indefinite, together with MediaTimeRange. Conversion from seconds and between
 * timescales is checked to round halves away from zero and to set kHasBeenRounded only when a
 * result is inexact. Addition and subtraction are checked to stay exact across timescales, with
 * fallbacks to a capped or halved timescale and then to infinity. Comparison is checked to be
 * exact beyond 64-bit cross products and to place the special values in a fixed order.
 */
#include "Platform/MediaTime/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dz::media {
namespace {

TEST(MediaTime, FromSecondsRoundsHalvesAwayFromZero) {
    struct Case {
        double seconds;
        std::int32_t timescale;
        std::int64_t value;
        bool rounded;
    };
    // Worked cases: 2.5 at timescale 1 gives 3 and -2.5 gives -3, not even numbers. 0.0001 * 600 =
    // 0.06 rounds to 0 and is flagged. 1.5 * 60000 = 90000 is whole, so it is not flagged.
    const Case cases[] = {
        {1.5, 60000, 90000, false},  {0.5, 1, 1, true},          {-0.5, 1, -1, true},
        {2.5, 1, 3, true},           {-2.5, 1, -3, true},        {0.1, 600, 60, false},
        {1.0 / 3.0, 3, 1, false},    {0.0001, 600, 0, true},     {-0.0, 600, 0, false},
    };
    for (const auto& c : cases) {
        const MediaTime t = MediaTime::fromSeconds(c.seconds, c.timescale);
        EXPECT_TRUE(t.isNumeric()) << c.seconds;
        EXPECT_EQ(t.value, c.value) << c.seconds << " @ " << c.timescale;
        EXPECT_EQ(t.timescale, c.timescale);
        EXPECT_EQ((t.flags & MediaTime::kHasBeenRounded) != 0, c.rounded) << c.seconds;
    }
}

TEST(MediaTime, FromSecondsSpecialInputs) {
    // NaN or a timescale of 0 or below gives an invalid time. Magnitudes too large for the value,
    // such as 1e300 * 600, become infinities.
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, -5).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(INFINITY, 600).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-INFINITY, 600).isNegativeInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(1e300, 600).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-1e300, 600).isNegativeInfinity());
}

TEST(MediaTime, BasicsAndSeconds) {
    EXPECT_FALSE(MediaTime::invalid().isValid());
    EXPECT_TRUE(MediaTime::zero().isNumeric());
    EXPECT_EQ(MediaTime::zero().seconds(), 0.0);
    EXPECT_FALSE(MediaTime::make(1, 0).isValid());
    EXPECT_EQ(MediaTime::make(3, 2).seconds(), 1.5);
    // make sets kValid and no other flag.
    EXPECT_EQ(MediaTime::make(3, 2).flags, MediaTime::kValid);
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_EQ(MediaTime::positiveInfinity().seconds(), INFINITY);
    EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -INFINITY);
    EXPECT_FALSE(MediaTime::indefinite().isNumeric());
    // Indefinite is valid but not numeric, and its seconds() is NaN.
    EXPECT_TRUE(MediaTime::indefinite().isValid());
}

TEST(MediaTime, ConvertScaleRoundsAndFlags) {
    struct Case {
        std::int64_t value;
        std::int32_t from, to;
        std::int64_t expected;
        bool rounded;
    };
    // Worked cases: 1/4 to timescale 2 is 0.5, which rounds to 1. 3/4 is 1.5, which rounds to 2.
    // 1/5 is 0.4, which rounds to 0. 1001/30000 to timescale 600 is 20.02, which rounds to 20 and
    // is flagged, while to 60000 it is exactly 2002.
    const Case cases[] = {
        {1, 2, 60000, 30000, false},   {30000, 60000, 2, 1, false}, {1, 3, 2, 1, true},
        {1, 4, 2, 1, true},            {-1, 4, 2, -1, true},        {3, 4, 2, 2, true},
        {-3, 4, 2, -2, true},          {1, 5, 2, 0, true},          {1001, 30000, 600, 20, true},
        {1001, 30000, 60000, 2002, false},
    };
    for (const auto& c : cases) {
        const MediaTime t = MediaTime::make(c.value, c.from).convertScale(c.to);
        EXPECT_EQ(t.value, c.expected) << c.value << "/" << c.from << " -> " << c.to;
        EXPECT_EQ(t.timescale, c.to);
        EXPECT_EQ((t.flags & MediaTime::kHasBeenRounded) != 0, c.rounded)
            << c.value << "/" << c.from << " -> " << c.to;
    }
    EXPECT_TRUE(MediaTime::positiveInfinity().convertScale(600).isPositiveInfinity());
    EXPECT_FALSE(MediaTime::make(1, 2).convertScale(0).isValid());
    // Doubling the largest value overflows 64 bits, so the result becomes an infinity of the same
    // sign.
    const MediaTime huge = MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1);
    EXPECT_TRUE(huge.convertScale(2).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::make(std::numeric_limits<std::int64_t>::min(), 1)
                    .convertScale(2)
                    .isNegativeInfinity());
}

TEST(MediaTime, AdditionIsExactAcrossTimescales) {
    // Same timescale keeps it.
    MediaTime s = MediaTime::make(1001, 30000) + MediaTime::make(2002, 30000);
    EXPECT_TRUE(s.identical(MediaTime::make(3003, 30000)));
    // Different ones meet at the least common multiple.
    s = MediaTime::make(1, 600) + MediaTime::make(1, 44100);
    EXPECT_EQ(s.timescale, 88200);
    EXPECT_EQ(s.value, 147 + 2);
    EXPECT_EQ(s.flags, MediaTime::kValid);
    s = MediaTime::make(1, 3) - MediaTime::make(1, 2);
    EXPECT_TRUE(s.identical(MediaTime::make(-1, 6)));
    // Values whose cross products exceed 64 bits still come out exact.
    const std::int64_t big = std::int64_t{1} << 60;
    s = MediaTime::make(big, 30000) - MediaTime::make(big - 1, 30000);
    EXPECT_TRUE(s.identical(MediaTime::make(1, 30000)));
    // Compared by value, not fields, so the result may come back on a different timescale.
    s = MediaTime::make(big, 48000) + MediaTime::make(0, 44100);
    EXPECT_EQ(s, MediaTime::make(big, 48000));
}

TEST(MediaTime, AdditionBeyondTheLargestTimescaleRounds) {
    // Two large coprime timescales: the common multiple does not fit in 32 bits.
    const MediaTime a = MediaTime::make(1, 2147483629);
    const MediaTime b = MediaTime::make(1, 2147483587);
    const MediaTime s = a + b;
    EXPECT_EQ(s.timescale, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(s.value, 2);
    EXPECT_NE(s.flags & MediaTime::kHasBeenRounded, 0u);
}

TEST(MediaTime, AdditionOverflowHalvesTimescaleThenGivesInfinity) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // max/2 + max/2 overflows at timescale 2, but halving to timescale 1 gives max exactly. At
    // timescale 1 there is no room left to halve, so max + 1 becomes infinity.
    MediaTime s = MediaTime::make(max, 2) + MediaTime::make(max, 2);
    EXPECT_TRUE(s.isNumeric());
    EXPECT_EQ(s.timescale, 1);
    EXPECT_EQ(s.value, max);
    s = MediaTime::make(max, 1) + MediaTime::make(1, 1);
    EXPECT_TRUE(s.isPositiveInfinity());
    s = MediaTime::make(std::numeric_limits<std::int64_t>::min(), 1) - MediaTime::make(1, 1);
    EXPECT_TRUE(s.isNegativeInfinity());
}

TEST(MediaTime, ArithmeticWithSpecialValues) {
    const MediaTime one = MediaTime::make(1, 1);
    const MediaTime pinf = MediaTime::positiveInfinity(), ninf = MediaTime::negativeInfinity();
    // Invalid wins over everything and indefinite wins over numbers. Opposite infinities that
    // cancel give invalid.
    EXPECT_FALSE((one + MediaTime::invalid()).isValid());
    EXPECT_TRUE((one + MediaTime::indefinite()).isIndefinite());
    EXPECT_TRUE((one + pinf).isPositiveInfinity());
    EXPECT_TRUE((one - pinf).isNegativeInfinity());
    EXPECT_FALSE((pinf + ninf).isValid());
    EXPECT_FALSE((pinf - pinf).isValid());
    EXPECT_TRUE((pinf - ninf).isPositiveInfinity());
}

TEST(MediaTime, ComparisonIsExactAndOrdersSpecials) {
    // Equality compares the rational value, while identical also requires the same fields.
    EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(30000, 60000));
    EXPECT_FALSE(MediaTime::make(1, 2).identical(MediaTime::make(30000, 60000)));
    EXPECT_LT(MediaTime::make(1001, 30000), MediaTime::make(1002, 30000));
    // 0.033366 is less than 1001/30000, which is 0.0333666...
    EXPECT_LT(MediaTime::make(33366, 1000000), MediaTime::make(1001, 30000));
    // Cross products beyond 64 bits.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    EXPECT_LT(MediaTime::make(big - 1, 1000000007), MediaTime::make(big, 1000000007));
    EXPECT_GT(MediaTime::make(big, 1000000007), MediaTime::make(big, 1000000009));
    EXPECT_LT(MediaTime::make(-big, 7), MediaTime::make(-big, 9));

    // The expected order: -inf, then numbers, then indefinite, then +inf, then invalid. Each
    // pair's <=> must match the order of their indices.
    const MediaTime ordered[] = {MediaTime::negativeInfinity(), MediaTime::make(-5, 1),
                                 MediaTime::make(7, 1), MediaTime::indefinite(),
                                 MediaTime::positiveInfinity(), MediaTime::invalid()};
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        for (std::size_t j = 0; j < std::size(ordered); ++j) {
            EXPECT_EQ(ordered[i] <=> ordered[j], i <=> j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
    EXPECT_EQ(min(MediaTime::make(1, 2), MediaTime::make(1, 3)), MediaTime::make(1, 3));
    EXPECT_EQ(max(MediaTime::make(1, 2), MediaTime::make(1, 3)), MediaTime::make(1, 2));
}

TEST(MediaTime, RangeEndAndContains) {
    // Start 1 s plus duration 2 s ends at 3 s. The end is excluded, so 2.999 s is inside and 3 s
    // is not.
    const MediaTimeRange r{MediaTime::make(1, 1), MediaTime::make(2, 1)};
    EXPECT_EQ(r.end(), MediaTime::make(3, 1));
    EXPECT_TRUE(r.containsTime(MediaTime::make(1, 1)));
    EXPECT_TRUE(r.containsTime(MediaTime::make(2999, 1000)));
    EXPECT_FALSE(r.containsTime(MediaTime::make(3, 1)));
}

}  // namespace
}  // namespace dz::media
