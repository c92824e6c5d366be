/*
 * Implements exact rational time. Every path that makes a time ends in the (value, timescale)
 * constructor, which reduces by the gcd. Each arithmetic method therefore only computes an
 * unreduced numerator and a positive timescale within 32 bits, using checked 64-bit operations.
 * Comparison cross-multiplies in 128 bits. Decoding a range skips the range's order check.
 */
#include "DozazedizDomain/RationalTime.h"

#include <ostream>

#include "DozazedizDomain/TimeMath.h"

namespace dz::domain {

namespace tm = timemath;

const char* RationalTimeError::what() const noexcept {
    // Each kind maps to a fixed name; the return after the switch covers a Kind value outside the
    // enumerators.
    switch (kind_) {
        case Kind::invalidTimescale: return "RationalTimeError.invalidTimescale";
        case Kind::invalidCMTime: return "RationalTimeError.invalidCMTime";
        case Kind::arithmeticOverflow: return "RationalTimeError.arithmeticOverflow";
        case Kind::divisionByZero: return "RationalTimeError.divisionByZero";
    }
    return "RationalTimeError";
}

const char* RationalTimeRangeError::what() const noexcept { return "RationalTimeRangeError.invalidRange"; }

RationalTime::RationalTime(std::int64_t value, std::int32_t timescale) {
    if (timescale < 1) throw RationalTimeError::invalidTimescale(timescale);
    // The early return keeps the default 0/1, so 0/48 equals 0/1 field by field.
    if (value == 0) return;  // 0/1
    // Example: 96/48 has gcd 48 and becomes 2/1, and -3/6 has gcd 3 and becomes -1/2, with the
    // sign staying on the value.
    const std::uint64_t g = tm::gcd(tm::magnitude(value), static_cast<std::uint64_t>(timescale));
    // g divides a 31-bit timescale, so dividing even the most negative value is exact.
    value_ = value / static_cast<std::int64_t>(g);
    timescale_ = static_cast<std::int32_t>(static_cast<std::uint64_t>(timescale) / g);
}

RationalTime::RationalTime(const dz::media::MediaTime& time) {
    // A media time that isNumeric rejects, or one with a timescale below 1, is refused before the
    // reducing constructor sees it.
    if (!time.isNumeric() || time.timescale < 1) throw RationalTimeError::invalidCMTime();
    *this = RationalTime(time.value, time.timescale);
}

dz::media::MediaTime RationalTime::cmTime() const {
    dz::media::MediaTime t;
    t.value = value_;
    t.timescale = timescale_;
    t.flags = dz::media::MediaTime::kValid;
    t.epoch = 0;
    return t;
}

std::strong_ordering operator<=>(const RationalTime& a, const RationalTime& b) {
    const int c = tm::compareFractions(a.value_, a.timescale_, b.value_, b.timescale_);
    return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

RationalTime RationalTime::adding(const RationalTime& other) const {
    // Works over the least common multiple. For 1/24 + 1/30, g is 6, the factors are 5 and 4 and
    // common is 120, so 5/120 + 4/120 = 9/120, which reduces to 3/40.
    const auto g = static_cast<std::int64_t>(
        tm::gcd(static_cast<std::uint64_t>(timescale_), static_cast<std::uint64_t>(other.timescale_)));
    const std::int64_t otherFactor = other.timescale_ / g;
    const std::int64_t selfFactor = timescale_ / g;
    // The limit applies to the common timescale before the sum is reduced.
    const std::int64_t common = static_cast<std::int64_t>(timescale_) * otherFactor;
    // Example: adding 1/65536 and 1/65537 throws, because common is their product, which exceeds
    // 2^31 - 1.
    if (common > tm::kMaxTimescale) throw RationalTimeError::arithmeticOverflow();
    const auto a = tm::checkedMultiply(value_, otherFactor);
    const auto b = tm::checkedMultiply(other.value_, selfFactor);
    if (!a || !b) throw RationalTimeError::arithmeticOverflow();
    const auto s = tm::checkedAdd(*a, *b);
    if (!s) throw RationalTimeError::arithmeticOverflow();
    return RationalTime(*s, static_cast<std::int32_t>(common));
}

RationalTime RationalTime::subtracting(const RationalTime& other) const {
    // Negating the lowest 64-bit value would overflow, so that value is refused before it is
    // flipped and passed to adding.
    if (other.value_ == std::numeric_limits<std::int64_t>::min()) throw RationalTimeError::arithmeticOverflow();
    return adding(RationalTime(-other.value_, other.timescale_));
}

RationalTime RationalTime::multiplied(std::int64_t factor) const {
    const auto p = tm::checkedMultiply(value_, factor);
    if (!p) throw RationalTimeError::arithmeticOverflow();
    return RationalTime(*p, timescale_);
}

RationalTime RationalTime::divided(const RationalTime& other) const {
    if (other.value_ == 0) throw RationalTimeError::divisionByZero();
    // Cross-multiplies (a/b) ÷ (c/d) into (a·d)/(b·c): 1/2 divided by 3/4 gives 4/6, which reduces
    // to 2/3.
    auto n = tm::checkedMultiply(value_, other.timescale_);
    auto d = tm::checkedMultiply(other.value_, timescale_);
    if (!n || !d) throw RationalTimeError::arithmeticOverflow();
    // A negative divisor gives a negative denominator, which the constructor would refuse, so both
    // signs are flipped. The lowest value has no positive counterpart.
    if (*d < 0) {
        constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
        if (*n == lowest || *d == lowest) throw RationalTimeError::arithmeticOverflow();
        *n = -*n;
        *d = -*d;
    }
    // The denominator must fit the 32-bit timescale before reduction, even if reducing would bring
    // it back into range.
    if (*d > tm::kMaxTimescale) throw RationalTimeError::arithmeticOverflow();
    return RationalTime(*n, static_cast<std::int32_t>(*d));
}

RationalTime RationalTime::scaled(std::int64_t numerator, std::int64_t denominator) const {
    // A numerator of 0 is refused as divisionByZero, so scaling to zero cannot be done here.
    if (denominator < 1 || numerator == 0) throw RationalTimeError::divisionByZero();
    const auto n = tm::checkedMultiply(value_, numerator);
    const auto d = tm::checkedMultiply(timescale_, denominator);
    if (!n || !d) throw RationalTimeError::arithmeticOverflow();
    if (*d > tm::kMaxTimescale) throw RationalTimeError::arithmeticOverflow();
    return RationalTime(*n, static_cast<std::int32_t>(*d));
}

std::optional<std::int64_t> RationalTime::wholeMicroseconds() const {
    // The result is exact only when the timescale divides value × 10^6. Example: 1/48 s gives
    // 1000000/48, which is not whole, so nullopt; 1/8 s gives 125000.
    const auto p = tm::checkedMultiply(value_, 1'000'000);
    if (!p || *p % timescale_ != 0) return std::nullopt;
    return *p / timescale_;
}

RationalTime RationalTime::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    // Both fields are required. The constructor then reduces 2/4 to 1/2 and throws
    // RationalTimeError, not a JSON error, for a timescale of 0.
    const auto value = r.required<std::int64_t>("value");
    const auto timescale = r.required<std::int32_t>("timescale");
    return RationalTime(value, timescale);
}

dz::json::Value RationalTime::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("value", value_).set("timescale", timescale_);
    return w.take();
}

std::ostream& operator<<(std::ostream& os, const RationalTime& t) { return os << t.value() << '/' << t.timescale(); }

RationalTimeRange::RationalTimeRange(const RationalTime& start, const RationalTime& end) : start_(start), end_(end) {
    if (!(start < end)) throw RationalTimeRangeError::invalidRange();
}

RationalTime RationalTimeRange::duration() const { return end_.subtracting(start_); }

RationalTimeRange RationalTimeRange::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    auto start = r.required<RationalTime>("start");
    auto end = r.required<RationalTime>("end");
    // Bypasses the order check, so a stored range with start ≥ end loads, and contains() is then
    // false for every time.
    return RationalTimeRange(Unchecked{}, start, end);
}

dz::json::Value RationalTimeRange::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("start", start_).set("end", end_);
    return w.take();
}

std::ostream& operator<<(std::ostream& os, const RationalTimeRange& r) {
    return os << '[' << r.start() << ", " << r.end() << ')';
}

}  // namespace dz::domain
