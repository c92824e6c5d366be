/*
 * Exercises the property list codec through encodeBinary and decode: values built from
 * dictionaries, arrays, data, strings, integers, reals and booleans are written as bplist00 bytes
 * and read back, and decode also reads the XML form. The tests check that values come back equal
 * and that reals a float holds are written four bytes wide. They also check that a packed Reals32
 * gives the same bytes as the array of its elements, written whole or in pieces, and that bad
 * input or unwritable values raise PropertyListError of the matching kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Platform/PropertyList/PropertyList.h"

using namespace dz::propertylist;

namespace {

// Looks key up by a linear scan, since a Dictionary is a sequence of key and value pairs, and
// returns the first match or nullptr when there is none; std::get throws if dictionary does not
// hold a Dictionary.
const Value* member(const Value& dictionary, const std::string& key) {
    for (const auto& [k, v] : std::get<Dictionary>(dictionary.content))
        if (k == key) return &v;
    return nullptr;
}

}  // namespace

TEST(PropertyList, BinaryFormRoundTripsEveryKindOfValue) {
    // The members reach past 32 bits (4294967296 is 2^32) and include the int64 maximum, a real no
    // float holds exactly, UTF-8 beyond ASCII, a byte of 255 and empty nested containers.
    Dictionary d;
    d.emplace_back("flag", true);
    d.emplace_back("count", std::int64_t{4294967296});
    d.emplace_back("negative", std::int64_t{-5});
    d.emplace_back("largest", std::numeric_limits<std::int64_t>::max());
    d.emplace_back("ratio", 0.1);
    d.emplace_back("name", std::string("Gr\xC3\xBC\xC3\x9F" "e"));
    d.emplace_back("bytes", Data{0, 1, 2, 255});
    d.emplace_back("series", Array{Value(0.5), Value(std::int64_t{7}), Value(Array{})});
    d.emplace_back("empty", Dictionary{});
    const Value original(d);

    const Data bytes = encodeBinary(original);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");

    const Value back = decode(bytes);
    for (const auto& [key, value] : d) {
        const Value* read = member(back, key);
        ASSERT_NE(read, nullptr) << key;
        EXPECT_EQ(*read, value) << key;
    }
    // Lookups go by key, so this count is what rules out extra members in the decoded dictionary.
    EXPECT_EQ(std::get<Dictionary>(back.content).size(), d.size());
}

TEST(PropertyList, RealsThatAFloatHoldsTakeFourBytes) {
    // One real in an array: the file differs only in the width of that real.
    const auto sizeWith = [](double d) { return encodeBinary(Value(Array{Value(d)})).size(); };
    // 0.1 needs eight bytes and 0.5 fits in four, hence the difference of 4; 0.1f widened to
    // double is a float value, so it is written as small as 0.5.
    EXPECT_EQ(sizeWith(0.1) - sizeWith(0.5), 4u);
    EXPECT_EQ(sizeWith(static_cast<double>(0.1f)), sizeWith(0.5));
    const Value back = decode(encodeBinary(Value(Array{Value(static_cast<double>(0.1f))})));
    // Narrowed back, the decoded double equals 0.1f, so the four-byte form loses nothing.
    EXPECT_EQ(static_cast<float>(std::get<double>(std::get<Array>(back.content)[0].content)), 0.1f);
}

TEST(PropertyList, LargeContainersAndTextsOutsideAscii) {
    // More than 255 objects and more than 64 KiB: wider references and offsets, and
    // counts of 15 and more written after their marker.
    Value series(Array{});
    auto& elements = std::get<Array>(series.content);
    // i * 0.25f is exact in a float for every i here, so each element is a four-byte real; 70000
    // elements also pass 65535.
    for (int i = 0; i < 70000; ++i) elements.emplace_back(static_cast<double>(static_cast<float>(i) * 0.25f));
    const std::string key = "caf\u00E9 \U0001F3B5";
    const Value text(std::string("na\u00EFve \u2014 \U0001F3B6"));
    const Value blob(Data(300, 7));
    Value root(Dictionary{});
    auto& entries = std::get<Dictionary>(root.content);
    entries.emplace_back("series", series);
    entries.emplace_back(key, text);
    entries.emplace_back("blob", blob);

    const Value back = decode(encodeBinary(root));
    EXPECT_EQ(*member(back, "series"), series);
    EXPECT_EQ(*member(back, key), text);
    EXPECT_EQ(*member(back, "blob"), blob);
}

TEST(PropertyList, PackedRealsAreWrittenAsAnArrayOfEachReal) {
    const auto unpacked = [](const Reals32& reals) {
        Array a;
        for (float f : reals) a.emplace_back(static_cast<double>(f));
        return a;
    };
    const auto many = [](std::size_t n) {
        Reals32 r(n);
        for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<float>(i) * 0.1f;
        return r;
    };
    // Counts on both sides of the marker's limit of 14 and of one-byte references; NaN
    // takes eight bytes, the other specials four.
    const Reals32 series[] = {
        {},
        {0.5f},
        many(14),
        many(15),
        many(300),
        many(70000),
        {-0.0f, std::nanf(""), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(), 1e38f},
    };
    for (const Reals32& reals : series) {
        SCOPED_TRACE(reals.size());
        // A packed series and the array of its values widened to double must give identical bytes,
        // so a reader cannot tell them apart.
        EXPECT_EQ(encodeBinary(Value(reals)), encodeBinary(Value(unpacked(reals))));
        // Numbering goes on right after a packed series, inside other containers too.
        Dictionary packed, plain;
        packed.emplace_back("first", reals);
        plain.emplace_back("first", unpacked(reals));
        // The same member goes into both after the first series, so its object numbers show
        // whether numbering after each series agreed.
        for (Dictionary* d : {&packed, &plain}) d->emplace_back("between", Array{Value(std::int64_t{3}), Value(true)});
        packed.emplace_back("last", Array{Value(reals), Value(std::string("x"))});
        plain.emplace_back("last", Array{Value(unpacked(reals)), Value(std::string("x"))});
        const Data bytes = encodeBinary(Value(packed));
        EXPECT_EQ(bytes, encodeBinary(Value(plain)));

        // Handed on in pieces, the same bytes; a long series in many pieces, none of them
        // the whole.
        Data joined;
        std::size_t pieces = 0;
        encodeBinary(Value(packed), [&](std::span<const std::uint8_t> piece) {
            joined.insert(joined.end(), piece.begin(), piece.end());
            ++pieces;
        });
        EXPECT_EQ(joined, bytes);
        // Only the 70000-element series gives more than 200000 bytes, and it must arrive in more
        // than three pieces.
        if (bytes.size() > 200000) {
            EXPECT_GT(pieces, 3u);
        }
        if (reals.size() == 300) {
            const Value back = decode(bytes);
            EXPECT_EQ(*member(back, "first"), Value(unpacked(reals)));
        }
    }
}

TEST(PropertyList, ReadsTheXmlForm) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>a</key><integer>3</integer><key>b</key><array><real>1.5</real><true/></array>"
        "</dict></plist>";
    // The XML text is handed over as raw bytes; the same decode that reads bplist00 takes it.
    const Value v = decode(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    EXPECT_EQ(*member(v, "a"), Value(std::int64_t{3}));
    EXPECT_EQ(*member(v, "b"), Value(Array{Value(1.5), Value(true)}));
}

TEST(PropertyList, RefusesWhatItCannotHold) {
    // The magic is right but the three bytes after it make no file, which is reported as
    // unreadable; empty input throws as well.
    const Data garbage{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
    try {
        decode(garbage);
        FAIL();
    } catch (const PropertyListError& e) {
        EXPECT_EQ(e.kind(), PropertyListError::Kind::unreadable);
    }
    EXPECT_THROW(decode(Data{}), PropertyListError);

    Dictionary withNul;
    // The explicit length keeps the NUL inside the key; a NUL in a key or a string cannot be
    // written and is reported as unsupported.
    withNul.emplace_back(std::string("a\0b", 3), true);
    try {
        encodeBinary(Value(withNul));
        FAIL();
    } catch (const PropertyListError& e) {
        EXPECT_EQ(e.kind(), PropertyListError::Kind::unsupported);
    }
    EXPECT_THROW(encodeBinary(Value(std::string("x\0y", 3))), PropertyListError);
}
