/*
 * Tests CaptureAudioVideoSyncAnalyzer::analyze and the evidence record it returns. The analyzer
 * takes clock observations (a video capture time and an optional audio capture time each) plus a
 * take duration. Observations without audio are skipped, and the rest yield a count, a
 * whole-microsecond duration, the first pair's start offset, p50 and p95 offset magnitudes, drift
 * in ppm, warnings and a locked, review or failed verdict. The pairs helper builds synthetic
 * observations and analyze fixes the duration at 30 s, so each test varies only offset, drift,
 * count and missing audio. The last tests check the evidence's own validation and its JSON round
 * trip.
 */
#include <gtest/gtest.h>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

using dz::domain::RationalTime;
using testing::protocolError;
using testing::rt;
using testing::WError;
using testing::witnessError;
using Class = CaptureAudioVideoSyncClass;

// Warning expected when fewer than four observations carry audio; the verdict is left as it would
// otherwise be.
const char* kFewPairs = "Audio/video sync evidence contains fewer than four paired timestamp observations.";
// Expected once the p95 offset passes 8000 µs; the cases below keep review up to 50000 µs and fail
// above it.
const char* kOffsetWarning = "The measured audio/video offset exceeded 8 ms at p95; review the take before publishing.";
// Expected once the drift magnitude passes 50 ppm; the cases below keep review up to 500 ppm and
// fail at 501.
const char* kDriftWarning = "The measured audio/video clock drift exceeded 50 ppm; review the take before publishing.";

// `count` pairs one second apart in microseconds; the audio runs `offsetMicros` after
// the video and gains `driftMicrosPerSecond` every second.
std::vector<CaptureClockObservation> pairs(std::size_t count, std::int64_t offsetMicros,
                                           std::int64_t driftMicrosPerSecond = 0) {
    std::vector<CaptureClockObservation> out;
    for (std::size_t i = 0; i < count; ++i) {
        auto k = static_cast<std::int64_t>(i);
        CaptureClockObservation o;
        o.captureTime = rt(5000000 + k * 1000000, 1000000);
        // Example: offset 2000, drift 50, i = 2 gives video 7000000 µs and audio 5000000 + 2000 +
        // 2 * 1000050 = 7002100 µs, so the gap grows 50 µs per second, which is 50 ppm.
        o.audioCaptureTime = rt(5000000 + offsetMicros + k * (1000000 + driftMicrosPerSecond), 1000000);
        out.push_back(o);
    }
    return out;
}

CaptureAudioVideoSyncEvidence analyze(const std::vector<CaptureClockObservation>& o) {
    // rt(30) is the 30 s duration that ConstantOffsets expects back as 30000000 µs.
    return CaptureAudioVideoSyncAnalyzer::analyze(o, rt(30));
}

TEST(CaptureAudioVideoSyncAnalyzer, ConstantOffsets) {
    auto late = analyze(pairs(10, 2000));
    EXPECT_EQ(late.observationCount, 10);
    EXPECT_EQ(late.durationMicros, 30000000u);
    EXPECT_EQ(late.offsetP50Micros, 2000u);
    EXPECT_EQ(late.offsetP95Micros, 2000u);
    EXPECT_EQ(late.driftPartsPerMillion, 0);
    EXPECT_EQ(late.startOffsetMicros, 2000);
    EXPECT_TRUE(late.warnings.empty());
    EXPECT_EQ(late.classification, Class::locked);
    EXPECT_NO_THROW(late.validate());

    auto early = analyze(pairs(10, -2000));
    // Early audio reports the same p50 and p95 as late audio because the percentiles are
    // magnitudes; the sign survives only in startOffsetMicros.
    EXPECT_EQ(early.offsetP50Micros, 2000u);
    EXPECT_EQ(early.offsetP95Micros, 2000u);
    EXPECT_EQ(early.startOffsetMicros, -2000);
}

TEST(CaptureAudioVideoSyncAnalyzer, TheStartOffsetIsTheFirstPairs) {
    auto varying = pairs(6, 0);
    const std::int64_t offsets[] = {0, 3000, 5000, -4000, 6000, 2000};
    for (std::size_t i = 0; i < varying.size(); ++i)
        varying[i].audioCaptureTime = varying[i].captureTime.adding(RationalTime(offsets[i], 1000000));
    varying[0].audioCaptureTime.reset();  // the first pair is the first observation with audio
    // With the first pair gone, the start offset is the second pair's 3000, not a median or any
    // later value.
    EXPECT_EQ(analyze(varying).startOffsetMicros, 3000);
}

TEST(CaptureAudioVideoSyncAnalyzer, TheDurationIsRoundedToWholeMicroseconds) {
    // Rounding is to nearest: 2/3 s is 666666.67 µs and gives 666667, half a microsecond rounds up
    // to 1, and 1/3 s gives 333333.
    for (auto [duration, micros] : {std::pair{RationalTime(2, 3), 666667ull}, std::pair{RationalTime(1, 2000000), 1ull},
                                    std::pair{RationalTime(1, 3), 333333ull}}) {
        EXPECT_EQ(CaptureAudioVideoSyncAnalyzer::analyze(pairs(10, 0), duration).durationMicros, micros) << duration;
    }
}

TEST(CaptureAudioVideoSyncAnalyzer, OffsetAndDriftThresholds) {
    struct Case {
        std::int64_t offset, drift;
        Class verdict;
        std::vector<dz::text::CanonicalString> warnings;
    };
    const Case cases[] = {
        {8000, 0, Class::locked, {}},
        {8001, 0, Class::review, {kOffsetWarning}},
        {50000, 0, Class::review, {kOffsetWarning}},
        {50001, 0, Class::failed, {kOffsetWarning}},
        {0, 50, Class::locked, {}},
        {0, 60, Class::review, {kDriftWarning}},
        {0, -60, Class::review, {kDriftWarning}},
        {0, 500, Class::review, {kDriftWarning}},
        {0, 501, Class::failed, {kDriftWarning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " drift " << c.drift);
        // With drift, keep the offsets small by sampling only two seconds.
        auto e = analyze(c.drift == 0 ? pairs(10, c.offset) : pairs(4, 0, c.drift));
        EXPECT_EQ(e.classification, c.verdict);
        EXPECT_EQ(e.warnings, c.warnings);
        if (c.drift == 0) {
            // Without drift every pair has the same offset, so p95 equals it exactly.
            EXPECT_EQ(e.offsetP95Micros, static_cast<std::uint32_t>(c.offset));
        }
        EXPECT_EQ(e.driftPartsPerMillion, c.drift);
    }
}

TEST(CaptureAudioVideoSyncAnalyzer, FewPairsWarnButDoNotChangeTheVerdict) {
    auto e = analyze(pairs(3, 1000));
    EXPECT_EQ(e.classification, Class::locked);
    EXPECT_EQ(e.warnings, std::vector<dz::text::CanonicalString>{kFewPairs});
    auto skipped = pairs(5, 1000);
    // A pair without audio is dropped rather than counted: five observations give four.
    skipped[2].audioCaptureTime.reset();
    EXPECT_EQ(analyze(skipped).observationCount, 4);
}

TEST(CaptureAudioVideoSyncAnalyzer, Failures) {
    auto none = pairs(5, 0);
    for (auto& o : none) o.audioCaptureTime.reset();
    // No pair with audio at all is too few to analyze.
    EXPECT_EQ(witnessError([&] { analyze(none); }), WError::insufficientObservations());
    auto one = pairs(5, 0);
    for (std::size_t i = 1; i < one.size(); ++i) one[i].audioCaptureTime.reset();
    // A single audio pair is rejected too, while three pairs were accepted above with a warning.
    EXPECT_EQ(witnessError([&] { analyze(one); }), WError::insufficientObservations());
    // A zero duration is reported as insufficient observations as well.
    EXPECT_EQ(witnessError([] { CaptureAudioVideoSyncAnalyzer::analyze(pairs(10, 0), rt(0)); }),
              WError::insufficientObservations());

    auto frozenAudio = pairs(5, 0);
    for (auto& o : frozenAudio) o.audioCaptureTime = rt(7);
    // Audio times that never advance are rejected as invalidFit, and so are video times that never
    // advance.
    EXPECT_EQ(witnessError([&] { analyze(frozenAudio); }), WError::invalidFit());

    auto frozenVideo = pairs(5, 0);
    for (auto& o : frozenVideo) o.captureTime = rt(7);
    EXPECT_EQ(witnessError([&] { analyze(frozenVideo); }), WError::invalidFit());
}

TEST(CaptureAudioVideoSyncAnalyzer, PairsAreTakenInTheOrderGiven) {
    auto shuffled = pairs(6, 3000);
    // Swapping two pairs keeps each pair's own 3000 µs offset, and the result shows neither a
    // changed offset nor any drift.
    std::swap(shuffled[1], shuffled[4]);
    auto e = analyze(shuffled);
    EXPECT_EQ(e.offsetP95Micros, 3000u);
    EXPECT_EQ(e.driftPartsPerMillion, 0);
}

TEST(CaptureAudioVideoSyncEvidence, Validation) {
    // The smallest evidence this test accepts: two observations, one microsecond, all offsets and
    // drift zero, a failed verdict and no warnings.
    CaptureAudioVideoSyncEvidence e{2, 1, 0, 0, 0, 0, Class::failed, {}};
    EXPECT_NO_THROW(e.validate());
    const auto error = CaptureProtocolValidationError::invalidCapture("audio/video sync evidence");
    // Each change is applied to a fresh copy and must fail with invalidCapture: one or a negative
    // observation count, a zero duration, or a p50 of 1 above the base's zero p95.
    for (auto change : std::vector<std::function<void(CaptureAudioVideoSyncEvidence&)>>{
             [](auto& x) { x.observationCount = 1; }, [](auto& x) { x.observationCount = -3; },
             [](auto& x) { x.durationMicros = 0; }, [](auto& x) { x.offsetP50Micros = 1; }}) {
        auto x = e;
        change(x);
        EXPECT_EQ(protocolError([&] { x.validate(); }), error);
    }
}

TEST(CaptureAudioVideoSyncEvidence, Json) {
    CaptureAudioVideoSyncEvidence e{10, 30000000, -2000, 2000, 2500, -60, Class::review, {kDriftWarning}};
    auto json = e.toJson({});
    // The verdict is written as a lowercase word.
    EXPECT_EQ(json["classification"], "review");
    EXPECT_EQ(CaptureAudioVideoSyncEvidence::fromJson(json, {}), e);

    auto locked = json;
    locked["classification"] = "Locked";
    // Decoding is case-sensitive: "Locked" is rejected and "locked" accepted.
    EXPECT_THROW(CaptureAudioVideoSyncEvidence::fromJson(locked, {}), dz::json::DecodingError);
    locked["classification"] = "locked";
    EXPECT_EQ(CaptureAudioVideoSyncEvidence::fromJson(locked, {}).classification, Class::locked);

    auto noWarnings = json;
    noWarnings.erase("warnings");
    // The warnings key is required even when there are none; an empty array is enough.
    EXPECT_THROW(CaptureAudioVideoSyncEvidence::fromJson(noWarnings, {}), dz::json::DecodingError);
    noWarnings["warnings"] = dz::json::Value::array();
    EXPECT_TRUE(CaptureAudioVideoSyncEvidence::fromJson(noWarnings, {}).warnings.empty());

    auto negative = json;
    negative["durationMicros"] = -1;
    EXPECT_THROW(CaptureAudioVideoSyncEvidence::fromJson(negative, {}), dz::json::DecodingError);
    auto wide = json;
    // 4294967296 is one past the largest 32-bit unsigned value, so a p95 that wide does not
    // decode.
    wide["offsetP95Micros"] = 4294967296LL;
    EXPECT_THROW(CaptureAudioVideoSyncEvidence::fromJson(wide, {}), dz::json::DecodingError);

    // Reading does not validate.
    auto invalid = json;
    invalid["observationCount"] = 0;
    EXPECT_NO_THROW(CaptureAudioVideoSyncEvidence::fromJson(invalid, {}));
}

}  // namespace
}  // namespace dz::capture
