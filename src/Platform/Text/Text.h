#pragma once
// Unicode text helpers shared by every module, and number formatting that no locale
// can change.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace dz::text {

// True when nothing remains after removing white space and line breaks from both ends:
// the Unicode space separators (Zs), U+0009..U+000D, U+0085, U+2028 and U+2029.
// Text that is not valid UTF-8 is never blank.
bool isBlank(std::string_view utf8);

// True when any code point of the text is white space or a line break. Bytes that are
// not valid UTF-8 count as ordinary characters.
bool containsWhiteSpaceOrNewline(std::string_view utf8);

// The text without white space and line breaks at either end; a view into `utf8`.
// Bytes that are not valid UTF-8 count as ordinary characters.
std::string_view trimmed(std::string_view utf8);

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or code
// points beyond U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The Unicode scalar values of the text in order; each byte that starts no valid UTF-8
// sequence gives one U+FFFD.
std::vector<char32_t> unicodeScalars(std::string_view utf8);

// The text in Unicode Normalization Form C. Text that is not valid UTF-8 is returned
// unchanged.
std::string nfc(std::string_view utf8);

// The text case-folded and in Normalization Form C: what comparisons and searches that
// ignore letter case look at ("MacBook Pro Speakers" gives "macbook pro speakers"). The
// folding is the same for every locale. Text that is not valid UTF-8 is returned
// unchanged.
std::string caseFolded(std::string_view utf8);

// Canonically equivalent texts compare equal (precomposed and decomposed spellings
// alike); there is no case folding. If either side is not valid UTF-8 the bytes are
// compared as they are.
bool canonicallyEqual(std::string_view a, std::string_view b);

// A hash that agrees with canonicallyEqual: canonically equivalent texts hash alike.
std::size_t canonicalHash(std::string_view utf8);

// A text of a record: kept byte for byte as it was given, but compared and hashed by
// Unicode canonical equivalence (canonicallyEqual, canonicalHash), so that the
// precomposed and decomposed spellings of "café" are one text. Records hold their texts
// in it, and their defaulted operator== then compares texts as the conventions ask.
//
// Every comparison with another text (std::string, std::string_view, a literal) goes
// through the same rule; there is no ordering.
class CanonicalString {
public:
    CanonicalString() = default;
    CanonicalString(std::string text) : text_(std::move(text)) {}
    CanonicalString(const char* text) : text_(text) {}
    CanonicalString(std::string_view text) : text_(text) {}

    // The bytes as given.
    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    const char* c_str() const { return text_.c_str(); }

    friend bool operator==(const CanonicalString& a, const CanonicalString& b) {
        return canonicallyEqual(a.text_, b.text_);
    }
    // The same rule against plain texts, on either side.
    friend bool operator==(const CanonicalString& a, std::string_view b) { return canonicallyEqual(a.text_, b); }
    friend bool operator==(const CanonicalString& a, const std::string& b) { return canonicallyEqual(a.text_, b); }
    friend bool operator==(const CanonicalString& a, const char* b) { return canonicallyEqual(a.text_, b); }

private:
    std::string text_;
};

// Writes the bytes as they are, so test failures read well.
std::ostream& operator<<(std::ostream& os, const CanonicalString& text);

// A stored path that must stay inside a root folder: not empty, not starting with "/",
// no backslash, no NUL, and no piece between slashes that is empty, "." or "..".
// Nothing is trimmed or case-folded and the file system is not consulted.
bool isSafeRelativePath(std::string_view path);

// "%.Nf"-style and "%+.Nf"-style texts, always with a full stop as the decimal point
// whatever locale the process has set. Rounding follows the exact binary value, as
// printf does. Throws std::invalid_argument for a negative number of decimals.
std::string formatFixed(double value, int decimals);
std::string formatSigned(double value, int decimals);

// A file size as people read it, in decimal multiples: "0 bytes", "1 byte", "999 bytes",
// "2 KB" (whole kilobytes), "1.5 MB" (one decimal), "1.23 GB" and above (two decimals),
// rounded halves up, trailing zeros dropped ("1 MB"), no thousands separators.
std::string formatByteCount(std::uint64_t bytes);

}  // namespace dz::text

template <>
struct std::hash<dz::text::CanonicalString> {
    std::size_t operator()(const dz::text::CanonicalString& text) const noexcept {
        return dz::text::canonicalHash(text.str());
    }
};
