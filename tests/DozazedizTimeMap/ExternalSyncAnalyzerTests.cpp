/*
 * Tests the analyzer that places a take on a guide recording by matching loudness envelopes,
 * covering three layers: the entry checks of ExternalSyncAnalyzer::analyze, the individual stages
 * exposed through the steps namespace, and whole matches built from LoudnessGenerator series. The
 * helpers build configurations, contexts and shifted signal pairs, and analysisError turns a
 * thrown ExternalSyncAnalysisError into its Kind so each refusal can be compared as a value. The
 * stage tests pin exact numbers (votes, seeds, percentiles, rounding), so a change in any stage
 * formula shows up here before it shifts the end-to-end decisions checked at the bottom.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "DozazedizTimeMap/ExternalSyncAnalyzer.h"
#include "DozazedizTimeMap/ExternalSyncAnalyzerSteps.h"
#include "DozazedizTimeMap/TimeMapFixtures.h"

namespace dz::timemap {
namespace {

using dz::domain::RationalTime;
using namespace dz::timemap::testing;
using Kind = ExternalSyncAnalysisError::Kind;
using steps::ScoredOffset;

// Positional aggregate shared by nearly every test, so the decision table and window counts lean
// on these values: for example the table sends p95 15001 and a 1600 ppm rate to review while 1500
// ppm stays automatic, and fitAcrossWindows reports 7 evaluated windows.
ExternalSyncAnalysisConfiguration callerConfiguration() { return {3.0, 1.0, 0.72f, 0.055f, 0.72f, 15000, 1500, 7}; }

// Asset IDs keep their defaults; the overlap test below runs to completion with them, so only
// making them equal is refused as a context error.
ExternalSyncAnalysisContext context(RationalTime guideStart, RationalTime takeDuration) {
    ExternalSyncAnalysisContext c;
    c.guideTimelineStart = guideStart;
    c.takeDuration = takeDuration;
    // A fixed timestamp lets the match tests compare analyzedAt and whole confidence records
    // across runs.
    c.analyzedAt = dz::Date{820000000};
    return c;
}

// Returns nullopt when f finishes normally; only ExternalSyncAnalysisError is caught, so any other
// exception still fails the test.
std::optional<Kind> analysisError(const std::function<void()>& f) {
    try {
        f();
    } catch (const ExternalSyncAnalysisError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// The guide, and a take that is the guide shifted by `offset` fine frames: take frame t is
// guide frame t + offset. Take frames outside the guide are unrelated noise.
struct ShiftedPair {
    ExternalSyncAnalysisSignal guide;
    ExternalSyncAnalysisSignal take;
};

ShiftedPair shiftedPair(std::int64_t offset, std::size_t guideFrames, std::size_t takeFrames) {
    // Fixed seeds make every pair reproducible; the second source supplies frames that share
    // nothing with the guide.
    LoudnessGenerator guideSource(7);
    LoudnessGenerator otherSource(99);
    const std::vector<float> guide = guideSource.series(guideFrames);
    const std::vector<float> other = otherSource.series(takeFrames);
    std::vector<float> take(takeFrames);
    for (std::size_t t = 0; t < takeFrames; ++t) {
        // Example: offset -777 gives g < 0 for t < 777, so those take frames come from the noise
        // series; offset 1234 with 12000 guide and 9000 take frames keeps g in 1234..10233, all
        // inside the guide.
        const std::int64_t g = static_cast<std::int64_t>(t) + offset;
        take[t] = g >= 0 && g < static_cast<std::int64_t>(guideFrames) ? guide[static_cast<std::size_t>(g)] : other[t];
    }
    // 2000 is the fine frame length in microseconds, matching the 2 ms frames that later tests
    // convert with RationalTime(offset * 2000, 1000000).
    return {ExternalSyncSignalBuilder::make(guide, 2000), ExternalSyncSignalBuilder::make(take, 2000)};
}

ExternalSyncAnalysisSignal flatSignal(std::size_t fineFrames) {
    // A constant level has no variance, which is what drives the zero scores and empty landmarks
    // in the flat-signal test.
    return ExternalSyncSignalBuilder::make(std::vector<float>(fineFrames, 0.4f), 2000);
}

// ---- entry checks ------------------------------------------------------------------------

TEST(ExternalSyncAnalyzerEntry, ConfigurationIsCheckedBeforeTheSignals) {
    // Every configuration below reaches analyze with this default signal, so an
    // invalidConfiguration result proves the configuration is checked first.
    const ExternalSyncAnalysisSignal invalid;  // fails validation if it is ever looked at
    const auto run = [&](const ExternalSyncAnalysisConfiguration& c) {
        return analysisError([&] { ExternalSyncAnalyzer::analyze(invalid, invalid, context(rt(0), rt(10)), c); });
    };
    const std::vector<std::pair<const char*, std::function<void(ExternalSyncAnalysisConfiguration&)>>> refused = {
        {"2 windows", [](auto& c) { c.evaluationWindowCount = 2; }},
        {"overlap 0", [](auto& c) { c.minimumOverlapSeconds = 0; }},
        {"overlap NaN", [](auto& c) { c.minimumOverlapSeconds = std::nan(""); }},
        {"overlap infinite", [](auto& c) { c.minimumOverlapSeconds = std::numeric_limits<double>::infinity(); }},
        {"separation -1", [](auto& c) { c.separatedCandidateSeconds = -1; }},
        {"prominence 2.5", [](auto& c) { c.minimumAutomaticProminence = 2.5f; }},
        {"correlation 1.5", [](auto& c) { c.minimumAutomaticCorrelation = 1.5f; }},
        {"consistency NaN", [](auto& c) { c.minimumAutomaticConsistency = std::nanf(""); }},
        {"p95 0", [](auto& c) { c.maximumAutomaticP95Micros = 0; }},
        {"rate -1", [](auto& c) { c.maximumAbsoluteRatePartsPerMillion = -1; }},
        // Frame counts of these would not fit 64 bits.
        {"overlap 1e13 s", [](auto& c) { c.minimumOverlapSeconds = 1e13; }},
        {"separation 1e13 s", [](auto& c) { c.separatedCandidateSeconds = 1e13; }},
    };
    for (const auto& [name, edit] : refused) {
        ExternalSyncAnalysisConfiguration c = callerConfiguration();
        edit(c);
        EXPECT_EQ(run(c), Kind::invalidConfiguration) << name;
    }
    // Boundary values that are accepted: with a valid configuration the run goes on to the signals
    // and fails there with invalidSignal instead.
    ExternalSyncAnalysisConfiguration edges = callerConfiguration();
    edges.separatedCandidateSeconds = 0;
    edges.minimumAutomaticProminence = 2;
    edges.minimumAutomaticCorrelation = 1;
    edges.evaluationWindowCount = 3;
    EXPECT_EQ(run(edges), Kind::invalidSignal);
}

TEST(ExternalSyncAnalyzerEntry, SignalsCompatibilityAndContext) {
    const auto guide = ExternalSyncSignalBuilder::make(LoudnessGenerator(1).series(4000), 2000);
    const auto coarserTake = ExternalSyncSignalBuilder::make(LoudnessGenerator(2).series(2000), 4000);
    // This take is both coarser and invalid; getting invalidSignal rather than incompatibleSignals
    // shows each signal is validated before the two are compared.
    ExternalSyncAnalysisSignal invalidTake = coarserTake;
    invalidTake.schemaVersion = 0;
    const auto ok = context(rt(0), rt(8));
    const auto c = callerConfiguration();

    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, coarserTake, ok, c); }), Kind::incompatibleSignals);
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, invalidTake, ok, c); }), Kind::invalidSignal);

    const auto take = ExternalSyncSignalBuilder::make(LoudnessGenerator(2).series(4000), 2000);
    // A zero take duration and a negative one (-1/3) are both refused as context errors.
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, take, context(rt(0), rt(0)), c); }),
              Kind::invalidContext);
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, take, context(rt(0), rt(-1, 3)), c); }),
              Kind::invalidContext);
    auto sameAsset = ok;
    sameAsset.takeAssetID = sameAsset.guideAssetID;
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, take, sameAsset, c); }), Kind::invalidContext);
}

TEST(ExternalSyncAnalyzerEntry, LeastOverlapInCoarseFrames) {
    // 3.0 s over 20 ms coarse frames needs 150 of them.
    const auto guide = ExternalSyncSignalBuilder::make(LoudnessGenerator(3).series(6000), 2000);
    // 1490 fine frames build 149 coarse frames, one short of the 150 that 3.0 s needs; 1500 fine
    // frames reach exactly 150 and pass.
    const auto take149 = ExternalSyncSignalBuilder::make(LoudnessGenerator(4).series(1490), 2000);
    const auto take150 = ExternalSyncSignalBuilder::make(LoudnessGenerator(4).series(1500), 2000);
    ASSERT_EQ(take149.coarse.amplitude.size(), 149u);
    const auto c = callerConfiguration();
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, take149, context(rt(0), rt(3)), c); }),
              Kind::insufficientOverlap);
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, take150, context(rt(0), rt(3)), c); }),
              std::nullopt);

    auto tiny = c;
    // 0.001 s asks for less than one coarse frame, yet a 7-coarse-frame take is still refused, so
    // the shown code rejects this short overlap even when the configured seconds demand less.
    tiny.minimumOverlapSeconds = 0.001;
    const auto take7 = ExternalSyncSignalBuilder::make(LoudnessGenerator(4).series(70), 2000);
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(guide, take7, context(rt(0), rt(1)), tiny); }),
              Kind::insufficientOverlap);
}

// ---- candidate search ----------------------------------------------------------------------

TEST(ExternalSyncCandidateSearch, FlatSignalsScoreZeroEverywhereAndGiveNoMap) {
    const auto guide = flatSignal(4000);
    const auto take = flatSignal(3000);
    EXPECT_TRUE(steps::landmarks(guide.coarse).empty());
    // A flat envelope scores 0 here, unlike the -1 returned when the window is too short.
    EXPECT_EQ(steps::envelopeScore(guide.fine, take.fine, 0, 0, 3000), 0.0f);

    const auto ranked = steps::rankedFineCandidates(guide, take, callerConfiguration());
    ASSERT_FALSE(ranked.empty());
    for (const auto& r : ranked) EXPECT_EQ(r.score, 0.0f);

    const ExternalSyncEvidence e =
        ExternalSyncAnalyzer::analyze(guide, take, context(rt(0), rt(6)), callerConfiguration());
    EXPECT_EQ(e.decision, ExternalSyncDecision::insufficientEvidence);
    EXPECT_FALSE(e.proposedTimeMap.has_value());
    // Every ranked score is zero, so the gate refuses a map even though candidates exist.
    EXPECT_FALSE(e.candidates.empty());  // a failed gate still reports what it found
    EXPECT_EQ(e.confidence.acceptedWindowCount, 0);
    EXPECT_NO_THROW(e.validate());
}

TEST(ExternalSyncCandidateSearch, TakeCutFromTheGuideRanksItsOffsetFirstWithScoreOne) {
    ExternalSyncAnalysisSignal guide = ExternalSyncSignalBuilder::make(LoudnessGenerator(11).series(12000), 2000);
    ExternalSyncAnalysisSignal take = guide;
    // Removing 5000 fine and 500 coarse frames from both amplitude and onset keeps the 10-to-1
    // frame ratio the validation below checks.
    take.fine.amplitude.erase(take.fine.amplitude.begin(), take.fine.amplitude.begin() + 5000);
    take.fine.onset.erase(take.fine.onset.begin(), take.fine.onset.begin() + 5000);
    take.coarse.amplitude.erase(take.coarse.amplitude.begin(), take.coarse.amplitude.begin() + 500);
    take.coarse.onset.erase(take.coarse.onset.begin(), take.coarse.onset.begin() + 500);
    ASSERT_NO_THROW(take.validate());

    const auto ranked = steps::rankedFineCandidates(guide, take, callerConfiguration());
    ASSERT_FALSE(ranked.empty());
    // The take now starts at guide fine frame 5000, and identical samples give a score of exactly
    // 1.0.
    EXPECT_EQ(ranked[0].offset, 5000);
    EXPECT_EQ(ranked[0].score, 1.0f);
    EXPECT_GT(ranked[0].landmarkVotes, 0);
}

TEST(ExternalSyncCandidateSearch, EnvelopeScoreNeedsEightFrames) {
    const auto s = ExternalSyncSignalBuilder::make(LoudnessGenerator(5).series(200), 2000);
    // Seven frames is too few and yields the -1 sentinel; eight identical frames already score 1.
    EXPECT_EQ(steps::envelopeScore(s.fine, s.fine, 0, 0, 7), -1.0f);
    EXPECT_EQ(steps::envelopeScore(s.fine, s.fine, 10, 10, 8), 1.0f);
    // Starting at 3 with 197 frames ends exactly at the 200-frame end of the series, the largest
    // window that fits.
    EXPECT_EQ(steps::envelopeScore(s.fine, s.fine, 3, 3, 197), 1.0f);
}

TEST(ExternalSyncCandidateSearch, LandmarksMergeNearbyPeaksAndCarryGaps) {
    ExternalSyncEnvelope e;
    e.frameDurationMicros = 20000;
    //                  0  1    2  3    4    5  6  7  8    9  10 11 12   13
    e.amplitude = {0, 0.5f, 0, 0.6f, 0.1f, 0, 0, 0, 0.9f, 0, 0, 0, 0.3f, 0};
    e.onset = std::vector<float>(e.amplitude.size(), 0.0f);  // no variance: the amplitude is used
    const auto l = steps::landmarks(e);
    // Peaks at 1 and 3 merge into the stronger one at 3; 4 is not a peak.
    ASSERT_EQ(l.size(), 3u);
    // Gaps are counted in frames to later landmarks: from 3, the next at 8 is 5 away and the one
    // after, at 12, is 9 away.
    EXPECT_EQ(l[0], (steps::Landmark{3, 0.6f, 5, 9}));
    EXPECT_EQ(l[1], (steps::Landmark{8, 0.9f, 4, std::nullopt}));
    // The last landmark has no later landmark, so both gaps are empty; the one at 8 has only a
    // next gap.
    EXPECT_EQ(l[2], (steps::Landmark{12, 0.3f, std::nullopt, std::nullopt}));

    // Below the 72nd percentile (and below 0.08) nothing is a landmark.
    e.amplitude = {0, 0.05f, 0, 0.07f, 0, 0, 0, 0.06f, 0};
    e.onset = std::vector<float>(e.amplitude.size(), 0.0f);
    EXPECT_TRUE(steps::landmarks(e).empty());
}

TEST(ExternalSyncCandidateSearch, LandmarkVotesTable) {
    using L = steps::Landmark;
    struct Case {
        L guide;
        L take;
        // Every case pairs guide index 50 with take index 10, so the only offset looked up is 40.
        std::int64_t votes;  // for offset guide.index - take.index; 0: no entry
    };
    // Traced from the table: close strengths give 2 votes and strengths 0.6 apart give 1; a
    // matching next gap adds 4 (2 to 6), a matching second gap adds 3 (2 to 5, 1+4+3 = 8, 2+4+3 =
    // 9).
    const std::vector<Case> cases = {
        {{50, 0.9f, {}, {}}, {10, 0.3f, {}, {}}, 1},     // strengths differ by 0.6
        {{50, 0.9f, {}, {}}, {10, 0.2f, {}, {}}, 0},     // 0.7: too different
        {{50, 0.5f, {}, {}}, {10, 0.4f, {}, {}}, 2},     // close strengths
        {{50, 0.5f, 40, {}}, {10, 0.5f, 41, {}}, 6},     // next gaps within tolerance 1
        {{50, 0.5f, 40, {}}, {10, 0.5f, 42, {}}, 2},
        {{50, 0.9f, 40, 80}, {10, 0.3f, 40, 82}, 8},     // 80/82: tolerance trunc(2.05) = 2
        {{50, 0.5f, 40, 80}, {10, 0.5f, 40, 80}, 9},
        {{50, 0.5f, {}, 80}, {10, 0.5f, 40, 80}, 5},
    };
    for (const auto& c : cases) {
        const auto votes = steps::landmarkVotes({c.guide}, {c.take});
        const auto it = votes.find(40);
        EXPECT_EQ(it == votes.end() ? 0 : it->second, c.votes) << c.guide.strength << "/" << c.take.strength;
    }
    // With no guide landmarks nothing can pair, so the vote map stays empty.
    EXPECT_TRUE(steps::landmarkVotes({}, {L{1, 1, {}, {}}}).empty());
}

TEST(ExternalSyncCandidateSearch, SeedsKeepApartFromStrongerOnesAndAlwaysTryZero) {
    // Votes for 10 beat votes for 12: 12 is within 2 frames and dropped, 13 is kept.
    const steps::Votes votes = {{10, 5}, {12, 3}, {13, 2}};
    // Arguments are guide frames 100, take frames 100 and least overlap 80, which give the grid
    // bounds -(100-80) = -20 and 100-80 = 20.
    const auto seeds = steps::candidateSeeds(votes, 100, 100, 80);
    // Grid lo = -20, hi = 20: step 1, and entries within 2 of a listed one are skipped.
    ASSERT_GE(seeds.size(), 3u);
    // The third field traces as twice the offset's own votes plus the votes one frame to either
    // side: 10 gets 2*5 because 12 is two away, while 13 gets 2*2 plus the 3 votes at 12.
    EXPECT_EQ(seeds[0], (ScoredOffset{10, 0, 2 * 5 + 0 + 0}));
    EXPECT_EQ(seeds[1], (ScoredOffset{13, 0, 2 * 2 + 3 + 0}));
    EXPECT_EQ(seeds[2], (ScoredOffset{-20, 0, 0}));
    for (const auto& s : seeds) EXPECT_NE(s.offset, 12);
    for (std::size_t i = 0; i < seeds.size(); ++i)
        for (std::size_t j = i + 1; j < seeds.size(); ++j) EXPECT_GT(std::llabs(seeds[i].offset - seeds[j].offset), 2);

    // Seeds need the least overlap: 95 shares only 5 frames.
    const auto far = steps::candidateSeeds({{95, 50}}, 100, 100, 10);
    for (const auto& s : far) EXPECT_NE(s.offset, 95);

    // A wide grid (lo -50, hi 1100, step 35) passes 0 by; zero is tried last.
    const auto wide = steps::candidateSeeds({}, 1200, 150, 100);
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide.front(), (ScoredOffset{-50, 0, 0}));
    EXPECT_EQ(wide[1].offset, -15);
    EXPECT_EQ(wide.back(), (ScoredOffset{0, 0, 0}));
}

// Equal votes at mirrored offsets must not depend on map iteration order: the lower offset comes
// first.
TEST(ExternalSyncCandidateSearch, AnOffsetAndItsNegativeWithEqualVotesComeInOneOrder) {
    const steps::Votes votes = {{-20, 4}, {20, 4}};
    const auto seeds = steps::candidateSeeds(votes, 1000, 1000, 900);
    ASSERT_GE(seeds.size(), 2u);
    EXPECT_EQ(seeds[0].offset, -20);
    EXPECT_EQ(seeds[1].offset, 20);
}

TEST(ExternalSyncCandidateSearch, DeduplicationRanksStablyAndKeepsDistance) {
    // Offsets exactly the distance apart (100 and 120 at 20) are both kept; 19 apart drops the
    // weaker one.
    EXPECT_EQ(steps::deduplicated({{100, 0.5f, 1}, {120, 0.4f, 1}}, 20).size(), 2u);
    EXPECT_EQ(steps::deduplicated({{100, 0.5f, 1}, {119, 0.4f, 1}}, 20), (std::vector<ScoredOffset>{{100, 0.5f, 1}}));
    // The expected order traces as score descending, then the third field descending, then offset
    // ascending: 60 (0.9), 30 (votes 9), then -7, 7, 40.
    const auto ranked = steps::deduplicated({{-7, 0.5f, 3}, {40, 0.5f, 3}, {7, 0.5f, 3}, {30, 0.5f, 9}, {60, 0.9f, 0}}, 2);
    EXPECT_EQ(ranked, (std::vector<ScoredOffset>{{60, 0.9f, 0}, {30, 0.5f, 9}, {-7, 0.5f, 3}, {7, 0.5f, 3}, {40, 0.5f, 3}}));
}

// ---- fit and decision -------------------------------------------------------------------------

TEST(ExternalSyncWindowFit, RunnerUpNeedsTheSeparation) {
    const std::vector<ScoredOffset> near = {{1000, 0.9f, 5}, {1499, 0.5f, 5}, {501, 0.4f, 5}};
    // With 2000 µs frames, 1.0 s is 500 frames; 1499 and 501 are both only 499 away from the best
    // at 1000, so no runner-up qualifies.
    EXPECT_EQ(steps::runnerUp(near, 1.0, 2000), nullptr);
    const std::vector<ScoredOffset> apart = {{1000, 0.9f, 5}, {1499, 0.5f, 5}, {500, 0.4f, 5}, {1500, 0.3f, 5}};
    ASSERT_NE(steps::runnerUp(apart, 1.0, 2000), nullptr);
    // 500 is exactly 500 frames away and comes before 1500 in the list, so it is the one returned.
    EXPECT_EQ(steps::runnerUp(apart, 1.0, 2000)->offset, 500);
    // Separation 0 still means at least one frame.
    ASSERT_NE(steps::runnerUp(near, 0.0, 2000), nullptr);
    EXPECT_EQ(steps::runnerUp(near, 0.0, 2000)->offset, 1499);
}

TEST(ExternalSyncWindowFit, PercentileAndMicrosecondRules) {
    // An empty list returns 0.006 instead of failing.
    EXPECT_EQ(steps::percentile({}, 0.5), 0.006);
    // For an even count the result is the upper middle value (0.003 of four), and 0.95 of ten
    // reaches the last entry.
    EXPECT_EQ(steps::percentile({0.001, 0.002, 0.003, 0.004}, 0.5), 0.003);
    EXPECT_EQ(steps::percentile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.95), 10);
    EXPECT_EQ(steps::percentile({1, 2, 3}, 0.5), 2);

    EXPECT_EQ(steps::boundedMicros(0), 0u);
    EXPECT_EQ(steps::boundedMicros(-1), 0u);
    EXPECT_EQ(steps::boundedMicros(std::nan("")), 0u);
    // Any positive amount rounds up to at least 1 µs, while negatives and NaN floor at 0; 10000 s
    // exceeds 32 bits and saturates at the largest unsigned 32-bit value.
    EXPECT_EQ(steps::boundedMicros(0.0000001), 1u);
    EXPECT_EQ(steps::boundedMicros(0.0015), 1500u);
    EXPECT_EQ(steps::boundedMicros(10000), 4294967295u);

    EXPECT_EQ(steps::rationalTime(1.5), rt(3, 2));
    EXPECT_EQ(steps::rationalTime(-0.0000005), rt(-1, 1000000));  // halves away from zero
    // Results are reduced fractions: 2.468 s is 2468000/1000000, reduced to 617/250.
    EXPECT_EQ(steps::rationalTime(2.468), rt(617, 250));
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 9223372036854.776})
        EXPECT_EQ(analysisError([&] { steps::rationalTime(bad); }), Kind::arithmeticFailure) << bad;

    // The largest magnitude allowed still rounds to 2^63 microseconds: refused, not wrapped.
    EXPECT_FALSE(steps::roundedMicros(9223372036854.775).has_value());
    EXPECT_FALSE(steps::roundedMicros(-9223372036854.775).has_value());
    EXPECT_EQ(steps::roundedMicros(4e12), 4000000000000000000LL);

    // Parts per million of the deviation from 1: 1.0005 gives 500, 0.9984 gives -1600, and 1e9
    // saturates at the 32-bit signed maximum.
    EXPECT_EQ(steps::ratePartsPerMillion(1.0005), 500);
    EXPECT_EQ(steps::ratePartsPerMillion(0.9984), -1600);
    EXPECT_EQ(steps::ratePartsPerMillion(1e9), std::numeric_limits<std::int32_t>::max());
}

TEST(ExternalSyncWindowFit, LinearFitNeedsThreeSpreadObservations) {
    using O = steps::WindowObservation;
    // Two points are too few, and three points that share one x cannot fix a slope.
    EXPECT_FALSE(steps::linearFit({{1, 2, 1}, {2, 3, 1}}).has_value());
    EXPECT_FALSE(steps::linearFit({{1, 2, 1}, {1, 3, 1}, {1, 4, 1}}).has_value());
    // The points lie on y = 1 + 2x, so rate 2 and intercept 1 come out exactly.
    const auto line = steps::linearFit({O{0, 1, 1}, O{1, 3, 1}, O{2, 5, 1}});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rate, 2.0);
    EXPECT_EQ(line->intercept, 1.0);
    // With intercept 1 and rate 2 the line predicts 3 at x = 1, so the observed 4 leaves a
    // residual of 1.
    EXPECT_EQ(steps::residualsForObservations({O{1, 4, 1}}, 1.0, 2.0), (std::vector<double>{1.0}));
}

TEST(ExternalSyncWindowFit, WithoutAcceptedWindowsFallsBackToTheInitialOffset) {
    const auto guide = flatSignal(20000);
    const auto take = flatSignal(15000);
    // Flat signals leave every window without a usable match; 1234 is the initial offset and 0.3
    // the correlation passed in.
    const steps::WindowFit fit = steps::fitAcrossWindows(guide.fine, take.fine, 1234, 0.3f, callerConfiguration());
    const double F = 0.002;
    EXPECT_EQ(fit.acceptedWindowCount, 0);
    EXPECT_EQ(fit.evaluatedWindowCount, 7);
    EXPECT_EQ(fit.rate, 1.0);
    // The fallback line has unit rate and starts at the initial offset in seconds: 0.002 * 1234 =
    // 2.468.
    EXPECT_EQ(fit.intercept, F * 1234);
    EXPECT_EQ(fit.medianCorrelation, 0.3f);
    EXPECT_EQ(fit.consistency, 0.0f);
    // Worked: penalty = 0.7 * 0.012 = 0.0084; P50 = 0.003 + 0.006 + 0.0084 = 0.0174 s (17400 µs);
    // P95 = 0.006 + 0.006 + 0.0126 = 0.0246 s (24600 µs).
    const double penalty = static_cast<double>(1.0f - 0.3f) * 0.012;
    EXPECT_EQ(fit.predictedP50Micros, steps::boundedMicros((1.5 * F + 0.006) + penalty));
    EXPECT_EQ(fit.predictedP95Micros, steps::boundedMicros(((1.5 * F + 1.5 * F) + 0.006) + penalty * 1.5));
    EXPECT_NEAR(fit.predictedP50Micros, 17400, 1);
    EXPECT_NEAR(fit.predictedP95Micros, 24600, 1);
}

TEST(ExternalSyncDecision, CallerThresholdsTable) {
    using D = ExternalSyncDecision;
    using C = TimeMapClass;
    // Every base input clears the caller's thresholds, so each case changes one or two inputs to
    // find a single boundary.
    steps::DecisionInputs base;
    base.bestCorrelation = 0.93f;
    base.prominence = 0.2f;
    base.consistency = 0.85f;
    base.p95Micros = 9000;
    base.ratePartsPerMillion = 100;
    base.landmarkVotes = 20;
    base.acceptedWindows = 7;
    base.fineScore = 0.9f;
    struct Case {
        const char* name;
        std::function<void(steps::DecisionInputs&)> edit;
        D decision;
        std::optional<C> mapClass;
    };
    // Together the weak-fine-score cases show that a low fine score passes only with 7 windows, 20
    // votes and consistency 0.85 all present: 4 windows, 15 votes or consistency 0.79 each drop
    // the result to insufficientEvidence.
    const std::vector<Case> cases = {
        {"high confidence", [](auto&) {}, D::automatic, C::highConfidenceExternal},
        {"exact", [](auto& i) { i.p95Micros = 7000; i.bestCorrelation = 0.95f; }, D::automatic, C::exactExternalMatch},
        {"exact needs p95 at most 8000", [](auto& i) { i.p95Micros = 8001; i.bestCorrelation = 0.95f; }, D::automatic,
         C::highConfidenceExternal},
        {"weak prominence", [](auto& i) { i.prominence = 0.02f; }, D::review, C::assistedExternal},
        {"rate 1500 ppm", [](auto& i) { i.ratePartsPerMillion = -1500; }, D::automatic, C::highConfidenceExternal},
        {"rate 1600 ppm", [](auto& i) { i.ratePartsPerMillion = 1600; }, D::review, C::assistedExternal},
        {"p95 15001", [](auto& i) { i.p95Micros = 15001; }, D::review, C::assistedExternal},
        {"inconsistent", [](auto& i) { i.consistency = 0.71f; }, D::review, C::assistedExternal},
        {"weak everything", [](auto& i) { i.fineScore = 0.45f; i.bestCorrelation = 0.45f; }, D::insufficientEvidence,
         std::nullopt},
        {"review needs 0.48", [](auto& i) { i.bestCorrelation = 0.48f; i.prominence = 0; }, D::review,
         C::assistedExternal},
        {"two votes need B 0.9", [](auto& i) { i.landmarkVotes = 2; i.fineScore = 0.85f; i.bestCorrelation = 0.85f; },
         D::insufficientEvidence, std::nullopt},
        {"two votes with B 0.9", [](auto& i) { i.landmarkVotes = 2; i.bestCorrelation = 0.9f; }, D::automatic,
         C::highConfidenceExternal},
        {"consistent windows pass a weak fine score", [](auto& i) { i.fineScore = 0.3f; }, D::automatic,
         C::highConfidenceExternal},
        {"few windows need the fine score", [](auto& i) { i.fineScore = 0.3f; i.acceptedWindows = 4; },
         D::insufficientEvidence, std::nullopt},
        {"few votes need the fine score", [](auto& i) { i.fineScore = 0.3f; i.landmarkVotes = 15; },
         D::insufficientEvidence, std::nullopt},
        {"weak score and consistency", [](auto& i) { i.fineScore = 0.3f; i.consistency = 0.79f; },
         D::insufficientEvidence, std::nullopt},
    };
    for (const auto& c : cases) {
        steps::DecisionInputs in = base;
        c.edit(in);
        const auto result = steps::decide(in, callerConfiguration());
        EXPECT_EQ(result.decision, c.decision) << c.name;
        EXPECT_EQ(result.mapClass, c.mapClass) << c.name;
    }
}

TEST(ExternalSyncDecision, ConfidenceFigures) {
    // Every term at its top; single-precision sums land one step below 1.
    EXPECT_FLOAT_EQ(steps::confidenceScore(16, 0.14f, 0.95f, 1.0f), 1.0f);
    // Raising every input ten times changes nothing, so each term is capped at the values the
    // first call already reaches.
    EXPECT_EQ(steps::confidenceScore(160, 1.4f, 1.0f, 1.0f), steps::confidenceScore(16, 0.14f, 0.95f, 1.0f));
    EXPECT_EQ(steps::confidenceScore(0, 0, 0.45f, 0), 0.0f);
    // With only 8 votes and the lowest correlation, the result is exactly 0.08 * 0.5.
    EXPECT_EQ(steps::confidenceScore(8, 0, 0.45f, 0), 0.08f * 0.5f);
    // These figures fit a line from 1 at prominence 0 down to 0 at 0.2, held at 0 beyond.
    EXPECT_FLOAT_EQ(steps::ambiguity(0.02f), 0.9f);
    EXPECT_EQ(steps::ambiguity(0.2f), 0.0f);
    EXPECT_EQ(steps::ambiguity(0.5f), 0.0f);
    EXPECT_EQ(steps::ambiguity(0.0f), 1.0f);

    ExternalSyncEvidence nothing;
    nothing.confidence = steps::noCandidateConfidence();
    nothing.producer = ExternalSyncAnalyzer::producer();
    // With no candidate the predicted error is the saturated 32-bit maximum, and the record still
    // validates once a producer is set.
    EXPECT_EQ(nothing.confidence.predictedP95ErrorMicros, 4294967295u);
    EXPECT_FALSE(nothing.confidence.secondCorrelation.has_value());
    EXPECT_NO_THROW(nothing.validate());
}

// ---- whole matches ----------------------------------------------------------------------------

class ShiftedTake : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(ShiftedTake, IsPlacedAutomaticallyAtItsOffset) {
    const std::int64_t offset = GetParam();  // fine frames of 2 ms
    const ShiftedPair pair = shiftedPair(offset, 12000, 9000);
    // The guide starts at 1.5 s on the timeline and the take lasts 18 s, the length of its 9000
    // frames of 2 ms.
    const auto ctx = context(rt(3, 2), rt(18));
    const ExternalSyncEvidence e = ExternalSyncAnalyzer::analyze(pair.guide, pair.take, ctx, callerConfiguration());

    EXPECT_EQ(e.decision, ExternalSyncDecision::automatic);
    EXPECT_EQ(e.producer, dz::domain::ProducerVersion::current("external-sync-analyzer", "1.0.0"));
    EXPECT_EQ(e.projectID, ctx.projectID);
    EXPECT_EQ(e.takeAssetID, ctx.takeAssetID);
    EXPECT_EQ(e.analyzedAt, ctx.analyzedAt);
    ASSERT_FALSE(e.candidates.empty());
    // The candidate list is capped at eight.
    EXPECT_LE(e.candidates.size(), 8u);
    EXPECT_EQ(e.candidates[0].offset, RationalTime(offset * 2000, 1000000));
    EXPECT_EQ(e.candidates[0].correlationScore, e.confidence.bestCorrelation);
    EXPECT_GT(e.confidence.bestCorrelation, 0.99f);
    EXPECT_EQ(e.confidence.acceptedWindowCount, 7);
    EXPECT_EQ(e.confidence.evaluatedWindowCount, 7);
    EXPECT_EQ(e.confidence.windowConsistency, 1.0f);
    EXPECT_EQ(e.confidence.relativeRatePartsPerMillion, 0);
    ASSERT_TRUE(e.confidence.secondCorrelation.has_value());
    EXPECT_GT(e.confidence.prominence, 0.5f);

    ASSERT_TRUE(e.proposedTimeMap.has_value());
    const TimeMap& m = *e.proposedTimeMap;
    EXPECT_EQ(m.assetID, ctx.takeAssetID);
    EXPECT_EQ(m.projectID, ctx.projectID);
    EXPECT_EQ(m.producer, ExternalSyncAnalyzer::producer());
    ASSERT_EQ(m.segments.size(), 1u);
    // One unit-rate segment covers the whole take; for offset 1234 it starts at 1.5 s + 2.468 s =
    // 3.968 s.
    EXPECT_EQ(m.segments[0], segment(rt(0), rt(18), rt(3, 2).adding(RationalTime(offset * 2000, 1000000)), 1000000,
                                     1000000));
    EXPECT_EQ(m.quality.classification, TimeMapClass::exactExternalMatch);
    EXPECT_EQ(m.quality.predictedP95ErrorMicros, e.confidence.predictedP95ErrorMicros);
    EXPECT_EQ(m.quality.ambiguityScore, 0.0f);
    EXPECT_TRUE(m.quality.warnings.empty());
    // One anchor per accepted window, each lying on the segment's constant offset.
    ASSERT_EQ(m.anchors.size(), 7u);
    for (const TimeAnchor& a : m.anchors) {
        EXPECT_EQ(a.evidenceKind, TimingEvidenceKind::acousticMatch);
        EXPECT_EQ(a.projectTime, m.projectTime(RationalTime::zero()).adding(a.sourceTime));
    }
    // The take's first frame lands where the guide had the same sound.
    EXPECT_EQ(m.projectTime(RationalTime::zero()), rt(3, 2).adding(RationalTime(offset, 500)));
}

INSTANTIATE_TEST_SUITE_P(BothDirections, ShiftedTake, ::testing::Values(1234, -777));

TEST(ExternalSyncAnalyzerMatch, MeasuresATakeThatRunsFast) {
    // The take plays the guide from 6 s on at 1.0005 times its speed (500 ppm fast).
    const double rate = 1.0005;
    const std::int64_t offset = 3000;
    const std::size_t guideFrames = 40000;
    const std::size_t takeFrames = 30000;
    LoudnessGenerator guideSource(7);
    const std::vector<float> guide = guideSource.series(guideFrames);
    std::vector<float> take(takeFrames);
    for (std::size_t t = 0; t < takeFrames; ++t) {
        // The take reads the guide at 1.0005 frames per frame from frame 3000 (6 s), blending
        // adjacent samples; the last read reaches about frame 33014, well inside the 40000-frame
        // guide.
        const double position = static_cast<double>(t) * rate + static_cast<double>(offset);
        const auto i = static_cast<std::size_t>(position);
        const double fraction = position - static_cast<double>(i);
        take[t] = static_cast<float>(guide[i] * (1 - fraction) + guide[i + 1] * fraction);
    }
    const auto e = ExternalSyncAnalyzer::analyze(ExternalSyncSignalBuilder::make(guide, 2000),
                                                 ExternalSyncSignalBuilder::make(take, 2000), context(rt(0), rt(60)),
                                                 callerConfiguration());
    EXPECT_EQ(e.decision, ExternalSyncDecision::automatic);
    EXPECT_NEAR(e.confidence.relativeRatePartsPerMillion, 500, 50);  // 2 ms frames over a minute
    ASSERT_TRUE(e.proposedTimeMap.has_value());
    const TimeMapSegment& s = e.proposedTimeMap->segments[0];
    EXPECT_EQ(s.rateDenominator, 1000000);
    // The segment rate is encoded as parts per million over a denominator of one million.
    EXPECT_EQ(s.rateNumerator, 1000000 + e.confidence.relativeRatePartsPerMillion);
    EXPECT_NEAR(s.projectStart.seconds(), 6.0, 0.001);
    // A rate about 500 ppm off unit is rejected with the argument 100 and accepted with 1000.
    EXPECT_FALSE(e.proposedTimeMap->isSingleSegmentCompatibleWithUnitRate(100));
    EXPECT_TRUE(e.proposedTimeMap->isSingleSegmentCompatibleWithUnitRate(1000));
}

TEST(ExternalSyncAnalyzerMatch, SameInputGivesTheSameResult) {
    const ShiftedPair pair = shiftedPair(321, 8000, 6000);
    const auto ctx = context(rt(0), rt(12));
    const auto a = ExternalSyncAnalyzer::analyze(pair.guide, pair.take, ctx, callerConfiguration());
    const auto b = ExternalSyncAnalyzer::analyze(pair.guide, pair.take, ctx, callerConfiguration());
    // Identifiers are new on each run, while everything computed from the signals matches exactly.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.candidates, b.candidates);
    EXPECT_EQ(a.confidence, b.confidence);
    ASSERT_TRUE(a.proposedTimeMap && b.proposedTimeMap);
    EXPECT_NE(a.proposedTimeMap->id, b.proposedTimeMap->id);
    EXPECT_EQ(a.proposedTimeMap->segments, b.proposedTimeMap->segments);
    EXPECT_EQ(a.proposedTimeMap->anchors, b.proposedTimeMap->anchors);
}

TEST(ExternalSyncAnalyzerMatch, AWeakProminenceLeavesTheMatchForReview) {
    const ShiftedPair pair = shiftedPair(400, 8000, 6000);
    auto strict = callerConfiguration();
    // A prominence of 2 is accepted by the entry check yet cannot be met here, so the strong match
    // drops to review and carries the single review warning.
    strict.minimumAutomaticProminence = 2;
    const auto e = ExternalSyncAnalyzer::analyze(pair.guide, pair.take, context(rt(0), rt(12)), strict);
    EXPECT_EQ(e.decision, ExternalSyncDecision::review);
    ASSERT_TRUE(e.proposedTimeMap.has_value());
    EXPECT_EQ(e.proposedTimeMap->quality.classification, TimeMapClass::assistedExternal);
    EXPECT_EQ(e.proposedTimeMap->quality.warnings, (std::vector<TimingWarning>{ExternalSyncAnalyzer::reviewWarning()}));
    EXPECT_EQ(ExternalSyncAnalyzer::reviewWarning().code, "external_sync_review");
    EXPECT_EQ(ExternalSyncAnalyzer::reviewWarning().message, "Review this acoustic match in Sync Mode before export.");
}

TEST(ExternalSyncAnalyzerMatch, ARunnerUpNeverCountsForMoreThanTheBest) {
    // The guide holds the take twice: first under a layer of other sound, then clean except
    // where other sound replaced its first two sevenths. The covered copy matches best over
    // the whole take; the other copy's windows match better still, yet the runner-up counts
    // for no more than the best, so nothing stands out and the match is left for review.
    const std::size_t frames = 9000;
    const std::vector<float> take = LoudnessGenerator(7).series(frames);
    const std::vector<float> other = LoudnessGenerator(31).series(frames);
    std::vector<float> guide;
    for (std::size_t i = 0; i < frames; ++i) guide.push_back(take[i] + 0.25f * other[i]);
    // 2/7 of 9000 is 2571 frames, taken from the other series in a shuffled order so they match
    // nothing.
    for (std::size_t i = 0; i < frames; ++i) guide.push_back(i < frames * 2 / 7 ? other[(i * 13) % frames] : take[i]);

    const auto e = ExternalSyncAnalyzer::analyze(ExternalSyncSignalBuilder::make(guide, 2000),
                                                 ExternalSyncSignalBuilder::make(take, 2000), context(rt(0), rt(18)),
                                                 callerConfiguration());
    EXPECT_NO_THROW(e.validate());
    ASSERT_GE(e.candidates.size(), 2u);
    EXPECT_EQ(e.candidates[0].offset, rt(0));
    // The second copy starts 9000 frames in, which is 18 s at 2 ms per frame.
    EXPECT_EQ(e.candidates[1].offset, rt(18));
    EXPECT_EQ(e.confidence.secondCorrelation, e.confidence.bestCorrelation);
    // With the runner-up's correlation capped at the best one, prominence is zero and the match
    // falls to review.
    EXPECT_EQ(e.confidence.prominence, 0.0f);
    EXPECT_EQ(e.decision, ExternalSyncDecision::review);
}

TEST(ExternalSyncAnalyzerMatch, WithoutARunnerUpTheBestCorrelationIsTheProminence) {
    const ShiftedPair pair = shiftedPair(400, 8000, 6000);
    auto apart = callerConfiguration();
    // The guide lasts 16 s, so no other offset is far enough away to count as a runner-up.
    apart.separatedCandidateSeconds = 100;  // longer than the guide: nothing is far enough away
    const auto e = ExternalSyncAnalyzer::analyze(pair.guide, pair.take, context(rt(0), rt(12)), apart);
    EXPECT_FALSE(e.confidence.secondCorrelation.has_value());
    EXPECT_GT(e.confidence.bestCorrelation, 0.99f);
    EXPECT_EQ(e.confidence.prominence, e.confidence.bestCorrelation);
    EXPECT_NO_THROW(e.validate());
}

TEST(ExternalSyncAnalyzerMatch, AnUnrepresentableMapStartIsAnArithmeticFailure) {
    const ShiftedPair pair = shiftedPair(400, 8000, 6000);
    // Adding the match offset to a start this large cannot be represented, and the analyzer
    // reports it instead of wrapping.
    const auto ctx = context(rt(std::numeric_limits<std::int64_t>::max()), rt(12));
    EXPECT_EQ(analysisError([&] { ExternalSyncAnalyzer::analyze(pair.guide, pair.take, ctx, callerConfiguration()); }),
              Kind::arithmeticFailure);
}

}  // namespace
}  // namespace dz::timemap
