#pragma once
// Unicode text helpers shared by every module, and number formatting that no locale
// can change.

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

// A stored path that must stay inside a root folder: not empty, not starting with "/",
// no backslash, no NUL, and no piece between slashes that is empty, "." or "..".
// Nothing is trimmed or case-folded and the file system is not consulted.
bool isSafeRelativePath(std::string_view path);

// "%.Nf"-style and "%+.Nf"-style texts, always with a full stop as the decimal point
// whatever locale the process has set. Rounding follows the exact binary value, as
// printf does. Throws std::invalid_argument for a negative number of decimals.
std::string formatFixed(double value, int decimals);
std::string formatSigned(double value, int decimals);

}  // namespace dz::text
