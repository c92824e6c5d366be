#pragma once
// Bytes as lower-case hexadecimal text, two digits a byte: how digests name files.

#include <cstdint>
#include <span>
#include <string>

namespace dz::crypto {

inline std::string lowercaseHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace dz::crypto
