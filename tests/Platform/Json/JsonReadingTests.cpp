#include "Platform/Json/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using dz::json::DecodingError;
using Kind = dz::json::DecodingError::Kind;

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
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("1.0"), 1);
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("-0.0"), 0);
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("1e3"), 1000);
    EXPECT_EQ(dz::json::decodeText<std::int8_t>("-128"), -128);
    EXPECT_EQ(dz::json::decodeText<std::int8_t>("127"), 127);
    EXPECT_EQ(dz::json::decodeText<std::int32_t>("2147483647"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(dz::json::decodeText<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(dz::json::decodeText<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());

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

TEST(JsonReading, WrongTypesFail) {
    EXPECT_EQ(failureKind<std::int32_t>("\"1\""), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::int32_t>("true"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::int32_t>("null"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<bool>("1"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<double>("\"0.5\""), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::string>("5"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<std::vector<int>>("{}"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<Take>("[]"), Kind::typeMismatch);
    EXPECT_EQ(failureKind<float>("1e39"), Kind::valueOutOfRange);
    EXPECT_EQ(failureKind<Take>("{\"name\":\"a\",\"index\":\"1\"}"), Kind::typeMismatch);
}

TEST(JsonReading, MalformedTextIsDataCorrupted) {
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

TEST(JsonReading, RecordRoundTrip) {
    Take t{"Gtr \u00E9/1", -5, 0.25, {3, 65535}, true};
    for (auto style : {dz::json::Style::prettySorted, dz::json::Style::compactSorted, dz::json::Style::compactOrdered})
        EXPECT_EQ(dz::json::decodeText<Take>(dz::json::encodeText(t, style)), t);
}
