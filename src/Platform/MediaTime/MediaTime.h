#pragma once
// A media time: a 64-bit count of ticks at a 32-bit timescale, with the validity and
// infinity flags that decoders and compositions hand around. Arithmetic and comparison
// are exact across timescales (128-bit cross multiplication); rounding happens only
// where a result has to be expressed at a timescale it does not fit, and then halves
// go away from zero and kHasBeenRounded is set.
//
// Ordering of the special values: -infinity < every numeric time < indefinite
// < +infinity < invalid (invalid times compare equal to each other). Numeric times
// of different epochs order by epoch first.
//
// Equality (==) compares instants, so 1/2 == 30000/60000; records that must tell those
// apart compare the four fields themselves.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace dz::media {

struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    static constexpr std::uint32_t kValid = 1;
    static constexpr std::uint32_t kHasBeenRounded = 2;
    static constexpr std::uint32_t kPositiveInfinity = 4;
    static constexpr std::uint32_t kNegativeInfinity = 8;
    static constexpr std::uint32_t kIndefinite = 16;

    // flags = kValid. A timescale below 1 gives an invalid time.
    static MediaTime make(std::int64_t value, std::int32_t timescale);
    // Rounds halves away from zero (sets kHasBeenRounded when inexact). NaN or a timescale
    // below 1 gives an invalid time; values beyond the 64-bit range give an infinity.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);
    static MediaTime invalid();
    static MediaTime zero();  // 0/1
    static MediaTime positiveInfinity();
    static MediaTime negativeInfinity();
    static MediaTime indefinite();

    bool isValid() const { return (flags & kValid) != 0; }
    bool isPositiveInfinity() const { return isValid() && (flags & kPositiveInfinity) != 0; }
    bool isNegativeInfinity() const { return isValid() && (flags & kNegativeInfinity) != 0; }
    bool isIndefinite() const { return isValid() && (flags & kIndefinite) != 0; }
    bool isNumeric() const {
        return isValid() && (flags & (kPositiveInfinity | kNegativeInfinity | kIndefinite)) == 0;
    }

    // value / timescale; NaN when invalid or indefinite, +-infinity for the infinities.
    double seconds() const;

    // The same instant at another timescale. Non-numeric times come back unchanged; a
    // timescale below 1 gives an invalid time; a value beyond 64 bits gives an infinity.
    MediaTime convertScale(std::int32_t newTimescale) const;

    // Exact sum/difference. Same timescales keep it; different ones use their least
    // common multiple, or the largest timescale (2^31 - 1) with rounding when that is
    // larger; on value overflow the timescale is halved until it fits, then infinity.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    MediaTime& operator+=(const MediaTime& other) { return *this = *this + other; }
    MediaTime& operator-=(const MediaTime& other) { return *this = *this - other; }

    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

    // Field-by-field identity (what stored records compare).
    bool identical(const MediaTime& other) const {
        return value == other.value && timescale == other.timescale && flags == other.flags &&
               epoch == other.epoch;
    }

    // "1001/30000" for numeric times, else "invalid", "+infinity", "-infinity", "indefinite".
    std::string description() const;
};

MediaTime min(const MediaTime& a, const MediaTime& b);
MediaTime max(const MediaTime& a, const MediaTime& b);

// Prints description(), so test failures read well.
std::ostream& operator<<(std::ostream& os, const MediaTime& time);

// A start and a duration (a half-open range), as compositions and readers use it.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    MediaTime end() const { return start + duration; }
    bool containsTime(const MediaTime& t) const { return t >= start && t < end(); }
    friend bool operator==(const MediaTimeRange&, const MediaTimeRange&) = default;
};

}  // namespace dz::media
