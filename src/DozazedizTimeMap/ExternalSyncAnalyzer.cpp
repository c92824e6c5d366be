/*
 * Runs one external sync match between a guide signal and a take signal and records the result as
 * validated evidence. analyze first validates the configuration, both signals and the context. It
 * then ranks fine offsets and fits the best one across windows. A separated runner-up, if any, is
 * fitted too and sets the prominence. The measured figures go to the decision step, and a
 * single-segment time map is built from the fit only when the decision names a map class.
 */
#include "DozazedizTimeMap/ExternalSyncAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DozazedizTimeMap/ExternalSyncAnalyzerSteps.h"

namespace dz::timemap {

using dz::domain::RationalTime;
using dz::domain::RationalTimeError;

namespace {

TimeMap makeTimeMap(const ExternalSyncAnalysisContext& context, const steps::WindowFit& fit,
                    const ExternalSyncConfidence& confidence, TimeMapClass classification) {
    // The fit's intercept is the take's start on the guide; adding the guide's timeline start
    // moves it into project time, and a representation failure becomes arithmeticFailure.
    const RationalTime start = steps::rationalTime(fit.intercept);
    RationalTime projectStart;
    try {
        projectStart = start.adding(context.guideTimelineStart);
    } catch (const RationalTimeError&) {
        throw ExternalSyncAnalysisError::arithmeticFailure();
    }
    // The rate is rounded to millionths and later used as the numerator over 1000000.
    const auto rateMicros = steps::roundedMicros(fit.rate);
    if (!rateMicros) throw ExternalSyncAnalysisError::arithmeticFailure();

    std::vector<TimeAnchor> anchors;
    for (const steps::WindowObservation& o : fit.observations) {
        const auto source = steps::roundedMicros(o.takeTime);
        const auto guide = steps::roundedMicros(o.guideTime);
        // Observations whose times do not round to microseconds, or whose project time cannot be
        // formed, are skipped rather than failing the whole map.
        if (!source || !guide) continue;
        try {
            TimeAnchor a;
            a.sourceTime = RationalTime(*source, 1000000);
            a.projectTime = RationalTime(*guide, 1000000).adding(context.guideTimelineStart);
            a.evidenceKind = TimingEvidenceKind::acousticMatch;
            a.predictedErrorMicros = confidence.predictedP95ErrorMicros;
            anchors.push_back(a);
        } catch (const RationalTimeError&) {
            continue;
        }
    }
    // Stable, so anchors with equal source times keep the fit's order.
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const TimeAnchor& a, const TimeAnchor& b) { return a.sourceTime < b.sourceTime; });

    TimeMap map;
    map.schemaVersion = 1;
    map.id = dz::crypto::Uuid::random();
    map.assetID = context.takeAssetID;
    map.projectID = context.projectID;
    TimeMapSegment segment;
    segment.sourceStart = RationalTime::zero();
    segment.sourceEnd = context.takeDuration;
    segment.projectStart = projectStart;
    // The numerator is floored at 1, so the segment rate stays positive.
    segment.rateNumerator = std::max<std::int64_t>(*rateMicros, 1);
    segment.rateDenominator = 1000000;
    map.segments = {segment};
    map.anchors = std::move(anchors);
    map.quality.classification = classification;
    map.quality.predictedP50ErrorMicros = confidence.predictedP50ErrorMicros;
    map.quality.predictedP95ErrorMicros = confidence.predictedP95ErrorMicros;
    map.quality.ambiguityScore = steps::ambiguity(confidence.prominence);
    // Only an assisted match carries the review warning.
    if (classification == TimeMapClass::assistedExternal) map.quality.warnings = {ExternalSyncAnalyzer::reviewWarning()};
    map.producer = ExternalSyncAnalyzer::producer();
    map.validate();
    return map;
}

ExternalSyncEvidence makeRecord(const ExternalSyncAnalysisContext& context, std::vector<ExternalSyncCandidate> candidates,
                                const ExternalSyncConfidence& confidence, ExternalSyncDecision decision,
                                std::optional<TimeMap> map) {
    ExternalSyncEvidence e;
    e.schemaVersion = 1;
    e.id = dz::domain::EvidenceID();
    e.projectID = context.projectID;
    e.guideAssetID = context.guideAssetID;
    e.takeAssetID = context.takeAssetID;
    e.candidates = std::move(candidates);
    e.confidence = confidence;
    e.decision = decision;
    e.proposedTimeMap = std::move(map);
    e.guideDerivative = context.guideDerivative;
    e.takeDerivative = context.takeDerivative;
    e.analyzedAt = context.analyzedAt;
    e.producer = ExternalSyncAnalyzer::producer();
    e.validate();
    return e;
}

}  // namespace

namespace ExternalSyncAnalyzer {

const dz::domain::ProducerVersion& producer() {
    // Built once on first call and then returned by reference.
    static const dz::domain::ProducerVersion stamp = dz::domain::ProducerVersion::current("external-sync-analyzer", "1.0.0");
    return stamp;
}

TimingWarning reviewWarning() {
    return {"external_sync_review", "Review this acoustic match in Sync Mode before export."};
}

ExternalSyncEvidence analyze(const ExternalSyncAnalysisSignal& guide, const ExternalSyncAnalysisSignal& take,
                             const ExternalSyncAnalysisContext& context,
                             const ExternalSyncAnalysisConfiguration& configuration) {
    // Configuration is validated first, then the guide and the take, before any compatibility or
    // context check.
    configuration.validate();
    guide.validate();
    take.validate();
    if (guide.fine.frameDurationMicros != take.fine.frameDurationMicros ||
        guide.coarse.frameDurationMicros != take.coarse.frameDurationMicros)
        throw ExternalSyncAnalysisError::incompatibleSignals();
    // A non-positive take duration, or a guide compared with itself, is a context error.
    if (!(context.takeDuration > RationalTime::zero()) || context.guideAssetID == context.takeAssetID)
        throw ExternalSyncAnalysisError::invalidContext();

    const std::vector<steps::ScoredOffset> ranked = steps::rankedFineCandidates(guide, take, configuration);
    // No ranked offset yields an insufficient-evidence record with no candidates and no map.
    if (ranked.empty())
        return makeRecord(context, {}, steps::noCandidateConfidence(), ExternalSyncDecision::insufficientEvidence, std::nullopt);

    const std::int64_t f = guide.fine.frameDurationMicros;
    const steps::ScoredOffset& best = ranked[0];
    const steps::ScoredOffset* runnerUp =
        steps::runnerUp(ranked, configuration.separatedCandidateSeconds, guide.fine.frameDurationMicros);

    const steps::WindowFit fit = steps::fitAcrossWindows(guide.fine, take.fine, best.offset, best.score, configuration);
    // The best correlation is the larger of the candidate's own score and the fit's median window
    // correlation.
    const float bestCorrelation = std::max(best.score, fit.medianCorrelation);
    float prominence = 0;
    std::optional<float> secondCorrelation;
    if (runnerUp) {
        const steps::WindowFit second =
            steps::fitAcrossWindows(guide.fine, take.fine, runnerUp->offset, runnerUp->score, configuration);
        // The runner-up's correlation is capped at the best one, so prominence is never negative;
        // e.g. best 0.8 and runner-up 0.65 give a prominence of 0.15.
        const float s = std::min(std::max(runnerUp->score, second.medianCorrelation), bestCorrelation);
        prominence = bestCorrelation - s;
        if (prominence < 0.0f) prominence = 0.0f;
        secondCorrelation = s;
    } else {
        // Without a separated runner-up, the prominence is the best correlation itself, floored at
        // 0.
        prominence = bestCorrelation < 0.0f ? 0.0f : bestCorrelation;
    }

    ExternalSyncConfidence confidence;
    confidence.score = steps::confidenceScore(best.landmarkVotes, prominence, bestCorrelation, fit.consistency);
    confidence.bestCorrelation = bestCorrelation;
    confidence.secondCorrelation = secondCorrelation;
    confidence.prominence = prominence;
    confidence.windowConsistency = fit.consistency;
    confidence.predictedP50ErrorMicros = fit.predictedP50Micros;
    confidence.predictedP95ErrorMicros = fit.predictedP95Micros;
    confidence.relativeRatePartsPerMillion = steps::ratePartsPerMillion(fit.rate);
    confidence.acceptedWindowCount = fit.acceptedWindowCount;
    confidence.evaluatedWindowCount = fit.evaluatedWindowCount;

    steps::DecisionInputs inputs;
    inputs.fineScore = best.score;
    inputs.landmarkVotes = best.landmarkVotes;
    inputs.acceptedWindows = fit.acceptedWindowCount;
    inputs.consistency = fit.consistency;
    inputs.p95Micros = fit.predictedP95Micros;
    inputs.ratePartsPerMillion = confidence.relativeRatePartsPerMillion;
    inputs.bestCorrelation = bestCorrelation;
    inputs.prominence = prominence;
    const steps::DecisionResult decision = steps::decide(inputs, configuration);

    std::optional<TimeMap> map;
    // A map is built only when the decision supplies a class.
    if (decision.mapClass) map = makeTimeMap(context, fit, confidence, *decision.mapClass);

    std::vector<ExternalSyncCandidate> candidates;
    const std::size_t listed = std::min<std::size_t>(8, ranked.size());
    for (std::size_t i = 0; i < listed; ++i) {
        // Offsets are counted in fine frames; e.g. offset 250 at 2000-microsecond frames is 0.5 s,
        // stored as 500000/1000000.
        const double seconds = static_cast<double>(f) * static_cast<double>(ranked[i].offset) / 1000000.0;
        const auto micros = steps::roundedMicros(seconds);
        if (!micros) continue;
        ExternalSyncCandidate c;
        c.offset = RationalTime(*micros, 1000000);
        // The first entry shows the combined best correlation, and the rest show their raw ranked
        // scores.
        c.correlationScore = i == 0 ? bestCorrelation : ranked[i].score;
        c.landmarkVotes = ranked[i].landmarkVotes;
        candidates.push_back(c);
    }

    return makeRecord(context, std::move(candidates), confidence, decision.decision, std::move(map));
}

}  // namespace ExternalSyncAnalyzer

}  // namespace dz::timemap
