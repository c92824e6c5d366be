/*
 * Measures how far a capture's audio timestamps sit from its video timestamps and how fast the two
 * clocks drift apart, and carries the result as evidence that round-trips through JSON. analyze
 * pairs the observations, grades the p95 offset and the drift against review and failure
 * thresholds, and adds warnings; fromJson reads the fields without calling validate.
 */
#include "DozazedizCaptureProtocol/AudioVideoSync.h"

#include <cmath>
#include <limits>

#include "Platform/Numeric/Conversion.h"

namespace dz::capture {

using dz::domain::RationalTime;
using dz::json::ObjectReader;
using dz::json::ObjectWriter;
using dz::json::Options;
using dz::json::Value;
using WitnessError = CaptureClockWitnessError;

void CaptureAudioVideoSyncEvidence::validate() const {
    // Matches analyze's own refusals of fewer than two pairs and a duration that is not positive;
    // the p95 offset may also not sit below the p50.
    if (observationCount < 2 || durationMicros == 0 || offsetP95Micros < offsetP50Micros)
        throw CaptureProtocolValidationError::invalidCapture("audio/video sync evidence");
}

CaptureAudioVideoSyncEvidence CaptureAudioVideoSyncEvidence::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureAudioVideoSyncEvidence e;
    e.observationCount = r.required<std::int64_t>("observationCount");
    e.durationMicros = r.required<std::uint64_t>("durationMicros");
    e.startOffsetMicros = r.required<std::int64_t>("startOffsetMicros");
    e.offsetP50Micros = r.required<std::uint32_t>("offsetP50Micros");
    e.offsetP95Micros = r.required<std::uint32_t>("offsetP95Micros");
    e.driftPartsPerMillion = r.required<std::int32_t>("driftPartsPerMillion");
    e.classification = r.required<CaptureAudioVideoSyncClass>("classification");
    e.warnings = r.required<std::vector<dz::text::CanonicalString>>("warnings");
    return e;
}

Value CaptureAudioVideoSyncEvidence::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("observationCount", observationCount);
    w.set("durationMicros", durationMicros);
    w.set("startOffsetMicros", startOffsetMicros);
    w.set("offsetP50Micros", offsetP50Micros);
    w.set("offsetP95Micros", offsetP95Micros);
    w.set("driftPartsPerMillion", driftPartsPerMillion);
    w.set("classification", classification);
    w.set("warnings", warnings);
    return w.take();
}

namespace {

// Above 8 ms at p95 or 50 ppm of drift asks for review; above 50 ms or 500 ppm fails.
constexpr std::uint32_t kOffsetReviewMicros = 8000;
constexpr std::uint32_t kOffsetFailureMicros = 50000;
constexpr std::int64_t kDriftReviewPPM = 50;
constexpr std::int64_t kDriftFailurePPM = 500;

std::uint32_t offsetMagnitudeMicros(double offset) {
    const double magnitude = std::fabs(offset);
    // A NaN or infinite offset, or one of about 4295 s or more, saturates at the uint32 maximum
    // instead of wrapping, so it counts as the largest offset.
    if (!std::isfinite(magnitude)) return 4294967295u;
    const double micros = magnitude * 1000000.0;
    if (micros >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(std::llround(micros));
}

std::int64_t signedMicros(double seconds) {
    // A non-finite start offset is stored as zero rather than passed to the conversion.
    if (!std::isfinite(seconds)) return 0;
    return numeric::saturatingRoundedInt64(seconds * 1000000.0);
}

}  // namespace

CaptureAudioVideoSyncEvidence CaptureAudioVideoSyncAnalyzer::analyze(
    const std::vector<CaptureClockObservation>& observations, const RationalTime& duration) {
    std::vector<double> video;
    std::vector<double> audio;
    for (const auto& o : observations) {
        // Only observations with an audio time form pairs; video and audio stay index-aligned, so
        // n counts pairs, not observations.
        if (!o.audioCaptureTime) continue;
        video.push_back(o.captureTime.seconds());
        audio.push_back(o.audioCaptureTime->seconds());
    }
    const std::size_t n = video.size();
    if (n < 2 || !(duration > RationalTime::zero())) throw WitnessError::insufficientObservations();

    std::vector<double> offsets(n);
    std::vector<std::uint32_t> magnitudes(n);
    for (std::size_t i = 0; i < n; ++i) {
        offsets[i] = audio[i] - video[i];
        magnitudes[i] = offsetMagnitudeMicros(offsets[i]);
    }

    // Both clocks are rebased to their first pair so the fit sees elapsed time only; the fixed
    // offset is kept apart in offsets[0].
    std::vector<double> videoRelative(n), audioRelative(n);
    for (std::size_t i = 0; i < n; ++i) {
        videoRelative[i] = video[i] - video[0];
        audioRelative[i] = audio[i] - audio[0];
    }
    const double slope = detail::affineFit(videoRelative, audioRelative).first;
    // Drift is the slope's excess over one: a slope of 1.00012 means audio gains 120 µs per video
    // second, 120 ppm, which is over 50 but not 500, so review.
    const double drift = (slope + -1.0) * 1000000.0;
    if (!std::isfinite(drift)) throw WitnessError::invalidFit();

    const std::uint32_t p50 = detail::percentile(magnitudes, 0.5);
    const std::uint32_t p95 = detail::percentile(magnitudes, 0.95);

    const double roundedDrift = std::round(drift);
    std::int32_t ppm;
    // Clamped to the int32 range before the cast, which would otherwise be undefined for a huge
    // drift.
    if (roundedDrift >= 2147483647.0)
        ppm = std::numeric_limits<std::int32_t>::max();
    else if (roundedDrift <= -2147483648.0)
        ppm = std::numeric_limits<std::int32_t>::min();
    else
        ppm = static_cast<std::int32_t>(roundedDrift);
    // Widened to int64 before negating, since negating the int32 minimum in int32 would overflow.
    const std::int64_t ppmMagnitude = ppm < 0 ? -static_cast<std::int64_t>(ppm) : static_cast<std::int64_t>(ppm);

    std::vector<dz::text::CanonicalString> warnings;
    if (n < 4) warnings.emplace_back("Audio/video sync evidence contains fewer than four paired timestamp observations.");
    if (p95 > kOffsetReviewMicros)
        warnings.emplace_back("The measured audio/video offset exceeded 8 ms at p95; review the take before publishing.");
    if (ppmMagnitude > kDriftReviewPPM)
        warnings.emplace_back("The measured audio/video clock drift exceeded 50 ppm; review the take before publishing.");

    CaptureAudioVideoSyncClass verdict;
    // Failure is checked first, so either measure past its failure threshold fails the take
    // whatever the other shows.
    if (p95 > kOffsetFailureMicros || ppmMagnitude > kDriftFailurePPM)
        verdict = CaptureAudioVideoSyncClass::failed;
    else if (p95 > kOffsetReviewMicros || ppmMagnitude > kDriftReviewPPM)
        verdict = CaptureAudioVideoSyncClass::review;
    else
        verdict = CaptureAudioVideoSyncClass::locked;

    const double seconds = duration.seconds();
    if (!std::isfinite(seconds) || !(seconds > 0)) throw WitnessError::invalidDuration();
    // A RationalTime holds at most about 9.2e18 / 1 seconds, so its microseconds can
    // pass 2^64; such a duration cannot be stored and is refused like a bad one.
    const double micros = std::round(seconds * 1000000.0);
    if (!(micros < 18446744073709551616.0)) throw WitnessError::invalidDuration();

    CaptureAudioVideoSyncEvidence e;
    e.observationCount = static_cast<std::int64_t>(n);
    e.durationMicros = static_cast<std::uint64_t>(micros);
    // Signed: positive when the first audio stamp is later than its video stamp.
    e.startOffsetMicros = signedMicros(offsets[0]);
    e.offsetP50Micros = p50;
    e.offsetP95Micros = p95;
    e.driftPartsPerMillion = ppm;
    e.classification = verdict;
    e.warnings = std::move(warnings);
    return e;
}

}  // namespace dz::capture
