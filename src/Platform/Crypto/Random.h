#pragma once
// Secure random bytes and a comparison that does not leak where two secrets differ.

#include <cstddef>
#include <cstdint>

#include "Platform/Crypto/Bytes.h"

namespace dz::crypto {

// From the operating system's CSPRNG (through OpenSSL). Throws std::runtime_error if
// the generator cannot deliver; it never falls back to a weaker source.
Bytes randomBytes(std::size_t count);

// True when the first n bytes of a and b are equal; the time taken does not depend on
// where they differ, so tokens and digests can be checked without a timing oracle.
bool constantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

}  // namespace dz::crypto
