/*
 * Fits a take's clock observations into clock evidence on one side and re-checks such evidence
 * exactly on the other. analyze validates each observation and their order, turns capture times
 * into source offsets from the first observation and guide frames into project times from the
 * performance start frame, fits project seconds against source seconds with a straight line, and
 * builds residuals, discontinuity indices, a quantized rate and a one-segment time map whose
 * anchors the clock model repeats. CaptureClockEvidence::validate redoes the exact parts of that
 * path and requires model, map and residuals to match them. The detail helpers hold the numeric
 * steps.
 */
#include "DozazedizCaptureProtocol/ClockWitness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "Platform/Numeric/Conversion.h"

namespace dz::capture {

using dz::domain::RationalTime;
using dz::domain::RationalTimeError;
using dz::json::ObjectReader;
using dz::json::ObjectWriter;
using dz::json::Options;
using dz::json::Value;
using WitnessError = CaptureClockWitnessError;

const char* CaptureClockWitnessError::what() const noexcept {
    switch (case_) {
        case Case::insufficientObservations: return "The capture did not record enough clock observations.";
        case Case::invalidObservation: return "A capture clock observation is invalid.";
        case Case::nonMonotonicHostTime: return "The capture host clock moved backwards.";
        case Case::nonMonotonicCaptureTime: return "The capture media clock moved backwards.";
        case Case::nonMonotonicGuideTime: return "The guide sample timeline moved backwards.";
        case Case::invalidDuration: return "The capture duration is invalid.";
        case Case::invalidFit: return "The capture clocks could not be fitted safely.";
    }
    // Reached only for a Case value outside the listed enumerators.
    return "";
}

namespace {

// Guide sample rates become the int32 timescale of a RationalTime, so any rate above this bound is
// refused before the narrowing cast.
constexpr std::int64_t kMaxTimescale = std::numeric_limits<std::int32_t>::max();

// later - earlier, formed as the negation of `earlier` added to `later`; the most
// negative value cannot be negated.
RationalTime offsetFrom(const RationalTime& earlier, const RationalTime& later) {
    if (earlier.value() == std::numeric_limits<std::int64_t>::min()) throw RationalTimeError::arithmeticOverflow();
    RationalTime negated(-earlier.value(), earlier.timescale());
    return later.adding(negated);
}

// Yields the first observation's audio time, skipping leading observations without one; the clock
// model's audioStart is defined by this.
std::optional<RationalTime> firstAudioTime(const std::vector<CaptureClockObservation>& observations) {
    for (const auto& o : observations)
        if (o.audioCaptureTime) return o.audioCaptureTime;
    return std::nullopt;
}

}  // namespace

// ---- records --------------------------------------------------------------------------

void CaptureClockObservation::validate() const {
    // Only per-record ranges are checked here; ordering across records is
    // validateObservationOrder's job.
    if (guideSampleFrame < 0 || guideSampleRate < 1) throw WitnessError::invalidObservation();
}

CaptureClockObservation CaptureClockObservation::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureClockObservation x;
    x.hostTime = r.required<RationalTime>("hostTime");
    x.captureTime = r.required<RationalTime>("captureTime");
    x.captureClockTime = r.required<RationalTime>("captureClockTime");
    x.audioCaptureTime = r.optional<RationalTime>("audioCaptureTime");
    x.guideSampleFrame = r.required<std::int64_t>("guideSampleFrame");
    x.guideSampleRate = r.required<std::int64_t>("guideSampleRate");
    return x;
}

Value CaptureClockObservation::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("hostTime", hostTime);
    w.set("captureTime", captureTime);
    w.set("captureClockTime", captureClockTime);
    w.set("audioCaptureTime", audioCaptureTime);
    w.set("guideSampleFrame", guideSampleFrame);
    w.set("guideSampleRate", guideSampleRate);
    return w.take();
}

void CaptureClockModel::validate() const {
    // A zero numerator would map every source time to one project time; anchors may repeat a
    // source time but not go back.
    if (slopeNumerator == 0 || slopeDenominator < 1) throw CaptureProtocolValidationError::invalidCapture("clock model");
    for (std::size_t i = 1; i < anchors.size(); ++i)
        if (anchors[i].sourceTime < anchors[i - 1].sourceTime)
            throw CaptureProtocolValidationError::invalidCapture("clock anchor order");
}

CaptureClockModel CaptureClockModel::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureClockModel m;
    m.hostStart = r.required<RationalTime>("hostStart");
    m.captureStart = r.required<RationalTime>("captureStart");
    m.audioStart = r.required<RationalTime>("audioStart");
    m.slopeNumerator = r.required<std::int64_t>("slopeNumerator");
    m.slopeDenominator = r.required<std::int64_t>("slopeDenominator");
    m.anchors = r.required<std::vector<dz::timemap::TimeAnchor>>("anchors");
    // Unlike the observation and evidence readers, this one validates on read, so a decoded model
    // always has a nonzero slope and ordered anchors.
    m.validate();
    return m;
}

Value CaptureClockModel::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("hostStart", hostStart);
    w.set("captureStart", captureStart);
    w.set("audioStart", audioStart);
    w.set("slopeNumerator", slopeNumerator);
    w.set("slopeDenominator", slopeDenominator);
    w.set("anchors", anchors);
    return w.take();
}

// Both percentiles are recomputed from the stored residuals on each call, so they always agree
// with residualsMicros.
std::uint32_t CaptureClockEvidence::residualP50Micros() const { return detail::percentile(residualsMicros, 0.5); }
std::uint32_t CaptureClockEvidence::residualP95Micros() const { return detail::percentile(residualsMicros, 0.95); }

void CaptureClockEvidence::validate() const {
    const std::size_t n = observations.size();
    // Fewer than two observations cannot come out of analyze, which throws for them, so such
    // evidence is refused.
    if (n < 2) throw WitnessError::invalidObservation();
    if (residualsMicros.size() != n) throw WitnessError::invalidObservation();
    if (clockModel.anchors.size() != n) throw WitnessError::invalidObservation();
    if (!(timeMap.anchors == clockModel.anchors)) throw WitnessError::invalidObservation();
    if (timeMap.quality.classification != dz::timemap::TimeMapClass::instrumentedCapture)
        throw WitnessError::invalidObservation();
    // Index i names the interval between observations i-1 and i, so valid indices run from 1 to
    // n-1.
    for (auto d : discontinuityIndices)
        if (d < 1 || d > static_cast<std::int64_t>(n) - 1) throw WitnessError::invalidObservation();
    for (const auto& o : observations) o.validate();
    CaptureClockWitness::validateObservationOrder(observations);
    clockModel.validate();
    timeMap.validate();

    // The model's start fields must repeat the first observation, as analyze writes them.
    const auto& first = observations.front();
    if (!(clockModel.hostStart == first.hostTime) || !(clockModel.captureStart == first.captureTime))
        throw WitnessError::invalidObservation();
    // With no audio time in any observation, audioStart must equal the first capture time.
    if (!(clockModel.audioStart == firstAudioTime(observations).value_or(first.captureTime)))
        throw WitnessError::invalidObservation();

    if (timeMap.segments.size() != 1) throw WitnessError::invalidObservation();
    const auto& segment = timeMap.segments.front();
    // The map must have exactly the segment analyze builds: starting at source zero with the
    // model's slope as its rate.
    if (!(segment.sourceStart == RationalTime::zero()) || segment.rateNumerator != clockModel.slopeNumerator ||
        segment.rateDenominator != clockModel.slopeDenominator)
        throw WitnessError::invalidObservation();
    const auto& anchors = clockModel.anchors;
    if (!(anchors.front().sourceTime == segment.sourceStart)) throw WitnessError::invalidObservation();

    // The fitted slope and intercept are doubles and cannot be recomputed exactly, so only the
    // anchors, which are pure arithmetic on the observations, are checked. Project times are
    // compared as offsets from the first anchor because performanceStartFrame is not stored; e.g.
    // frames 48000 and 60000 at 48000 Hz must give anchors whose project times lie 12000/48000
    // apart.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& obs = observations[i];
        if (obs.guideSampleRate > kMaxTimescale) throw WitnessError::invalidObservation();
        RationalTime expectedSource = offsetFrom(first.captureTime, obs.captureTime);
        std::int64_t frames;
        // Overflowing frame differences are refused rather than wrapped.
        if (__builtin_sub_overflow(obs.guideSampleFrame, first.guideSampleFrame, &frames))
            throw WitnessError::invalidObservation();
        RationalTime expectedGuide(frames, static_cast<std::int32_t>(obs.guideSampleRate));
        RationalTime projectOffset = offsetFrom(anchors.front().projectTime, anchors[i].projectTime);
        if (!(anchors[i].sourceTime == expectedSource) || !(projectOffset == expectedGuide) ||
            anchors[i].evidenceKind != dz::timemap::TimingEvidenceKind::instrumentedClock ||
            residualsMicros[i] != anchors[i].predictedErrorMicros)
            throw WitnessError::invalidObservation();
    }

    // The segment must reach at least the last anchor's source time.
    if (segment.sourceEnd < anchors.back().sourceTime) throw WitnessError::invalidObservation();
    // The map's quality figures must equal the nearest-rank percentiles of the stored residuals.
    if (timeMap.quality.predictedP50ErrorMicros != residualP50Micros() ||
        timeMap.quality.predictedP95ErrorMicros != residualP95Micros())
        throw WitnessError::invalidObservation();
}

CaptureClockEvidence CaptureClockEvidence::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureClockEvidence e;
    e.observations = r.required<std::vector<CaptureClockObservation>>("observations");
    e.clockModel = r.required<CaptureClockModel>("clockModel");
    e.timeMap = r.required<dz::timemap::TimeMap>("timeMap");
    e.residualsMicros = r.required<std::vector<std::uint32_t>>("residualsMicros");
    e.discontinuityIndices = r.required<std::vector<std::int64_t>>("discontinuityIndices");
    return e;
}

Value CaptureClockEvidence::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("observations", observations);
    w.set("clockModel", clockModel);
    w.set("timeMap", timeMap);
    w.set("residualsMicros", residualsMicros);
    w.set("discontinuityIndices", discontinuityIndices);
    return w.take();
}

// ---- numeric helpers ------------------------------------------------------------------

namespace detail {

std::pair<double, double> affineFit(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    // A fit needs two points and one y per x.
    if (n < 2 || y.size() != n) throw WitnessError::insufficientObservations();
    double sumX = 0;
    for (std::size_t i = 0; i < n; ++i) sumX += x[i];
    double sumY = 0;
    for (std::size_t i = 0; i < n; ++i) sumY += y[i];
    const double count = static_cast<double>(n);
    const double meanX = sumX / count;
    const double meanY = sumY / count;
    double sxy = 0;
    double sxx = 0;
    // For x = 0, 1, 2 and y = 10, 11.001, 12.002: meanX 1, meanY 11.001, sxy 2.002, sxx 2, so
    // slope 1.001 and intercept 10.
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - meanX;
        const double dy = y[i] - meanY;
        const double pxy = dx * dy;
        sxy += pxy;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - meanX;
        const double pxx = dx * dx;
        sxx += pxx;
    }
    // All x equal gives sxx 0, and a NaN sum also fails this test, so neither reaches the
    // division.
    if (!(sxx > 0)) throw WitnessError::invalidFit();
    const double slope = sxy / sxx;
    const double product = meanX * slope;
    const double intercept = meanY - product;
    // Guide time must advance with capture time, so a zero or negative slope is refused along with
    // non-finite results.
    if (!std::isfinite(slope) || !(slope > 0) || !std::isfinite(intercept)) throw WitnessError::invalidFit();
    return {slope, intercept};
}

// The input is copied before sorting so the caller's residual order, which matches the anchors, is
// kept.
std::uint32_t percentile(const std::vector<std::uint32_t>& values, double fraction) {
    if (values.empty()) return 0;
    std::vector<std::uint32_t> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    // For 4 values, 0.95 gives rank ceil(3.8) = 4 and index 3, the largest; 0.5 gives rank 2 and
    // index 1. For 1 value, 0.5 gives rank 1 and index 0.
    const double rank = std::ceil(fraction * static_cast<double>(sorted.size()));
    // Clamp in double first so a huge or negative rank never meets an integer conversion.
    const double lastIndex = static_cast<double>(sorted.size() - 1);
    double index = rank - 1;
    if (!(index >= 0)) index = 0;
    if (index > lastIndex) index = lastIndex;
    return sorted[static_cast<std::size_t>(index)];
}

std::uint32_t residualMicros(double r) {
    // The negated test also catches NaN, which compares false to everything.
    if (!std::isfinite(r) || !(r > 0)) return 0;
    const double micros = r * 1000000.0;
    if (micros >= 4294967295.0) return 4294967295u;
    // Rounds to the nearest microsecond, e.g. 0.0000015 s becomes 1.5 and then 2.
    return static_cast<std::uint32_t>(std::llround(micros));
}

RationalTime rationalSeconds(double t) {
    // The magnitude bound is checked in double before scaling, and a failed rounding is caught
    // below as well.
    if (!std::isfinite(t) || std::fabs(t) > 9223372036854.775390625) throw WitnessError::invalidFit();
    auto micros = dz::numeric::roundedInt64(t * 1000000.0);
    if (!micros) throw WitnessError::invalidFit();
    return RationalTime(*micros, 1000000);
}

float ambiguityScore(std::uint32_t p95Micros) {
    // e.g. a p95 of 25000 µs scores 0.5 and anything from 50000 µs on scores 1.
    return std::min(static_cast<float>(static_cast<double>(p95Micros) / 50000.0), 1.0f);
}

}  // namespace detail

// ---- witness --------------------------------------------------------------------------

namespace {

std::vector<std::int64_t> discontinuityIndices(const std::vector<CaptureClockObservation>& observations,
                                               const std::vector<double>& x, const std::vector<double>& y,
                                               double slope) {
    std::vector<std::int64_t> out;
    // Each interval gets at most one entry; the continue keeps the second test from adding it
    // again.
    for (std::size_t i = 1; i < observations.size(); ++i) {
        const double dy = y[i] - y[i - 1];
        const double dx = x[i] - x[i - 1];
        const double along = slope * dx;
        // Compares the guide step with what the fitted slope predicts for the capture step; e.g.
        // slope 1, dx 0.25 and dy 0.32 leave 0.07, over the 0.05 s threshold, so i is recorded.
        const double guideMismatch = std::fabs(dy - along);
        if (guideMismatch > CaptureClockWitness::discontinuityThresholdSeconds) {
            out.push_back(static_cast<std::int64_t>(i));
            continue;
        }
        // The host clock and the capture clock should advance alike; a gap between their steps
        // beyond the threshold, or a NaN gap, also marks a break.
        const double hostStep = observations[i].hostTime.seconds() - observations[i - 1].hostTime.seconds();
        const double clockStep =
            observations[i].captureClockTime.seconds() - observations[i - 1].captureClockTime.seconds();
        const double clockMismatch = std::fabs(hostStep - clockStep);
        if (std::isnan(clockMismatch) || clockMismatch > CaptureClockWitness::discontinuityThresholdSeconds)
            out.push_back(static_cast<std::int64_t>(i));
    }
    return out;
}

}  // namespace

void CaptureClockWitness::validateObservationOrder(const std::vector<CaptureClockObservation>& observations) {
    // Zero or one observation has no order to check; the callers refuse such input themselves.
    if (observations.size() < 2) return;
    std::optional<RationalTime> lastAudio = observations.front().audioCaptureTime;
    for (std::size_t i = 1; i < observations.size(); ++i) {
        const auto& previous = observations[i - 1];
        const auto& current = observations[i];
        // Host and capture times must strictly increase, while captureClockTime may repeat; the
        // guide rate must stay fixed and its frame may not go back.
        if (!(current.hostTime > previous.hostTime)) throw WitnessError::nonMonotonicHostTime();
        if (!(current.captureTime > previous.captureTime)) throw WitnessError::nonMonotonicCaptureTime();
        if (current.captureClockTime < previous.captureClockTime) throw WitnessError::nonMonotonicCaptureTime();
        if (current.guideSampleRate != previous.guideSampleRate || current.guideSampleFrame < previous.guideSampleFrame)
            throw WitnessError::nonMonotonicGuideTime();
        // Audio times are compared with the latest audio time seen, so observations without one
        // are skipped without breaking the ordering.
        if (current.audioCaptureTime) {
            if (lastAudio && *current.audioCaptureTime < *lastAudio) throw WitnessError::nonMonotonicCaptureTime();
            lastAudio = current.audioCaptureTime;
        }
    }
}

CaptureClockEvidence CaptureClockWitness::analyze(const std::vector<CaptureClockObservation>& observations,
                                                  const RationalTime& duration,
                                                  const dz::domain::CaptureID& captureID,
                                                  const dz::domain::ProjectID& projectID,
                                                  std::int64_t performanceStartFrame) {
    const std::size_t n = observations.size();
    if (n < 2) throw WitnessError::insufficientObservations();
    // The duration becomes the segment's sourceEnd, so it must be positive.
    if (!(duration > RationalTime::zero())) throw WitnessError::invalidDuration();
    for (const auto& o : observations) o.validate();
    validateObservationOrder(observations);

    std::vector<RationalTime> source;
    source.reserve(n);
    // Source times are offsets from the first capture time, so the first is always zero.
    for (const auto& o : observations) source.push_back(offsetFrom(observations.front().captureTime, o.captureTime));

    std::vector<RationalTime> project;
    project.reserve(n);
    for (const auto& o : observations) {
        std::int64_t frames;
        // Frames before performanceStartFrame give negative project times; the rate is bounded so
        // the int32 cast below is exact.
        if (__builtin_sub_overflow(o.guideSampleFrame, performanceStartFrame, &frames) ||
            o.guideSampleRate > kMaxTimescale)
            throw WitnessError::invalidObservation();
        project.emplace_back(frames, static_cast<std::int32_t>(o.guideSampleRate));
    }

    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = source[i].seconds();
        y[i] = project[i].seconds();
    }

    const auto [slope, intercept] = detail::affineFit(x, y);

    std::vector<std::uint32_t> residuals(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double along = slope * x[i];
        const double fitted = intercept + along;
        // Residuals are absolute distances from the line, so their sign is lost.
        residuals[i] = detail::residualMicros(std::fabs(y[i] - fitted));
    }

    std::vector<std::int64_t> discontinuities = discontinuityIndices(observations, x, y, slope);

    // The slope is stored as a rate in billionths; e.g. 1.0000123456 rounds to 1000012346 over
    // 1000000000. Anything rounding below 1 is refused, since a rate must be positive.
    const double billionths = slope * 1000000000.0;
    auto s = dz::numeric::roundedInt64(billionths);
    if (!s || *s < 1) throw WitnessError::invalidFit();

    // The intercept becomes the segment's project start, rounded to whole microseconds.
    const RationalTime projectStart = detail::rationalSeconds(intercept);

    std::vector<dz::timemap::TimeAnchor> anchors;
    anchors.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        dz::timemap::TimeAnchor a;
        a.sourceTime = source[i];
        a.projectTime = project[i];
        a.evidenceKind = dz::timemap::TimingEvidenceKind::instrumentedClock;
        a.predictedErrorMicros = residuals[i];
        anchors.push_back(a);
    }

    std::vector<dz::timemap::TimingWarning> warnings;
    if (n < 4)
        warnings.push_back({"limited_clock_evidence", "The capture contains fewer than four clock observations."});
    if (!discontinuities.empty())
        warnings.push_back({"clock_discontinuity",
                            "One or more capture clock intervals exceeded the discontinuity threshold."});

    const std::uint32_t p50 = detail::percentile(residuals, 0.5);
    const std::uint32_t p95 = detail::percentile(residuals, 0.95);
    const float ambiguity = detail::ambiguityScore(p95);

    dz::timemap::TimeMap map;
    map.schemaVersion = 1;
    // The map id is random, so two analyses of the same observations differ in it.
    map.id = Uuid::random();
    // The map's asset reuses the capture id's raw value.
    map.assetID = dz::domain::AssetID(captureID.rawValue());
    map.projectID = projectID;
    dz::timemap::TimeMapSegment segment;
    segment.sourceStart = RationalTime::zero();
    segment.sourceEnd = duration;
    segment.projectStart = projectStart;
    segment.rateNumerator = *s;
    segment.rateDenominator = 1000000000;
    map.segments = {segment};
    map.anchors = anchors;
    map.quality.classification = dz::timemap::TimeMapClass::instrumentedCapture;
    map.quality.predictedP50ErrorMicros = p50;
    map.quality.predictedP95ErrorMicros = p95;
    map.quality.ambiguityScore = ambiguity;
    map.quality.hardFailures = {};
    map.quality.warnings = warnings;
    map.producer = dz::domain::ProducerVersion::current("Dozazediz.ClockWitness", "0.1.0");
    // The map is validated before the model is built, so a map fault is thrown ahead of any model
    // fault.
    map.validate();

    CaptureClockModel model;
    model.hostStart = observations.front().hostTime;
    model.captureStart = observations.front().captureTime;
    // audioStart follows the same rule that CaptureClockEvidence::validate checks.
    model.audioStart = firstAudioTime(observations).value_or(observations.front().captureTime);
    model.slopeNumerator = *s;
    model.slopeDenominator = 1000000000;
    model.anchors = anchors;
    model.validate();

    CaptureClockEvidence evidence;
    evidence.observations = observations;
    evidence.clockModel = std::move(model);
    evidence.timeMap = std::move(map);
    evidence.residualsMicros = std::move(residuals);
    evidence.discontinuityIndices = std::move(discontinuities);
    return evidence;
}

}  // namespace dz::capture
