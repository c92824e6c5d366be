#pragma once
// 128-bit identifiers. New ones are random (version 4); they are written as 36
// upper-case characters and read back only from the 8-4-4-4-12 hex form, in either
// case. Any version is accepted on reading, the nil UUID included, because the phone
// and older projects may have made them differently.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dz::crypto {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    static Uuid nil();
    static std::optional<Uuid> parse(std::string_view text);
    std::string string() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace dz::crypto

template <>
struct std::hash<dz::crypto::Uuid> {
    std::size_t operator()(const dz::crypto::Uuid& uuid) const noexcept;
};
