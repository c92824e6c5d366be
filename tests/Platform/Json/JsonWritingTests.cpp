/*
 * Checks how the JSON writer renders values: three output styles, string escapes, key order by raw
 * bytes, numbers printed so they parse back unchanged, and EncodingError for malformed UTF-8 and
 * for non-finite numbers at any depth. compact writes in the compact sorted style, and sample
 * builds one nested object that each style renders.
 */
#include "Platform/Json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using dz::json::Style;
using dz::json::Value;

std::string compact(const Value& v) { return dz::json::write(v, Style::compactSorted); }

// Keys go in out of byte order and with mixed case, so insertion order and sorted order differ;
// the empty array and object show how empty containers print.
Value sample() {
    Value v = Value::object();
    v["zeta"] = 1;
    v["alpha"] = Value::array({true, nullptr, "x"});
    v["Beta"] = Value::object({{"b", 2}, {"a", Value::array()}});
    v["_0"] = Value::object();
    return v;
}

}  // namespace

// Sorting applies at every depth, so the nested keys become a then b; pretty output indents two
// spaces per level, puts a space on each side of every colon and keeps empty containers on one
// line.
TEST(JsonWriting, ThreeStyles) {
    EXPECT_EQ(dz::json::write(sample(), Style::compactOrdered),
              R"({"zeta":1,"alpha":[true,null,"x"],"Beta":{"b":2,"a":[]},"_0":{}})");
    // Byte order: upper case before "_" before lower case.
    EXPECT_EQ(dz::json::write(sample(), Style::compactSorted),
              R"({"Beta":{"a":[],"b":2},"_0":{},"alpha":[true,null,"x"],"zeta":1})");
    EXPECT_EQ(dz::json::write(sample(), Style::prettySorted),
              "{\n"
              "  \"Beta\" : {\n"
              "    \"a\" : [],\n"
              "    \"b\" : 2\n"
              "  },\n"
              "  \"_0\" : {},\n"
              "  \"alpha\" : [\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"zeta\" : 1\n"
              "}");
}

TEST(JsonWriting, KeysSortByBytesNotByLocaleOrNumber) {
    Value v = Value::object();
    // 'K' sorts below all lower-case letters, 'B' below 'b' and '1' below '2', and the accented
    // key comes last because its UTF-8 bytes are above 0x7F.
    for (const char* k : {"key10", "key2", "Key3", "\u00E9", "e", "ab", "a", "aB"}) v[k] = 0;
    EXPECT_EQ(compact(v), "{\"Key3\":0,\"a\":0,\"aB\":0,\"ab\":0,\"e\":0,\"key10\":0,\"key2\":0,\"\u00E9\":0}");
}

TEST(JsonWriting, StringEscapes) {
    EXPECT_EQ(compact(Value("a/b")), R"("a\/b")");
    EXPECT_EQ(compact(Value("q\"b\\")), R"("q\"b\\")");
    EXPECT_EQ(compact(Value("\n\r\t\b\f")), R"("\n\r\t\b\f")");
    EXPECT_EQ(compact(Value(std::string("\x01\x1f\0", 3))), R"("\u0001\u001f\u0000")");
    EXPECT_EQ(compact(Value("\u00E9\u2028\U0001F3B5\x7F")), "\"\u00E9\u2028\U0001F3B5\x7F\"");  // written as is
    Value v = Value::object();
    v["a/b"] = "c";
    EXPECT_EQ(compact(v), R"({"a\/b":"c"})");
    EXPECT_EQ(dz::json::parse(compact(v))["a/b"], "c");
}

TEST(JsonWriting, MalformedUtf8FailsTheWrite) {
    // 0xFF never occurs in UTF-8 and a lone 0xC3 lacks its continuation byte; keys are checked as
    // well as values.
    EXPECT_THROW(compact(Value("take\xFF.mov")), dz::json::EncodingError);
    Value v = Value::object();
    v["\xC3"] = 1;
    EXPECT_THROW(compact(v), dz::json::EncodingError);
}

TEST(JsonWriting, Numbers) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.1, "0.1"},
        {1.0, "1"},
        {-1.0, "-1"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.5, "1.5"},
        {100000.0, "100000"},
        {48000.0, "48000"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {-1.5e-7, "-1.5e-07"},
        {1e21, "1e+21"},
        {1e16, "1e+16"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9.007199254740994e+15"},
        {1e15, "1000000000000000"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {1.0 / 3.0, "0.3333333333333333"},
        {787381200.25, "787381200.25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(Value(c.value)), c.text) << c.text;
        // Each expected text must parse back to exactly the same double, so no case may drop
        // digits the value needs.
        EXPECT_EQ(dz::json::parse(c.text).get<double>(), c.value) << c.text;  // round trip
    }
    // The 64-bit extremes print exactly, which a conversion through double could not do.
    EXPECT_EQ(compact(Value(std::int64_t{-9223372036854775807LL - 1})), "-9223372036854775808");
    EXPECT_EQ(compact(Value(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
    EXPECT_EQ(compact(Value(std::int32_t{42})), "42");
}

TEST(JsonWriting, FloatsUseTheirOwnShortestForm) {
    // Floats use float precision, so 0.1f prints as 0.1 and not as the longer digits of its double
    // value.
    EXPECT_EQ(dz::json::encodeText(0.1f, Style::compactSorted), "0.1");
    EXPECT_EQ(dz::json::encodeText(-2.5f, Style::compactSorted), "-2.5");
    EXPECT_EQ(dz::json::encodeText(16777216.0f, Style::compactSorted), "16777216");
    for (float f : {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1e-45f, -0.7f})
        EXPECT_EQ(dz::json::decodeText<float>(dz::json::encodeText(f, Style::compactSorted)), f);
    // Just below the midpoint between the largest float and 2^128 still reads as the largest float.
    EXPECT_EQ(dz::json::decodeText<float>("3.40282356e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(dz::json::decodeText<float>("-3.40282356e38"), -std::numeric_limits<float>::max());
    // This value lies above the midpoint and would round to infinity, so it throws; so does -1e39.
    EXPECT_THROW(dz::json::decodeText<float>("3.4028236e38"), dz::json::DecodingError);
    EXPECT_THROW(dz::json::decodeText<float>("-1e39"), dz::json::DecodingError);
}

TEST(JsonWriting, NonFiniteNumbersFailTheWrite) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double d : {std::nan(""), inf, -inf}) {
        EXPECT_THROW(compact(Value(d)), dz::json::EncodingError);
        Value nested = Value::object({{"a", Value::array({1, d})}});
        for (auto style : {Style::prettySorted, Style::compactSorted, Style::compactOrdered})
            EXPECT_THROW(dz::json::write(nested, style), dz::json::EncodingError);
    }
    EXPECT_THROW(dz::json::encodeText(std::numeric_limits<float>::quiet_NaN(), Style::compactSorted),
                 dz::json::EncodingError);
}
