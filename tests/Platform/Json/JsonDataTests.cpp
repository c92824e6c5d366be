/*
 * Checks the JSON layer's special value forms: dates, byte arrays, Uuids and enumerations. Dates
 * are written as seconds since 2001 or as ISO 8601 text, depending on the Options. Byte arrays
 * become strict base64 strings, Uuids are bare text in fields and lists, and enumerations are
 * written as their names. Stamp is a sample record whose fromJson and toJson go through
 * ObjectReader and ObjectWriter, so encodeText and decodeText exercise these forms under a key.
 * Failures are checked by DecodingError kind and by the path, built from the reader's root name,
 * keys and list indexes. The base64 and base64url codecs are also tested directly, including the
 * malformed inputs they refuse.
 */
#include "Platform/Crypto/Base64.h"
#include "Platform/Json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using dz::Date;
using dz::json::DateForm;
using dz::json::Options;
using dz::json::Style;

// A record with a required date, an optional date and a byte array. The expected texts show that
// an empty expiresAt is left out of the written object.
struct Stamp {
    Date createdAt;
    std::optional<Date> expiresAt;
    dz::json::Bytes digest;

    static Stamp fromJson(const dz::json::Value& v, const Options& o) {
        dz::json::ObjectReader r(v, o);
        return Stamp{r.required<Date>("createdAt"), r.optional<Date>("expiresAt"),
                     r.required<dz::json::Bytes>("digest")};
    }
    dz::json::Value toJson(const Options& o) const {
        return dz::json::ObjectWriter(o).set("createdAt", createdAt).set("expiresAt", expiresAt).set("digest", digest).take();
    }
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

enum class Shade { light, dark };
// The texts are listed in the enumerators' order, light then dark, and rawNames hands them out for
// Shade. The encode and decode tests below rely on that pairing.
constexpr std::string_view kShadeNames[] = {"light", "dark"};
std::span<const std::string_view> rawNames(Shade) { return kShadeNames; }

// Options choosing each date form, passed to both encoding and decoding.
const Options kSeconds{DateForm::secondsSince2001};
const Options kIso{DateForm::iso8601};

// 32 bytes from a fixed formula truncated to 8 bits, so every run gets the same digest.
dz::json::Bytes digest32() {
    dz::json::Bytes b(32);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 200);
    return b;
}

}  // namespace

TEST(JsonDates, OneRecordTwoForms) {
    // 2026-12-14T05:00:00Z
    const Stamp stamp{Date{818917200.0}, std::nullopt, dz::json::Bytes{1, 2, 3}};
    // compactSorted writes keys in alphabetical order and leaves out the empty expiresAt. The
    // bytes 1, 2, 3 become the base64 text AQID.
    EXPECT_EQ(dz::json::encodeText(stamp, Style::compactSorted, kSeconds), R"({"createdAt":818917200,"digest":"AQID"})");
    EXPECT_EQ(dz::json::encodeText(stamp, Style::compactSorted, kIso),
              R"({"createdAt":"2026-12-14T05:00:00Z","digest":"AQID"})");
    EXPECT_EQ(dz::json::decodeText<Stamp>(R"({"createdAt":818917200,"digest":"AQID"})", kSeconds), stamp);
    EXPECT_EQ(dz::json::decodeText<Stamp>(R"({"createdAt":"2026-12-14T05:00:00Z","digest":"AQID"})", kIso), stamp);

    // Each form is refused where the other is expected.
    EXPECT_THROW(dz::json::decodeText<Stamp>(R"({"createdAt":"2026-12-14T05:00:00Z","digest":""})", kSeconds),
                 dz::json::DecodingError);
    EXPECT_THROW(dz::json::decodeText<Stamp>(R"({"createdAt":818917200,"digest":""})", kIso), dz::json::DecodingError);
}

// The seconds form writes the exact double, fraction and sign included. ISO text rounds down to
// the whole second, so -0.75 becomes -1, one second before 2001, and 818917200.999 becomes
// 818917200. compactOrdered keeps the writer's key order.
TEST(JsonDates, SecondsKeepTheirFractionIsoDropsIt) {
    const Stamp stamp{Date{-0.75}, Date{818917200.999}, {}};
    EXPECT_EQ(dz::json::encodeText(stamp, Style::compactOrdered, kSeconds),
              R"({"createdAt":-0.75,"expiresAt":818917200.999,"digest":""})");
    EXPECT_EQ(dz::json::encodeText(stamp, Style::compactOrdered, kIso),
              R"({"createdAt":"2000-12-31T23:59:59Z","expiresAt":"2026-12-14T05:00:00Z","digest":""})");
    EXPECT_EQ(dz::json::decodeText<Stamp>(dz::json::encodeText(stamp, Style::compactSorted, kSeconds), kSeconds), stamp);
}

TEST(JsonDates, IsoReading) {
    struct Case {
        const char* text;
        double seconds;
    };
    // Offsets are subtracted to reach UTC, so 06:30+01:30 and 23:00-06:00 on the day before are
    // both 05:00Z. 1970 is 11323 days before 2001 (31 years with 8 leap days). 2024-02-29 is 8459
    // days after 2001 began, plus 12 hours.
    const Case good[] = {
        {"2001-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00Z", -978307200},
        {"2026-12-14T06:30:00+01:30", 818917200},
        {"2026-12-13T23:00:00-06:00", 818917200},
        {"2024-02-29T12:00:00Z", 730900800},
    };
    for (const auto& c : good) {
        auto d = Date::parseIso8601(c.text);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->secondsSince2001, c.seconds) << c.text;
    }
    // Refused: empty text, a missing time or offset, a space instead of T, fractional seconds,
    // month 13, February 29 in a non-leap year, hour 24, an offset without its colon, lowercase t
    // or z, and a leading sign.
    for (const char* text : {"", "2026-12-14", "2026-12-14T05:00:00", "2026-12-14 05:00:00Z", "2026-12-14T05:00:00.5Z",
                             "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2026-12-14T24:00:00Z",
                             "2026-12-14T05:00:00+0100", "2026-12-14t05:00:00z", "+2026-12-14T05:00:00Z"})
        EXPECT_FALSE(Date::parseIso8601(text).has_value()) << text;
}

TEST(JsonDates, UnwritableDatesFailTheIsoWrite) {
    // NaN, infinities and dates far outside the four-digit year range cannot be written as ISO
    // text, so they raise EncodingError instead of producing a string.
    for (double s : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        const Stamp stamp{Date{s}, std::nullopt, {}};
        EXPECT_THROW(dz::json::encodeText(stamp, Style::compactSorted, kIso), dz::json::EncodingError) << s;
    }
    // The last second of year 9999 is still fine, and reads back.
    const Date last = *Date::parseIso8601("9999-12-31T23:59:59Z");
    EXPECT_EQ(last.iso8601(), "9999-12-31T23:59:59Z");
    // One second past that last date makes iso8601() itself throw std::out_of_range. Year 0000
    // still round-trips.
    EXPECT_THROW(last.adding(1).iso8601(), std::out_of_range);
    EXPECT_EQ(Date::parseIso8601("0000-01-01T00:00:00Z")->iso8601(), "0000-01-01T00:00:00Z");
}

TEST(JsonBytes, DigestRoundTrip) {
    const Stamp stamp{Date{0}, std::nullopt, digest32()};
    // prettySorted with no Options given; the digest is then read back as a plain JSON string from
    // the parsed text.
    const std::string text = dz::json::encodeText(stamp, Style::prettySorted);
    const std::string b64 = dz::json::parse(text)["digest"].get<std::string>();
    // 32 bytes are ten full 3-byte groups plus 2 left over, so 11 groups of 4 characters give 44.
    // The short last group ends in one =.
    EXPECT_EQ(b64.size(), 44u);
    EXPECT_EQ(b64.back(), '=');
    const Stamp back = dz::json::decodeText<Stamp>(text);
    EXPECT_EQ(back.digest.size(), 32u);
    EXPECT_EQ(back, stamp);
}

TEST(JsonBytes, StrictStandardBase64) {
    using dz::crypto::base64Decode;
    using dz::crypto::base64Encode;
    const struct {
        const char* plain;
        const char* encoded;
    } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        const std::string plain = v.plain;
        const dz::crypto::Bytes bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64Encode(bytes), v.encoded);
        EXPECT_EQ(base64Decode(v.encoded), bytes) << v.encoded;
    }
    // The standard alphabet uses + and / for its last two values.
    EXPECT_EQ(base64Encode(dz::crypto::Bytes{0xFB, 0xFF}), "+/8=");
    // Refused: missing or extra padding, padding that is not at the end or is followed by more
    // text, lengths that are not a multiple of 4, and leftover bits that are not zero (Zh, Zm9).
    // Whitespace, the URL-safe - and _, and other characters are refused too.
    for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "====", "=Zg=", "Zg=a", "Zm9v=", "Zh==", "Zm9=",
                            "Zm9v YmFy", "Zm9v\nYmFy", "Zm-v", "Zm_v", "Zm9v!", "Zm9vYg==Zg=="})
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    // Inside JSON, a bad base64 string or an array instead of a string becomes DecodingError.
    EXPECT_THROW(dz::json::decodeText<dz::json::Bytes>("\"Zh==\""), dz::json::DecodingError);
    EXPECT_THROW(dz::json::decodeText<dz::json::Bytes>("[1,2]"), dz::json::DecodingError);
}

TEST(JsonBytes, Base64Url) {
    using dz::crypto::base64UrlDecode;
    using dz::crypto::base64UrlEncode;
    // Base64url swaps + and / for - and _ and drops padding. The same two bytes give -_8, and 32
    // bytes give 43 characters instead of 44.
    EXPECT_EQ(base64UrlEncode(dz::crypto::Bytes{0xFB, 0xFF}), "-_8");
    EXPECT_EQ(base64UrlEncode(dz::crypto::Bytes{'f'}), "Zg");
    EXPECT_EQ(base64UrlDecode("-_8"), (dz::crypto::Bytes{0xFB, 0xFF}));
    EXPECT_EQ(base64UrlDecode(""), dz::crypto::Bytes{});
    const auto digest = digest32();
    const std::string encoded = base64UrlEncode(digest);
    EXPECT_EQ(encoded.size(), 43u);
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64UrlDecode(encoded), digest);
    // Refused: lengths leaving one spare character, any =, the standard + and /, nonzero leftover
    // bits, and spaces.
    for (const char* bad : {"Z", "Zm9vY", "Zg==", "Zg=", "+/8", "Zh", "Zm9", "Zm 9"})
        EXPECT_FALSE(base64UrlDecode(bad).has_value()) << bad;
}

TEST(JsonUuids, BareTextFieldsAndLists) {
    using dz::crypto::Uuid;
    // Lowercase Uuid text is accepted and is written back in uppercase.
    const auto v = dz::json::parse(
        R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","ids":["00000000-0000-0000-0000-000000000000"]})");
    dz::json::ObjectReader r(v, {});
    const Uuid id = r.required<Uuid>("id");
    EXPECT_EQ(id.string(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(r.required<std::vector<Uuid>>("ids"), std::vector<Uuid>{Uuid::nil()});
    EXPECT_FALSE(r.optional<Uuid>("missing"));
    EXPECT_EQ(dz::json::write(dz::json::ObjectWriter({}).set("id", id).take(), Style::compactOrdered),
              R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})");

    // Each key fails differently: unparsable text is dataCorrupted, a number is typeMismatch, a
    // bad list element is reported with its index, and a missing key is keyNotFound. Every path
    // starts with the reader's root name, root.
    const auto bad = dz::json::parse(R"({"a":"nope","b":7,"c":["3f2504e0-4f89-11d3-9a0c-0305e82c3301",1]})");
    dz::json::ObjectReader rb(bad, {}, "root");
    struct Case {
        const char* key;
        dz::json::DecodingError::Kind kind;
        const char* path;
    };
    for (const Case& c : {Case{"a", dz::json::DecodingError::Kind::dataCorrupted, "root.a"},
                          Case{"b", dz::json::DecodingError::Kind::typeMismatch, "root.b"},
                          Case{"c", dz::json::DecodingError::Kind::typeMismatch, "root.c[1]"},
                          Case{"d", dz::json::DecodingError::Kind::keyNotFound, "root.d"}}) {
        try {
            if (std::string_view(c.key) == "c")
                rb.required<std::vector<Uuid>>(c.key);
            else
                rb.required<Uuid>(c.key);
            ADD_FAILURE() << c.key;
        } catch (const dz::json::DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.key;
            EXPECT_EQ(e.path(), c.path) << c.key;
        }
    }
}

TEST(JsonRawNames, EnumerationsAsTheirTexts) {
    EXPECT_EQ(dz::json::encode(Shade::dark), dz::json::Value("dark"));
    EXPECT_EQ(dz::json::decode<Shade>(dz::json::Value("light")), Shade::light);
    // Matching is exact, so a name in a different case is not found. A value with no listed name
    // has the empty text.
    EXPECT_EQ(dz::json::fromRawValue<Shade>("Dark"), std::nullopt);
    EXPECT_EQ(dz::json::rawValue(static_cast<Shade>(7)), "");
    struct Case {
        dz::json::Value value;
        dz::json::DecodingError::Kind kind;
    };
    // An unknown name is dataCorrupted and a non-string is typeMismatch. The path is the name
    // passed to decode.
    for (const Case& c : {Case{dz::json::Value("dim"), dz::json::DecodingError::Kind::dataCorrupted},
                          Case{dz::json::Value(1), dz::json::DecodingError::Kind::typeMismatch}}) {
        try {
            dz::json::decode<Shade>(c.value, {}, "shade");
            ADD_FAILURE() << c.value.dump();
        } catch (const dz::json::DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.value.dump();
            EXPECT_EQ(e.path(), "shade");
        }
    }
}
