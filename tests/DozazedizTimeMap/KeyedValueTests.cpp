/*
 * Checks the KeyedValue tree of dictionaries, arrays, scalars, byte data and packed float series,
 * and its bridges to JSON and to binary property lists. Dictionaries keep insertion order, which
 * makes the encoded output order predictable. The strict leaf readers and KeyedReader turn wrong
 * kinds, out-of-range numbers and missing keys into DecodingError with a dotted path. The signal
 * tests send an ExternalSyncAnalysisSignal through the binary property-list form and pin its exact
 * bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "DozazedizTimeMap/EnvelopeSignal.h"
#include "DozazedizTimeMap/KeyedValue.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/Sha256.h"

namespace dz::timemap {
namespace {

// Setting an existing key replaces its value but keeps the key in its old place, so "b" stays
// first. find returns nullptr for a missing key and for any non-dictionary value.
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

// With the ordered style, the JSON follows insertion order. Byte data becomes base64 text, and a
// real32 is written as 0.1 rather than as the longer digits of the float widened to double.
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

    // A null member is dropped on reading, so "a" is absent from the keys. The large integer is
    // read in, but the bounded reader below refuses it against the range 0 to 4294967295.
    const KeyedValue back = fromJsonValue(dz::json::parse("{\"a\":null,\"n\":18446744073709551615,\"s\":\"t\"}"));
    EXPECT_EQ(back.keys(), (std::vector<std::string>{"n", "s"}));  // null reads like a missing key
    EXPECT_THROW(keyedInteger(*back.find("n"), 0, 4294967295LL, "n"), dz::json::DecodingError);
    // A bare top-level null is refused.
    EXPECT_THROW(fromJsonValue(dz::json::parse("null")), dz::json::DecodingError);
}

// keyedInteger accepts a real only when it is a whole number inside the bounds. keyedReal32
// accepts an integer, but refuses 1e39 (above the float maximum of about 3.4e38) and any
// non-number.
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
    // The reader's name roots the error path, which gives "root.missing" for a missing key. A
    // present key of the wrong kind is also a DecodingError.
    const KeyedReader r(d, "root");
    EXPECT_THROW(r.string("s"), dz::json::DecodingError);
    try {
        r.required("missing");
        ADD_FAILURE();
    } catch (const dz::json::DecodingError& e) {
        EXPECT_EQ(e.kind(), dz::json::DecodingError::Kind::keyNotFound);
        EXPECT_EQ(e.path(), "root.missing");
    }
    // A reader can only wrap a dictionary.
    EXPECT_THROW(KeyedReader(KeyedValue::array()), dz::json::DecodingError);
}

// The signal goes to keyed form, then to binary property-list bytes, then back, and must rebuild
// as an equal signal. The second half checks that booleans, data, strings and negative integers
// survive the property-list bridge.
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

// A packed series holds floats directly, so elements() is empty for it, and real32Elements() is
// empty for anything that is not one. Both bridges must write a packed series byte for byte like
// an array of real32 values.
TEST(KeyedValue, PackedFloatSeriesBridgeAsArraysOfFloats) {
    const std::vector<float> values{0.1f, -0.0f, 3.5f, 1e-40f};
    KeyedValue plain = KeyedValue::array();
    for (float f : values) plain.append(KeyedValue::real32(f));
    const KeyedValue packed = KeyedValue::real32Array(values);
    EXPECT_EQ(packed.kind(), KeyedValue::Kind::real32Array);
    EXPECT_EQ(packed.real32Elements(), values);
    EXPECT_TRUE(packed.elements().empty());
    EXPECT_TRUE(KeyedValue::integer(1).real32Elements().empty());

    EXPECT_EQ(dz::json::write(toJsonValue(packed), dz::json::Style::compactOrdered),
              dz::json::write(toJsonValue(plain), dz::json::Style::compactOrdered));
    EXPECT_EQ(dz::propertylist::encodeBinary(toPropertyListValue(packed)),
              dz::propertylist::encodeBinary(toPropertyListValue(plain)));

    // The strict reader takes either form, and refuses a packed series where it wants a
    // number, naming it as the array it is.
    for (const KeyedValue& series : {packed, plain}) {
        KeyedValue d = KeyedValue::dictionary();
        d.set("v", series);
        const KeyedReader r(d, "root");
        const std::vector<float> read = r.real32Array("v");
        ASSERT_EQ(read.size(), values.size());
        // memcmp compares bits, so reading -0.0f back as 0.0f fails here, although == would call
        // the two equal.
        EXPECT_EQ(std::memcmp(read.data(), values.data(), values.size() * sizeof(float)), 0);
    }
    try {
        keyedReal32(packed, "x");
        ADD_FAILURE();
    } catch (const dz::json::DecodingError& e) {
        // The message must describe the refused value as an array.
        EXPECT_NE(std::string(e.what()).find("an array"), std::string::npos) << e.what();
    }
    // A packed series sent through the property-list form and back must compare equal to the
    // original.
    EXPECT_EQ(fromPropertyListValue(toPropertyListValue(packed)), packed);
}

// The stored envelope files are compared whole: a cache entry written by an earlier build
// must read as the same bytes this build writes.
TEST(KeyedValue, BinaryFormOfASignalIsByteForByteAsStored) {
    // The fields are, in order: schema version; the fine series (frame length in microseconds,
    // amplitude, onset); the coarse series; and the producer, here with no build.
    const ExternalSyncAnalysisSignal tiny{
        1, {2000, {0.5f, 0.25f}, {0.0f, 1.0f}}, {20000, {0.375f}, {1.0f}}, {1, "c", "1.0.0", std::nullopt}};
    // Any change in key order, number width or object layout changes these bytes and breaks the
    // match.
    EXPECT_EQ(dz::crypto::lowercaseHex(dz::propertylist::encodeBinary(toPropertyListValue(tiny.keyed()))),
              "62706c6973743030d4010203040506111a5d736368656d6156657273696f6e5466696e6556636f617273655870726f"
              "64756365721001d30708090a0b0e5f10136672616d654475726174696f6e4d6963726f7359616d706c6974756465556f"
              "6e7365741107d0a20c0d223f000000223e800000a20f102200000000223f800000d31213141516185f10136672616d65"
              "4475726174696f6e4d6963726f7359616d706c6974756465556f6e736574114e20a117223ec00000a119223f800000d3"
              "1b1c1d1e1f205d736368656d6156657273696f6e59636f6d706f6e656e745776657273696f6e1001516355312e302e30"
              "08111f242b34363d535d6366696e73767b80879da7adb0b2b7b9bec5d3dde5e7e900000000000001010000000000000021"
              "000000000000000000000000000000ef");

    // Past 65535 objects and 64 KiB (four-byte references and offsets), with the reals a
    // float cannot be written in four bytes as (NaN), -0 and an infinity, and a build.
    ExternalSyncAnalysisSignal large;
    large.schemaVersion = 1;
    large.fine.frameDurationMicros = 2000;
    large.coarse.frameDurationMicros = 20000;
    // Two fine series of 70000 values each put the object count far past 65535.
    for (int i = 0; i < 70000; ++i) {
        large.fine.amplitude.push_back(static_cast<float>(i % 1000) / 1024.0f);
        large.fine.onset.push_back(static_cast<float>((i * 7) % 513) / 512.0f);
    }
    for (int i = 0; i < 7000; ++i) {
        large.coarse.amplitude.push_back(static_cast<float>(i % 300) * 0.1f);
        large.coarse.onset.push_back(-static_cast<float>(i % 17) / 16.0f);
    }
    // The special values sit at fixed indices so that they are encoded at the same place on every
    // run.
    large.fine.amplitude[5] = std::nanf("");
    large.fine.onset[0] = -0.0f;
    large.coarse.onset[6999] = std::numeric_limits<float>::infinity();
    large.producer = {1, "external-sync-envelope", "1.0.0", "b7"};
    const auto bytes = dz::propertylist::encodeBinary(toPropertyListValue(large.keyed()));
    // The size and the SHA-256 digest pin the whole output without listing its bytes.
    EXPECT_EQ(bytes.size(), 2002489u);
    EXPECT_EQ(dz::crypto::lowercaseHex(dz::crypto::Sha256::hash(bytes.data(), bytes.size())),
              "80a81e06226cd6664a11b2fee0ee1a226bd41de436f61257e297ab18ef89b52d");
}

}  // namespace
}  // namespace dz::timemap

