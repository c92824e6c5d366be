/*
 * Checks how decodeText and parse read JSON into C++ values. It covers exact, range-checked
 * integers, signed zeros, a nesting depth limit, refusal of wrong types and malformed text,
 * optional and null keys, error paths through nested records, and round trips. Take, Section and
 * Band are sample records whose fromJson reads keys through ObjectReader and whose toJson writes
 * them through ObjectWriter. A Band holds Takes directly, in an optional, and inside Sections.
 * failureKind decodes text as a given type and returns the kind of the DecodingError thrown.
 */
#include "Platform/Json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using dz::json::DecodingError;
using Kind = dz::json::DecodingError::Kind;

// A sample record: name and index are required and gain may be absent. channels and muted fall
// back to empty and false when absent or null.
struct Take {
    std::string name;
    std::int32_t index = 0;
    std::optional<double> gain;
    std::vector<std::uint16_t> channels;  // a vector of bytes would be base64
    bool muted = false;

    static Take fromJson(const dz::json::Value& v, const dz::json::Options& o) {
        dz::json::ObjectReader r(v, o);
        Take t;
        t.name = r.required<std::string>("name");
        t.index = r.required<std::int32_t>("index");
        t.gain = r.optional<double>("gain");
        t.channels = r.optionalOr<std::vector<std::uint16_t>>("channels", {});
        t.muted = r.optionalOr("muted", false);
        return t;
    }
    dz::json::Value toJson(const dz::json::Options& o) const {
        return dz::json::ObjectWriter(o)
            .set("name", name)
            .set("index", index)
            .set("gain", gain)
            .set("channels", channels)
            .set("muted", muted)
            .take();
    }
    friend bool operator==(const Take&, const Take&) = default;
};

// Records inside records: under a key, in a list, in a list inside a record in a list.
struct Section {
    std::vector<Take> takes;

    // Its takes key is required, so a Section without it fails even when nested inside a Band.
    static Section fromJson(const dz::json::Value& v, const dz::json::Options& o) {
        return {dz::json::ObjectReader(v, o).required<std::vector<Take>>("takes")};
    }
    dz::json::Value toJson(const dz::json::Options& o) const { return dz::json::ObjectWriter(o).set("takes", takes).take(); }
};

struct Band {
    std::string name;
    std::vector<Take> takes;
    std::optional<Take> lead;
    std::vector<Section> sections;

    // Only name is required; takes and sections default to empty lists, and lead to no value.
    static Band fromJson(const dz::json::Value& v, const dz::json::Options& o) {
        dz::json::ObjectReader r(v, o);
        return {r.required<std::string>("name"), r.optionalOr<std::vector<Take>>("takes", {}), r.optional<Take>("lead"),
                r.optionalOr<std::vector<Section>>("sections", {})};
    }
    dz::json::Value toJson(const dz::json::Options& o) const {
        return dz::json::ObjectWriter(o).set("name", name).set("takes", takes).set("lead", lead).set("sections", sections).take();
    }
};

// Returns the kind thrown by decoding text as T. A decode that succeeds is recorded as a test
// failure naming the text.
template <class T>
Kind failureKind(const std::string& text) {
    try {
        dz::json::decodeText<T>(text);
    } catch (const DecodingError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoding " << text << " succeeded";
    return Kind::dataCorrupted;
}

}  // namespace

TEST(JsonReading, IntegersMustBeExactAndInRange) {
    // Any JSON number with an integral value is accepted, however it is spelled: 1.0, -0.0 and 1e3
    // read as 1, 0 and 1000. Each type's own minimum and maximum read exactly.
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("1.0"), 1);
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("-0.0"), 0);
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("1e3"), 1000);
    EXPECT_EQ(dz::json::decodeText<std::int8_t>("-128"), -128);
    EXPECT_EQ(dz::json::decodeText<std::int8_t>("127"), 127);
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("2147483647"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(dz::json::decodeText<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(dz::json::decodeText<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());

    // A fractional value is dataCorrupted. An integral value outside the target type is
    // valueOutOfRange, including negative values for unsigned types. 1e19 exceeds the int64
    // maximum of about 9.22e18.
    EXPECT_EQ(failureKind<std::int32_t>("1.5"), Kind::dataCorrupted);
    EXPECT_EQ(failureKind<std::int64_t>("0.1"), Kind::dataCorrupted);
    EXPECT_EQ(failureKind<std::int8_t>("128"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::int8_t>("-129"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::int32_t>("2147483648"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::int32_t>("-2147483649"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::uint32_t>("-1"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::uint64_t>("-1"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::uint64_t>("18446744073709551616"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::int64_t>("9223372036854775808"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::int64_t>("1e19"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<std::int64_t>("1e300"), Kind::valueOutOfRange);
}

TEST(JsonReading, LargeIntegersAreExactOrRefused) {
    // Plain integer literals are read exactly at any size that fits...
    EXPECT_EQ(dz::json::decodeText<std::int64_t>("9007199254740993"), 9007199254740993LL);
    // 9007199254740991.0 is 2^53 - 1, so a double holds it exactly and it is accepted.
    EXPECT_EQ(dz::json::decodeText<std::int64_t>("9007199254740991.0"), 9007199254740991LL);
    // ...but past 2^53 a fraction, an exponent or a literal too long for 64 bits has been
    // rounded on the way in, and must not turn into a neighbouring integer.
    for (const char* text : {"9007199254740993.0", "9007199254740993.5", "-9007199254740993.0", "9007199254740992.0",
                             "-9223372036854775809", "1e18"})
        EXPECT_EQ(failureKind<std::int64_t>(text), Kind::dataCorrupted) << text;
    EXPECT_EQ(failureKind<std::uint64_t>("1.8e19"), Kind::dataCorrupted);
}

TEST(JsonReading, NegativeZeroKeepsItsSign) {
    // The writer spells a negative zero "-0"; it must read back as one.
    const std::string written = dz::json::write(dz::json::Value(-0.0), dz::json::Style::compactSorted);
    EXPECT_EQ(written, "-0");
    // Plain, fractional and exponent spellings of negative zero all keep the sign bit when read as
    // double.
    for (const std::string& text : {written, std::string("-0.0"), std::string("-0e0")})
        EXPECT_TRUE(std::signbit(dz::json::decodeText<double>(text))) << text;
    // The sign is kept inside lists and objects too. A string "-0" stays text, and an integer
    // target reads -0 as plain 0.
    const auto list = dz::json::decodeText<std::vector<double>>("[-0,0,-0 ]");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(std::signbit(list[0]));
    EXPECT_FALSE(std::signbit(list[1]));
    EXPECT_TRUE(std::signbit(list[2]));
    const auto object = dz::json::parse(R"({"a":-0,"b":"-0","c":[-0]})");
    EXPECT_TRUE(std::signbit(object["a"].get<double>()));
    EXPECT_EQ(object["b"], "-0");
    EXPECT_TRUE(std::signbit(object["c"][0].get<double>()));
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("-0"), 0);
    // Refused: a leading zero after the minus, a point with no digits after it, text after the
    // number, and two values without a comma.
    for (const char* bad : {"-01", "-0.", "-0-0", "[-0 0]"})
        EXPECT_THROW(dz::json::parse(bad), DecodingError) << bad;
}

TEST(JsonReading, NestingIsLimited) {
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // 512 levels is the most allowed; 513 levels, or far more, are refused as dataCorrupted.
    EXPECT_NO_THROW(dz::json::parse(nested(512)));
    for (std::size_t levels : {513u, 100000u}) {
        try {
            dz::json::parse(nested(levels));
            ADD_FAILURE() << levels;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), Kind::dataCorrupted);
        }
    }
    // Brackets inside strings are text, escaped quotes included.
    const std::string inString = "[\"\\\"" + std::string(1000, '[') + "\"]";
    EXPECT_EQ(dz::json::parse(inString)[0].get<std::string>().size(), 1001u);
    // Objects and arrays nest within the limit, and an empty array reads as Value::array().
    EXPECT_EQ(dz::json::parse(R"({"a":[{"b":[]}]})")["a"][0]["b"], dz::json::Value::array());
}

TEST(JsonReading, WrongTypesFail) {
    // Nothing is coerced: a quoted number, true or null is not an integer, 1 is not a bool, and a
    // list or record needs the matching JSON container.
    EXPECT_EQ(failureKind<std::int32_t>("\"1\""), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::int32_t>("true"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::int32_t>("null"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<bool>("1"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<double>("\"0.5\""), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::string>("5"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::vector<int>>("{}"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<Take>("[]"), Kind::typeMismatch);
    // 1e39 is above the largest float, about 3.4e38, so reading it as float is valueOutOfRange. A
    // wrong type inside a record is also typeMismatch.
    EXPECT_EQ(failureKind<float>("1e39"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<Take>("{\"name\":\"a\",\"index\":\"1\"}"), Kind::typeMismatch);
}

TEST(JsonReading, MalformedTextIsDataCorrupted) {
    // All dataCorrupted: empty text, an unclosed object, a trailing comma, a missing comma, NaN, a
    // number beyond double range, a byte that is not valid UTF-8, single quotes, and a leading
    // zero.
    for (const char* text : {"", "{", "{\"a\":1,}", "[1 2]", "NaN", "1e400", "\"\xFF\"", "{'a':1}", "01"}) {
        try {
            dz::json::parse(text);
            ADD_FAILURE() << "parsed " << text;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), Kind::dataCorrupted) << text;
        }
    }
}

TEST(JsonReading, MissingOptionalAndNullReadAlikeAndUnknownKeysAreIgnored) {
    // A null optional key reads the same as a missing one, unknown keys are skipped whatever they
    // hold, and key order does not matter.
    const Take minimal = dz::json::decodeText<Take>(R"({"name":"Bass","index":2})");
    const Take nulls = dz::json::decodeText<Take>(
        R"({"name":"Bass","index":2,"gain":null,"channels":null,"muted":null,"extra":{"deep":[1,2]}})");
    EXPECT_EQ(minimal, nulls);
    EXPECT_FALSE(minimal.gain.has_value());
    EXPECT_TRUE(minimal.channels.empty());
    EXPECT_FALSE(minimal.muted);

    const Take full = dz::json::decodeText<Take>(R"({"muted":true,"channels":[0,1],"gain":-3.5,"index":7,"name":"Vox"})");
    EXPECT_EQ(full.gain, -3.5);
    EXPECT_EQ(full.channels, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_TRUE(full.muted);
}

// The path names where decoding stopped: the missing required key, or the list element with its
// index. 65536 is one past the uint16 maximum, and a null required key counts as not found.
TEST(JsonReading, ErrorsNameTheFailingKey) {
    try {
        dz::json::decodeText<Take>(R"({"index":2})");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), Kind::keyNotFound);
        EXPECT_EQ(e.path(), "name");
    }
    try {
        dz::json::decodeText<Take>(R"({"name":"a","index":2,"channels":[1,65536]})");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), Kind::valueOutOfRange);
        EXPECT_EQ(e.path(), "channels[1]");
    }
    try {
        dz::json::decodeText<Take>(R"({"name":null,"index":2})");  // null for a required key
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), Kind::keyNotFound);
    }
}

// Paths join keys with dots and list elements with [index], from the Band down to the failing
// value. what() is the path, a colon and the description, or the description alone at the top
// level, where the path is empty.
TEST(JsonReading, ANestedRecordsErrorNamesTheKeysAndPlacesAboveIt) {
    struct Case {
        const char* text;
        const char* path;
        const char* what;
    };
    const Case cases[] = {
        {R"({"name":7})", "name", "name: expected a string, found a number"},
        {R"({"name":"B","takes":[{"name":"a","index":1},{"name":7,"index":2}]})", "takes[1].name",
         "takes[1].name: expected a string, found a number"},
        {R"({"name":"B","takes":[{"name":"a","index":1,"channels":[1,-1]}]})", "takes[0].channels[1]", nullptr},
        {R"({"name":"B","lead":{"name":"a"}})", "lead.index", "lead.index: key not found"},
        {R"({"name":"B","lead":[]})", "lead", "lead: expected an object, found an array"},
        {R"({"name":"B","sections":[{"takes":[]},{"takes":[7]}]})", "sections[1].takes[0]",
         "sections[1].takes[0]: expected an object, found a number"},
        {R"([])", "", "expected an object, found an array"},
    };
    for (const Case& c : cases) {
        try {
            dz::json::decodeText<Band>(c.text);
            ADD_FAILURE() << c.text;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.path(), c.path) << c.text;
            // A null expected message skips the text check; the suffix check below still runs.
            if (c.what) {
                EXPECT_STREQ(e.what(), c.what) << c.text;
            }
            // what() must end with the description, so the description is found at the message
            // length minus the description length.
            EXPECT_EQ(std::string(e.what()).find(e.description()), std::string(e.what()).size() - e.description().size())
                << "the description is what() without the path: " << c.text;
        }
    }
}

TEST(JsonReading, RecordRoundTrip) {
    // A non-ASCII name, a negative index, the uint16 maximum and a true muted flag must survive
    // every writing style.
    Take t{"Gtr \u00E9/1", -5, 0.25, {3, 65535}, true};
    for (auto style : {dz::json::Style::prettySorted, dz::json::Style::compactSorted, dz::json::Style::compactOrdered})
        EXPECT_EQ(dz::json::decodeText<Take>(dz::json::encodeText(t, style)), t);
}
