/*
 * Tests for CodableCMTime, the JSON record of a MediaTime. The editing helpers must place
 * millisecond and frame counts on a 60000 timescale, and special times must keep their value,
 * timescale, flags and epoch through a JSON round trip. Decoding needs all four keys with values
 * that fit their types. Equality compares the stored fields rather than the instant the fields
 * stand for.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Models/CodableCMTime.h"

using dz::media::MediaTime;
using dz::models::CodableCMTime;

namespace {

// Sorted compact output makes the expected strings independent of the order in which keys were
// inserted.
std::string writeSorted(const dz::json::Value& v) { return dz::json::write(v, dz::json::Style::compactSorted); }

TEST(CodableCMTime, EditingTimesLandOnTheCommonTimescale) {
    struct Case {
        MediaTime time;
        std::int64_t value;
    };
    const Case cases[] = {
        {dz::models::milliseconds(1), 60},
        {dz::models::milliseconds(-5), -300},
        {dz::models::milliseconds(0), 0},
        {dz::models::frames(1, 30), 2000},
        {dz::models::frames(1, 29.97), 2002},  // 2002.002 ticks
        {dz::models::frames(-3, 30), -6000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.time.timescale, 60000);
        EXPECT_EQ(c.time.value, c.value);
        EXPECT_TRUE(c.time.isNumeric());
    }
}

TEST(CodableCMTime, KeepsEveryFieldOfSpecialTimesThroughJson) {
    // The last time carries the rounded flag and a nonzero epoch, so a round trip that lost either
    // field would fail identical().
    for (MediaTime t : {MediaTime::invalid(), MediaTime::indefinite(), MediaTime::positiveInfinity(),
                        MediaTime{7, 3, MediaTime::kValid | MediaTime::kHasBeenRounded, 2}}) {
        CodableCMTime record(t);
        EXPECT_TRUE(record.time().identical(t));
        auto back = dz::json::decode<CodableCMTime>(dz::json::parse(writeSorted(dz::json::encode(record))));
        EXPECT_EQ(back, record);
        EXPECT_TRUE(back.time().identical(t));
    }
    // An invalid time writes every field as zero, flags included.
    EXPECT_EQ(writeSorted(dz::json::encode(CodableCMTime(MediaTime::invalid()))),
              R"({"epoch":0,"flagsRawValue":0,"timescale":0,"value":0})");
    // Ordered output shows the declared key order. A plain time from make() carries the flag value
    // 1.
    EXPECT_EQ(dz::json::write(dz::json::encode(CodableCMTime(MediaTime::make(5, 10))),
                              dz::json::Style::compactOrdered),
              R"({"value":5,"timescale":10,"flagsRawValue":1,"epoch":0})");
}

TEST(CodableCMTime, ReadingRequiresFourFittingKeys) {
    // Each text breaks one rule: a missing epoch, a null epoch, a timescale one past the signed
    // 32-bit maximum, negative flags, and a fractional value.
    const char* bad[] = {
        R"({"value":1,"timescale":2,"flagsRawValue":1})",
        R"({"value":1,"timescale":2,"flagsRawValue":1,"epoch":null})",
        R"({"value":1,"timescale":2147483648,"flagsRawValue":1,"epoch":0})",
        R"({"value":1,"timescale":2,"flagsRawValue":-1,"epoch":0})",
        R"({"value":1.5,"timescale":2,"flagsRawValue":1,"epoch":0})",
    };
    for (const char* text : bad)
        EXPECT_THROW(dz::json::decodeText<CodableCMTime>(text), dz::json::DecodingError) << text;
    // A key outside the four, here "x", is ignored rather than rejected.
    auto ok = dz::json::decodeText<CodableCMTime>(R"({"value":1,"timescale":2,"flagsRawValue":1,"epoch":0,"x":1})");
    EXPECT_EQ(ok, CodableCMTime(1, 2, 1, 0));
}

// 1/2 and 30000/60000 are the same instant, so the times compare equal, but the records hold
// different fields and so differ.
TEST(CodableCMTime, ComparesStoredFieldsNotInstants) {
    CodableCMTime half(MediaTime::make(1, 2));
    CodableCMTime sameInstant(MediaTime::make(30000, 60000));
    EXPECT_EQ(half.time(), sameInstant.time());
    EXPECT_NE(half, sameInstant);
}

}  // namespace
