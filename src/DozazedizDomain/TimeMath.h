#pragma once
// Exact integer helpers for rational time: nothing here wraps, every operation that
// can leave its range says so instead of producing a value.

#include <cstdint>
#include <limits>
#include <optional>

namespace dz::domain::timemath {

inline constexpr std::int64_t kMaxTimescale = std::numeric_limits<std::int32_t>::max();

// Euclid on unsigned magnitudes; gcd(0, n) = n.
constexpr std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// |v| as unsigned; the most negative value has magnitude 2^63, which fits.
constexpr std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

inline std::optional<std::int64_t> checkedMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Sign of a/b - c/d for positive b and d, from products of up to 95 bits.
constexpr int compareFractions(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    const __int128 left = static_cast<__int128>(a) * d;
    const __int128 right = static_cast<__int128>(c) * b;
    return left < right ? -1 : (left > right ? 1 : 0);
}

}  // namespace dz::domain::timemath
