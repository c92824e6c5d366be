#pragma once
// Time maps: where each moment of a take's media (source time) falls on the project's
// timeline (project time), as a list of exact linear segments, with the anchors the map
// was derived from, its quality and who made it.
//
// Mapping is exact or fails; nothing is rounded. Mapping does not validate the map first.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizDomain/RationalTime.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"
#include "Platform/Text/Text.h"

namespace dz::timemap {

// Raw values are the case names.
enum class TimeMapClass {
    instrumentedCapture,
    verifiedCapture,
    calibratedCapture,
    exactExternalMatch,
    highConfidenceExternal,
    assistedExternal,
    manual,
    invalid,
};

enum class TimingEvidenceKind { instrumentedClock, guideHash, acousticMatch, manualMarker, importedLegacy };

const char* rawValue(TimeMapClass c);
const char* rawValue(TimingEvidenceKind k);
// The raw values in declaration order, for the JSON layer.
std::span<const std::string_view> rawNames(TimeMapClass);
std::span<const std::string_view> rawNames(TimingEvidenceKind);

class TimeMapValidationError : public std::exception {
public:
    enum class Kind {
        invalidSegment,
        invalidSchemaVersion,
        noSegments,
        nonMonotonicSegments,
        nonMonotonicAnchors,
        invalidQuality,
        invalidProducer,
        arithmeticFailure,
        mappingUnavailable,
    };

    explicit TimeMapValidationError(Kind kind);
    static TimeMapValidationError invalidSegment(std::int64_t index);

    Kind kind() const { return kind_; }
    // The segment index of invalidSegment; 0 otherwise.
    std::int64_t index() const { return index_; }
    // The user-visible message, e.g. "Time map segment 2 is invalid."
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const TimeMapValidationError& a, const TimeMapValidationError& b) {
        return a.kind_ == b.kind_ && a.index_ == b.index_;
    }

private:
    Kind kind_;
    std::int64_t index_ = 0;
    std::string message_;
};

// projectTime = projectStart + (source - sourceStart) x rateNumerator / rateDenominator,
// for source times in [sourceStart, sourceEnd). The rate is kept exactly as written.
struct TimeMapSegment {
    dz::domain::RationalTime sourceStart;
    dz::domain::RationalTime sourceEnd;
    dz::domain::RationalTime projectStart;
    std::int64_t rateNumerator = 1;
    std::int64_t rateDenominator = 1;

    friend bool operator==(const TimeMapSegment&, const TimeMapSegment&) = default;
    static TimeMapSegment fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct TimeAnchor {
    dz::domain::RationalTime sourceTime;
    dz::domain::RationalTime projectTime;
    TimingEvidenceKind evidenceKind = TimingEvidenceKind::acousticMatch;
    std::uint32_t predictedErrorMicros = 0;

    friend bool operator==(const TimeAnchor&, const TimeAnchor&) = default;
    static TimeAnchor fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct TimingFailure {
    dz::text::CanonicalString code;
    dz::text::CanonicalString message;

    friend bool operator==(const TimingFailure&, const TimingFailure&) = default;
    static TimingFailure fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct TimingWarning {
    dz::text::CanonicalString code;
    dz::text::CanonicalString message;

    friend bool operator==(const TimingWarning&, const TimingWarning&) = default;
    static TimingWarning fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct TimeMapQuality {
    TimeMapClass classification = TimeMapClass::invalid;
    std::uint32_t predictedP50ErrorMicros = 0;
    std::uint32_t predictedP95ErrorMicros = 0;  // at least the median figure
    float ambiguityScore = 0;                   // 0 (unambiguous) ... 1
    std::vector<TimingFailure> hardFailures;
    std::vector<TimingWarning> warnings;

    friend bool operator==(const TimeMapQuality&, const TimeMapQuality&) = default;
    static TimeMapQuality fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct TimeMap {
    std::uint16_t schemaVersion = 1;
    dz::crypto::Uuid id;  // referenced from elsewhere as a TimeMapID holding this UUID
    dz::domain::AssetID assetID;
    dz::domain::ProjectID projectID;
    std::vector<TimeMapSegment> segments;
    std::vector<TimeAnchor> anchors;
    TimeMapQuality quality;
    dz::domain::ProducerVersion producer;

    friend bool operator==(const TimeMap&, const TimeMap&) = default;

    // Throws the first failing check as TimeMapValidationError: schema version, segments
    // present, producer, quality, each segment (non-empty, positive rate, then ordered
    // against the previous one), anchors ordered. Never changes the map.
    void validate() const;

    // Both mappings are exact or throw TimeMapValidationError: mappingUnavailable when no
    // segment holds the time (a segment's end is outside it; at a shared boundary the later
    // segment maps), arithmeticFailure when an intermediate time is not representable.
    //
    // What callers can expect: scaling the elapsed time multiplies its timescale by the rate
    // denominator before reducing, and that product must stay within 2147483647. With a rate
    // in millionths (the analyzer's maps) only elapsed times whose timescale is at most 2147
    // map; source time 0 at the start of a segment always does. Other times fail with
    // arithmeticFailure rather than being rounded.
    dz::domain::RationalTime projectTime(const dz::domain::RationalTime& sourceTime) const;
    // The inverse, under the same limits (the rate numerator multiplies the timescale). Any
    // segment whose projected end cannot be computed fails the whole call, even when it
    // would not have held the time.
    dz::domain::RationalTime sourceTime(const dz::domain::RationalTime& projectTime) const;

    // The map from project time back to source time: same id, identities, quality and
    // producer; each segment's rate flipped; anchors swapped and stably re-sorted. The new
    // map is validated; throws TimeMapValidationError.
    TimeMap inverted() const;

    // One segment whose stored numerator equals its denominator.
    bool isSingleRateOneSegment() const;
    // One segment with a positive rate within the tolerance of 1, in parts per million.
    bool isSingleSegmentCompatibleWithUnitRate(std::uint32_t maximumDeviationPartsPerMillion) const;

    // Decoding validates: a map that fails validate() does not decode (the error is the
    // TimeMapValidationError). "id" is the bare UUID text.
    static TimeMap fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

}  // namespace dz::timemap

template <>
struct std::hash<dz::timemap::TimeMapSegment> {
    std::size_t operator()(const dz::timemap::TimeMapSegment& s) const noexcept;
};
template <>
struct std::hash<dz::timemap::TimeAnchor> {
    std::size_t operator()(const dz::timemap::TimeAnchor& a) const noexcept;
};
template <>
struct std::hash<dz::timemap::TimeMapQuality> {
    std::size_t operator()(const dz::timemap::TimeMapQuality& q) const noexcept;
};
template <>
struct std::hash<dz::timemap::TimeMap> {
    std::size_t operator()(const dz::timemap::TimeMap& m) const noexcept;
};
