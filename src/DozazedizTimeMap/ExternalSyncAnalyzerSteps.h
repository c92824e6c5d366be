#pragma once
// The steps of the external sync analyzer, exposed for tests and for nothing else: callers
// use ExternalSyncAnalyzer::analyze.
//
// Offsets count frames of one resolution: offset k pairs take frame t with guide frame
// t + k, so a positive offset puts the start of the take after the start of the guide.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/EnvelopeSignal.h"
#include "DozazedizTimeMap/ExternalSyncAnalysisConfiguration.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "DozazedizTimeMap/TimeMap.h"

namespace dz::timemap {

namespace steps {

struct Landmark {
    std::int64_t index = 0;
    float strength = 0;
    std::optional<std::int64_t> nextGap;
    std::optional<std::int64_t> secondGap;
    friend bool operator==(const Landmark&, const Landmark&) = default;
};

struct ScoredOffset {
    std::int64_t offset = 0;
    float score = 0;
    std::int64_t landmarkVotes = 0;
    friend bool operator==(const ScoredOffset&, const ScoredOffset&) = default;
};

// Coarse offset -> vote total; a missing offset has 0 votes. Ordered by offset so that
// everything derived from it comes out in one order on every run.
using Votes = std::map<std::int64_t, std::int64_t>;

// Number of frame pairs at offset k of series of lengths G (guide) and T (take), >= 0.
std::int64_t overlap(std::int64_t k, std::int64_t guideCount, std::int64_t takeCount);

// Weighted Pearson correlation of loudness (0.42) and onsets (0.58) over `length` frame
// pairs; -1 below 8 pairs. The ranges must lie inside both envelopes.
float envelopeScore(const ExternalSyncEnvelope& guide, const ExternalSyncEnvelope& take, std::int64_t guideStart,
                    std::int64_t takeStart, std::int64_t length);

std::vector<Landmark> landmarks(const ExternalSyncEnvelope& coarse);
Votes landmarkVotes(const std::vector<Landmark>& guide, const std::vector<Landmark>& take);
std::vector<ScoredOffset> candidateSeeds(const Votes& votes, std::int64_t guideCount, std::int64_t takeCount,
                                         std::int64_t minimumOverlap);
std::vector<ScoredOffset> refinedCandidates(const std::vector<ScoredOffset>& seeds, const ExternalSyncEnvelope& guide,
                                            const ExternalSyncEnvelope& take, std::int64_t minimumOverlap,
                                            std::int64_t radius, const Votes& votes);
std::vector<ScoredOffset> deduplicated(std::vector<ScoredOffset> offsets, std::int64_t minimumDistance);

// The whole candidate search on validated, compatible signals: the ranked fine offsets,
// possibly empty. Throws insufficientOverlap when the shorter signal is too short.
std::vector<ScoredOffset> rankedFineCandidates(const ExternalSyncAnalysisSignal& guide,
                                               const ExternalSyncAnalysisSignal& take,
                                               const ExternalSyncAnalysisConfiguration& configuration);

// The runner-up: the first ranked entry at least `separatedCandidateSeconds` (in fine
// frames, at least 1) from the best; nullptr when there is none.
const ScoredOffset* runnerUp(const std::vector<ScoredOffset>& ranked, double separatedCandidateSeconds,
                             std::uint32_t fineFrameDurationMicros);

// ---- window fit ------------------------------------------------------------------------

struct WindowObservation {
    double takeTime = 0;   // seconds
    double guideTime = 0;  // seconds
    float score = 0;
    friend bool operator==(const WindowObservation&, const WindowObservation&) = default;
};

struct WindowFit {
    double intercept = 0;  // guide seconds at take time 0
    double rate = 1;       // guide seconds per take second; finite and > 0
    float medianCorrelation = 0;
    float consistency = 0;
    std::uint32_t predictedP50Micros = 0;
    std::uint32_t predictedP95Micros = 0;
    std::int64_t acceptedWindowCount = 0;
    std::int64_t evaluatedWindowCount = 0;
    std::vector<WindowObservation> observations;
};

struct Line {
    double intercept = 0;
    double rate = 0;
};

WindowFit fitAcrossWindows(const ExternalSyncEnvelope& guide, const ExternalSyncEnvelope& take,
                           std::int64_t initialOffset, float bestScore,
                           const ExternalSyncAnalysisConfiguration& configuration);
std::optional<Line> linearFit(const std::vector<WindowObservation>& observations);
std::vector<double> residualsForObservations(const std::vector<WindowObservation>& observations, double intercept,
                                             double rate);
// The analyzer's own rule: v[ceil(p x (n - 1))] of an ascending list, 0.006 when empty.
// (Not the nearest-rank rule of the capture protocol.)
double percentile(const std::vector<double>& ascending, double p);
std::uint32_t boundedMicros(double seconds);

// Rounds seconds to whole microseconds, halves away from zero; absent when the seconds
// are not finite or the microseconds would not fit a signed 64-bit integer.
std::optional<std::int64_t> roundedMicros(double seconds);
// rnd(seconds x 10^6) / 10^6 in lowest terms; throws arithmeticFailure where
// roundedMicros has no result.
dz::domain::RationalTime rationalTime(double seconds);

// ---- decision ----------------------------------------------------------------------------

struct DecisionInputs {
    float fineScore = 0;              // best.score before the fit
    std::int64_t landmarkVotes = 0;   // best.landmarkVotes
    std::int64_t acceptedWindows = 0;
    float consistency = 0;
    std::uint32_t p95Micros = 0;
    std::int32_t ratePartsPerMillion = 0;
    float bestCorrelation = 0;        // B
    float prominence = 0;
};

struct DecisionResult {
    ExternalSyncDecision decision = ExternalSyncDecision::insufficientEvidence;
    std::optional<TimeMapClass> mapClass;  // present exactly when a map is proposed
    friend bool operator==(const DecisionResult&, const DecisionResult&) = default;
};

DecisionResult decide(const DecisionInputs& in, const ExternalSyncAnalysisConfiguration& configuration);

// The figures of a match that found no candidate at all.
ExternalSyncConfidence noCandidateConfidence();

float confidenceScore(std::int64_t landmarkVotes, float prominence, float bestCorrelation, float consistency);
// 1 - 5 x prominence, limited to 0...1.
float ambiguity(float prominence);
// rnd((rate - 1) x 10^6), limited to the signed 32-bit range.
std::int32_t ratePartsPerMillion(double rate);

}  // namespace steps
}  // namespace dz::timemap
