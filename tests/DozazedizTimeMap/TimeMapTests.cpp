/*
 * Checks TimeMap validation, forward and inverse mapping, inversion, unit-rate checks and JSON
 * coding. Maps come from the shared validMap and segment builders, and each test checks either a
 * mapped time or a TimeMapValidationError. The validationError and errorOf helpers turn a thrown
 * error into an optional, so a test can compare it with an expected error, segment index included.
 * Mapping failures come in two kinds: mappingUnavailable for a time outside every segment, and
 * arithmeticFailure when exact rational arithmetic would leave its integer range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "DozazedizTimeMap/TimeMap.h"
#include "DozazedizTimeMap/TimeMapFixtures.h"

namespace dz::timemap {
namespace {

using dz::domain::RationalTime;
using namespace dz::timemap::testing;
using K = TimeMapValidationError::Kind;

// Returns the error that validate threw, or nullopt; other exception types escape.
std::optional<TimeMapValidationError> validationError(const TimeMap& m) {
    try {
        m.validate();
    } catch (const TimeMapValidationError& e) {
        return e;
    }
    return std::nullopt;
}

// Does the same as validationError for any callable, and is used for mapping and decoding calls.
template <class F>
std::optional<TimeMapValidationError> errorOf(F&& f) {
    try {
        f();
    } catch (const TimeMapValidationError& e) {
        return e;
    }
    return std::nullopt;
}

// Some rows break two rules at once, so the expected kind shows which check runs first: schema
// version, then the presence of segments, then producer before quality, and segment order before
// the per-segment check. Ambiguity must lie in [0, 1], with -0 allowed, and p95 may equal p50.
// Segments may touch, leave gaps or repeat a project start, but source ranges may not overlap and
// project starts may not move back. Anchors may share a source time, but neither of their times
// may go backwards.
TEST(TimeMapValidation, ChecksRunInOrderAndReportTheFirstFailure) {
    struct Case {
        const char* name;
        std::function<void(TimeMap&)> edit;
        std::optional<K> expected;
    };
    const std::vector<Case> cases = {
        {"valid", [](TimeMap&) {}, std::nullopt},
        {"version 0 and no segments", [](TimeMap& m) { m.schemaVersion = 0; m.segments.clear(); }, K::invalidSchemaVersion},
        {"no segments and blank producer",
         [](TimeMap& m) { m.segments.clear(); m.producer.version = " \t"; }, K::noSegments},
        {"blank producer and bad quality",
         [](TimeMap& m) { m.producer.component = "\n"; m.quality.ambiguityScore = 2; }, K::invalidProducer},
        {"producer version 0", [](TimeMap& m) { m.producer.schemaVersion = 0; }, K::invalidProducer},
        {"p95 below p50", [](TimeMap& m) { m.quality.predictedP95ErrorMicros = 999; }, K::invalidQuality},
        {"ambiguity NaN", [](TimeMap& m) { m.quality.ambiguityScore = std::nanf(""); }, K::invalidQuality},
        {"ambiguity infinite",
         [](TimeMap& m) { m.quality.ambiguityScore = std::numeric_limits<float>::infinity(); }, K::invalidQuality},
        {"ambiguity -0.5", [](TimeMap& m) { m.quality.ambiguityScore = -0.5f; }, K::invalidQuality},
        {"ambiguity 1.0000001", [](TimeMap& m) { m.quality.ambiguityScore = 1.0000001f; }, K::invalidQuality},
        {"ambiguity 0", [](TimeMap& m) { m.quality.ambiguityScore = 0.0f; }, std::nullopt},
        {"ambiguity -0", [](TimeMap& m) { m.quality.ambiguityScore = -0.0f; }, std::nullopt},
        {"ambiguity 1", [](TimeMap& m) { m.quality.ambiguityScore = 1.0f; }, std::nullopt},
        {"equal error figures",
         [](TimeMap& m) { m.quality.predictedP95ErrorMicros = m.quality.predictedP50ErrorMicros; }, std::nullopt},
        {"touching segments",
         [](TimeMap& m) { m.segments = {segment(rt(0), rt(4), rt(0)), segment(rt(4), rt(8), rt(4))}; }, std::nullopt},
        {"gap between segments and repeated project start",
         [](TimeMap& m) { m.segments = {segment(rt(0), rt(4), rt(0)), segment(rt(5), rt(8), rt(0))}; }, std::nullopt},
        {"overlapping segments",
         [](TimeMap& m) { m.segments = {segment(rt(0), rt(5), rt(0)), segment(rt(4), rt(8), rt(5))}; },
         K::nonMonotonicSegments},
        {"earlier project start",
         [](TimeMap& m) { m.segments = {segment(rt(0), rt(4), rt(10)), segment(rt(4), rt(8), rt(9))}; },
         K::nonMonotonicSegments},
        {"overlap at 1 is found before the empty segment 2",
         [](TimeMap& m) {
             m.segments = {segment(rt(0), rt(5), rt(0)), segment(rt(4), rt(8), rt(5)), segment(rt(9), rt(9), rt(9))};
         },
         K::nonMonotonicSegments},
        {"zero rate numerator", [](TimeMap& m) { m.segments[0].rateNumerator = 0; }, K::invalidSegment},
        {"zero rate denominator", [](TimeMap& m) { m.segments[0].rateDenominator = 0; }, K::invalidSegment},
        {"anchors with equal source times",
         [](TimeMap& m) {
             m.anchors = {{rt(1), rt(2), TimingEvidenceKind::manualMarker, 0},
                          {rt(1), rt(3), TimingEvidenceKind::manualMarker, 0}};
         },
         std::nullopt},
        {"anchor with an earlier project time",
         [](TimeMap& m) {
             m.anchors = {{rt(1), rt(3), TimingEvidenceKind::manualMarker, 0},
                          {rt(2), rt(2), TimingEvidenceKind::manualMarker, 0}};
         },
         K::nonMonotonicAnchors},
        {"anchor with an earlier source time",
         [](TimeMap& m) {
             m.anchors = {{rt(2), rt(2), TimingEvidenceKind::manualMarker, 0},
                          {rt(1), rt(3), TimingEvidenceKind::manualMarker, 0}};
         },
         K::nonMonotonicAnchors},
    };
    for (const auto& c : cases) {
        // Every row starts from one valid segment that maps source 0 to 10 onto project 5.
        TimeMap m = validMap({segment(rt(0), rt(10), rt(5))});
        c.edit(m);
        // The copy taken after the edit checks that validate leaves the map unchanged.
        const TimeMap before = m;
        const auto error = validationError(m);
        if (!std::isnan(m.quality.ambiguityScore)) {  // NaN never equals itself
            EXPECT_EQ(m, before) << c.name;
        }
        if (!c.expected) {
            EXPECT_FALSE(error.has_value()) << c.name << ": " << error->what();
        } else {
            ASSERT_TRUE(error.has_value()) << c.name;
            EXPECT_EQ(error->kind(), *c.expected) << c.name << ": " << error->what();
        }
    }
}

// Segments 0 and 1 touch and are valid. Segment 2 starts and ends at 9, so it is empty, and its
// error carries index 2; that index takes part in equality, so invalidSegment(1) compares unequal.
TEST(TimeMapValidation, InvalidSegmentCarriesItsIndexInTheMessage) {
    TimeMap m = validMap({segment(rt(0), rt(4), rt(0)), segment(rt(4), rt(8), rt(4)), segment(rt(9), rt(9), rt(9))});
    const auto error = validationError(m);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TimeMapValidationError::invalidSegment(2));
    EXPECT_STREQ(error->what(), "Time map segment 2 is invalid.");
    EXPECT_NE(*error, TimeMapValidationError::invalidSegment(1));
}

TEST(TimeMapValidation, Messages) {
    EXPECT_STREQ(TimeMapValidationError(K::invalidSchemaVersion).what(), "The time map schema version is not supported.");
    EXPECT_STREQ(TimeMapValidationError(K::noSegments).what(), "A time map must contain at least one segment.");
    EXPECT_STREQ(TimeMapValidationError(K::nonMonotonicSegments).what(), "Time map segments must be ordered by source time.");
    EXPECT_STREQ(TimeMapValidationError(K::nonMonotonicAnchors).what(), "Time map anchors must be ordered by source time.");
    EXPECT_STREQ(TimeMapValidationError(K::invalidQuality).what(), "The time map quality values are invalid.");
    EXPECT_STREQ(TimeMapValidationError(K::invalidProducer).what(), "The time map producer metadata is invalid.");
    EXPECT_STREQ(TimeMapValidationError(K::arithmeticFailure).what(),
                 "The time map could not be evaluated without losing timing precision.");
    EXPECT_STREQ(TimeMapValidationError(K::mappingUnavailable).what(), "The requested time falls outside the time map.");
}

// One segment maps source [0, 10) to project [5, 15). Ends are exclusive, so source 10 and project
// 15 are unavailable, as are times before the start. For example, 1/3 maps to 5 + 1/3 = 16/3.
TEST(TimeMapMapping, ForwardAndInverseTable) {
    const TimeMap m = validMap({segment(rt(0), rt(10), rt(5))});
    struct Case {
        RationalTime in;
        std::optional<RationalTime> out;  // absent: mappingUnavailable
    };
    const std::vector<Case> forward = {
        {rt(0), rt(5)}, {rt(19, 2), rt(29, 2)}, {rt(10), std::nullopt}, {rt(-1), std::nullopt}, {rt(1, 3), rt(16, 3)},
    };
    for (const auto& c : forward) {
        if (c.out) {
            EXPECT_EQ(m.projectTime(c.in), *c.out) << c.in;
        } else {
            EXPECT_EQ(errorOf([&] { m.projectTime(c.in); }), TimeMapValidationError(K::mappingUnavailable)) << c.in;
        }
    }
    const std::vector<Case> inverse = {
        {rt(5), rt(0)}, {rt(29, 2), rt(19, 2)}, {rt(15), std::nullopt}, {rt(4), std::nullopt},
    };
    for (const auto& c : inverse) {
        if (c.out) {
            EXPECT_EQ(m.sourceTime(c.in), *c.out) << c.in;
        } else {
            EXPECT_EQ(errorOf([&] { m.sourceTime(c.in); }), TimeMapValidationError(K::mappingUnavailable)) << c.in;
        }
    }
}

// Source 4 ends the first segment and starts the second. Because ends are exclusive, it maps
// through the second segment to 100, and project 100 maps back to 4.
TEST(TimeMapMapping, SharedBoundaryMapsThroughTheLaterSegment) {
    const TimeMap m = validMap({segment(rt(0), rt(4), rt(0)), segment(rt(4), rt(8), rt(100))});
    EXPECT_EQ(m.projectTime(rt(4)), rt(100));
    EXPECT_EQ(m.projectTime(rt(7, 2)), rt(7, 2));
    EXPECT_EQ(m.sourceTime(rt(100)), rt(4));
}

TEST(TimeMapMapping, RateIsAppliedExactly) {
    const TimeMap m = validMap({segment(rt(1), rt(11), rt(2), 3, 2)});
    EXPECT_EQ(m.projectTime(rt(3)), rt(5));          // 2 + 2 x 3/2
    EXPECT_EQ(m.sourceTime(rt(5)), rt(3));
    // The segment spans source 1 to 11, so its project range ends at 2 + 10 × 3/2 = 17, which is
    // excluded.
    EXPECT_EQ(errorOf([&] { m.sourceTime(rt(17)); }), TimeMapValidationError(K::mappingUnavailable));  // the end
}

TEST(TimeMapMapping, MillionthsRateOnlyMapsCoarseElapsedTimes) {
    // The elapsed time's timescale times the rate denominator must fit 32 bits.
    const TimeMap m = validMap({segment(rt(0), rt(60), rt(3, 2), 1000500, 1000000)});
    EXPECT_EQ(m.projectTime(rt(0)), rt(3, 2));
    // At 2 s the elapsed timescale is 1, and 1 × 1000000 fits, so the result is 3/2 + 2 ×
    // 1000500/1000000 = 3/2 + 2001/1000.
    EXPECT_EQ(m.projectTime(rt(2)), rt(3, 2).adding(rt(2001, 1000)));
    // Here the product is 48000 × 1000000 = 4.8e10, beyond 32 bits.
    EXPECT_EQ(errorOf([&] { m.projectTime(rt(1, 48000)); }), TimeMapValidationError(K::arithmeticFailure));
}

TEST(TimeMapMapping, UnrepresentableTimesAreArithmeticFailures) {
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // A segment that starts at the most negative value cannot be evaluated at all.
    const TimeMap negative = validMap({segment(rt(least), rt(0), rt(0))});
    EXPECT_EQ(errorOf([&] { negative.projectTime(rt(-1)); }), TimeMapValidationError(K::arithmeticFailure));
    EXPECT_EQ(errorOf([&] { negative.sourceTime(rt(-1)); }), TimeMapValidationError(K::arithmeticFailure));
    // The projected end of the first segment overflows: the inverse fails even for a time
    // that only the second segment holds.
    const TimeMap huge = validMap({segment(rt(0), rt(most), rt(0), 2, 1), segment(rt(most), rt(most), rt(0))});
    EXPECT_EQ(errorOf([&] { huge.sourceTime(rt(1)); }), TimeMapValidationError(K::arithmeticFailure));
    // Forward: the sum leaves 64 bits.
    const TimeMap far = validMap({segment(rt(0), rt(most), rt(most - 1))});
    // (most - 1) + 5 exceeds the 64-bit maximum.
    EXPECT_EQ(errorOf([&] { far.projectTime(rt(5)); }), TimeMapValidationError(K::arithmeticFailure));
}

// Inverting swaps source and project. Source [0, 10) at rate 2, starting at project 5, becomes
// source [5, 25) at rate 1/2 starting at 0, because 5 + 10 × 2 = 25. IDs, quality and producer are
// kept. Each anchor swaps its two times, and the anchors are ordered by the new source time; the
// two that share 9 keep their input order.
TEST(TimeMapInversion, FlipsRatesKeepsIdentityAndReordersAnchorsStably) {
    TimeMap m = validMap({segment(rt(0), rt(10), rt(5), 2, 1)});
    m.anchors = {
        {rt(1), rt(9), TimingEvidenceKind::manualMarker, 1},
        {rt(2), rt(9), TimingEvidenceKind::guideHash, 2},
        {rt(3), rt(11), TimingEvidenceKind::acousticMatch, 3},
    };
    const TimeMap inv = m.inverted();
    ASSERT_EQ(inv.segments.size(), 1u);
    EXPECT_EQ(inv.segments[0], segment(rt(5), rt(25), rt(0), 1, 2));
    EXPECT_EQ(inv.id, m.id);
    EXPECT_EQ(inv.assetID, m.assetID);
    EXPECT_EQ(inv.projectID, m.projectID);
    EXPECT_EQ(inv.quality, m.quality);
    EXPECT_EQ(inv.producer, m.producer);
    ASSERT_EQ(inv.anchors.size(), 3u);
    EXPECT_EQ(inv.anchors[0], (TimeAnchor{rt(9), rt(1), TimingEvidenceKind::manualMarker, 1}));
    EXPECT_EQ(inv.anchors[1], (TimeAnchor{rt(9), rt(2), TimingEvidenceKind::guideHash, 2}));
    EXPECT_EQ(inv.anchors[2], (TimeAnchor{rt(11), rt(3), TimingEvidenceKind::acousticMatch, 3}));
    // Project 15 on the inverse is 0 + (15 - 5) × 1/2 = 5.
    EXPECT_EQ(inv.projectTime(rt(15)), rt(5));
}

TEST(TimeMapInversion, OverlappingProjectedRangesFailValidation) {
    // Source-ordered segments whose project ranges overlap cannot be inverted.
    const TimeMap m = validMap({segment(rt(0), rt(4), rt(0), 2, 1), segment(rt(4), rt(8), rt(5))});
    EXPECT_EQ(errorOf([&] { m.inverted(); }), TimeMapValidationError(K::nonMonotonicSegments));
}

// The ratio is what counts, so 1000000/1000000 is rate one, while two segments or 1000001/1000000
// are not. The tolerance works as parts per million and is inclusive: 1001/1000 is 1000 off and
// passes at 1000, 1002/1000 is 2000 off and fails, and 9985/10000 is 1500 off and passes at 1500.
// A zero rate fails even with a tolerance above one million.
TEST(TimeMapUnitRate, SingleSegmentTests) {
    EXPECT_TRUE(validMap({segment(rt(0), rt(1), rt(0), 1000000, 1000000)}).isSingleRateOneSegment());
    EXPECT_FALSE(validMap({segment(rt(0), rt(1), rt(0), 2, 2), segment(rt(1), rt(2), rt(1))}).isSingleRateOneSegment());
    EXPECT_FALSE(validMap({segment(rt(0), rt(1), rt(0), 1000001, 1000000)}).isSingleRateOneSegment());

    EXPECT_TRUE(validMap({segment(rt(0), rt(1), rt(0), 1001, 1000)}).isSingleSegmentCompatibleWithUnitRate(1000));
    EXPECT_FALSE(validMap({segment(rt(0), rt(1), rt(0), 1002, 1000)}).isSingleSegmentCompatibleWithUnitRate(1000));
    EXPECT_TRUE(validMap({segment(rt(0), rt(1), rt(0), 9985, 10000)}).isSingleSegmentCompatibleWithUnitRate(1500));
    EXPECT_FALSE(validMap({segment(rt(0), rt(1), rt(0), 0, 1)}).isSingleSegmentCompatibleWithUnitRate(4000000000u));
    EXPECT_FALSE(validMap({segment(rt(0), rt(1), rt(0)), segment(rt(1), rt(2), rt(1))})
                     .isSingleSegmentCompatibleWithUnitRate(1000));
}

// The map id is written as bare text equal to id.string(), while assetID stays an object, and enum
// values are written by name. The compact text must decode to an equal map with an equal hash,
// which includes the anchor's 4294967295 figure and the warnings.
TEST(TimeMapJson, RoundTripsWithTheBareIdText) {
    TimeMap m = validMap({segment(rt(0), rt(10), rt(5, 2), 1000500, 1000000)});
    m.anchors = {{rt(1, 1000), rt(2), TimingEvidenceKind::acousticMatch, 4294967295u}};
    m.quality.warnings = {{"external_sync_review", "Check."}};
    m.quality.hardFailures = {{"code", "message"}};
    const dz::json::Value v = dz::json::encode(m);
    EXPECT_TRUE(v["id"].is_string());
    EXPECT_EQ(v["id"].get<std::string>(), m.id.string());
    EXPECT_TRUE(v["assetID"].is_object());
    EXPECT_EQ(v["quality"]["classification"], "manual");
    EXPECT_EQ(v["anchors"][0]["evidenceKind"], "acousticMatch");
    const std::string text = dz::json::write(v, dz::json::Style::compactOrdered);
    EXPECT_EQ(dz::json::decodeText<TimeMap>(text), m);
    EXPECT_EQ(std::hash<TimeMap>{}(dz::json::decodeText<TimeMap>(text)), std::hash<TimeMap>{}(m));
}

// Decoding refuses, with DecodingError: an id wrapped in an object, a classification in the wrong
// case, a missing warnings list, and 4294967296, one above the 32-bit unsigned maximum. An empty
// segment list parses but then fails validation with noSegments.
TEST(TimeMapJson, DecodingRefusesBadDocuments) {
    const TimeMap m = validMap({segment(rt(0), rt(10), rt(5))});
    const dz::json::Value good = dz::json::encode(m);

    dz::json::Value idObject = good;
    idObject["id"] = dz::json::Value::object({{"rawValue", m.id.string()}});
    EXPECT_THROW(dz::json::decode<TimeMap>(idObject), dz::json::DecodingError);

    dz::json::Value unknownClass = good;
    unknownClass["quality"]["classification"] = "Manual";
    EXPECT_THROW(dz::json::decode<TimeMap>(unknownClass), dz::json::DecodingError);

    dz::json::Value missingWarnings = good;
    missingWarnings["quality"].erase("warnings");
    EXPECT_THROW(dz::json::decode<TimeMap>(missingWarnings), dz::json::DecodingError);

    dz::json::Value wideError = good;
    wideError["quality"]["predictedP95ErrorMicros"] = 4294967296LL;
    EXPECT_THROW(dz::json::decode<TimeMap>(wideError), dz::json::DecodingError);

    dz::json::Value invalid = good;
    invalid["segments"] = dz::json::Value::array();
    EXPECT_EQ(errorOf([&] { dz::json::decode<TimeMap>(invalid); }), TimeMapValidationError(K::noSegments));

    dz::json::Value unreduced = good;
    unreduced["segments"][0]["sourceEnd"] = dz::json::Value::object({{"value", 20}, {"timescale", 2}});
    unreduced["extra"] = 1;
    // A sourceEnd of 20/2 reduces to 10, and the unknown "extra" key is ignored, so this document
    // decodes equal to the original.
    EXPECT_EQ(dz::json::decode<TimeMap>(unreduced), m);
}

}  // namespace
}  // namespace dz::timemap
