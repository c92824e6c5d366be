/*
 * Implements the text helpers on utf8proc and fmt. One decoder loop, forEachCodePoint, serves the
 * white-space test and trimming. Validation, scalar extraction and the blank check step through
 * utf8proc_iterate themselves. normalized() is the single path to NFC and case folding, and
 * canonicallyEqual and canonicalHash both reach it, so equal texts hash alike. Path checks and
 * locale-free number formatting are plain byte and fmt work.
 */
#include "Platform/Text/Text.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace dz::text {

namespace {

bool isBlankCodePoint(utf8proc_int32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return utf8proc_category(c) == UTF8PROC_CATEGORY_ZS;
}

// Calls f(begin, length, white) for each code point until f returns false. A byte that
// does not start a well-formed sequence stands for itself and is never white.
template <class F>
void forEachCodePoint(std::string_view s, F&& f) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        // A non-positive count or a negative code point means no valid sequence starts here;
        // stepping one byte keeps the walk moving, so a lone 0xC3 at the end is one non-white
        // piece.
        const bool wellFormed = n > 0 && c >= 0;
        const std::size_t length = wellFormed ? static_cast<std::size_t>(n) : 1;
        if (!f(i, length, wellFormed && isBlankCodePoint(c))) return;
        i += length;
    }
}

}  // namespace

bool containsWhiteSpaceOrNewline(std::string_view utf8) {
    bool found = false;
    forEachCodePoint(utf8, [&](std::size_t, std::size_t, bool white) {
        // Returning !found stops the walk at the first white code point, so found ends true
        // exactly when one was seen; empty text leaves it false.
        found = white;
        return !found;
    });
    return found;
}

std::string_view trimmed(std::string_view utf8) {
    // first starts at size() as a "nothing kept yet" mark and end at 0, so empty or all-white text
    // ends with first >= end and gives an empty view; for " ab " first is 1 and end is 3.
    std::size_t first = utf8.size();
    std::size_t end = 0;
    forEachCodePoint(utf8, [&](std::size_t begin, std::size_t length, bool white) {
        if (!white) {
            if (first == utf8.size()) first = begin;
            end = begin + length;
        }
        return true;
    });
    if (first >= end) return {};
    return utf8.substr(first, end - first);
}

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        if (n <= 0 || c < 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

std::vector<char32_t> unicodeScalars(std::string_view utf8) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(utf8.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        if (n <= 0 || c < 0) {
            // One replacement character per byte that starts no valid sequence.
            out.push_back(U'\uFFFD');
            // Skipping one byte at a time means a lead byte followed by one continuation byte at
            // the end of the text gives two replacement characters, one for each byte rejected in
            // turn.
            ++p;
            --left;
            continue;
        }
        out.push_back(static_cast<char32_t>(c));
        p += n;
        left -= n;
    }
    return out;
}

namespace {

bool isAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// nullopt when the text is not valid UTF-8.
std::optional<std::string> normalized(std::string_view s, int extraOptions = 0) {
    if (s.empty()) return std::string();
    utf8proc_uint8_t* out = nullptr;
    // An explicit length (no NULLTERM) so an embedded NUL is kept as a character.
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                            static_cast<utf8proc_ssize_t>(s.size()), &out,
                                            static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | extraOptions));
    // The buffer utf8proc allocated is released with std::free on every return; free of a null
    // pointer does nothing, which covers a failed mapping.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    // A negative result is utf8proc's error code, taken here as text that is not valid UTF-8.
    if (n < 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

void checkDecimals(int decimals) {
    if (decimals < 0) throw std::invalid_argument("negative number of decimals");
}

}  // namespace

bool isBlank(std::string_view utf8) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(utf8.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        // Any malformed byte ends the check with false, unlike trimmed() and
        // containsWhiteSpaceOrNewline(), which treat such bytes as ordinary characters.
        if (n <= 0 || c < 0) return false;
        if (!isBlankCodePoint(c)) return false;
        p += n;
        left -= n;
    }
    return true;
}

std::string nfc(std::string_view utf8) {
    auto n = normalized(utf8);
    return n ? std::move(*n) : std::string(utf8);
}

std::string caseFolded(std::string_view utf8) {
    auto n = normalized(utf8, UTF8PROC_CASEFOLD);
    return n ? std::move(*n) : std::string(utf8);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Text in ASCII is its own normal form.
    if (isAscii(a) && isAscii(b)) return false;
    // The bytes already differ, so invalid input on either side means unequal, which keeps the
    // byte-for-byte rule for such text.
    if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
    auto na = normalized(a);
    auto nb = normalized(b);
    if (!na || !nb) return false;
    return *na == *nb;
}

std::size_t canonicalHash(std::string_view utf8) {
    // Text that is not UTF-8 compares by its bytes, and nfc() leaves it as it is.
    if (isAscii(utf8)) return std::hash<std::string_view>{}(utf8);
    return std::hash<std::string>{}(nfc(utf8));
}

std::ostream& operator<<(std::ostream& os, const CanonicalString& text) { return os << text.str(); }

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // "a//b" and "a/" each meet an empty piece here and are refused, while "a/b.txt" passes
        // both pieces.
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string formatFixed(double value, int decimals) {
    checkDecimals(decimals);
    // The precision is passed as a nested argument; formatFixed(1.005, 2) gives "1.00", because
    // the stored double lies just below 1.005.
    return fmt::format("{:.{}f}", value, decimals);
}

std::string formatSigned(double value, int decimals) {
    checkDecimals(decimals);
    // The + flag signs zero and positive values too: formatSigned(0.5, 1) gives "+0.5".
    return fmt::format("{:+.{}f}", value, decimals);
}

std::string formatByteCount(std::uint64_t bytes) {
    if (bytes < 1000) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr int decimals[] = {0, 1, 2, 2, 2, 2};
    // The largest unit the size reaches, then one up when rounding carries it to 1000.
    const auto power = [](int exponent) {
        unsigned __int128 p = 1;
        for (int i = 0; i < exponent; ++i) p *= 10;
        return p;
    };
    int unit = 0;
    while (unit < 5 && bytes >= power(3 * (unit + 2))) ++unit;
    unsigned __int128 shown = 0;
    unsigned __int128 scale = 1;
    for (;;) {
        const unsigned __int128 divisor = power(3 * (unit + 1) - decimals[unit]);
        // Rounds half up at the unit's precision: for GB the divisor is 10^(9-2) = 10^7, so
        // 1,234,567,890 gives 123, read as 1.23 with scale 100. The 128-bit type keeps bytes plus
        // half the divisor from wrapping near the top of the 64-bit range.
        shown = (static_cast<unsigned __int128>(bytes) + divisor / 2) / divisor;
        scale = power(decimals[unit]);
        // A carry to 1000 moves up one unit and rounds again: 999,500 bytes gives 1000 KB, so the
        // loop retries as MB and gets 10 tenths, shown as "1 MB". EB, the last unit, always ends
        // the loop.
        if (shown < 1000 * scale || unit == 5) break;
        ++unit;
    }
    const auto whole = static_cast<std::uint64_t>(shown / scale);
    auto fraction = static_cast<std::uint64_t>(shown % scale);
    int places = decimals[unit];
    // Trailing zeros of the fraction are dropped one digit at a time, so 1.50 becomes 1.5 and 1.00
    // becomes 1.
    while (places > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    if (places == 0) return fmt::format("{} {}", whole, units[unit]);
    // The zero-padded width keeps the fraction's leading zeros: 1,050,000,000 bytes gives fraction
    // 5 with two places, printed as "1.05 GB".
    return fmt::format("{}.{:0{}} {}", whole, fraction, places, units[unit]);
}

}  // namespace dz::text
