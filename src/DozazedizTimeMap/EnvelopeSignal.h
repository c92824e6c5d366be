#pragma once
// Audio envelope signals: per asset, a normalised loudness series and a loudness-rise
// (onset) series, each at a fine resolution (2 ms frames as the sync engine builds them)
// and a coarse one (20 ms). The external sync analyzer compares these, never raw audio.
//
// Every series value is a 32-bit float and every step that makes one runs in single
// precision in a fixed order, so a stored signal is reproduced bit for bit (up to the
// last bit of log1pf).

#include <cstdint>
#include <functional>
#include <vector>

#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizTimeMap/ExternalSyncAnalysisError.h"
#include "DozazedizTimeMap/KeyedValue.h"
#include "Platform/Json/Json.h"

namespace dz::timemap {

// One resolution of one asset. Frame i covers [i, i + 1) x frameDurationMicros.
struct ExternalSyncEnvelope {
    std::uint32_t frameDurationMicros = 0;
    std::vector<float> amplitude;
    std::vector<float> onset;

    friend bool operator==(const ExternalSyncEnvelope&, const ExternalSyncEnvelope&) = default;

    // Keyed form: "frameDurationMicros", "amplitude", "onset"; all required.
    KeyedValue keyed() const;
    static ExternalSyncEnvelope fromKeyed(const KeyedValue& v, const std::string& path = "");
    dz::json::Value toJson(const dz::json::Options& o) const;
    static ExternalSyncEnvelope fromJson(const dz::json::Value& v, const dz::json::Options& o);
};

// Both resolutions of one asset. Decoding does not validate; whoever means to use a
// decoded signal calls validate().
struct ExternalSyncAnalysisSignal {
    std::uint16_t schemaVersion = 0;
    ExternalSyncEnvelope fine;
    ExternalSyncEnvelope coarse;
    dz::domain::ProducerVersion producer;

    friend bool operator==(const ExternalSyncAnalysisSignal&, const ExternalSyncAnalysisSignal&) = default;

    // Throws ExternalSyncAnalysisError::invalidSignal unless both envelopes are consistent
    // (equal series lengths, coarse frame a whole multiple r of the fine frame, coarse
    // length ceil(fine length / r), every value finite) and the producer passes.
    void validate() const;

    // Keyed form: "schemaVersion", "fine", "coarse", "producer"; all required.
    KeyedValue keyed() const;
    static ExternalSyncAnalysisSignal fromKeyed(const KeyedValue& v, const std::string& path = "");
    dz::json::Value toJson(const dz::json::Options& o) const;
    static ExternalSyncAnalysisSignal fromJson(const dz::json::Value& v, const dz::json::Options& o);
};

namespace ExternalSyncSignalBuilder {

inline constexpr std::uint32_t fineFrameDurationMicros = 2000;
inline constexpr std::uint32_t coarseFrameDurationMicros = 20000;

// The stamp of every signal the builder makes: "external-sync-envelope" "1.0.0".
dz::domain::ProducerVersion producer();

// Builds the validated signal from one raw loudness value per fine frame. The frame
// duration must divide 20000 exactly; the input must be non-empty and finite. Throws
// ExternalSyncAnalysisError::invalidSignal otherwise.
ExternalSyncAnalysisSignal make(const std::vector<float>& amplitude, std::uint32_t frameDurationMicros);

// The series steps of make(), exposed because their results are stored and must be
// reproduced exactly.

// Raw loudness to 0...1 against the asset's own 20th and 99th percentile levels, on a
// logarithmic curve. Empty input gives empty output.
std::vector<float> normalizedAmplitude(const std::vector<float>& values);
// Rises of a normalised series, smoothed over three frames and scaled so the strongest
// is 1 (series of fewer than three values are neither smoothed nor scaled).
std::vector<float> onsetEnvelope(const std::vector<float>& amplitude);
// Block means or block maxima over blocks of `factor` values; a factor below 2 returns
// the input. A short last block is averaged over its own length.
std::vector<float> aggregate(const std::vector<float>& values, std::int64_t factor, bool useMaximum);

}  // namespace ExternalSyncSignalBuilder

}  // namespace dz::timemap

template <>
struct std::hash<dz::timemap::ExternalSyncEnvelope> {
    std::size_t operator()(const dz::timemap::ExternalSyncEnvelope& e) const noexcept;
};
template <>
struct std::hash<dz::timemap::ExternalSyncAnalysisSignal> {
    std::size_t operator()(const dz::timemap::ExternalSyncAnalysisSignal& s) const noexcept;
};
