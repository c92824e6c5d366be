/*
 * Defines a piecewise-linear mapping between source time and project time. Each segment maps a
 * half-open source range [sourceStart, sourceEnd) onto project time from projectStart, at rate
 * rateNumerator/rateDenominator. validate enforces the ordering and range rules that projectTime,
 * sourceTime and inverted rely on, and TimeMap::fromJson runs it on every decoded map.
 * RationalTime errors become TimeMapValidationError arithmeticFailure, and a time outside every
 * segment gives mappingUnavailable. The file also holds the enums' raw names, the JSON readers and
 * writers of each record, and std::hash specializations over the fields the JSON form writes.
 */
#include "DozazedizTimeMap/TimeMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "DozazedizDomain/Hashing.h"

namespace dz::timemap {

using dz::domain::RationalTime;
using dz::domain::RationalTimeError;

namespace {

// rawValue indexes this by the enum's underlying value, so the order here has to follow the
// enumerators' order; rawNames exposes the whole list.
constexpr std::string_view kClassNames[] = {
    "instrumentedCapture", "verifiedCapture", "calibratedCapture", "exactExternalMatch",
    "highConfidenceExternal", "assistedExternal", "manual", "invalid",
};
constexpr std::string_view kEvidenceNames[] = {"instrumentedClock", "guideHash", "acousticMatch", "manualMarker",
                                               "importedLegacy"};

// invalidSegment maps to an empty text because its message needs the segment index and is filled
// in by TimeMapValidationError::invalidSegment.
const char* messageFor(TimeMapValidationError::Kind kind) {
    using K = TimeMapValidationError::Kind;
    switch (kind) {
        case K::invalidSegment: return "";
        case K::invalidSchemaVersion: return "The time map schema version is not supported.";
        case K::noSegments: return "A time map must contain at least one segment.";
        case K::nonMonotonicSegments: return "Time map segments must be ordered by source time.";
        case K::nonMonotonicAnchors: return "Time map anchors must be ordered by source time.";
        case K::invalidQuality: return "The time map quality values are invalid.";
        case K::invalidProducer: return "The time map producer metadata is invalid.";
        case K::arithmeticFailure: return "The time map could not be evaluated without losing timing precision.";
        case K::mappingUnavailable: return "The requested time falls outside the time map.";
    }
    return "";
}

[[noreturn]] void fail(TimeMapValidationError::Kind kind) { throw TimeMapValidationError(kind); }

// A start equal to this tick count is refused as arithmeticFailure before any subtraction from it
// is tried.
constexpr std::int64_t kMostNegative = std::numeric_limits<std::int64_t>::min();

// projectStart + (sourceEnd - sourceStart) x rate, the first project time after the segment.
RationalTime projectEnd(const TimeMapSegment& s) {
    if (s.sourceStart.value() == kMostNegative) fail(TimeMapValidationError::Kind::arithmeticFailure);
    try {
        // Source [10, 20), projectStart 100 and rate 3/2 give 100 + 10 × 3/2 = 115.
        return s.projectStart.adding(s.sourceEnd.subtracting(s.sourceStart).scaled(s.rateNumerator, s.rateDenominator));
    } catch (const RationalTimeError&) {
        fail(TimeMapValidationError::Kind::arithmeticFailure);
    }
}

}  // namespace

// The names are literals, so each view ends in a NUL.
const char* rawValue(TimeMapClass c) { return kClassNames[static_cast<std::size_t>(c)].data(); }
const char* rawValue(TimingEvidenceKind k) { return kEvidenceNames[static_cast<std::size_t>(k)].data(); }
std::span<const std::string_view> rawNames(TimeMapClass) { return kClassNames; }
std::span<const std::string_view> rawNames(TimingEvidenceKind) { return kEvidenceNames; }

// The message comes from messageFor, so every kind but invalidSegment carries its fixed text.
TimeMapValidationError::TimeMapValidationError(Kind kind) : kind_(kind), message_(messageFor(kind)) {}

// Index 2 gives the message "Time map segment 2 is invalid."
TimeMapValidationError TimeMapValidationError::invalidSegment(std::int64_t index) {
    TimeMapValidationError e(Kind::invalidSegment);
    e.index_ = index;
    e.message_ = "Time map segment " + std::to_string(index) + " is invalid.";
    return e;
}

// ---- validation and mapping ---------------------------------------------------------------

void TimeMap::validate() const {
    using K = TimeMapValidationError::Kind;
    // Checks run header first, then quality, then segments in order, then anchors, so the first
    // broken rule is the one reported; only schema version 0 is refused.
    if (schemaVersion == 0) fail(K::invalidSchemaVersion);
    if (segments.empty()) fail(K::noSegments);
    if (!producer.satisfiesProducerRule()) fail(K::invalidProducer);
    const float ambiguity = quality.ambiguityScore;
    // Quality needs p95 ≥ p50 and an ambiguity score in [0, 1]; the isfinite test is what rejects
    // NaN, which both range comparisons would let through.
    if (quality.predictedP95ErrorMicros < quality.predictedP50ErrorMicros || !std::isfinite(ambiguity) ||
        ambiguity < 0.0f || ambiguity > 1.0f)
        fail(K::invalidQuality);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const TimeMapSegment& s = segments[i];
        // Each segment must be non-empty, with both rate terms at least 1 so the rate is positive
        // and can be turned over; a rate of 0/1 or a start equal to the end gives invalidSegment
        // with that index.
        if (!(s.sourceStart < s.sourceEnd) || s.rateNumerator < 1 || s.rateDenominator < 1)
            throw TimeMapValidationError::invalidSegment(static_cast<std::int64_t>(i));
        if (i >= 1) {
            const TimeMapSegment& previous = segments[i - 1];
            // Segments may touch but not overlap in source time: [0, 10) then [10, 20) passes,
            // while [0, 10) then [5, 20) fails; project starts must also not go backwards.
            if (s.sourceStart < previous.sourceStart || s.projectStart < previous.projectStart ||
                s.sourceStart < previous.sourceEnd)
                fail(K::nonMonotonicSegments);
        }
    }
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        // Anchors must be non-decreasing in both times; equal times pass, so two anchors at one
        // instant are allowed.
        if (anchors[i].sourceTime < anchors[i - 1].sourceTime || anchors[i].projectTime < anchors[i - 1].projectTime)
            fail(K::nonMonotonicAnchors);
    }
}

// Returns from the first segment whose half-open source range holds the time; on a validated map
// the ranges do not overlap, so at most one matches. Segment [10, 20) starting at project 100 with
// rate 2/1 maps 15 to 100 + 5 × 2 = 110, while 20 lies outside it.
RationalTime TimeMap::projectTime(const RationalTime& source) const {
    using K = TimeMapValidationError::Kind;
    for (const TimeMapSegment& s : segments) {
        if (!(s.sourceStart <= source && source < s.sourceEnd)) continue;
        if (s.sourceStart.value() == kMostNegative) fail(K::arithmeticFailure);
        try {
            const RationalTime elapsed = source.subtracting(s.sourceStart);
            return s.projectStart.adding(elapsed.scaled(s.rateNumerator, s.rateDenominator));
        } catch (const RationalTimeError&) {
            fail(K::arithmeticFailure);
        }
    }
    fail(K::mappingUnavailable);
}

// Searches each segment's project range [projectStart, projectEnd) and applies the rate with its
// terms swapped; with the segment above, 110 maps back to 10 + 10 × 1/2 = 15. Each segment's end
// is computed before its range test, so one whose end cannot be computed throws arithmeticFailure
// even when a later segment would match.
RationalTime TimeMap::sourceTime(const RationalTime& project) const {
    using K = TimeMapValidationError::Kind;
    for (const TimeMapSegment& s : segments) {
        const RationalTime end = projectEnd(s);
        if (project < s.projectStart || !(project < end)) continue;
        if (s.projectStart.value() == kMostNegative) fail(K::arithmeticFailure);
        try {
            const RationalTime elapsed = project.subtracting(s.projectStart);
            return s.sourceStart.adding(elapsed.scaled(s.rateDenominator, s.rateNumerator));
        } catch (const RationalTimeError&) {
            fail(K::arithmeticFailure);
        }
    }
    fail(K::mappingUnavailable);
}

// Each segment's project range becomes its source range with the rate turned over, and anchors
// swap their two times. Anchors are stable-sorted by the new source time, so equal times keep
// their order. Segments keep their order, which holds because validate required non-decreasing
// project starts; the closing validate throws nonMonotonicSegments when two project ranges
// overlap. Ids, quality and producer are copied unchanged.
TimeMap TimeMap::inverted() const {
    TimeMap out = *this;
    out.segments.clear();
    for (const TimeMapSegment& s : segments) {
        TimeMapSegment n;
        n.sourceStart = s.projectStart;
        n.sourceEnd = projectEnd(s);
        n.projectStart = s.sourceStart;
        n.rateNumerator = s.rateDenominator;
        n.rateDenominator = s.rateNumerator;
        out.segments.push_back(n);
    }
    out.anchors.clear();
    for (const TimeAnchor& a : anchors) {
        TimeAnchor n = a;
        n.sourceTime = a.projectTime;
        n.projectTime = a.sourceTime;
        out.anchors.push_back(n);
    }
    std::stable_sort(out.anchors.begin(), out.anchors.end(),
                     [](const TimeAnchor& a, const TimeAnchor& b) { return a.sourceTime < b.sourceTime; });
    out.validate();
    return out;
}

// Exact term equality: 1/1 and 2/2 count as rate one, 1001/1000 does not.
bool TimeMap::isSingleRateOneSegment() const {
    return segments.size() == 1 && segments[0].rateNumerator == segments[0].rateDenominator;
}

// Measures the rate's distance from 1 in parts per million, computed in doubles: 1001/1000 is
// about 1000 ppm off, so it passes a limit of 1500 and fails one of 500. A non-positive rate term
// gives false here rather than throwing as validate does.
bool TimeMap::isSingleSegmentCompatibleWithUnitRate(std::uint32_t maximumDeviationPartsPerMillion) const {
    if (segments.size() != 1) return false;
    const TimeMapSegment& s = segments[0];
    if (s.rateNumerator < 1 || s.rateDenominator < 1) return false;
    const double deviation =
        std::fabs(static_cast<double>(s.rateNumerator) / static_cast<double>(s.rateDenominator) - 1.0) * 1000000.0;
    if (!std::isfinite(deviation)) return false;
    return deviation <= static_cast<double>(maximumDeviationPartsPerMillion);
}

// ---- JSON ---------------------------------------------------------------------------------

TimeMapSegment TimeMapSegment::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    // Reads fields only; a segment decoded on its own is checked only when the enclosing
    // TimeMap::fromJson runs validate.
    dz::json::ObjectReader r(v, o);
    TimeMapSegment s;
    s.sourceStart = r.required<RationalTime>("sourceStart");
    s.sourceEnd = r.required<RationalTime>("sourceEnd");
    s.projectStart = r.required<RationalTime>("projectStart");
    s.rateNumerator = r.required<std::int64_t>("rateNumerator");
    s.rateDenominator = r.required<std::int64_t>("rateDenominator");
    return s;
}

dz::json::Value TimeMapSegment::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("sourceStart", sourceStart)
        .set("sourceEnd", sourceEnd)
        .set("projectStart", projectStart)
        .set("rateNumerator", rateNumerator)
        .set("rateDenominator", rateDenominator);
    return w.take();
}

TimeAnchor TimeAnchor::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    TimeAnchor a;
    a.sourceTime = r.required<RationalTime>("sourceTime");
    a.projectTime = r.required<RationalTime>("projectTime");
    a.evidenceKind = r.required<TimingEvidenceKind>("evidenceKind");
    a.predictedErrorMicros = r.required<std::uint32_t>("predictedErrorMicros");
    return a;
}

dz::json::Value TimeAnchor::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("sourceTime", sourceTime)
        .set("projectTime", projectTime)
        .set("evidenceKind", evidenceKind)
        .set("predictedErrorMicros", predictedErrorMicros);
    return w.take();
}

TimingFailure TimingFailure::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    return {r.required<std::string>("code"), r.required<std::string>("message")};
}

dz::json::Value TimingFailure::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("code", code).set("message", message);
    return w.take();
}

TimingWarning TimingWarning::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    return {r.required<std::string>("code"), r.required<std::string>("message")};
}

dz::json::Value TimingWarning::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("code", code).set("message", message);
    return w.take();
}

// The ambiguity score is read as a float here; its [0, 1] range and the p50/p95 order are checked
// only by TimeMap::validate.
TimeMapQuality TimeMapQuality::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    TimeMapQuality q;
    q.classification = r.required<TimeMapClass>("classification");
    q.predictedP50ErrorMicros = r.required<std::uint32_t>("predictedP50ErrorMicros");
    q.predictedP95ErrorMicros = r.required<std::uint32_t>("predictedP95ErrorMicros");
    q.ambiguityScore = r.required<float>("ambiguityScore");
    q.hardFailures = r.required<std::vector<TimingFailure>>("hardFailures");
    q.warnings = r.required<std::vector<TimingWarning>>("warnings");
    return q;
}

dz::json::Value TimeMapQuality::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("classification", classification)
        .set("predictedP50ErrorMicros", predictedP50ErrorMicros)
        .set("predictedP95ErrorMicros", predictedP95ErrorMicros)
        .set("ambiguityScore", ambiguityScore)
        .set("hardFailures", hardFailures)
        .set("warnings", warnings);
    return w.take();
}

// Validating before returning means a document that decodes field by field but breaks an ordering
// or quality rule throws TimeMapValidationError.
TimeMap TimeMap::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    TimeMap m;
    m.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    m.id = r.required<dz::crypto::Uuid>("id");
    m.assetID = r.required<dz::domain::AssetID>("assetID");
    m.projectID = r.required<dz::domain::ProjectID>("projectID");
    m.segments = r.required<std::vector<TimeMapSegment>>("segments");
    m.anchors = r.required<std::vector<TimeAnchor>>("anchors");
    m.quality = r.required<TimeMapQuality>("quality");
    m.producer = r.required<dz::domain::ProducerVersion>("producer");
    m.validate();
    return m;
}

// Writes without validating, so a map built in memory that breaks validate's rules can be written
// but is refused when fromJson reads it back.
dz::json::Value TimeMap::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion)
        .set("id", id)
        .set("assetID", assetID)
        .set("projectID", projectID)
        .set("segments", segments)
        .set("anchors", anchors)
        .set("quality", quality)
        .set("producer", producer);
    return w.take();
}

}  // namespace dz::timemap

using dz::domain::detail::Hasher;

// Hashes the same five fields that toJson writes, in the same order.
std::size_t std::hash<dz::timemap::TimeMapSegment>::operator()(const dz::timemap::TimeMapSegment& s) const noexcept {
    return Hasher().add(s.sourceStart).add(s.sourceEnd).add(s.projectStart).add(s.rateNumerator).add(s.rateDenominator).value();
}

std::size_t std::hash<dz::timemap::TimeAnchor>::operator()(const dz::timemap::TimeAnchor& a) const noexcept {
    return Hasher().add(a.sourceTime).add(a.projectTime).add(a.evidenceKind).add(a.predictedErrorMicros).value();
}

// Failures and warnings are folded in list order, so reordering them changes the hash.
std::size_t std::hash<dz::timemap::TimeMapQuality>::operator()(const dz::timemap::TimeMapQuality& q) const noexcept {
    Hasher h;
    h.add(q.classification).add(q.predictedP50ErrorMicros).add(q.predictedP95ErrorMicros).add(q.ambiguityScore);
    for (const auto& f : q.hardFailures) h.add(f.code).add(f.message);
    for (const auto& w : q.warnings) h.add(w.code).add(w.message);
    return h.value();
}

// Covers the fields toJson writes, with segments and anchors fed one by one in order, so
// reordering either list changes the hash.
std::size_t std::hash<dz::timemap::TimeMap>::operator()(const dz::timemap::TimeMap& m) const noexcept {
    Hasher h;
    h.add(m.schemaVersion).add(m.id).add(m.assetID).add(m.projectID);
    for (const auto& s : m.segments) h.add(s);
    for (const auto& a : m.anchors) h.add(a);
    h.add(m.quality).add(m.producer);
    return h.value();
}
