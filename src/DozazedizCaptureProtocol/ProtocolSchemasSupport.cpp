#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"

namespace dz::capture::detail {

void validateSHA256(const Bytes& bytes, std::string_view field) {
    if (bytes.size() != 32) throw CaptureProtocolValidationError::invalidHash(std::string(field));
}

bool isWhiteSpaceOrNewline(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x202F: case 0x205F: case 0x3000:
        case 0x2028: case 0x2029:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {
// Decodes the code point at `i`; returns its length, or 0 for a byte that does not
// start a well-formed sequence (which then stands for itself).
std::size_t decodeAt(std::string_view s, std::size_t i, char32_t& out) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    out = cp;
    return len;
}

struct CodePoint {
    std::size_t begin;
    std::size_t length;
    bool white;
};

template <class F>
void forEachCodePoint(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        std::size_t len = decodeAt(s, i, cp);
        bool white = len != 0 && isWhiteSpaceOrNewline(cp);
        if (len == 0) len = 1;
        if (!f(CodePoint{i, len, white})) return;
        i += len;
    }
}
}  // namespace

bool containsWhiteSpaceOrNewline(std::string_view utf8) {
    bool found = false;
    forEachCodePoint(utf8, [&](const CodePoint& cp) {
        found = cp.white;
        return !found;
    });
    return found;
}

std::string_view trimWhiteSpaceAndNewlines(std::string_view utf8) {
    std::size_t first = utf8.size();
    std::size_t end = 0;
    forEachCodePoint(utf8, [&](const CodePoint& cp) {
        if (!cp.white) {
            if (first == utf8.size()) first = cp.begin;
            end = cp.begin + cp.length;
        }
        return true;
    });
    if (first >= end) return {};
    return utf8.substr(first, end - first);
}

}  // namespace dz::capture::detail
