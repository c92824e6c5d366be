/*
 * Checks exact rational time: a RationalTime holds a 64-bit value over a positive 32-bit
 * timescale, kept in lowest terms, and its comparisons and arithmetic give the exact result or
 * throw RationalTimeError instead of wrapping. It converts from and to MediaTime and reads and
 * writes JSON. A RationalTimeRange built in code must start before it ends, while one read from
 * JSON may be reversed; contains includes the start and excludes the end.
 */
#include "DozazedizDomain/RationalTime.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>
#include <unordered_set>

using dz::domain::RationalTime;
using dz::domain::RationalTimeError;
using dz::domain::RationalTimeRange;
using dz::domain::RationalTimeRangeError;
using dz::media::MediaTime;

namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

RationalTime t(std::int64_t v, std::int32_t ts) { return RationalTime(v, ts); }

// Runs f and returns the RationalTimeError it throws; if nothing is thrown it records a failure
// and returns an arbitrary error so the caller's comparison can still run.
template <class F>
RationalTimeError timeErrorOf(F&& f) {
    try {
        f();
    } catch (const RationalTimeError& e) {
        return e;
    }
    ADD_FAILURE() << "no RationalTimeError thrown";
    return RationalTimeError::invalidCMTime();
}

void expectFields(const RationalTime& x, std::int64_t value, std::int32_t timescale) {
    EXPECT_EQ(x.value(), value);
    EXPECT_EQ(x.timescale(), timescale);
}

dz::json::Value parse(const char* text) { return dz::json::parse(text); }

}  // namespace

TEST(RationalTime, ConstructionReducesToLowestTerms) {
    // Both parts are divided by their greatest common divisor and zero becomes 0/1: 1000/48000
    // becomes 1/48, -6/4 becomes -3/2, and the smallest int64 over 2 halves exactly to -2^62.
    expectFields(t(0, 7), 0, 1);
    expectFields(t(-6, 4), -3, 2);
    expectFields(t(1000, 48000), 1, 48);
    expectFields(t(kMin64, 2), -4611686018427387904LL, 1);
    expectFields(t(kMin64, 1), kMin64, 1);
    expectFields(t(kMax64, 7), kMax64 / 7, 1);  // 2^63 - 1 = 7^2 x 73 x 127 x 337 x 92737 x 649657
    expectFields(RationalTime::zero(), 0, 1);
    expectFields(RationalTime(), 0, 1);
}

TEST(RationalTime, RefusesTimescaleBelowOne) {
    // A timescale below 1 is refused, and the error keeps the offending timescale, so errors for 0
    // and -3 differ.
    EXPECT_EQ(timeErrorOf([] { t(5, 0); }), RationalTimeError::invalidTimescale(0));
    EXPECT_EQ(timeErrorOf([] { t(5, -3); }), RationalTimeError::invalidTimescale(-3));
    // A zero value over timescale 0 still fails: the timescale is checked before the zero is
    // reduced to 0/1.
    EXPECT_EQ(timeErrorOf([] { t(0, 0); }).timescale(), 0);
    EXPECT_NE(RationalTimeError::invalidTimescale(0), RationalTimeError::invalidTimescale(-3));
}

TEST(RationalTime, ComparesExactlyWithoutOverflow) {
    EXPECT_LT(t(1, 2), t(2, 3));
    EXPECT_EQ(t(2, 4), t(1, 2));
    EXPECT_LT(t(-1, 3), RationalTime::zero());
    // Products of ~95 bits: a 64-bit cross product would wrap here.
    EXPECT_LT(t(kMax64, 2), t(kMax64, 1));
    EXPECT_GT(t(kMax64, 1), t(kMax64, 2));
    EXPECT_LT(t(kMin64, 1), t(kMin64, 2));
    // Timescale 2147483647 is the int32 maximum; the two values differ only in the last unit.
    EXPECT_LT(t(kMax64 - 1, 2147483647), t(kMax64, 2147483647));
    EXPECT_LE(t(1, 2), t(3, 6));
    EXPECT_GE(t(1, 2), t(3, 6));
    EXPECT_FALSE(t(1, 2) < t(3, 6));
    EXPECT_NE(t(1, 3), t(1, 2));
}

TEST(RationalTime, HashAgreesWithEquality) {
    // Hashing follows the reduced form: 2/4, 1/2 and 3/6 hash alike and collapse, leaving 1/2 and
    // 1/3.
    std::unordered_set<RationalTime> set{t(2, 4), t(1, 2), t(3, 6), t(1, 3)};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(std::hash<RationalTime>{}(t(2, 4)), std::hash<RationalTime>{}(t(1, 2)));
}

TEST(RationalTime, AddsAndSubtractsExactly) {
    // Sums use a common timescale, then reduce: 1/3 + 1/6 = 2/6 + 1/6 = 3/6 = 1/2, and -1/4 + 1/3
    // = -3/12 + 4/12 = 1/12. Results landing exactly on the int64 limits are allowed.
    expectFields(t(1, 3).adding(t(1, 6)), 1, 2);
    expectFields(t(1, 2).subtracting(t(1, 2)), 0, 1);
    expectFields(t(-1, 4).adding(t(1, 3)), 1, 12);
    expectFields(t(1, 3).subtracting(t(1, 2)), -1, 6);
    expectFields(t(kMax64 - 1, 1).adding(t(1, 1)), kMax64, 1);
    expectFields(t(kMin64 + 1, 1).subtracting(t(1, 1)), kMin64, 1);
}

TEST(RationalTime, ArithmeticReportsOverflowInsteadOfWrapping) {
    const auto overflow = RationalTimeError::arithmeticOverflow();
    // The common timescale 3000000000 is refused before reduction.
    EXPECT_EQ(timeErrorOf([] { t(1, 1000000000).adding(t(1, 3)); }), overflow);
    EXPECT_EQ(timeErrorOf([] { t(kMax64, 1).adding(t(1, 1)); }), overflow);
    EXPECT_EQ(timeErrorOf([] { t(kMax64, 3).adding(t(1, 2)); }), overflow);  // scaled value leaves 64 bits
    EXPECT_EQ(timeErrorOf([] { t(kMin64, 1).subtracting(t(1, 1)); }), overflow);
    // Refused even though -1 - (-2^63) would fit.
    EXPECT_EQ(timeErrorOf([] { t(-1, 1).subtracting(t(kMin64, 1)); }), overflow);
    EXPECT_EQ(timeErrorOf([] { t(kMax64, 1).multiplied(2); }), overflow);
    // Negating the smallest int64 needs +2^63, which leaves 64 bits.
    EXPECT_EQ(timeErrorOf([] { t(kMin64, 1).multiplied(-1); }), overflow);
}

TEST(RationalTime, Multiplies) {
    // Multiplying by an integer reduces afterwards: 1/6 times 3 is 3/6, so 1/2; times 0 gives 0/1;
    // a negative factor's sign lands on the value.
    expectFields(t(5, 7).multiplied(0), 0, 1);
    expectFields(t(5, 7).multiplied(-2), -10, 7);
    expectFields(t(1, 6).multiplied(3), 1, 2);
}

TEST(RationalTime, Divides) {
    EXPECT_EQ(timeErrorOf([] { t(1, 2).divided(RationalTime::zero()); }), RationalTimeError::divisionByZero());
    // Division inverts the divisor and moves any sign to the value: -1/2 divided by 1/4 is -4/2,
    // so -2.
    expectFields(t(-1, 2).divided(t(1, 4)), -2, 1);
    expectFields(t(1, 2).divided(t(-1, 4)), -2, 1);
    expectFields(t(-1, 2).divided(t(-1, 4)), 2, 1);
    // 3 divided by 1/1000000000 is 3000000000/1, which fits in the 64-bit value; the reverse would
    // need that number as a timescale, above the int32 limit, and overflows.
    expectFields(t(3, 1).divided(t(1, 1000000000)), 3000000000LL, 1);
    expectFields(t(0, 1).divided(t(-5, 3)), 0, 1);
    EXPECT_EQ(timeErrorOf([] { t(1, 1000000000).divided(t(3, 1)); }), RationalTimeError::arithmeticOverflow());
    EXPECT_EQ(timeErrorOf([] { t(kMax64, 1).divided(t(1, 2)); }), RationalTimeError::arithmeticOverflow());
    EXPECT_EQ(timeErrorOf([] { t(kMin64, 1).divided(t(-1, 1)); }), RationalTimeError::arithmeticOverflow());
}

TEST(RationalTime, Scales) {
    // scaled(n, d) multiplies by n/d, and a zero n or a d below 1 is reported as division by zero;
    // 3/4 scaled by 2/3 is 6/12, so 1/2.
    EXPECT_EQ(timeErrorOf([] { t(1, 2).scaled(0, 1); }), RationalTimeError::divisionByZero());
    EXPECT_EQ(timeErrorOf([] { t(1, 2).scaled(1, 0); }), RationalTimeError::divisionByZero());
    EXPECT_EQ(timeErrorOf([] { t(1, 2).scaled(1, -1); }), RationalTimeError::divisionByZero());
    expectFields(t(1, 2).scaled(-1, 1), -1, 2);
    expectFields(t(3, 4).scaled(2, 3), 1, 2);
    EXPECT_EQ(timeErrorOf([] { t(1, 1000000000).scaled(1, 3); }), RationalTimeError::arithmeticOverflow());
    EXPECT_EQ(timeErrorOf([] { t(kMax64, 1).scaled(2, 1); }), RationalTimeError::arithmeticOverflow());
}

TEST(RationalTime, WholeMicroseconds) {
    // Gives microseconds only when they are a whole number: 1/1000 s is 1000, while 1/48000 s is
    // about 20.8 and 1/3 s has no exact value, so both give nullopt; a result too large for 64
    // bits also gives nullopt instead of throwing.
    EXPECT_EQ(t(1, 1000).wholeMicroseconds(), 1000);
    EXPECT_EQ(t(1, 1000000).wholeMicroseconds(), 1);
    EXPECT_EQ(t(-7, 1000000).wholeMicroseconds(), -7);
    EXPECT_EQ(t(0, 1).wholeMicroseconds(), 0);
    EXPECT_EQ(t(1, 3).wholeMicroseconds(), std::nullopt);
    EXPECT_EQ(t(1, 48000).wholeMicroseconds(), std::nullopt);
    EXPECT_EQ(t(kMax64, 1).wholeMicroseconds(), std::nullopt);
}

TEST(RationalTime, ConvertsToAndFromMediaTime) {
    MediaTime m;
    m.value = 3000;
    m.timescale = 600;
    m.flags = MediaTime::kValid;
    m.epoch = 7;
    // Reading a MediaTime divides value by timescale and drops the epoch: 3000/600 becomes 5/1.
    // Writing one back gives the reduced fraction with only the valid flag and epoch 0.
    expectFields(RationalTime(m), 5, 1);

    auto c = t(1001, 30000).cmTime();
    EXPECT_EQ(c.value, 1001);
    EXPECT_EQ(c.timescale, 30000);
    EXPECT_EQ(c.flags, MediaTime::kValid);
    EXPECT_EQ(c.epoch, 0);

    // Times without the valid flag, infinite or indefinite ones, and a zero timescale are refused;
    // the rounded flag alone is accepted.
    for (std::uint32_t flags : {0u, MediaTime::kValid | MediaTime::kPositiveInfinity,
                                MediaTime::kValid | MediaTime::kNegativeInfinity,
                                MediaTime::kValid | MediaTime::kIndefinite}) {
        MediaTime bad = m;
        bad.flags = flags;
        EXPECT_EQ(timeErrorOf([&] { RationalTime{bad}; }), RationalTimeError::invalidCMTime()) << flags;
    }
    MediaTime zeroScale = m;
    zeroScale.timescale = 0;
    EXPECT_EQ(timeErrorOf([&] { RationalTime{zeroScale}; }), RationalTimeError::invalidCMTime());
    // A rounded time is still numeric.
    MediaTime rounded = m;
    rounded.flags = MediaTime::kValid | MediaTime::kHasBeenRounded;
    expectFields(RationalTime(rounded), 5, 1);
}

TEST(RationalTime, JsonFormReducesAndChecks) {
    // Reading reduces (10/4 to 5/2), ignores extra keys and writes back in reduced form; timescale
    // 0 gets past JSON reading but fails construction with the time error, not a decoding error.
    expectFields(dz::json::decode<RationalTime>(parse(R"({"value":10,"timescale":4,"extra":true})")), 5, 2);
    EXPECT_EQ(dz::json::encodeText(t(10, 4), dz::json::Style::compactOrdered), R"({"value":5,"timescale":2})");
    EXPECT_EQ(timeErrorOf([] { dz::json::decode<RationalTime>(parse(R"({"value":1,"timescale":0})")); }),
              RationalTimeError::invalidTimescale(0));
    // Decoding errors: a missing or null key, a fractional or string value, a timescale past the
    // int32 limit, a value past the int64 limit, and a non-object.
    for (const char* text : {R"({"value":1})", R"({"timescale":1})", R"({"value":null,"timescale":1})",
                             R"({"value":1.5,"timescale":1})", R"({"value":"1","timescale":1})",
                             R"({"value":1,"timescale":2147483648})", R"({"value":9223372036854775808,"timescale":1})",
                             R"([1,2])"}) {
        EXPECT_THROW(dz::json::decode<RationalTime>(parse(text)), dz::json::DecodingError) << text;
    }
    expectFields(dz::json::decode<RationalTime>(parse(R"({"value":-9223372036854775808,"timescale":2})")),
                 -4611686018427387904LL, 1);
}

// No way of making a range skips the start-before-end check.
static_assert(!std::is_default_constructible_v<RationalTimeRange>);

TEST(RationalTimeRange, ConstructionRefusesEmptyAndReversedRanges) {
    // Start must be strictly before end by value, so 1/2 to 2/4 is refused as empty; contains
    // includes the start and excludes the end, and duration is end minus start.
    EXPECT_THROW(RationalTimeRange(t(1, 2), t(2, 4)), RationalTimeRangeError);
    EXPECT_THROW(RationalTimeRange(t(1, 1), t(0, 1)), RationalTimeRangeError);
    RationalTimeRange r(t(1, 2), t(3, 2));
    EXPECT_TRUE(r.contains(t(1, 2)));
    EXPECT_TRUE(r.contains(t(1, 1)));
    EXPECT_FALSE(r.contains(t(3, 2)));
    EXPECT_FALSE(r.contains(t(1, 3)));
    EXPECT_EQ(r.duration(), t(1, 1));
}

TEST(RationalTimeRange, DurationThatCannotBeRepresentedFails) {
    // Reading skips the order check, so a range spanning nearly all of int64 can be read and its
    // duration then overflows; the second range's difference would need timescale 3000000000.
    auto r = dz::json::decode<RationalTimeRange>(
        parse(R"({"start":{"value":-9223372036854775807,"timescale":1},"end":{"value":9223372036854775807,"timescale":1}})"));
    EXPECT_EQ(timeErrorOf([&] { r.duration(); }), RationalTimeError::arithmeticOverflow());
    RationalTimeRange lcm(t(1, 1000000000), t(1, 3));
    EXPECT_EQ(timeErrorOf([&] { lcm.duration(); }), RationalTimeError::arithmeticOverflow());
}

TEST(RationalTimeRange, DecodingKeepsReversedRanges) {
    // A reversed range read from JSON keeps its bounds as given, contains no point, has a negative
    // duration and writes back unchanged. A missing bound is a decoding error, while a bad
    // timescale in a bound raises the time error carrying that timescale.
    auto r = dz::json::decode<RationalTimeRange>(
        parse(R"({"start":{"value":2,"timescale":1},"end":{"value":1,"timescale":1},"other":1})"));
    EXPECT_EQ(r.start(), t(2, 1));
    EXPECT_EQ(r.end(), t(1, 1));
    for (auto x : {t(0, 1), t(1, 1), t(3, 2), t(2, 1), t(3, 1)}) EXPECT_FALSE(r.contains(x)) << x;
    EXPECT_EQ(r.duration(), t(-1, 1));
    EXPECT_EQ(dz::json::encodeText(r, dz::json::Style::compactOrdered),
              R"({"start":{"value":2,"timescale":1},"end":{"value":1,"timescale":1}})");
    EXPECT_THROW(dz::json::decode<RationalTimeRange>(parse(R"({"start":{"value":2,"timescale":1}})")),
                 dz::json::DecodingError);
    EXPECT_EQ(timeErrorOf([] {
                  dz::json::decode<RationalTimeRange>(
                      parse(R"({"start":{"value":2,"timescale":-1},"end":{"value":1,"timescale":1}})"));
              }),
              RationalTimeError::invalidTimescale(-1));
}

TEST(RationalTimeRange, EqualityAndHashAreMemberwise) {
    // Bounds compare by value, so 2/4 to 3/3 equals 1/2 to 1/1 and hashes the same.
    RationalTimeRange a(t(1, 2), t(1, 1));
    RationalTimeRange b(t(2, 4), t(3, 3));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RationalTimeRange>{}(a), std::hash<RationalTimeRange>{}(b));
    EXPECT_NE(a, RationalTimeRange(t(1, 2), t(2, 1)));
}
