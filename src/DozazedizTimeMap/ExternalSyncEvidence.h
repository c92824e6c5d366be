#pragma once
// The reasons behind a take's timing, kept with the project: the outcome of one audio match
// against the guide (ExternalSyncEvidence) and one manual adjustment of a take's timeline
// start (ManualTimingCorrectionEvidence). Constructors check nothing; whoever stores or
// trusts a record calls validate(). Decoding the two top-level records validates them.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/TimeMap.h"
#include "Platform/Json/Date.h"
#include "Platform/Json/Json.h"
#include "Platform/Text/Text.h"

namespace dz::timemap {

// No user text: callers word failures themselves or treat the record as unusable.
class ExternalSyncEvidenceValidationError : public std::exception {
public:
    enum class Kind {
        invalidSchemaVersion,
        invalidProducer,
        invalidConfidence,
        invalidCandidate,
        invalidDerivative,
        timeMapIdentityMismatch,
        missingAutomaticTimeMap,
    };
    explicit ExternalSyncEvidenceValidationError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const ExternalSyncEvidenceValidationError&, const ExternalSyncEvidenceValidationError&) = default;

private:
    Kind kind_;
};

class ManualTimingCorrectionValidationError : public std::exception {
public:
    enum class Kind { invalidMetadata, inconsistentCorrection };
    explicit ManualTimingCorrectionValidationError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const ManualTimingCorrectionValidationError&,
                           const ManualTimingCorrectionValidationError&) = default;

private:
    Kind kind_;
};

// The guide media time, exact over 1000000, at which the take's media time 0 lines up.
struct ExternalSyncCandidate {
    dz::domain::RationalTime offset;
    float correlationScore = 0;       // -1 ... 1
    std::int64_t landmarkVotes = 0;   // >= 0

    friend bool operator==(const ExternalSyncCandidate&, const ExternalSyncCandidate&) = default;
    static ExternalSyncCandidate fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct ExternalSyncConfidence {
    float score = 0;                            // 0 ... 1
    float bestCorrelation = 0;                  // -1 ... 1
    std::optional<float> secondCorrelation;     // -1 ... bestCorrelation, absent without runner-up
    float prominence = 0;                       // 0 ... 2
    float windowConsistency = 0;                // 0 ... 1
    std::uint32_t predictedP50ErrorMicros = 0;
    std::uint32_t predictedP95ErrorMicros = 0;  // >= the median figure
    std::int32_t relativeRatePartsPerMillion = 0;
    std::int64_t acceptedWindowCount = 0;
    std::int64_t evaluatedWindowCount = 0;      // >= acceptedWindowCount

    friend bool operator==(const ExternalSyncConfidence&, const ExternalSyncConfidence&) = default;
    static ExternalSyncConfidence fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

// Raw values are the case names.
enum class ExternalSyncDecision { automatic, review, insufficientEvidence };
const char* rawValue(ExternalSyncDecision d);
std::span<const std::string_view> rawNames(ExternalSyncDecision);

// The analysis files derived from one asset (48 kHz mono audio and its envelope file),
// paths relative to the project package.
struct ExternalSyncDerivativeReference {
    std::uint16_t schemaVersion = 1;
    dz::domain::AssetID assetID;
    dz::json::Bytes sourceSHA256;  // 32 bytes; base64 in JSON
    dz::text::CanonicalString audioRelativePath;
    dz::text::CanonicalString envelopeRelativePath;
    std::int64_t sampleRate = 48000;
    std::int64_t channelCount = 1;
    std::uint64_t sampleCount = 0;
    dz::domain::ProducerVersion producer;

    friend bool operator==(const ExternalSyncDerivativeReference&, const ExternalSyncDerivativeReference&) = default;

    // Throws ExternalSyncEvidenceValidationError(invalidDerivative) unless the reference
    // belongs to that asset, is 48 kHz mono with samples, holds a 32-byte digest, both paths
    // stay inside the package, and the producer passes.
    void validate(const dz::domain::AssetID& expectedAssetID) const;

    static ExternalSyncDerivativeReference fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct ExternalSyncEvidence {
    std::uint16_t schemaVersion = 1;
    dz::domain::EvidenceID id;
    dz::domain::ProjectID projectID;
    dz::domain::AssetID guideAssetID;
    dz::domain::AssetID takeAssetID;
    std::vector<ExternalSyncCandidate> candidates;
    ExternalSyncConfidence confidence;
    ExternalSyncDecision decision = ExternalSyncDecision::insufficientEvidence;
    std::optional<TimeMap> proposedTimeMap;
    std::optional<ExternalSyncDerivativeReference> guideDerivative;
    std::optional<ExternalSyncDerivativeReference> takeDerivative;
    dz::Date analyzedAt;
    dz::domain::ProducerVersion producer;

    friend bool operator==(const ExternalSyncEvidence&, const ExternalSyncEvidence&) = default;

    // Throws the first failure: an ExternalSyncEvidenceValidationError, or the proposed
    // map's own TimeMapValidationError passed through unchanged.
    void validate() const;

    static ExternalSyncEvidence fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct ManualTimingCorrectionEvidence {
    std::uint16_t schemaVersion = 1;
    dz::domain::EvidenceID id;
    std::optional<dz::domain::TimeMapID> baseTimeMapID;  // the take's map when it was adjusted
    dz::domain::RationalTime previousTimelineStart;
    dz::domain::RationalTime correctedTimelineStart;
    dz::domain::RationalTime correction;  // corrected - previous, exactly
    dz::Date correctedAt;
    dz::domain::ProducerVersion producer;

    friend bool operator==(const ManualTimingCorrectionEvidence&, const ManualTimingCorrectionEvidence&) = default;

    // Throws ManualTimingCorrectionValidationError: invalidMetadata for a zero schema
    // version or a failing producer, inconsistentCorrection when the correction is not the
    // exact difference of the two starts (or that difference cannot be computed).
    void validate() const;

    static ManualTimingCorrectionEvidence fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

}  // namespace dz::timemap

template <>
struct std::hash<dz::timemap::ExternalSyncCandidate> {
    std::size_t operator()(const dz::timemap::ExternalSyncCandidate& c) const noexcept;
};
template <>
struct std::hash<dz::timemap::ExternalSyncConfidence> {
    std::size_t operator()(const dz::timemap::ExternalSyncConfidence& c) const noexcept;
};
template <>
struct std::hash<dz::timemap::ExternalSyncDerivativeReference> {
    std::size_t operator()(const dz::timemap::ExternalSyncDerivativeReference& d) const noexcept;
};
template <>
struct std::hash<dz::timemap::ExternalSyncEvidence> {
    std::size_t operator()(const dz::timemap::ExternalSyncEvidence& e) const noexcept;
};
template <>
struct std::hash<dz::timemap::ManualTimingCorrectionEvidence> {
    std::size_t operator()(const dz::timemap::ManualTimingCorrectionEvidence& c) const noexcept;
};
