/*
 * Tests the text helpers on UTF-8 held in std::string: white space checks and trimming, canonical
 * equivalence and NFC, case folding, decoding to scalars, CanonicalString, relative path checks,
 * and fixed-point and byte count formatting. White space here takes in Unicode space separators,
 * line and paragraph separators and NEL besides ASCII's, but not the zero width space or byte
 * order mark. Bytes that are not valid UTF-8 are ordinary characters, and texts holding them
 * compare by their bytes without normalisation. Number formatting must match snprintf in the C
 * locale whatever the process locale is.
 */
#include "Platform/Text/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_set>

using namespace std::string_literals;
using namespace dz::text;

TEST(Text, BlankIsOnlyWhiteSpaceAndLineBreaks) {
    const std::string blanks[] = {
        "",
        " ",
        "\t\n\v\f\r",
        "\u0085",                                    // next line
        "\u00A0\u1680\u2000\u200A\u202F\u205F\u3000",  // space separators
        "\u2028\u2029",                              // line and paragraph separators
        " \t\u3000\r\n ",
    };
    for (const auto& s : blanks) EXPECT_TRUE(isBlank(s)) << s;

    const std::string notBlank[] = {
        "a",
        "  a  ",
        "\u200B",         // zero width space is a format character, not a separator
        "\uFEFF",         // byte order mark
        "\u001C",         // information separators are not white space here
        "\x00"s,          // NUL
        " \xC2 ",         // truncated UTF-8 sequence
        "\xA0",           // a Latin-1 no-break space is not UTF-8
        "\xED\xA0\x80",   // an encoded surrogate
    };
    // A broken or surrogate sequence counts as a character that is not white space, so the text
    // around it is not blank.
    for (const auto& s : notBlank) EXPECT_FALSE(isBlank(s)) << s;
}

TEST(Text, TrimmingAndWhiteSpaceInside) {
    struct Case {
        std::string text;
        std::string trimmed;
        bool containsWhiteSpace;
    };
    const Case cases[] = {
        {"", "", false},
        {"host.local", "host.local", false},
        {" \t\r\n", "", true},
        {"\u3000a b\u2029", "a b", true},
        {"\u00A0\u0085x\u2028", "x", true},
        {"\u200Bx\u200B", "\u200Bx\u200B", false},  // zero width space is not white space
        {" \xC2 ", "\xC2", true},                   // a stray lead byte is an ordinary character
        {"\xA0x\xA0", "\xA0x\xA0", false},          // a Latin-1 no-break space is not UTF-8
        {"\xC0\xA0x", "\xC0\xA0x", false},          // an overlong space is not a space
        {std::string("a\0b", 3), std::string("a\0b", 3), false},
    };
    // trimmed removes white space only at both ends, while containsWhiteSpaceOrNewline looks
    // anywhere in the text; a stray byte or overlong sequence stays an ordinary character for
    // both.
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed(c.text), c.trimmed) << c.text;
        EXPECT_EQ(containsWhiteSpaceOrNewline(c.text), c.containsWhiteSpace) << c.text;
    }
    const std::string text = "  kept  ";
    // The result points into text itself, two bytes in, past the leading spaces, rather than into
    // a copy.
    EXPECT_EQ(trimmed(text).data(), text.data() + 2);
}

TEST(Text, CanonicalEquivalenceWithoutCaseFolding) {
    const std::string precomposed = "Caf\u00E9";  // é as one code point
    const std::string decomposed = "Cafe\u0301";  // e + combining acute accent
    EXPECT_TRUE(canonicallyEqual(precomposed, decomposed));
    EXPECT_EQ(nfc(decomposed), precomposed);
    EXPECT_EQ(nfc(precomposed), precomposed);

    EXPECT_FALSE(canonicallyEqual("caf\u00E9", precomposed));   // case differs
    EXPECT_FALSE(canonicallyEqual("CAF\u00C9", precomposed));
    // Compatibility equivalents are different texts: the "fi" ligature is not "fi".
    EXPECT_FALSE(canonicallyEqual("\uFB01", "fi"));
    // The order of combining marks of different classes does not matter...
    EXPECT_TRUE(canonicallyEqual("a\u0323\u0301", "a\u0301\u0323"));
    // ...Hangul syllables compose...
    EXPECT_TRUE(canonicallyEqual("\uAC00", "\u1100\u1161"));
    // ...and a singleton decomposition (ohm sign) equals its target.
    EXPECT_TRUE(canonicallyEqual("\u2126", "\u03A9"));
    EXPECT_TRUE(canonicallyEqual("", ""));
    // The s suffix keeps the NUL inside the string; a NUL is an ordinary character, and
    // normalisation goes on past it.
    EXPECT_FALSE(canonicallyEqual("a", "a\0"s));
    EXPECT_TRUE(canonicallyEqual("a\0e\u0301"s, "a\0\u00E9"s));
}

TEST(Text, CaseFoldingForComparisonsThatIgnoreCase) {
    EXPECT_EQ(caseFolded("MacBook Pro Speakers"), "macbook pro speakers");
    // Folding lowers case and also gives the composed form, as CAFE plus a combining accent shows;
    // ß folds to two letters.
    EXPECT_EQ(caseFolded("CAFE\u0301"), "caf\u00E9");
    EXPECT_EQ(caseFolded("Stra\u00DFe"), "strasse");
    // Invalid input is left exactly as it is, capitals included, rather than partly folded.
    EXPECT_EQ(caseFolded("AirPods\xFF"), "AirPods\xFF");  // not UTF-8: unchanged
}

TEST(Text, UnicodeScalarsReplaceBrokenBytes) {
    EXPECT_EQ(unicodeScalars("A\u00E9\U0001F600"), (std::vector<char32_t>{U'A', 0xE9, 0x1F600}));
    // The single byte 0xFF, which never starts a UTF-8 sequence, is replaced by one U+FFFD.
    EXPECT_EQ(unicodeScalars("a\xFF" "b"), (std::vector<char32_t>{U'a', 0xFFFD, U'b'}));
    EXPECT_TRUE(unicodeScalars("").empty());
}

TEST(Text, InvalidUtf8ComparesBytes) {
    const std::string invalid = "Caf\xC3";
    EXPECT_TRUE(canonicallyEqual(invalid, invalid));
    EXPECT_FALSE(canonicallyEqual(invalid, "Caf\u00C3"));
    // One invalid byte anywhere turns normalisation off for the whole text, so the decomposed and
    // composed e no longer match.
    EXPECT_FALSE(canonicallyEqual("e\u0301\xFF", "\u00E9\xFF"));  // no normalisation when invalid
    EXPECT_EQ(nfc("e\u0301\xFF"), "e\u0301\xFF");
}

TEST(CanonicalString, ComparesAndHashesByCanonicalEquivalenceAndKeepsItsBytes) {
    const CanonicalString precomposed = "Caf\u00E9";
    const CanonicalString decomposed = "Cafe\u0301";
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(decomposed.str(), "Cafe\u0301");  // nothing is rewritten
    EXPECT_NE(precomposed, CanonicalString("caf\u00E9"));
    EXPECT_NE(precomposed, CanonicalString("Cafe"));

    // Plain texts of every kind compare by the same rule, on either side.
    const std::string plain = "Cafe\u0301";
    EXPECT_TRUE(precomposed == plain);
    EXPECT_TRUE(plain == precomposed);
    EXPECT_TRUE(precomposed == std::string_view(plain));
    EXPECT_TRUE(std::string_view(plain) == precomposed);
    EXPECT_TRUE(precomposed == "Cafe\u0301");
    EXPECT_TRUE("Cafe\u0301" == precomposed);
    EXPECT_FALSE(precomposed != plain);

    // Equal texts hash alike, also where the normal form is plain ASCII (Kelvin sign, K).
    struct Pair {
        const char* a;
        const char* b;
    };
    const Pair equal[] = {{"Caf\u00E9", "Cafe\u0301"}, {"\u212A", "K"}, {"\uAC00", "\u1100\u1161"}, {"", ""},
                          {"Caf\xC3", "Caf\xC3"}};
    // The hash is called with plain C strings, which convert to CanonicalString; the unordered_set
    // below relies on equal texts hashing alike.
    const std::hash<CanonicalString> hash;
    for (const auto& p : equal) {
        EXPECT_EQ(CanonicalString(p.a), CanonicalString(p.b)) << p.a;
        EXPECT_EQ(hash(p.a), hash(p.b)) << p.a;
    }
    std::unordered_set<CanonicalString> set{precomposed};
    EXPECT_TRUE(set.contains(decomposed));
    EXPECT_FALSE(set.contains(CanonicalString("Cafe")));
}

TEST(Text, SafeRelativePath) {
    const char* safe[] = {"a", "clips/take 1.mov", "a/b/c", "..a", "a..", ".hidden", "a/.b", "...", " ", "A/B",
                          "\u00E9/\u00E9.mov", "a:b"};
    for (const char* p : safe) EXPECT_TRUE(isSafeRelativePath(p)) << p;

    // A path is refused when it is empty or absolute, when it ends in or doubles a slash, or when
    // it holds a . or .. component, any backslash or any NUL; names that merely contain dots pass.
    const std::string unsafe[] = {
        "", "/", "/a", "a/", "a//b", ".", "..", "./a", "a/.", "a/./b", "../a", "a/..", "a/../b",
        "a\\b", "\\a", "..\\a", "a\0b"s, "\0"s, "a/\0"s,
    };
    for (const auto& p : unsafe) EXPECT_FALSE(isSafeRelativePath(p)) << p;
}

TEST(Text, FormattingMatchesPrintfInTheCLocale) {
    struct Case {
        double value;
        int decimals;
    };
    // %.*f rounds an exactly held half to even, so 0.125 gives 0.12, 2.5 gives 2 and 3.5 gives 4,
    // while 2.675 is held just below the half and gives 2.67.
    const Case cases[] = {
        {0, 3},         {-0.0, 3},      {0.0004, 3},     {-0.0004, 3},   {0.0005, 3},  {-0.0005, 3},
        {0.125, 2},     {0.375, 2},     {2.5, 0},        {3.5, 0},       {-2.5, 0},    {1.0005, 3},
        {1234567.891, 3}, {1e21, 3},    {-1e300, 1},     {5e-324, 3},    {0.1, 20},    {123.456, 0},
        {std::numeric_limits<double>::infinity(), 3}, {-std::numeric_limits<double>::infinity(), 3},
        {1.5, 1},       {-1.25, 1},     {0.045, 2},      {2.675, 2},
    };
    for (const auto& c : cases) {
        // 512 bytes hold the longest result, -1e300 with one decimal, which runs past 300
        // characters.
        char expected[512];
        std::snprintf(expected, sizeof expected, "%.*f", c.decimals, c.value);
        EXPECT_EQ(formatFixed(c.value, c.decimals), expected) << c.value << " " << c.decimals;
        std::snprintf(expected, sizeof expected, "%+.*f", c.decimals, c.value);
        EXPECT_EQ(formatSigned(c.value, c.decimals), expected) << c.value << " " << c.decimals;
    }
    EXPECT_EQ(formatSigned(0.0125, 3), "+0.013");
    EXPECT_EQ(formatSigned(-0.0125, 3), "-0.013");
    EXPECT_EQ(formatFixed(std::nan(""), 3), "nan");
    EXPECT_THROW(formatFixed(1, -1), std::invalid_argument);
    EXPECT_THROW(formatSigned(1, -1), std::invalid_argument);
}

namespace {
// A comma as decimal point and dots grouping every three digits, so a formatter that followed the
// global C++ locale would write 1.234,500.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
}  // namespace

TEST(Text, FormattingIgnoresTheProcessLocale) {
    // locale::global returns the locale it replaces; the checks in between are EXPECTs, which do
    // not return early, so the restore always runs.
    const std::locale previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(formatFixed(1234.5, 3), "1234.500");
    EXPECT_EQ(formatSigned(-1234.5, 3), "-1234.500");
    std::locale::global(previousGlobal);

    // The name is copied into a std::string because the text setlocale returns may be overwritten
    // by the next call.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        // Locales that are not installed are skipped; with none of them present the loop checks
        // nothing.
        if (!std::setlocale(LC_ALL, name)) continue;
        char probe[32];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        EXPECT_EQ(std::string(probe), "0,5") << name;  // the locale really uses a comma...
        EXPECT_EQ(formatFixed(0.5, 3), "0.500") << name;  // ...and we still do not
        EXPECT_EQ(formatSigned(1234.5, 3), "+1234.500") << name;
    }
    std::setlocale(LC_ALL, previousC.c_str());
}

TEST(Text, ValidUtf8) {
    for (const std::string& s : {""s, "plain"s, "\u00E9\u20AC\U0001F3B5"s, "a\0b"s, "\x7F"s, "\U0010FFFF"s})
        EXPECT_TRUE(isValidUtf8(s)) << s;
    // Rejected are a lone continuation byte, two overlong forms, an encoded surrogate, F4 90 80 80
    // which lies above U+10FFFF, a cut-off sequence and 0xFF, which never occurs in UTF-8.
    for (const std::string& s : {"\x80"s, "\xC0\xAF"s, "\xE0\x80\xAF"s, "\xED\xA0\x80"s, "\xF4\x90\x80\x80"s,
                                "\xE2\x82"s, "\xFF"s, "ok\xC3"s})
        EXPECT_FALSE(isValidUtf8(s)) << s;
}

TEST(Text, ByteCountsInDecimalUnits) {
    // Units step by 1000, with no decimals for bytes and KB, one for MB and two from GB up, and
    // trailing zeros dropped: 1'234'567'890 gives 1.23 GB and 1'200'000'000 gives 1.2 GB. When
    // rounding reaches 1000 of a unit it reads as 1 of the next: 999'950'000 is 999.95 MB, which
    // rounds to 1000.0 and reads 1 GB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},  // rounding carries into the next unit
        {1'000'000, "1 MB"},
        {1'250'000, "1.3 MB"},
        {4'194'304, "4.2 MB"},
        {999'950'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'200'000'000, "1.2 GB"},
        {5'000'000'000'000, "5 TB"},
        {UINT64_MAX, "18.45 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}
