/*
 * Implements MediaTime construction, scale conversion, arithmetic and ordering with 128-bit
 * intermediates, so a 64-bit value times a 32-bit timescale never overflows. Sums and differences
 * go through addSigned, which settles the special kinds (invalid, indefinite, the infinities)
 * first. It then hands an exact numerator and denominator to fromExact, which rounds with
 * divideRounded and halves the timescale until the value fits 64 bits. Ordering ranks the special
 * kinds with rank before cross-multiplying numeric values, and a sum keeps the left operand's
 * epoch.
 */
#include "Platform/MediaTime/MediaTime.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>

#include "Platform/Numeric/Conversion.h"

namespace dz::media {
namespace {

using i128 = __int128;

constexpr std::int32_t kMaxTimescale = std::numeric_limits<std::int32_t>::max();
constexpr i128 kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr i128 kInt64Min = std::numeric_limits<std::int64_t>::min();

// num / den rounded halves away from zero; den > 0. Sets `inexact` when a remainder is left.
i128 divideRounded(i128 num, i128 den, bool& inexact) {
    // C++ division truncates toward zero, so r carries num's sign; e.g. num -7, den 2 gives q -3,
    // r -1, twice 2 >= 2, so q becomes -4 (-3.5 rounded away from zero).
    i128 q = num / den;
    i128 r = num % den;
    if (r != 0) {
        inexact = true;
        i128 twice = (r < 0 ? -r : r) * 2;
        if (twice >= den) q += (num < 0 ? -1 : 1);
    }
    return q;
}

MediaTime withFlags(std::uint32_t flags) {
    MediaTime t;
    t.flags = flags;
    return t;
}

// Expresses num/den seconds (den > 0, |num| < 2^96, den < 2^63) at `timescale`, halving the
// timescale while the value overflows 64 bits; infinity when even timescale 1 overflows.
MediaTime fromExact(i128 num, i128 den, std::int32_t timescale, bool alreadyRounded,
                    std::int64_t epoch) {
    for (;;) {
        // Reset on every pass so a retry at a halved timescale reports only its own remainder plus
        // the caller's earlier rounding.
        bool inexact = alreadyRounded;
        // With |num| < 2^96 and timescale < 2^31 the product stays below 2^127, so it cannot
        // overflow i128.
        i128 v = divideRounded(num * timescale, den, inexact);
        if (v >= kInt64Min && v <= kInt64Max) {
            MediaTime t;
            t.value = static_cast<std::int64_t>(v);
            t.timescale = timescale;
            t.flags = MediaTime::kValid | (inexact ? MediaTime::kHasBeenRounded : 0u);
            t.epoch = epoch;
            return t;
        }
        if (timescale == 1) {
            return num < 0 ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity();
        }
        // Checked against 1 before halving, so the timescale never reaches 0; odd timescales
        // truncate, e.g. 1001 becomes 500.
        timescale /= 2;
    }
}

// Rank of the special kinds for ordering: -inf, numeric, indefinite, +inf, invalid.
int rank(const MediaTime& t) {
    // Invalid ranks above +infinity, and equal ranks of special kinds compare equal in
    // operator<=>, so all invalid times tie.
    if (!t.isValid()) return 4;
    if (t.flags & MediaTime::kNegativeInfinity) return 0;
    if (t.flags & MediaTime::kPositiveInfinity) return 3;
    if (t.flags & MediaTime::kIndefinite) return 2;
    return 1;
}

MediaTime addSigned(const MediaTime& a, const MediaTime& b, bool subtract) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (a.isIndefinite() || b.isIndefinite()) return MediaTime::indefinite();
    bool aPos = a.isPositiveInfinity(), aNeg = a.isNegativeInfinity();
    bool bPos = b.isPositiveInfinity(), bNeg = b.isNegativeInfinity();
    // Subtracting +infinity is adding -infinity, so swapping b's infinity flags lets the checks
    // below serve both operations.
    if (subtract) std::swap(bPos, bNeg);
    // Opposite infinities have no sum, so the result is invalid rather than either infinity.
    if ((aPos && bNeg) || (aNeg && bPos)) return MediaTime::invalid();
    if (aPos || bPos) return MediaTime::positiveInfinity();
    if (aNeg || bNeg) return MediaTime::negativeInfinity();
    // Numeric times built field by field can carry a timescale of 0 or below; they cannot be
    // scaled, so they yield invalid.
    if (a.timescale <= 0 || b.timescale <= 0) return MediaTime::invalid();

    const bool rounded = ((a.flags | b.flags) & MediaTime::kHasBeenRounded) != 0;
    i128 bv = subtract ? -static_cast<i128>(b.value) : static_cast<i128>(b.value);
    // Same timescale: den equals the target, so nothing is rounded here, but the sum can pass 64
    // bits; e.g. INT64_MAX + INT64_MAX at 1000 does not fit, and at 500 it becomes INT64_MAX
    // exactly.
    if (a.timescale == b.timescale) {
        return fromExact(static_cast<i128>(a.value) + bv, a.timescale, a.timescale, rounded, a.epoch);
    }
    // Dividing before multiplying keeps the lcm small; e.g. 1/600 + 1/1000: g 200, lcm 3000, num
    // 1600, den 600000, giving 8/3000.
    const i128 g = std::gcd(a.timescale, b.timescale);
    const i128 lcm = static_cast<i128>(a.timescale) / g * b.timescale;
    // An lcm past 2^31 - 1 cannot be a timescale; the largest one is used and fromExact rounds the
    // value to it.
    const std::int32_t target =
        lcm > kMaxTimescale ? kMaxTimescale : static_cast<std::int32_t>(lcm);
    // Exact sum over a.timescale * b.timescale, then expressed at the target timescale.
    const i128 num = static_cast<i128>(a.value) * b.timescale + bv * a.timescale;
    const i128 den = static_cast<i128>(a.timescale) * b.timescale;
    return fromExact(num, den, target, rounded, a.epoch);
}

}  // namespace

MediaTime MediaTime::make(std::int64_t value, std::int32_t timescale) {
    if (timescale < 1) return invalid();
    MediaTime t;
    t.value = value;
    t.timescale = timescale;
    t.flags = kValid;
    return t;
}

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (timescale < 1 || std::isnan(seconds)) return invalid();
    if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
    // Ticks are computed in double, so very large times lose precision before rounding.
    const double ticks = seconds * static_cast<double>(timescale);
    const auto rounded = numeric::roundedInt64(ticks);
    // An empty result is treated as out of the 64-bit range and mapped to the infinity of the tick
    // sign.
    if (!rounded) return ticks > 0 ? positiveInfinity() : negativeInfinity();
    MediaTime t = make(*rounded, timescale);
    // E.g. 0.5 s at timescale 3 is 1.5 ticks; the integer that comes back differs, so the time is
    // marked rounded.
    if (static_cast<double>(*rounded) != ticks) t.flags |= kHasBeenRounded;
    return t;
}

MediaTime MediaTime::invalid() { return MediaTime{}; }
MediaTime MediaTime::zero() { return make(0, 1); }
MediaTime MediaTime::positiveInfinity() { return withFlags(kValid | kPositiveInfinity); }
MediaTime MediaTime::negativeInfinity() { return withFlags(kValid | kNegativeInfinity); }
MediaTime MediaTime::indefinite() { return withFlags(kValid | kIndefinite); }

double MediaTime::seconds() const {
    if (isPositiveInfinity()) return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
    // Invalid and indefinite times, and numeric ones with a timescale below 1, have no seconds
    // value.
    if (!isNumeric() || timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / static_cast<double>(timescale);
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const {
    // Infinities, indefinite and invalid times come back as they are, keeping their flags.
    if (!isNumeric()) return *this;
    if (newTimescale < 1 || timescale < 1) return invalid();
    if (newTimescale == timescale) return *this;
    bool inexact = (flags & kHasBeenRounded) != 0;
    // E.g. 1001/30000 to 90000 gives exactly 3003; to 1000 it gives 33.37, which rounds to 33 and
    // sets kHasBeenRounded.
    i128 v = divideRounded(static_cast<i128>(value) * newTimescale, timescale, inexact);
    if (v > kInt64Max) return positiveInfinity();
    if (v < kInt64Min) return negativeInfinity();
    MediaTime t;
    t.value = static_cast<std::int64_t>(v);
    t.timescale = newTimescale;
    t.flags = kValid | (inexact ? kHasBeenRounded : 0u);
    t.epoch = epoch;
    return t;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, false); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return addSigned(a, b, true); }

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra <=> rb;
    // Two times of the same special kind are equal, whatever their other fields hold.
    if (ra != 1) return std::strong_ordering::equal;
    // Times of different epochs are never compared by value; the epoch alone decides.
    if (a.epoch != b.epoch) return a.epoch <=> b.epoch;
    // Cross-multiplying by a zero or negative timescale would give a wrong sign, so such times
    // order by timescale instead.
    if (a.timescale <= 0 || b.timescale <= 0) return a.timescale <=> b.timescale;
    // E.g. 1/2 against 30000/60000: both products are 60000, so they compare equal.
    const i128 l = static_cast<i128>(a.value) * b.timescale;
    const i128 r = static_cast<i128>(b.value) * a.timescale;
    return l <=> r;
}

// Ties return a, so of two equal instants at different timescales the first argument's
// representation is kept; max below does the same.
MediaTime min(const MediaTime& a, const MediaTime& b) { return b < a ? b : a; }
MediaTime max(const MediaTime& a, const MediaTime& b) { return b > a ? b : a; }

std::string MediaTime::description() const {
    if (!isValid()) return "invalid";
    if (isPositiveInfinity()) return "+infinity";
    if (isNegativeInfinity()) return "-infinity";
    if (isIndefinite()) return "indefinite";
    return fmt::format("{}/{}", value, timescale);
}

std::ostream& operator<<(std::ostream& os, const MediaTime& time) {
    return os << time.description();
}

}  // namespace dz::media
