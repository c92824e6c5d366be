/*
 * Tests for the clock witness, which fits guide time against capture time over a list of clock
 * observations and returns CaptureClockEvidence: a clock model, a one-segment time map,
 * per-observation residuals and discontinuity indices. analyze() builds the evidence, and
 * validate() on the evidence checks it against its own observations. As a result, tampered derived
 * values surface as invalidObservation, while ordering, clock-model, time-map and rational-time
 * errors keep their own types. The numeric helpers in detail are tested directly, and witnessError
 * and protocolError capture the thrown error for comparison.
 */
#include <gtest/gtest.h>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

using dz::domain::RationalTime;
using testing::idealObservations;
using testing::protocolError;
using testing::rt;
using testing::WError;
using testing::witnessError;

// Runs analyze with fresh capture and project ids, a 10 s duration and performance start frame 0
// unless given.
CaptureClockEvidence analyze(const std::vector<CaptureClockObservation>& observations, RationalTime duration = rt(10),
                             std::int64_t performanceStartFrame = 0) {
    return CaptureClockWitness::analyze(observations, duration, dz::domain::CaptureID(), dz::domain::ProjectID(),
                                        performanceStartFrame);
}

// Guide frames wobbling by a few samples around the ideal line, so residuals are not 0.
std::vector<CaptureClockObservation> jitteredObservations() {
    // Twelve observations from guide frame 96000 get small per-frame offsets, and audio is stamped
    // 3 ms after each capture time, so residuals and audio ordering are both exercised.
    auto obs = idealObservations(12, 96000);
    const std::int64_t wobble[] = {0, 24, -12, 7, 30, -5, 0, 18, -20, 3, 11, -9};
    for (std::size_t i = 0; i < obs.size(); ++i) {
        obs[i].guideSampleFrame += wobble[i] + 100;  // keep frames non-decreasing
        obs[i].audioCaptureTime = obs[i].captureTime.adding(rt(3, 1000));
    }
    return obs;
}

// Ideal observations give a slope of exactly one, stored in billionths as 1000000000/1000000000,
// zero residuals, the instrumentedCapture class and no warnings; anchors lie a quarter second
// apart from capture start 10 s, and the model and map share one anchor list.
TEST(CaptureClockWitness, IdealObservationsFitExactly) {
    auto e = analyze(idealObservations(8));
    EXPECT_EQ(e.clockModel.slopeNumerator, 1000000000);
    EXPECT_EQ(e.clockModel.slopeDenominator, 1000000000);
    ASSERT_EQ(e.timeMap.segments.size(), 1u);
    const auto& segment = e.timeMap.segments[0];
    EXPECT_EQ(segment.projectStart, rt(0));
    EXPECT_EQ(segment.sourceStart, rt(0));
    EXPECT_EQ(segment.sourceEnd, rt(10));
    EXPECT_EQ(segment.rateNumerator, 1000000000);
    EXPECT_EQ(e.residualsMicros, std::vector<std::uint32_t>(8, 0));
    EXPECT_EQ(e.timeMap.quality.predictedP50ErrorMicros, 0u);
    EXPECT_EQ(e.timeMap.quality.predictedP95ErrorMicros, 0u);
    EXPECT_EQ(e.timeMap.quality.ambiguityScore, 0.0f);
    EXPECT_EQ(e.timeMap.quality.classification, dz::timemap::TimeMapClass::instrumentedCapture);
    EXPECT_TRUE(e.timeMap.quality.warnings.empty());
    EXPECT_TRUE(e.discontinuityIndices.empty());
    EXPECT_EQ(e.timeMap.producer, (dz::domain::ProducerVersion{1, "Dozazediz.ClockWitness", "0.1.0", std::nullopt}));
    EXPECT_EQ(e.clockModel.anchors, e.timeMap.anchors);
    EXPECT_EQ(e.clockModel.anchors[1].sourceTime, rt(1, 4));
    EXPECT_EQ(e.clockModel.anchors[1].evidenceKind, dz::timemap::TimingEvidenceKind::instrumentedClock);
    EXPECT_EQ(e.clockModel.hostStart, rt(1000));
    EXPECT_EQ(e.clockModel.captureStart, rt(10));
    EXPECT_EQ(e.clockModel.audioStart, rt(10));
    EXPECT_NO_THROW(e.validate());
}

// The same input analysed twice keeps the asset and project ids but gets a different map id each
// time.
TEST(CaptureClockWitness, MapsCarryTheCaptureAsAssetAndAFreshId) {
    dz::domain::CaptureID capture;
    dz::domain::ProjectID project;
    auto a = CaptureClockWitness::analyze(idealObservations(4), rt(10), capture, project, 0);
    auto b = CaptureClockWitness::analyze(idealObservations(4), rt(10), capture, project, 0);
    EXPECT_EQ(a.timeMap.assetID.rawValue(), capture.rawValue());
    EXPECT_EQ(a.timeMap.projectID, project);
    EXPECT_NE(a.timeMap.id, b.timeMap.id);
}

TEST(CaptureClockWitness, PerformanceStartShiftsProjectTime) {
    // Project time is (guide frame − performance start frame) / guide rate: frame 48000 at 48 kHz
    // with start 0 gives +1 s, and frame 0 with start 48000 gives −1 s, which validate accepts.
    auto e = analyze(idealObservations(8, 48000), rt(10), 0);
    EXPECT_EQ(e.timeMap.segments[0].projectStart, rt(1));
    auto late = analyze(idealObservations(8, 0), rt(10), 48000);
    EXPECT_EQ(late.timeMap.segments[0].projectStart, rt(-1));
    EXPECT_EQ(late.clockModel.anchors[0].projectTime, rt(-1));
    EXPECT_NO_THROW(late.validate());
}

TEST(CaptureClockWitness, Warnings) {
    // Fewer than four observations adds the limited_clock_evidence warning; four is enough.
    auto three = analyze(idealObservations(3));
    ASSERT_EQ(three.timeMap.quality.warnings.size(), 1u);
    EXPECT_EQ(three.timeMap.quality.warnings[0].code, "limited_clock_evidence");
    EXPECT_EQ(three.timeMap.quality.warnings[0].message, "The capture contains fewer than four clock observations.");
    EXPECT_TRUE(analyze(idealObservations(4)).timeMap.quality.warnings.empty());
}

TEST(CaptureClockWitness, HostClockStepsBeyondTheThresholdAreDiscontinuities) {
    // Shifting host times from observation 5 on by 60 ms makes that interval disagree with the
    // capture clock beyond 50 ms, so index 5 is flagged with a warning; 40 ms is not flagged.
    // Flagged evidence still validates.
    for (auto [extraMillis, expectJump] : {std::pair{60, true}, std::pair{40, false}}) {
        auto obs = idealObservations(8);
        // The host clock runs ahead of the capture clock between observations 4 and 5.
        for (std::size_t i = 5; i < obs.size(); ++i) obs[i].hostTime = obs[i].hostTime.adding(rt(extraMillis, 1000));
        auto e = analyze(obs);
        if (expectJump) {
            EXPECT_EQ(e.discontinuityIndices, std::vector<std::int64_t>{5});
            ASSERT_EQ(e.timeMap.quality.warnings.size(), 1u);
            EXPECT_EQ(e.timeMap.quality.warnings[0].code, "clock_discontinuity");
            EXPECT_EQ(e.timeMap.quality.warnings[0].message,
                      "One or more capture clock intervals exceeded the discontinuity threshold.");
        } else {
            EXPECT_TRUE(e.discontinuityIndices.empty());
            EXPECT_TRUE(e.timeMap.quality.warnings.empty());
        }
        EXPECT_NO_THROW(e.validate());
    }
}

TEST(CaptureClockWitness, AMismatchOfExactlyTheThresholdIsNoDiscontinuity) {
    // The host clock moves on by the mismatch while the capture clock stands still.
    for (auto [mismatchMicros, expected] :
         {std::pair{50000, std::vector<std::int64_t>{}}, std::pair{50001, std::vector<std::int64_t>{1}}}) {
        // Observation 1's host interval is the mismatch while its capture clock interval is zero;
        // 50000 µs passes and 50001 µs flags index 1, so only a strictly larger mismatch counts.
        auto obs = idealObservations(3);
        obs[0].hostTime = rt(0);
        obs[1].hostTime = RationalTime(mismatchMicros, 1000000);
        obs[2].hostTime = obs[1].hostTime.adding(rt(1, 4));
        obs[1].captureClockTime = obs[0].captureClockTime;
        obs[2].captureClockTime = obs[0].captureClockTime.adding(rt(1, 4));
        EXPECT_EQ(analyze(obs).discontinuityIndices, expected) << mismatchMicros;
    }

    // The guide stands still for 50 ms of capture time, then catches up: the fitted slope is
    // exactly 1, and two intervals miss it by exactly 0.05 s.
    std::vector<CaptureClockObservation> guide;
    // At 48 kHz these frames are 0.025, 0.025, 0.075 and 0.175 s, against capture steps of 0.05 s,
    // so the guide moves 0, 0.05 and 0.1 s per step; the least-squares slope is 1, and the outer
    // steps miss it by −0.05 and +0.05 s.
    const std::int64_t frames[] = {1200, 1200, 3600, 8400};
    for (std::int64_t k = 0; k < 4; ++k) {
        CaptureClockObservation o;
        o.captureTime = o.captureClockTime = rt(200 + k, 20);
        o.hostTime = rt(20000 + k, 20);
        o.guideSampleFrame = frames[k];
        o.guideSampleRate = 48000;
        guide.push_back(o);
    }
    EXPECT_TRUE(analyze(guide).discontinuityIndices.empty());
}

TEST(CaptureClockWitness, AudioStartsAtTheFirstObservationThatHasAudio) {
    // Only observations 1 and 3 get audio times; validate refuses an audioStart taken from the
    // later one.
    auto obs = idealObservations(4);
    obs[1].audioCaptureTime = rt(41003, 4000);  // 3 ms after that observation's video
    obs[3].audioCaptureTime = rt(43003, 4000);
    const auto e = analyze(obs);
    EXPECT_EQ(e.clockModel.audioStart, rt(41003, 4000));
    EXPECT_NO_THROW(e.validate());
    auto later = e;
    later.clockModel.audioStart = rt(43003, 4000);
    EXPECT_EQ(witnessError([&] { later.validate(); }), WError::invalidObservation());
}

TEST(CaptureClockWitness, SlopeBillionthsAreRoundedNotTruncated) {
    // 12002 guide frames per quarter second at 48 kHz: a slope of 1.0001666..., whose
    // 1000166666.67 billionths round up.
    auto obs = idealObservations(5);
    for (std::size_t i = 0; i < obs.size(); ++i) obs[i].guideSampleFrame = 12002 * static_cast<std::int64_t>(i);
    const auto e = analyze(obs);
    // The same rounded numerator appears as the model slope and the segment rate.
    EXPECT_EQ(e.clockModel.slopeNumerator, 1000166667);
    EXPECT_EQ(e.timeMap.segments[0].rateNumerator, 1000166667);
    EXPECT_NO_THROW(e.validate());
}

TEST(CaptureClockWitness, GuideRatesBeyondTheTimescaleRangeAreInvalidObservations) {
    // 2147483647, the largest signed 32-bit value, is accepted as a guide rate; one more fails
    // validate, and analyze refuses it as well.
    const auto largest = analyze(idealObservations(2, 0, 2147483647));
    EXPECT_NO_THROW(largest.validate());
    auto beyond = largest;
    for (auto& o : beyond.observations) o.guideSampleRate = 2147483648LL;
    EXPECT_EQ(witnessError([&] { beyond.validate(); }), WError::invalidObservation());
}

TEST(CaptureClockWitness, GuideJumpsAreDiscontinuities) {
    auto obs = idealObservations(8);
    for (std::size_t i = 3; i < obs.size(); ++i) obs[i].guideSampleFrame += 4800;  // 0.1 s
    auto e = analyze(obs);
    EXPECT_EQ(e.discontinuityIndices, std::vector<std::int64_t>{3});
    EXPECT_GT(e.timeMap.quality.predictedP95ErrorMicros, 0u);
    EXPECT_NO_THROW(e.validate());
}

TEST(CaptureClockWitness, Failures) {
    // One observation is too few, and a duration of zero or less is refused.
    EXPECT_EQ(witnessError([] { analyze(idealObservations(1)); }), WError::insufficientObservations());
    EXPECT_EQ(witnessError([] { analyze(idealObservations(2), rt(0)); }), WError::invalidDuration());
    EXPECT_EQ(witnessError([] { analyze(idealObservations(2), rt(-1)); }), WError::invalidDuration());

    auto negative = idealObservations(3);
    // A negative guide frame is invalid in itself.
    negative[0].guideSampleFrame = -1;
    EXPECT_EQ(witnessError([&] { analyze(negative); }), WError::invalidObservation());

    auto still = idealObservations(2);
    // Equal guide frames pass the order rule, but two equal points leave nothing to fit a slope
    // to, which is refused as invalidFit.
    still[1].guideSampleFrame = still[0].guideSampleFrame;
    EXPECT_EQ(witnessError([&] { analyze(still); }), WError::invalidFit());

    auto backwards = idealObservations(3);
    // A frame lower than an earlier one is a backward guide timeline.
    backwards[2].guideSampleFrame = 0;
    EXPECT_EQ(witnessError([&] { analyze(backwards); }), WError::nonMonotonicGuideTime());

    auto hugeRate = idealObservations(2, 0, 1);
    hugeRate[0].guideSampleRate = hugeRate[1].guideSampleRate = 2147483648LL;
    hugeRate[1].guideSampleFrame = 2147483648LL;
    EXPECT_EQ(witnessError([&] { analyze(hugeRate); }), WError::invalidObservation());

    auto overflow = idealObservations(2);
    // Subtracting the smallest int64 start frame from a guide frame would overflow; analyze
    // reports it as invalidObservation.
    EXPECT_EQ(witnessError([&] { analyze(overflow, rt(10), std::numeric_limits<std::int64_t>::min()); }),
              WError::invalidObservation());
}

TEST(CaptureClockWitness, ShortDurationYieldsEvidenceTheMacRefuses) {
    // analyze accepts this duration, but validate then refuses the evidence because its anchors
    // extend past the 1 s duration.
    auto e = analyze(idealObservations(8), rt(1));  // last anchor at 1.75 s
    EXPECT_EQ(witnessError([&] { e.validate(); }), WError::invalidObservation());
}

TEST(CaptureClockWitness, NumericHelpers) {
    // Residual seconds become whole microseconds: 0.5 µs rounds up to 1, values beyond the uint32
    // range clamp to 4294967295, and NaN or infinity give 0.
    EXPECT_EQ(detail::residualMicros(0.0000005), 1u);
    EXPECT_EQ(detail::residualMicros(0.25), 250000u);
    EXPECT_EQ(detail::residualMicros(5000), 4294967295u);
    EXPECT_EQ(detail::residualMicros(0), 0u);
    EXPECT_EQ(detail::residualMicros(std::nan("")), 0u);
    EXPECT_EQ(detail::residualMicros(INFINITY), 0u);

    // The expectations match the residual divided by the 50000 µs discontinuity threshold, capped
    // at 1: 25000 gives 0.5 and 60000 gives 1.
    EXPECT_EQ(detail::ambiguityScore(25000), 0.5f);
    EXPECT_EQ(detail::ambiguityScore(60000), 1.0f);
    EXPECT_EQ(detail::ambiguityScore(0), 0.0f);

    // Seconds become reduced microsecond rationals: 1.5 is 3/2, and −2.5 µs rounds away from zero
    // to −3/1000000. A count that leaves int64 fails as invalidFit; 9223372036854.775390625 × 10^6
    // lies below 2^63 exactly, but in double arithmetic it rounds up to 2^63, so it fails too.
    EXPECT_EQ(detail::rationalSeconds(1.5), rt(3, 2));
    EXPECT_EQ(detail::rationalSeconds(-0.0000025), rt(-3, 1000000));
    EXPECT_EQ(witnessError([] { detail::rationalSeconds(9223372036854.78); }), WError::invalidFit());
    EXPECT_EQ(witnessError([] { detail::rationalSeconds(9223372036854.775390625); }), WError::invalidFit());
    EXPECT_EQ(witnessError([] { detail::rationalSeconds(std::nan("")); }), WError::invalidFit());

    // The results match the nearest-rank rule, the ceil(p·n)-th smallest value: p 0.5 of four
    // values picks the 2nd (20), 0.95 picks the 4th (40), and 0.95 of 1 to 20 picks the 19th. An
    // empty list gives 0.
    EXPECT_EQ(detail::percentile({40, 10, 30, 20}, 0.5), 20u);
    EXPECT_EQ(detail::percentile({40, 10, 30, 20}, 0.95), 40u);
    EXPECT_EQ(detail::percentile({}, 0.95), 0u);
    EXPECT_EQ(detail::percentile({7, 3}, 0.5), 3u);
    std::vector<std::uint32_t> twenty;
    for (std::uint32_t i = 1; i <= 20; ++i) twenty.push_back(i);
    EXPECT_EQ(detail::percentile(twenty, 0.95), 19u);

    // The fit needs at least two points and lists of equal length; identical x values or a falling
    // line are invalidFit, and (0,1), (1,3), (2,5) fit exactly to slope 2, intercept 1.
    EXPECT_EQ(witnessError([] { detail::affineFit({1.0}, {1.0}); }), WError::insufficientObservations());
    EXPECT_EQ(witnessError([] { detail::affineFit({1.0, 2.0}, {1.0}); }), WError::insufficientObservations());
    EXPECT_EQ(witnessError([] { detail::affineFit({1.0, 1.0}, {1.0, 2.0}); }), WError::invalidFit());
    EXPECT_EQ(witnessError([] { detail::affineFit({1.0, 2.0}, {2.0, 1.0}); }), WError::invalidFit());
    auto [slope, intercept] = detail::affineFit({0.0, 1.0, 2.0}, {1.0, 3.0, 5.0});
    EXPECT_EQ(slope, 2.0);
    EXPECT_EQ(intercept, 1.0);
}

TEST(CaptureClockEvidence, WitnessOutputSurvivesJsonAndPassesTheMacCheck) {
    // Jittered input with start frame 48000 gives non-zero residuals; the evidence must survive
    // pretty, sorted JSON text under both option sets and still validate after reading.
    auto e = analyze(jitteredObservations(), rt(10), 48000);
    EXPECT_GT(e.residualP95Micros(), 0u);
    EXPECT_NO_THROW(e.validate());
    for (auto options : {dz::json::Options{}, testing::iso()}) {
        std::string text = dz::json::write(e.toJson(options), dz::json::Style::prettySorted);
        auto back = CaptureClockEvidence::fromJson(dz::json::parse(text), options);
        EXPECT_EQ(back, e);
        EXPECT_NO_THROW(back.validate());
    }
}

TEST(CaptureClockEvidence, TamperedEvidenceFails) {
    // Each case alters one input or derived value of valid evidence, and validate must refuse it
    // as invalidObservation.
    const auto original = analyze(jitteredObservations(), rt(10), 48000);
    ASSERT_NO_THROW(original.validate());
    struct Case {
        const char* name;
        std::function<void(CaptureClockEvidence&)> change;
        // Keep the map's anchors equal to the model's so the deeper checks are reached.
        bool mirrorAnchors = true;
    };
    const std::vector<Case> cases = {
        {"one residual changed", [](auto& e) { e.residualsMicros[3] += 1; }},
        {"residual list short", [](auto& e) { e.residualsMicros.pop_back(); }},
        {"anchor source shifted",
         [](auto& e) { e.clockModel.anchors[4].sourceTime = e.clockModel.anchors[4].sourceTime.adding(rt(1, 1000)); }},
        {"anchor project shifted",
         [](auto& e) { e.clockModel.anchors[4].projectTime = e.clockModel.anchors[4].projectTime.adding(rt(1, 1000)); }},
        {"anchor evidence kind",
         [](auto& e) { e.clockModel.anchors[2].evidenceKind = dz::timemap::TimingEvidenceKind::acousticMatch; }},
        {"host start", [](auto& e) { e.clockModel.hostStart = rt(999); }},
        {"capture start", [](auto& e) { e.clockModel.captureStart = rt(11); }},
        {"audio start is the first capture time", [](auto& e) { e.clockModel.audioStart = rt(10); }},
        {"observation guide frame", [](auto& e) { e.observations[5].guideSampleFrame += 1; }},
        {"observation capture time",
         [](auto& e) { e.observations[5].captureTime = e.observations[5].captureTime.adding(rt(1, 1000000)); }},
        {"discontinuity at 0", [](auto& e) { e.discontinuityIndices = {0}; }},
        {"discontinuity at n", [](auto& e) { e.discontinuityIndices = {12}; }},
        {"map class", [](auto& e) { e.timeMap.quality.classification = dz::timemap::TimeMapClass::verifiedCapture; }},
        {"quality percentiles",
         [](auto& e) {
             e.timeMap.quality.predictedP50ErrorMicros += 1;
             e.timeMap.quality.predictedP95ErrorMicros += 1;
         }},
        {"unreduced segment rate",
         [](auto& e) {
             e.clockModel.slopeNumerator = 1;
             e.clockModel.slopeDenominator = 1;
             e.timeMap.segments[0].rateNumerator = 1000000000;
             e.timeMap.segments[0].rateDenominator = 1000000000;
         }},
        {"segment rate", [](auto& e) { e.timeMap.segments[0].rateNumerator += 1; }},
        {"segment start", [](auto& e) { e.timeMap.segments[0].sourceStart = rt(-1); }},
        {"two segments",
         [](auto& e) {
             // A second segment placed after the first is refused.
             auto second = e.timeMap.segments[0];
             second.sourceStart = second.sourceEnd;
             second.sourceEnd = second.sourceEnd.adding(rt(1));
             e.timeMap.segments.push_back(second);
         }},
        {"segment ends before the last anchor", [](auto& e) { e.timeMap.segments[0].sourceEnd = rt(1); }},
        {"anchor list differs from the map's", [](auto& e) { e.timeMap.anchors.pop_back(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = original;
        c.change(e);
        // Copying the model's anchors into the map stops the anchor-equality check from firing
        // first; the last case turns this off to test that check itself.
        if (c.mirrorAnchors) e.timeMap.anchors = e.clockModel.anchors;
        EXPECT_EQ(witnessError([&] { e.validate(); }), WError::invalidObservation());
    }
}

TEST(CaptureClockEvidence, ErrorsOfOtherKindsPassThrough) {
    // Errors that are not witness consistency errors keep their own type: reordered observations
    // give nonMonotonicHostTime, a zero slope gives the protocol clock-model error, an
    // out-of-range ambiguity score gives the time-map error, and an extreme capture time gives the
    // rational-time error.
    const auto original = analyze(idealObservations(5));
    auto reordered = original;
    std::swap(reordered.observations[1], reordered.observations[2]);
    EXPECT_EQ(witnessError([&] { reordered.validate(); }), WError::nonMonotonicHostTime());

    auto flat = original;
    flat.clockModel.slopeNumerator = 0;
    flat.timeMap.segments[0].rateNumerator = 0;
    EXPECT_EQ(protocolError([&] { flat.validate(); }), CaptureProtocolValidationError::invalidCapture("clock model"));

    auto badQuality = original;
    badQuality.timeMap.quality.ambiguityScore = 2.0f;
    EXPECT_THROW(badQuality.validate(), dz::timemap::TimeMapValidationError);

    auto extreme = original;
    extreme.observations[0].captureTime = RationalTime(std::numeric_limits<std::int64_t>::min(), 1);
    extreme.clockModel.captureStart = extreme.observations[0].captureTime;
    extreme.clockModel.audioStart = extreme.observations[0].captureTime;
    EXPECT_THROW(extreme.validate(), dz::domain::RationalTimeError);
}

TEST(CaptureClockEvidence, StructuralChecks) {
    const auto original = analyze(idealObservations(5));
    auto single = original;
    // validate needs more than one observation and at least one anchor.
    single.observations.resize(1);
    EXPECT_EQ(witnessError([&] { single.validate(); }), WError::invalidObservation());

    auto indices = original;
    // Discontinuity indices may be unsorted and repeated as long as they stay in range; the
    // tampering cases refuse 0, and 12 for twelve observations.
    indices.discontinuityIndices = {3, 1, 3};
    EXPECT_NO_THROW(indices.validate());

    auto noAnchors = original;
    noAnchors.clockModel.anchors.clear();
    noAnchors.timeMap.anchors.clear();
    EXPECT_EQ(witnessError([&] { noAnchors.validate(); }), WError::invalidObservation());
}

TEST(CaptureClockEvidence, HalfSecondAnchorsAreExact) {
    // A half-second step of 24000 frames at 48 kHz yields anchors exactly 1/2 s apart in both
    // source and project time.
    auto obs = idealObservations(2);
    obs[1].captureTime = obs[0].captureTime.adding(rt(1, 2));
    obs[1].captureClockTime = obs[1].captureTime;
    obs[1].hostTime = obs[0].hostTime.adding(rt(1, 2));
    obs[1].guideSampleFrame = obs[0].guideSampleFrame + 24000;
    auto e = analyze(obs);
    EXPECT_EQ(e.clockModel.anchors[1].sourceTime, rt(1, 2));
    EXPECT_EQ(e.clockModel.anchors[1].projectTime, e.clockModel.anchors[0].projectTime.adding(rt(1, 2)));
    EXPECT_NO_THROW(e.validate());
}

TEST(CaptureClockObservation, OrderRule) {
    struct Case {
        const char* name;
        std::function<void(std::vector<CaptureClockObservation>&)> change;
        std::optional<WError> expected;
    };
    // Host and capture times must rise strictly, capture clock times and guide frames may repeat,
    // and a change of guide rate counts as a backward guide timeline.
    const std::vector<Case> cases = {
        {"equal host times", [](auto& o) { o[1].hostTime = o[0].hostTime; }, WError::nonMonotonicHostTime()},
        {"equal capture times", [](auto& o) { o[1].captureTime = o[0].captureTime; },
         WError::nonMonotonicCaptureTime()},
        {"equal capture clock times", [](auto& o) { o[1].captureClockTime = o[0].captureClockTime; }, std::nullopt},
        {"capture clock backwards", [](auto& o) { o[1].captureClockTime = rt(0); }, WError::nonMonotonicCaptureTime()},
        {"rate changes", [](auto& o) { o[1].guideSampleRate = 44100; }, WError::nonMonotonicGuideTime()},
        {"equal guide frames", [](auto& o) { o[1].guideSampleFrame = o[0].guideSampleFrame; }, std::nullopt},
        {"audio backwards across a gap",
         [](auto& o) {
             // Only observations 0 and 2 carry audio here, so the check compares them across
             // observation 1.
             o[0].audioCaptureTime = rt(20);
             o[2].audioCaptureTime = rt(19);
         },
         WError::nonMonotonicCaptureTime()},
        {"audio equal across a gap",
         [](auto& o) {
             o[0].audioCaptureTime = rt(20);
             o[2].audioCaptureTime = rt(20);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto obs = idealObservations(3);
        c.change(obs);
        if (c.expected)
            EXPECT_EQ(witnessError([&] { CaptureClockWitness::validateObservationOrder(obs); }), *c.expected);
        else
            EXPECT_NO_THROW(CaptureClockWitness::validateObservationOrder(obs));
    }
    // An empty list has nothing to order and passes.
    EXPECT_NO_THROW(CaptureClockWitness::validateObservationOrder({}));
}

TEST(CaptureClockModel, RulesAndReading) {
    // The model refuses a zero slope numerator or denominator but accepts a negative numerator.
    auto model = analyze(idealObservations(4)).clockModel;
    auto flat = model;
    flat.slopeNumerator = 0;
    EXPECT_EQ(protocolError([&] { flat.validate(); }), CaptureProtocolValidationError::invalidCapture("clock model"));
    auto noDenominator = model;
    noDenominator.slopeDenominator = 0;
    EXPECT_EQ(protocolError([&] { noDenominator.validate(); }),
              CaptureProtocolValidationError::invalidCapture("clock model"));
    auto negative = model;
    negative.slopeNumerator = -5;
    EXPECT_NO_THROW(negative.validate());

    // Builds a copy of the model whose anchors sit at the given whole seconds in both source and
    // project time.
    auto anchors = [&](std::vector<std::int64_t> seconds) {
        auto m = model;
        m.anchors.clear();
        for (auto s : seconds) m.anchors.push_back(dz::timemap::TimeAnchor{rt(s), rt(s), {}, 0});
        return m;
    };
    // Anchor times may repeat but not go back, and fromJson runs the same order check.
    EXPECT_NO_THROW(anchors({0, 1, 1, 2}).validate());
    EXPECT_EQ(protocolError([&] { anchors({0, 2, 1}).validate(); }),
              CaptureProtocolValidationError::invalidCapture("clock anchor order"));
    EXPECT_EQ(protocolError([&] { CaptureClockModel::fromJson(anchors({0, 2, 1}).toJson({}), {}); }),
              CaptureProtocolValidationError::invalidCapture("clock anchor order"));
    EXPECT_EQ(CaptureClockModel::fromJson(model.toJson({}), {}), model);

    CaptureClockObservation o;
    o.audioCaptureTime = rt(3);
    o.guideSampleFrame = -1;
    EXPECT_EQ(CaptureClockObservation::fromJson(o.toJson({}), {}), o);  // reading does not validate
    // An absent audio time is left out when writing, and an explicit null reads back as absent.
    o.audioCaptureTime.reset();
    auto json = o.toJson({});
    EXPECT_FALSE(json.contains("audioCaptureTime"));
    json["audioCaptureTime"] = nullptr;
    EXPECT_EQ(CaptureClockObservation::fromJson(json, {}), o);
}

TEST(CaptureClockWitnessError, Messages) {
    // Each error kind carries a fixed message, checked here word for word.
    EXPECT_STREQ(WError::insufficientObservations().what(), "The capture did not record enough clock observations.");
    EXPECT_STREQ(WError::invalidObservation().what(), "A capture clock observation is invalid.");
    EXPECT_STREQ(WError::nonMonotonicHostTime().what(), "The capture host clock moved backwards.");
    EXPECT_STREQ(WError::nonMonotonicCaptureTime().what(), "The capture media clock moved backwards.");
    EXPECT_STREQ(WError::nonMonotonicGuideTime().what(), "The guide sample timeline moved backwards.");
    EXPECT_STREQ(WError::invalidDuration().what(), "The capture duration is invalid.");
    EXPECT_STREQ(WError::invalidFit().what(), "The capture clocks could not be fitted safely.");
}

}  // namespace
}  // namespace dz::capture
