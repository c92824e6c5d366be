#pragma once
// Feeds hashes of a record's fields in order into one value, for the std::hash
// specialisations of the domain records.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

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
    std::size_t value() const { return value_; }

private:
    std::size_t value_ = 0;
};

}  // namespace dz::domain::detail
