/*
 * Makes, prints and parses 16-byte identifiers. random draws every byte from OpenSSL and then
 * forces the version and variant bits. string writes the bytes as upper-case hex with hyphens, and
 * parse reverses that, accepting either case.
 */
#include "Platform/Crypto/Uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace dz::crypto {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::random() {
    Uuid uuid;
    if (RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1) {
        // Never fall back to a weaker source: identifiers must not collide across devices.
        throw std::runtime_error("secure random generator failed");
    }
    // Keeps the low nibble of byte 6 and sets its high nibble to 4, so the printed third group
    // always starts with '4'.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

Uuid Uuid::nil() { return Uuid{}; }

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // Exactly 36 characters with hyphens at the four fixed places leaves 32 hex digits, which fill
    // the 16 bytes exactly, so byte needs no bounds check.
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        // Two digits make a byte: the first waits in high until the second arrives, so 'A' then
        // '7' becomes 0xA7.
        if (high < 0) {
            high = v;
        } else {
            uuid.bytes[byte++] = static_cast<std::uint8_t>((high << 4) | v);
            high = -1;
        }
    }
    return uuid;
}

std::string Uuid::string() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping that parse expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kUpperHex[bytes[i] >> 4]);
        out.push_back(kUpperHex[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace dz::crypto

std::size_t std::hash<dz::crypto::Uuid>::operator()(const dz::crypto::Uuid& uuid) const noexcept {
    // FNV-1a over the bytes: cheap, and random UUIDs are already well spread.
    std::uint64_t h = 1469598103934665603ull;
    for (auto b : uuid.bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}
