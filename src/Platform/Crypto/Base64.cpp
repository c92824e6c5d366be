/*
 * Encodes bytes three at a time into four symbols of a 64-character alphabet, and decodes by
 * shifting six bits per symbol into an accumulator. The standard and URL variants differ only in
 * alphabet and in whether padding is written and stripped.
 */
#include "Platform/Crypto/Base64.h"

#include <array>

namespace dz::crypto {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const std::uint8_t* d, std::size_t n, const char* alphabet, bool pad) {
    std::string out;
    // Enough room for padded output; unpadded output is shorter.
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // Example: "Ma" leaves rest 2 and v is 0x4D6100, giving "TWE", or "TWE=" with padding.
    std::size_t rest = n - i;
    if (rest == 1) {
        std::uint32_t v = d[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (d[i] << 16) | (d[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::array<int, 256> table(const char* alphabet) {
    std::array<int, 256> t{};
    // -1 marks every byte outside the alphabet, '=' included, so padding left in the middle fails.
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}

// Decodes unpadded symbols; `text` length must not be 1 mod 4.
std::optional<Bytes> decodeSymbols(std::string_view text, const std::array<int, 256>& t) {
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = t[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // Example: "TWE" emits a byte after its second and third symbols, leaving 2 low bits that
        // must be zero.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, so every byte string has exactly one encoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) { return encode(data, size, kStd, true); }

std::optional<Bytes> base64Decode(std::string_view text) {
    static const auto t = table(kStd);
    // Padding is stripped only at the end, at most two characters, after the whole length is
    // checked to be a multiple of four.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        ++padding;
        if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    }
    return decodeSymbols(text.substr(0, text.size() - padding), t);
}

std::string base64UrlEncode(const std::uint8_t* data, std::size_t size) { return encode(data, size, kUrl, false); }

std::optional<Bytes> base64UrlDecode(std::string_view text) {
    static const auto t = table(kUrl);
    return decodeSymbols(text, t);
}

}  // namespace dz::crypto
