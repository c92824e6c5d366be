#pragma once
// Exact time: a signed 64-bit tick count over a positive 32-bit timescale, always in
// lowest terms, so two equal times have equal fields. Arithmetic either gives the exact
// reduced result or throws RationalTimeError; it never wraps or rounds.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>

#include "DozazedizDomain/Hashing.h"
#include "Platform/Json/Json.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::domain {

// Carries no user text: callers that show a failure word it themselves.
class RationalTimeError : public std::exception {
public:
    enum class Kind { invalidTimescale, invalidCMTime, arithmeticOverflow, divisionByZero };

    static RationalTimeError invalidTimescale(std::int32_t timescale) { return {Kind::invalidTimescale, timescale}; }
    static RationalTimeError invalidCMTime() { return {Kind::invalidCMTime, 0}; }
    static RationalTimeError arithmeticOverflow() { return {Kind::arithmeticOverflow, 0}; }
    static RationalTimeError divisionByZero() { return {Kind::divisionByZero, 0}; }

    Kind kind() const { return kind_; }
    // The rejected timescale of invalidTimescale; 0 for the other cases.
    std::int32_t timescale() const { return timescale_; }
    const char* what() const noexcept override;

    friend bool operator==(const RationalTimeError& a, const RationalTimeError& b) {
        return a.kind_ == b.kind_ && a.timescale_ == b.timescale_;
    }

private:
    RationalTimeError(Kind kind, std::int32_t timescale) : kind_(kind), timescale_(timescale) {}
    Kind kind_;
    std::int32_t timescale_;
};

class RationalTimeRangeError : public std::exception {
public:
    enum class Kind { invalidRange };
    static RationalTimeRangeError invalidRange() { return RationalTimeRangeError(); }
    Kind kind() const { return Kind::invalidRange; }
    const char* what() const noexcept override;
    friend bool operator==(const RationalTimeRangeError&, const RationalTimeRangeError&) { return true; }
};

class RationalTime {
public:
    // 0/1.
    constexpr RationalTime() = default;
    // The reduced time value/timescale; throws invalidTimescale for a timescale below 1.
    RationalTime(std::int64_t value, std::int32_t timescale);
    // Only valid, numeric media times with a timescale of at least 1; the epoch is dropped.
    // Throws invalidCMTime otherwise.
    explicit RationalTime(const dz::media::MediaTime& time);

    static constexpr RationalTime zero() { return RationalTime(); }

    std::int64_t value() const { return value_; }
    std::int32_t timescale() const { return timescale_; }
    double seconds() const { return static_cast<double>(value_) / static_cast<double>(timescale_); }

    // A valid media time with the same value and timescale, no rounding.
    dz::media::MediaTime cmTime() const;

    // Each throws arithmeticOverflow rather than leave the 64-bit value or 32-bit timescale.
    RationalTime adding(const RationalTime& other) const;
    RationalTime subtracting(const RationalTime& other) const;
    RationalTime multiplied(std::int64_t factor) const;
    // self / other as a time; divisionByZero for a zero divisor.
    RationalTime divided(const RationalTime& other) const;
    // self x numerator / denominator; divisionByZero for numerator 0 or denominator < 1.
    RationalTime scaled(std::int64_t numerator, std::int64_t denominator) const;
    // The time in whole microseconds, absent when inexact or beyond 64 bits.
    std::optional<std::int64_t> wholeMicroseconds() const;

    // Exact numeric order by 128-bit cross-multiplication; agrees with memberwise equality.
    friend std::strong_ordering operator<=>(const RationalTime& a, const RationalTime& b);
    friend bool operator==(const RationalTime&, const RationalTime&) = default;

    static RationalTime fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;

private:
    std::int64_t value_ = 0;
    std::int32_t timescale_ = 1;
};

// "1/48"; for test output.
std::ostream& operator<<(std::ostream& os, const RationalTime& t);

// A half-open range [start, end). Construction refuses start >= end; decoding does not,
// so a decoded range may be empty or reversed and then contains nothing. There is no
// default range: every constructed one holds at least one instant.
class RationalTimeRange {
public:
    // Throws RationalTimeRangeError::invalidRange unless start < end.
    RationalTimeRange(const RationalTime& start, const RationalTime& end);

    const RationalTime& start() const { return start_; }
    const RationalTime& end() const { return end_; }

    // end - start; throws RationalTimeError::arithmeticOverflow when that cannot be
    // represented (never a wrapped value).
    RationalTime duration() const;
    bool contains(const RationalTime& t) const { return start_ <= t && t < end_; }

    friend bool operator==(const RationalTimeRange&, const RationalTimeRange&) = default;

    static RationalTimeRange fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;

private:
    struct Unchecked {};
    RationalTimeRange(Unchecked, const RationalTime& start, const RationalTime& end) : start_(start), end_(end) {}
    RationalTime start_;
    RationalTime end_;
};

std::ostream& operator<<(std::ostream& os, const RationalTimeRange& r);

}  // namespace dz::domain

template <>
struct std::hash<dz::domain::RationalTime> {
    std::size_t operator()(const dz::domain::RationalTime& t) const noexcept {
        return dz::domain::detail::Hasher().add(t.value()).add(t.timescale()).value();
    }
};

template <>
struct std::hash<dz::domain::RationalTimeRange> {
    std::size_t operator()(const dz::domain::RationalTimeRange& r) const noexcept {
        return dz::domain::detail::Hasher().add(r.start()).add(r.end()).value();
    }
};
