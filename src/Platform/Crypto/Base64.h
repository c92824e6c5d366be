#pragma once
// Standard base64 (RFC 4648 section 4, with padding) and base64url (section 5, no
// padding). Decoding is strict: any character outside the alphabet, misplaced or
// missing padding, non-zero trailing bits or white space fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Crypto/Bytes.h"

namespace dz::crypto {

std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(const Bytes& b) { return base64Encode(b.data(), b.size()); }
std::optional<Bytes> base64Decode(std::string_view text);

std::string base64UrlEncode(const std::uint8_t* data, std::size_t size);
inline std::string base64UrlEncode(const Bytes& b) { return base64UrlEncode(b.data(), b.size()); }
// Accepts unpadded text only; a length of 1 mod 4 can never be valid.
std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace dz::crypto
