/*
 * Checks validation and JSON coding of external-sync evidence records, their derivative references
 * and manual timing corrections. The builders produce two starting records: a minimal
 * insufficient-evidence record, and a full automatic one that carries a matching time map and two
 * derivative references. Each test edits a fresh copy and checks which error kind validation
 * reports. The outcome and correctionError helpers turn a thrown validation error into a
 * comparable value, so a table row can expect either success or one specific kind. The JSON tests
 * check round trips, omitted optional keys and key order, and that decoding runs the same
 * validation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <variant>

#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "DozazedizTimeMap/TimeMapFixtures.h"

namespace dz::timemap {
namespace {

using dz::domain::RationalTime;
using namespace dz::timemap::testing;
using EK = ExternalSyncEvidenceValidationError::Kind;
using TK = TimeMapValidationError::Kind;
using MK = ManualTimingCorrectionValidationError::Kind;

// Which error a validation threw: none, an evidence error or a time-map error.
using Outcome = std::variant<std::monostate, EK, TK>;

// Evidence errors are caught before time-map errors, so a record whose embedded map fails its own
// validation comes back as a TK value. Any other exception type passes through and fails the
// calling test.
Outcome outcome(const ExternalSyncEvidence& e) {
    try {
        e.validate();
    } catch (const ExternalSyncEvidenceValidationError& error) {
        return error.kind();
    } catch (const TimeMapValidationError& error) {
        return error.kind();
    }
    return std::monostate{};
}

// Builds a reference that passes validate(asset) for the given asset: a 32-byte digest, 48 kHz
// mono audio with a nonzero sample count, and two relative paths under one folder. The
// derivative-reference test takes away one of these properties at a time.
ExternalSyncDerivativeReference derivative(const dz::domain::AssetID& asset) {
    ExternalSyncDerivativeReference d;
    d.schemaVersion = 1;
    d.assetID = asset;
    d.sourceSHA256 = dz::json::Bytes(32, 0xAB);
    d.audioRelativePath = "Analysis/take.caf";
    d.envelopeRelativePath = "Analysis/take.envelope";
    d.sampleRate = 48000;
    d.channelCount = 1;
    d.sampleCount = 480000;
    d.producer = testProducer();
    return d;
}

// The smallest valid record: nothing found.
ExternalSyncEvidence emptyEvidence() {
    ExternalSyncEvidence e;
    e.schemaVersion = 1;
    e.decision = ExternalSyncDecision::insufficientEvidence;
    // Both error figures are equal, which keeps the rule that p95 must not be below p50. The
    // table's "p95 below p50" row lowers only p95, to 5, to break it.
    e.confidence.predictedP50ErrorMicros = 4294967295u;
    e.confidence.predictedP95ErrorMicros = 4294967295u;
    e.analyzedAt = dz::Date{820000000.25};
    e.producer = testProducer();
    return e;
}

// The map's project and asset IDs are copied from the record, so the identity check passes.
// Callers that want a mismatch overwrite one ID afterwards.
TimeMap mapFor(const ExternalSyncEvidence& e) {
    TimeMap m = validMap({segment(rt(0), rt(30), rt(3, 2), 1000100, 1000000)});
    m.projectID = e.projectID;
    m.assetID = e.takeAssetID;
    return m;
}

// An automatic decision with a map and both derivatives, each derivative keyed to the asset it is
// checked against. The last line of the ordering test shows that this record passes when left
// unedited.
ExternalSyncEvidence fullEvidence() {
    ExternalSyncEvidence e = emptyEvidence();
    e.decision = ExternalSyncDecision::automatic;
    e.candidates = {{rt(617, 250), 0.99f, 838}, {rt(-3, 2), 0.12f, 0}};
    e.confidence = {0.9f, 0.99f, 0.12f, 0.87f, 1.0f, 3001, 6001, -120, 7, 7};
    e.proposedTimeMap = mapFor(e);
    e.guideDerivative = derivative(e.guideAssetID);
    e.takeDerivative = derivative(e.takeAssetID);
    return e;
}

// Each row starts from the empty record and makes one change, so its expected outcome isolates a
// single rule. The rows pin the boundaries: the second correlation may equal the best but not
// exceed it, and -1 and a prominence of 2 are inside their ranges. The accepted window count may
// equal the evaluated count but may not exceed it or be negative. Every NaN confidence figure is
// refused, and the rate figure is accepted even at the int32 minimum.
TEST(ExternalSyncEvidenceValidation, TableOfSingleFaults) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(ExternalSyncEvidence&)> edit;
        Outcome expected;
    };
    // Candidates need a finite correlation and non-negative votes, and a correlation of -1 with
    // zero votes is allowed. Only the automatic decision requires a map; review and insufficient
    // records may carry one or not.
    const std::vector<Case> cases = {
        {"empty record", [](ExternalSyncEvidence&) {}, std::monostate{}},
        {"schema 0", [](ExternalSyncEvidence& e) { e.schemaVersion = 0; }, EK::invalidSchemaVersion},
        {"blank producer", [](ExternalSyncEvidence& e) { e.producer.component = "   "; }, EK::invalidProducer},
        {"second equal to best",
         [](ExternalSyncEvidence& e) { e.confidence.bestCorrelation = 0.5f; e.confidence.secondCorrelation = 0.5f; },
         std::monostate{}},
        {"second above best",
         [](ExternalSyncEvidence& e) { e.confidence.bestCorrelation = 0.5f; e.confidence.secondCorrelation = 0.51f; },
         EK::invalidConfidence},
        {"best -1", [](ExternalSyncEvidence& e) { e.confidence.bestCorrelation = -1; }, std::monostate{}},
        {"best below -1", [](ExternalSyncEvidence& e) { e.confidence.bestCorrelation = -1.0001f; }, EK::invalidConfidence},
        {"prominence 2", [](ExternalSyncEvidence& e) { e.confidence.prominence = 2; }, std::monostate{}},
        {"prominence 2.0001", [](ExternalSyncEvidence& e) { e.confidence.prominence = 2.0001f; }, EK::invalidConfidence},
        {"p95 below p50", [](ExternalSyncEvidence& e) { e.confidence.predictedP95ErrorMicros = 5; }, EK::invalidConfidence},
        {"equal window counts",
         [](ExternalSyncEvidence& e) { e.confidence.acceptedWindowCount = e.confidence.evaluatedWindowCount = 4; },
         std::monostate{}},
        {"more accepted than evaluated",
         [](ExternalSyncEvidence& e) { e.confidence.acceptedWindowCount = 5; e.confidence.evaluatedWindowCount = 4; },
         EK::invalidConfidence},
        {"negative accepted",
         [](ExternalSyncEvidence& e) { e.confidence.acceptedWindowCount = -1; }, EK::invalidConfidence},
        {"score NaN", [=](ExternalSyncEvidence& e) { e.confidence.score = nan; }, EK::invalidConfidence},
        {"score above 1", [](ExternalSyncEvidence& e) { e.confidence.score = 1.01f; }, EK::invalidConfidence},
        {"best NaN", [=](ExternalSyncEvidence& e) { e.confidence.bestCorrelation = nan; }, EK::invalidConfidence},
        {"prominence NaN", [=](ExternalSyncEvidence& e) { e.confidence.prominence = nan; }, EK::invalidConfidence},
        {"consistency NaN", [=](ExternalSyncEvidence& e) { e.confidence.windowConsistency = nan; }, EK::invalidConfidence},
        {"second NaN", [=](ExternalSyncEvidence& e) { e.confidence.secondCorrelation = nan; }, EK::invalidConfidence},
        {"any rate figure",
         [](ExternalSyncEvidence& e) { e.confidence.relativeRatePartsPerMillion = std::numeric_limits<std::int32_t>::min(); },
         std::monostate{}},
        {"candidate NaN", [=](ExternalSyncEvidence& e) { e.candidates = {{rt(1), nan, 0}}; }, EK::invalidCandidate},
        {"candidate infinite", [=](ExternalSyncEvidence& e) { e.candidates = {{rt(1), inf, 0}}; }, EK::invalidCandidate},
        {"candidate votes -1", [](ExternalSyncEvidence& e) { e.candidates = {{rt(1), 0.5f, -1}}; }, EK::invalidCandidate},
        {"candidate votes 0", [](ExternalSyncEvidence& e) { e.candidates = {{rt(1), -1.0f, 0}}; }, std::monostate{}},
        {"automatic without map",
         [](ExternalSyncEvidence& e) { e.decision = ExternalSyncDecision::automatic; }, EK::missingAutomaticTimeMap},
        {"review without map", [](ExternalSyncEvidence& e) { e.decision = ExternalSyncDecision::review; }, std::monostate{}},
        {"map on an insufficient record", [](ExternalSyncEvidence& e) { e.proposedTimeMap = mapFor(e); }, std::monostate{}},
        {"map of another project",
         [](ExternalSyncEvidence& e) {
             // A freshly constructed ProjectID is expected to differ from the record's, so the map
             // no longer belongs to this record's project.
             e.proposedTimeMap = mapFor(e);
             e.proposedTimeMap->projectID = dz::domain::ProjectID();
         },
         EK::timeMapIdentityMismatch},
    };
    // A fresh copy per row keeps one row's edit from leaking into the next. The row name is
    // streamed so that a failure names its row.
    for (const auto& c : cases) {
        ExternalSyncEvidence e = emptyEvidence();
        c.edit(e);
        EXPECT_EQ(outcome(e), c.expected) << c.name;
    }
}

// Each block breaks two rules and expects the one that is checked first, which fixes the order:
// schema version before confidence, candidates before the map, and the map's identity before the
// map's own validation.
TEST(ExternalSyncEvidenceValidation, FirstFailureWinsAcrossChecks) {
    {
        ExternalSyncEvidence e = fullEvidence();
        e.schemaVersion = 0;
        e.confidence.score = 5;
        EXPECT_EQ(outcome(e), Outcome(EK::invalidSchemaVersion));
    }
    {
        ExternalSyncEvidence e = fullEvidence();
        // Negative votes on the second candidate fail the candidate check, which comes before the
        // emptied map would fail.
        e.candidates[1].landmarkVotes = -3;
        e.proposedTimeMap->segments.clear();
        EXPECT_EQ(outcome(e), Outcome(EK::invalidCandidate));
    }
    {
        // A map for the guide is refused for its identity before its own validation runs.
        ExternalSyncEvidence e = fullEvidence();
        e.proposedTimeMap->assetID = e.guideAssetID;
        e.proposedTimeMap->segments.clear();
        EXPECT_EQ(outcome(e), Outcome(EK::timeMapIdentityMismatch));
    }
    {
        // With the right identities, the map's own error comes through unchanged.
        ExternalSyncEvidence e = fullEvidence();
        e.proposedTimeMap->segments.clear();
        EXPECT_EQ(outcome(e), Outcome(TK::noSegments));
    }
    {
        ExternalSyncEvidence e = fullEvidence();
        // Removing the map leaves an automatic record without one, yet the derivative error is the
        // one reported. Derivative checks therefore run before the automatic-map requirement.
        e.proposedTimeMap.reset();
        e.takeDerivative->channelCount = 2;
        EXPECT_EQ(outcome(e), Outcome(EK::invalidDerivative));
    }
    {
        ExternalSyncEvidence e = fullEvidence();
        e.guideDerivative = derivative(e.takeAssetID);  // belongs to the take, not the guide
        // The guide reference is checked against guideAssetID, and the asset mismatch is what
        // fails here.
        EXPECT_EQ(outcome(e), Outcome(EK::invalidDerivative));
    }
    EXPECT_EQ(outcome(fullEvidence()), Outcome(std::monostate{}));
}

// Every single fault maps to the same kind, invalidDerivative, whichever field it touches. The two
// path rows show that the audio path and the envelope path both go through the path rule.
TEST(ExternalSyncDerivativeReferenceValidation, EveryFaultIsInvalidDerivative) {
    // The "other asset" row relies on a second default-constructed AssetID differing from this
    // one.
    const dz::domain::AssetID asset;
    const std::vector<std::pair<const char*, std::function<void(ExternalSyncDerivativeReference&)>>> faults = {
        {"schema 0", [](auto& d) { d.schemaVersion = 0; }},
        {"other asset", [](auto& d) { d.assetID = dz::domain::AssetID(); }},
        {"31-byte digest", [](auto& d) { d.sourceSHA256.pop_back(); }},
        {"44.1 kHz", [](auto& d) { d.sampleRate = 44100; }},
        {"96 kHz", [](auto& d) { d.sampleRate = 96000; }},
        {"stereo", [](auto& d) { d.channelCount = 2; }},
        {"no samples", [](auto& d) { d.sampleCount = 0; }},
        // The path rule itself is the shared safe-path test's; here, that both paths apply it.
        {"leading ..", [](auto& d) { d.audioRelativePath = "../take.caf"; }},
        {"double slash", [](auto& d) { d.envelopeRelativePath = "Analysis//take.envelope"; }},
        {"blank producer version", [](auto& d) { d.producer.version = "\xE2\x80\xA8"; }},
    };
    // The unedited reference must pass first; otherwise every row below could fail for an
    // unrelated reason.
    EXPECT_NO_THROW(derivative(asset).validate(asset));
    for (const auto& [name, edit] : faults) {
        ExternalSyncDerivativeReference d = derivative(asset);
        edit(d);
        try {
            d.validate(asset);
            // This line is reached only when validate returned normally. An exception of any other
            // type escapes the loop and fails the test.
            ADD_FAILURE() << name << " passed";
        } catch (const ExternalSyncEvidenceValidationError& e) {
            EXPECT_EQ(e.kind(), EK::invalidDerivative) << name;
        }
    }
    // A component that only begins with a dot or contains "..", or one with spaces, is accepted,
    // unlike the "../" and "//" rows above.
    ExternalSyncDerivativeReference oddNames = derivative(asset);
    oddNames.audioRelativePath = "a/.b";
    oddNames.envelopeRelativePath = "a/..x/with blanks";
    EXPECT_NO_THROW(oddNames.validate(asset));
}

// Round-trips the full record through sorted pretty text and compares both the value and the hash.
// It then checks the encoded shape: the decision as its name, the date as a number, and the digest
// as base64. For the digest, 32 bytes make ceil(32 / 3) = 11 groups of four characters, which is
// 44.
TEST(ExternalSyncEvidenceJson, RoundTripsAndLeavesAbsentOptionalsOut) {
    const ExternalSyncEvidence full = fullEvidence();
    const std::string text = dz::json::encodeText(full, dz::json::Style::prettySorted);
    const auto decoded = dz::json::decodeText<ExternalSyncEvidence>(text);
    EXPECT_EQ(decoded, full);
    EXPECT_EQ(std::hash<ExternalSyncEvidence>{}(decoded), std::hash<ExternalSyncEvidence>{}(full));

    const dz::json::Value v = dz::json::encode(full);
    EXPECT_EQ(v["decision"], "automatic");
    EXPECT_TRUE(v["analyzedAt"].is_number());
    EXPECT_EQ(v["guideDerivative"]["sourceSHA256"].get<std::string>().size(), 44u);  // base64 of 32 bytes

    // Unset optionals are left out as keys instead of being written as null, and this includes the
    // second correlation inside confidence.
    const dz::json::Value empty = dz::json::encode(emptyEvidence());
    for (const char* key : {"proposedTimeMap", "guideDerivative", "takeDerivative"}) EXPECT_FALSE(empty.contains(key)) << key;
    EXPECT_FALSE(empty["confidence"].contains("secondCorrelation"));
    // Iterating the encoded object yields its key order, which must follow the listed field order
    // rather than alphabetical order.
    std::vector<std::string> keys;
    for (auto it = empty.begin(); it != empty.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "id", "projectID", "guideAssetID", "takeAssetID",
                                              "candidates", "confidence", "decision", "analyzedAt", "producer"}));
}

// Decoding runs validation after parsing, so a well-formed document can still throw a validation
// error. Parse and type problems throw DecodingError.
TEST(ExternalSyncEvidenceJson, DecodingValidatesAndRefusesUnknownDecisions) {
    dz::json::Value v = dz::json::encode(fullEvidence());

    dz::json::Value capital = v;
    // Decision names are matched case-sensitively.
    capital["decision"] = "Automatic";
    EXPECT_THROW(dz::json::decode<ExternalSyncEvidence>(capital), dz::json::DecodingError);

    dz::json::Value nullMap = v;
    // A JSON null reads as an absent map. With the automatic decision, the decoded record then
    // fails validation.
    nullMap["proposedTimeMap"] = nullptr;
    try {
        dz::json::decode<ExternalSyncEvidence>(nullMap);
        ADD_FAILURE() << "an automatic record without a map decoded";
    } catch (const ExternalSyncEvidenceValidationError& e) {
        EXPECT_EQ(e.kind(), EK::missingAutomaticTimeMap);
    }
    // The same null map decodes cleanly under review and leaves the map absent.
    nullMap["decision"] = "review";
    EXPECT_FALSE(dz::json::decode<ExternalSyncEvidence>(nullMap).proposedTimeMap.has_value());

    dz::json::Value badMap = v;
    // The map's own validation error escapes decoding unchanged, as a TimeMapValidationError.
    badMap["proposedTimeMap"]["segments"] = dz::json::Value::array();
    EXPECT_THROW(dz::json::decode<ExternalSyncEvidence>(badMap), TimeMapValidationError);

    dz::json::Value missing = v;
    // A missing required array is a decoding error; it is not read as an empty list.
    missing.erase("candidates");
    EXPECT_THROW(dz::json::decode<ExternalSyncEvidence>(missing), dz::json::DecodingError);

    dz::json::Value wideVotes = v;
    // 2147483648 is one above the largest 32-bit signed value, so the field is refused when
    // decoding.
    wideVotes["confidence"]["relativeRatePartsPerMillion"] = 2147483648LL;
    EXPECT_THROW(dz::json::decode<ExternalSyncEvidence>(wideVotes), dz::json::DecodingError);

    // A derivative reference decodes as it stands; its user validates it against the asset.
    const dz::json::Value stereo = [] {
        ExternalSyncDerivativeReference d = derivative(dz::domain::AssetID());
        d.channelCount = 2;
        return dz::json::encode(d);
    }();
    // Decoding a lone reference does not validate it, so the stereo channel count comes through.
    EXPECT_EQ(dz::json::decode<ExternalSyncDerivativeReference>(stereo).channelCount, 2);
}

// Builds a correction from three times taken as given, so a test can make them consistent or not.
ManualTimingCorrectionEvidence correction(RationalTime previous, RationalTime corrected, RationalTime delta) {
    ManualTimingCorrectionEvidence c;
    c.schemaVersion = 1;
    c.previousTimelineStart = previous;
    c.correctedTimelineStart = corrected;
    c.correction = delta;
    c.correctedAt = dz::Date{800000000};
    c.producer = testProducer();
    return c;
}

// Works like outcome, but only for correction errors; nullopt means validate returned normally.
std::optional<MK> correctionError(const ManualTimingCorrectionEvidence& c) {
    try {
        c.validate();
    } catch (const ManualTimingCorrectionValidationError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// Validation requires previous + correction == corrected. So 1/2 + 1/4 = 3/4 passes, 1/2 + 1/5 =
// 7/10 does not, and negative and zero corrections are fine. The most negative previous time plus
// 0 is not 0, so that case is refused.
TEST(ManualTimingCorrection, Validation) {
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(correctionError(correction(rt(1, 2), rt(3, 4), rt(1, 4))), std::nullopt);
    EXPECT_EQ(correctionError(correction(rt(1, 2), rt(3, 4), rt(1, 5))), MK::inconsistentCorrection);
    EXPECT_EQ(correctionError(correction(rt(3, 4), rt(1, 2), rt(-1, 4))), std::nullopt);
    EXPECT_EQ(correctionError(correction(rt(7), rt(7), rt(0))), std::nullopt);
    EXPECT_EQ(correctionError(correction(rt(least), rt(0), rt(0))), MK::inconsistentCorrection);

    // This correction is also inconsistent, since 1/2 + 9 is not 3/4, yet metadata is the error
    // reported, so metadata is checked first.
    auto stale = correction(rt(1, 2), rt(3, 4), rt(9));
    stale.schemaVersion = 0;
    EXPECT_EQ(correctionError(stale), MK::invalidMetadata);
    auto blank = correction(rt(1, 2), rt(3, 4), rt(1, 4));
    blank.producer.component = "";
    EXPECT_EQ(correctionError(blank), MK::invalidMetadata);
}

TEST(ManualTimingCorrection, JsonReducesTimesBeforeComparing) {
    ManualTimingCorrectionEvidence c = correction(rt(1, 2), rt(3, 4), rt(1, 4));
    dz::json::Value v = dz::json::encode(c);
    EXPECT_FALSE(v.contains("baseTimeMapID"));
    // 2/8 must decode equal to the encoded 1/4, so times are reduced before they are compared.
    v["correction"] = dz::json::Value::object({{"value", 2}, {"timescale", 8}});
    EXPECT_EQ(dz::json::decode<ManualTimingCorrectionEvidence>(v), c);

    // An unset baseTimeMapID is omitted from the output, as checked above, and a set one must
    // round-trip.
    c.baseTimeMapID = dz::domain::TimeMapID();
    EXPECT_EQ(dz::json::decodeText<ManualTimingCorrectionEvidence>(
                  dz::json::encodeText(c, dz::json::Style::compactSorted)),
              c);

    // 1/2 + 1/5 is not 3/4, so decoding fails with the correction's own validation error.
    v["correction"] = dz::json::Value::object({{"value", 1}, {"timescale", 5}});
    EXPECT_THROW(dz::json::decode<ManualTimingCorrectionEvidence>(v), ManualTimingCorrectionValidationError);
}

}  // namespace
}  // namespace dz::timemap
