#pragma once
// Doubles to 64-bit integers with the range checked first: a cast of a double outside
// the range is undefined, so every conversion in the system goes through these.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace dz::numeric {

// 2^63, the first double above the signed 64-bit range; -2^63 itself fits.
inline constexpr double kTwoTo63 = 9223372036854775808.0;

// Whether a whole-numbered double fits a signed 64-bit integer. False for NaN.
constexpr bool fitsInt64(double whole) { return whole >= -kTwoTo63 && whole < kTwoTo63; }

// The integer nearest to `v`, halves away from zero; nothing for NaN, the infinities and
// values beyond the signed 64-bit range.
inline std::optional<std::int64_t> roundedInt64(double v) {
    const double r = std::round(v);
    if (!fitsInt64(r)) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// The integer nearest to `v`, halves away from zero, with values beyond the range (the
// infinities included) held at the nearer end. NaN gives 0.
inline std::int64_t saturatingRoundedInt64(double v) {
    if (std::isnan(v)) return 0;
    if (const auto n = roundedInt64(v)) return *n;
    return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace dz::numeric
