#include <gtest/gtest.h>

#include "DozazedizTimeMap/EnvelopeSignal.h"
#include "DozazedizTimeMap/KeyedValue.h"

namespace dz::timemap {
namespace {

TEST(KeyedValue, DictionariesKeepInsertionOrderAndReplaceInPlace) {
    KeyedValue d = KeyedValue::dictionary();
    d.set("b", KeyedValue::integer(1));
    d.set("a", KeyedValue::string("x"));
    d.set("b", KeyedValue::boolean(true));
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"b", "a"}));
    ASSERT_NE(d.find("b"), nullptr);
    EXPECT_EQ(d.find("b")->kind(), KeyedValue::Kind::boolean);
    EXPECT_EQ(d.find("c"), nullptr);
    EXPECT_EQ(KeyedValue::integer(3).find("a"), nullptr);
}

TEST(KeyedValue, JsonBridge) {
    KeyedValue d = KeyedValue::dictionary();
    d.set("data", KeyedValue::data({1, 2, 3}));
    d.set("single", KeyedValue::real32(0.1f));
    d.set("double", KeyedValue::real(0.1));
    KeyedValue list = KeyedValue::array();
    list.append(KeyedValue::integer(-4));
    list.append(KeyedValue::boolean(false));
    d.set("list", list);
    EXPECT_EQ(dz::json::write(toJsonValue(d), dz::json::Style::compactOrdered),
              "{\"data\":\"AQID\",\"single\":0.1,\"double\":0.1,\"list\":[-4,false]}");

    const KeyedValue back = fromJsonValue(dz::json::parse("{\"a\":null,\"n\":18446744073709551615,\"s\":\"t\"}"));
    EXPECT_EQ(back.keys(), (std::vector<std::string>{"n", "s"}));  // null reads like a missing key
    EXPECT_THROW(keyedInteger(*back.find("n"), 0, 4294967295LL, "n"), dz::json::DecodingError);
    EXPECT_THROW(fromJsonValue(dz::json::parse("null")), dz::json::DecodingError);
}

TEST(KeyedValue, StrictLeafReaders) {
    EXPECT_EQ(keyedInteger(KeyedValue::integer(7), 0, 10, "x"), 7);
    EXPECT_EQ(keyedInteger(KeyedValue::real(7.0), 0, 10, "x"), 7);
    EXPECT_THROW(keyedInteger(KeyedValue::real(7.5), 0, 10, "x"), dz::json::DecodingError);
    EXPECT_THROW(keyedInteger(KeyedValue::integer(11), 0, 10, "x"), dz::json::DecodingError);
    EXPECT_THROW(keyedInteger(KeyedValue::string("7"), 0, 10, "x"), dz::json::DecodingError);
    EXPECT_EQ(keyedReal32(KeyedValue::integer(2), "x"), 2.0f);
    EXPECT_THROW(keyedReal32(KeyedValue::real(1e39), "x"), dz::json::DecodingError);
    EXPECT_THROW(keyedReal32(KeyedValue::boolean(true), "x"), dz::json::DecodingError);

    KeyedValue d = KeyedValue::dictionary();
    d.set("s", KeyedValue::integer(1));
    const KeyedReader r(d, "root");
    EXPECT_THROW(r.string("s"), dz::json::DecodingError);
    try {
        r.required("missing");
        ADD_FAILURE();
    } catch (const dz::json::DecodingError& e) {
        EXPECT_EQ(e.kind(), dz::json::DecodingError::Kind::keyNotFound);
        EXPECT_EQ(e.path(), "root.missing");
    }
    EXPECT_THROW(KeyedReader(KeyedValue::array()), dz::json::DecodingError);
}

TEST(KeyedValue, PropertyListBridgeCarriesASignalThroughTheBinaryForm) {
    const ExternalSyncAnalysisSignal signal = ExternalSyncSignalBuilder::make({0.1f, 0.7f, 0.3f, 0.25f}, 10000);
    const auto bytes = dz::propertylist::encodeBinary(toPropertyListValue(signal.keyed()));
    const KeyedValue back = fromPropertyListValue(dz::propertylist::decode(bytes));
    EXPECT_EQ(ExternalSyncAnalysisSignal::fromKeyed(back), signal);

    KeyedValue d = KeyedValue::dictionary();
    d.set("flag", KeyedValue::boolean(true));
    d.set("bytes", KeyedValue::data({9, 8}));
    d.set("text", KeyedValue::string("x"));
    d.set("n", KeyedValue::integer(-3));
    EXPECT_EQ(fromPropertyListValue(toPropertyListValue(d)), d);
}

}  // namespace
}  // namespace dz::timemap
