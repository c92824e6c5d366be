#pragma once
// How far a take's audio timestamps lie from its video's, and the phone-side analyzer
// that measures it from the clock observations.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ClockWitness.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"
#include "DozazedizDomain/RationalTime.h"
#include "Platform/Text/Text.h"

namespace dz::capture {

enum class CaptureAudioVideoSyncClass { locked, review, failed };

template <>
struct detail::RawNames<CaptureAudioVideoSyncClass> {
    static constexpr std::array<std::string_view, 3> names = {"locked", "review", "failed"};
};

struct CaptureAudioVideoSyncEvidence {
    std::int64_t observationCount = 0;
    std::uint64_t durationMicros = 0;
    std::int64_t startOffsetMicros = 0;
    std::uint32_t offsetP50Micros = 0;
    std::uint32_t offsetP95Micros = 0;
    std::int32_t driftPartsPerMillion = 0;
    CaptureAudioVideoSyncClass classification = CaptureAudioVideoSyncClass::locked;
    std::vector<dz::text::CanonicalString> warnings;

    // Throws invalidCapture("audio/video sync evidence"); the verdict is not recomputed.
    void validate() const;
    // Reading does not validate.
    static CaptureAudioVideoSyncEvidence fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureAudioVideoSyncEvidence&, const CaptureAudioVideoSyncEvidence&) = default;
};

namespace CaptureAudioVideoSyncAnalyzer {
// Pairs the observations that carry an audio time and condenses the offsets and the
// drift into a verdict. Throws CaptureClockWitnessError (insufficientObservations,
// invalidFit, invalidDuration).
CaptureAudioVideoSyncEvidence analyze(const std::vector<CaptureClockObservation>& observations,
                                      const dz::domain::RationalTime& duration);
}  // namespace CaptureAudioVideoSyncAnalyzer

}  // namespace dz::capture

DZ_CAPTURE_DECLARE_HASH(CaptureAudioVideoSyncEvidence)
