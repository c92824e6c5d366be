#pragma once
// Feeds hashes of a record's fields in order into one value, for the std::hash
// specialisations of the records of every module.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Json/Date.h"

namespace dz::domain::detail {

inline std::size_t hashCombine(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

class Hasher {
public:
    template <class T>
    Hasher& add(const T& x) {
        value_ = hashCombine(value_, std::hash<T>{}(x));
        return *this;
    }
    // Absent, or present and then the value.
    template <class T>
    Hasher& add(const std::optional<T>& x) {
        value_ = hashCombine(value_, x ? 1u : 0u);
        if (x) add(*x);
        return *this;
    }
    template <class T>
    Hasher& add(const std::vector<T>& xs) {
        value_ = hashCombine(value_, xs.size());
        for (const auto& x : xs) add(x);
        return *this;
    }
    Hasher& addBytes(const void* data, std::size_t size) {
        return add(std::string_view(static_cast<const char*>(data), size));
    }
    // Byte strings (digests, tokens) as one run of bytes.
    Hasher& add(const std::vector<std::uint8_t>& bytes) { return addBytes(bytes.data(), bytes.size()); }
    Hasher& add(const dz::Date& date) { return add(date.secondsSince2001); }
    std::size_t value() const { return value_; }

private:
    std::size_t value_ = 0;
};

}  // namespace dz::domain::detail
