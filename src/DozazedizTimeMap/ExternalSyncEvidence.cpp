/*
 * Gives the sync and manual-correction evidence records their error texts, the decision names,
 * their validation rules, and their JSON and hash forms. Both top-level fromJson methods read
 * every field and then call validate(), so a decoded record has passed the same checks as one
 * validated before storing. ExternalSyncEvidence::validate checks the embedded confidence,
 * candidates, proposed map and derivative references itself, because the nested types' own
 * fromJson methods check nothing. Each std::hash specialization feeds every member into one Hasher
 * in a fixed order, so values equal under the defaulted operator== hash alike.
 */
#include "DozazedizTimeMap/ExternalSyncEvidence.h"

#include <cmath>

#include "DozazedizDomain/Hashing.h"
#include "Platform/Text/Text.h"

namespace dz::timemap {

using dz::domain::RationalTime;

// Each text is the type name and the case name joined by a dot, with no user wording. The return
// after the switch is reached only by a Kind value outside the listed cases, such as one made by
// casting an integer.
const char* ExternalSyncEvidenceValidationError::what() const noexcept {
    switch (kind_) {
        case Kind::invalidSchemaVersion: return "ExternalSyncEvidenceValidationError.invalidSchemaVersion";
        case Kind::invalidProducer: return "ExternalSyncEvidenceValidationError.invalidProducer";
        case Kind::invalidConfidence: return "ExternalSyncEvidenceValidationError.invalidConfidence";
        case Kind::invalidCandidate: return "ExternalSyncEvidenceValidationError.invalidCandidate";
        case Kind::invalidDerivative: return "ExternalSyncEvidenceValidationError.invalidDerivative";
        case Kind::timeMapIdentityMismatch: return "ExternalSyncEvidenceValidationError.timeMapIdentityMismatch";
        case Kind::missingAutomaticTimeMap: return "ExternalSyncEvidenceValidationError.missingAutomaticTimeMap";
    }
    return "ExternalSyncEvidenceValidationError";
}

// Same scheme as the sync error above: fixed "Type.case" strings, with the bare type name for any
// value outside the two cases.
const char* ManualTimingCorrectionValidationError::what() const noexcept {
    switch (kind_) {
        case Kind::invalidMetadata: return "ManualTimingCorrectionValidationError.invalidMetadata";
        case Kind::inconsistentCorrection: return "ManualTimingCorrectionValidationError.inconsistentCorrection";
    }
    return "ManualTimingCorrectionValidationError";
}

namespace {

// The order must follow the ExternalSyncDecision enumerators, because rawValue indexes this array
// by the enum's underlying value. For example, review is 1, so it maps to "review".
constexpr std::string_view kDecisionNames[] = {"automatic", "review", "insufficientEvidence"};

// Both bounds are inclusive, and NaN or an infinity never passes. For example, within(1.0f, 0, 1)
// is true and within(NaN, 0, 1) is false.
bool within(float x, float lo, float hi) { return std::isfinite(x) && x >= lo && x <= hi; }

bool confidenceInRange(const ExternalSyncConfidence& c) {
    if (!within(c.score, 0.0f, 1.0f)) return false;
    if (!within(c.bestCorrelation, -1.0f, 1.0f)) return false;
    if (!within(c.prominence, 0.0f, 2.0f)) return false;
    if (!within(c.windowConsistency, 0.0f, 1.0f)) return false;
    if (c.predictedP95ErrorMicros < c.predictedP50ErrorMicros) return false;
    if (c.acceptedWindowCount < 0 || c.evaluatedWindowCount < c.acceptedWindowCount) return false;
    if (c.secondCorrelation &&
        (!within(*c.secondCorrelation, -1.0f, 1.0f) || *c.secondCorrelation > c.bestCorrelation))
        return false;
    return true;
}

// Always throws, so each check in ExternalSyncEvidence::validate stays one line and stops at the
// first failure.
void failEvidence(ExternalSyncEvidenceValidationError::Kind kind) { throw ExternalSyncEvidenceValidationError(kind); }

}  // namespace

// The names are literals, so each view ends in a NUL.
const char* rawValue(ExternalSyncDecision d) { return kDecisionNames[static_cast<std::size_t>(d)].data(); }
// The parameter only picks this overload. The returned span views the static array, so it stays
// valid for the whole program.
std::span<const std::string_view> rawNames(ExternalSyncDecision) { return kDecisionNames; }

// ---- validation ---------------------------------------------------------------------------

void ExternalSyncDerivativeReference::validate(const dz::domain::AssetID& expectedAssetID) const {
    // All conditions are joined by &&, so the path checks and the producer rule run only after the
    // cheaper field checks pass. Any failure gives the single kind invalidDerivative, with no hint
    // of which condition failed.
    const bool valid = schemaVersion != 0 && assetID == expectedAssetID && sourceSHA256.size() == 32 &&
                       sampleRate == 48000 && channelCount == 1 && sampleCount != 0 &&
                       dz::text::isSafeRelativePath(audioRelativePath) &&
                       dz::text::isSafeRelativePath(envelopeRelativePath) && producer.satisfiesProducerRule();
    if (!valid) failEvidence(ExternalSyncEvidenceValidationError::Kind::invalidDerivative);
}

// The order of the checks decides which kind is thrown when several fail. For example, an
// automatic decision with no map and a candidate scoring 1.5 throws invalidCandidate, because the
// missing-map rule is checked last.
void ExternalSyncEvidence::validate() const {
    using K = ExternalSyncEvidenceValidationError::Kind;
    if (schemaVersion == 0) failEvidence(K::invalidSchemaVersion);
    if (!producer.satisfiesProducerRule()) failEvidence(K::invalidProducer);
    if (!confidenceInRange(confidence)) failEvidence(K::invalidConfidence);
    for (const ExternalSyncCandidate& c : candidates)
        if (!within(c.correlationScore, -1.0f, 1.0f) || c.landmarkVotes < 0) failEvidence(K::invalidCandidate);
    if (proposedTimeMap) {
        // The map must belong to this record's project and to the take, not to the guide. The
        // identity check runs before the map's own validate(), so a map for the wrong asset
        // reports a mismatch even if it is also malformed.
        if (!(proposedTimeMap->projectID == projectID) || !(proposedTimeMap->assetID == takeAssetID))
            failEvidence(K::timeMapIdentityMismatch);
        proposedTimeMap->validate();
    }
    // Each derivative is checked against its own side's asset ID, so a guide reference that names
    // the take asset fails.
    if (guideDerivative) guideDerivative->validate(guideAssetID);
    if (takeDerivative) takeDerivative->validate(takeAssetID);
    if (decision == ExternalSyncDecision::automatic && !proposedTimeMap) failEvidence(K::missingAutomaticTimeMap);
}

void ManualTimingCorrectionEvidence::validate() const {
    using K = ManualTimingCorrectionValidationError::Kind;
    // A zero schema version and a failing producer share the invalidMetadata kind.
    if (schemaVersion == 0 || !producer.satisfiesProducerRule()) throw ManualTimingCorrectionValidationError(K::invalidMetadata);
    // Declared before the try so the difference is still in scope for the comparison after it.
    RationalTime difference;
    try {
        difference = correctedTimelineStart.subtracting(previousTimelineStart);
    } catch (const dz::domain::RationalTimeError&) {
        throw ManualTimingCorrectionValidationError(K::inconsistentCorrection);
    }
    // The comparison is exact, with no tolerance. A correction that is off by any amount from
    // corrected minus previous is rejected.
    if (!(difference == correction)) throw ManualTimingCorrectionValidationError(K::inconsistentCorrection);
}

// ---- JSON ---------------------------------------------------------------------------------

ExternalSyncCandidate ExternalSyncCandidate::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    // No range checks happen here: the score and the vote count are checked only when the
    // containing ExternalSyncEvidence is validated.
    dz::json::ObjectReader r(v, o);
    ExternalSyncCandidate c;
    c.offset = r.required<RationalTime>("offset");
    c.correlationScore = r.required<float>("correlationScore");
    c.landmarkVotes = r.required<std::int64_t>("landmarkVotes");
    return c;
}

dz::json::Value ExternalSyncCandidate::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("offset", offset).set("correlationScore", correlationScore).set("landmarkVotes", landmarkVotes);
    return w.take();
}

// Reads only. The ranges, the P95 ≥ P50 ordering and the window-count ordering are enforced by
// confidenceInRange during evidence validation, not here.
ExternalSyncConfidence ExternalSyncConfidence::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    ExternalSyncConfidence c;
    c.score = r.required<float>("score");
    c.bestCorrelation = r.required<float>("bestCorrelation");
    c.secondCorrelation = r.optional<float>("secondCorrelation");
    c.prominence = r.required<float>("prominence");
    c.windowConsistency = r.required<float>("windowConsistency");
    c.predictedP50ErrorMicros = r.required<std::uint32_t>("predictedP50ErrorMicros");
    c.predictedP95ErrorMicros = r.required<std::uint32_t>("predictedP95ErrorMicros");
    c.relativeRatePartsPerMillion = r.required<std::int32_t>("relativeRatePartsPerMillion");
    c.acceptedWindowCount = r.required<std::int64_t>("acceptedWindowCount");
    c.evaluatedWindowCount = r.required<std::int64_t>("evaluatedWindowCount");
    return c;
}

dz::json::Value ExternalSyncConfidence::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    // The keys and their order match fromJson, so a written record reads back into the same
    // fields.
    w.set("score", score)
        .set("bestCorrelation", bestCorrelation)
        .set("secondCorrelation", secondCorrelation)
        .set("prominence", prominence)
        .set("windowConsistency", windowConsistency)
        .set("predictedP50ErrorMicros", predictedP50ErrorMicros)
        .set("predictedP95ErrorMicros", predictedP95ErrorMicros)
        .set("relativeRatePartsPerMillion", relativeRatePartsPerMillion)
        .set("acceptedWindowCount", acceptedWindowCount)
        .set("evaluatedWindowCount", evaluatedWindowCount);
    return w.take();
}

// Not validated here, because the expected asset ID is known only to the record that holds the
// reference.
ExternalSyncDerivativeReference ExternalSyncDerivativeReference::fromJson(const dz::json::Value& v,
                                                                          const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    ExternalSyncDerivativeReference d;
    d.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    d.assetID = r.required<dz::domain::AssetID>("assetID");
    d.sourceSHA256 = r.required<dz::json::Bytes>("sourceSHA256");
    d.audioRelativePath = r.required<std::string>("audioRelativePath");
    d.envelopeRelativePath = r.required<std::string>("envelopeRelativePath");
    d.sampleRate = r.required<std::int64_t>("sampleRate");
    d.channelCount = r.required<std::int64_t>("channelCount");
    d.sampleCount = r.required<std::uint64_t>("sampleCount");
    d.producer = r.required<dz::domain::ProducerVersion>("producer");
    return d;
}

dz::json::Value ExternalSyncDerivativeReference::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion)
        .set("assetID", assetID)
        .set("sourceSHA256", sourceSHA256)
        .set("audioRelativePath", audioRelativePath)
        .set("envelopeRelativePath", envelopeRelativePath)
        .set("sampleRate", sampleRate)
        .set("channelCount", channelCount)
        .set("sampleCount", sampleCount)
        .set("producer", producer);
    return w.take();
}

ExternalSyncEvidence ExternalSyncEvidence::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    ExternalSyncEvidence e;
    e.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    e.id = r.required<dz::domain::EvidenceID>("id");
    e.projectID = r.required<dz::domain::ProjectID>("projectID");
    e.guideAssetID = r.required<dz::domain::AssetID>("guideAssetID");
    e.takeAssetID = r.required<dz::domain::AssetID>("takeAssetID");
    e.candidates = r.required<std::vector<ExternalSyncCandidate>>("candidates");
    e.confidence = r.required<ExternalSyncConfidence>("confidence");
    e.decision = r.required<ExternalSyncDecision>("decision");
    e.proposedTimeMap = r.optional<TimeMap>("proposedTimeMap");
    e.guideDerivative = r.optional<ExternalSyncDerivativeReference>("guideDerivative");
    e.takeDerivative = r.optional<ExternalSyncDerivativeReference>("takeDerivative");
    e.analyzedAt = r.required<dz::Date>("analyzedAt");
    e.producer = r.required<dz::domain::ProducerVersion>("producer");
    // Runs after every field is read, so a record that decodes structurally but breaks a rule
    // throws a validation error instead of being returned.
    e.validate();
    return e;
}

dz::json::Value ExternalSyncEvidence::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion)
        .set("id", id)
        .set("projectID", projectID)
        .set("guideAssetID", guideAssetID)
        .set("takeAssetID", takeAssetID)
        .set("candidates", candidates)
        .set("confidence", confidence)
        .set("decision", decision)
        .set("proposedTimeMap", proposedTimeMap)
        .set("guideDerivative", guideDerivative)
        .set("takeDerivative", takeDerivative)
        .set("analyzedAt", analyzedAt)
        .set("producer", producer);
    return w.take();
}

ManualTimingCorrectionEvidence ManualTimingCorrectionEvidence::fromJson(const dz::json::Value& v,
                                                                        const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    ManualTimingCorrectionEvidence c;
    c.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    c.id = r.required<dz::domain::EvidenceID>("id");
    c.baseTimeMapID = r.optional<dz::domain::TimeMapID>("baseTimeMapID");
    c.previousTimelineStart = r.required<RationalTime>("previousTimelineStart");
    c.correctedTimelineStart = r.required<RationalTime>("correctedTimelineStart");
    c.correction = r.required<RationalTime>("correction");
    c.correctedAt = r.required<dz::Date>("correctedAt");
    c.producer = r.required<dz::domain::ProducerVersion>("producer");
    // As with sync evidence, decoding ends with the full check, so a correction that differs from
    // the two starts is rejected on read.
    c.validate();
    return c;
}

dz::json::Value ManualTimingCorrectionEvidence::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion)
        .set("id", id)
        .set("baseTimeMapID", baseTimeMapID)
        .set("previousTimelineStart", previousTimelineStart)
        .set("correctedTimelineStart", correctedTimelineStart)
        .set("correction", correction)
        .set("correctedAt", correctedAt)
        .set("producer", producer);
    return w.take();
}

}  // namespace dz::timemap

using dz::domain::detail::Hasher;

std::size_t std::hash<dz::timemap::ExternalSyncCandidate>::operator()(
    const dz::timemap::ExternalSyncCandidate& c) const noexcept {
    // Adds the same three members that the defaulted operator== compares, so equal candidates give
    // equal hashes.
    return Hasher().add(c.offset).add(c.correlationScore).add(c.landmarkVotes).value();
}

std::size_t std::hash<dz::timemap::ExternalSyncConfidence>::operator()(
    const dz::timemap::ExternalSyncConfidence& c) const noexcept {
    return Hasher()
        .add(c.score)
        .add(c.bestCorrelation)
        .add(c.secondCorrelation)
        .add(c.prominence)
        .add(c.windowConsistency)
        .add(c.predictedP50ErrorMicros)
        .add(c.predictedP95ErrorMicros)
        .add(c.relativeRatePartsPerMillion)
        .add(c.acceptedWindowCount)
        .add(c.evaluatedWindowCount)
        .value();
}

std::size_t std::hash<dz::timemap::ExternalSyncDerivativeReference>::operator()(
    const dz::timemap::ExternalSyncDerivativeReference& d) const noexcept {
    // Built over several statements only for line length; the members go in the same order as the
    // header declares them.
    Hasher h;
    h.add(d.schemaVersion).add(d.assetID).add(d.sourceSHA256);
    h.add(d.audioRelativePath).add(d.envelopeRelativePath).add(d.sampleRate).add(d.channelCount).add(d.sampleCount);
    return h.add(d.producer).value();
}

std::size_t std::hash<dz::timemap::ExternalSyncEvidence>::operator()(
    const dz::timemap::ExternalSyncEvidence& e) const noexcept {
    Hasher h;
    h.add(e.schemaVersion).add(e.id).add(e.projectID).add(e.guideAssetID).add(e.takeAssetID);
    // Candidates are added one by one in stored order, so two records that differ only in
    // candidate order hash differently. This matches vector equality, which is also
    // order-sensitive.
    for (const auto& c : e.candidates) h.add(c);
    h.add(e.confidence).add(e.decision).add(e.proposedTimeMap).add(e.guideDerivative).add(e.takeDerivative);
    return h.add(e.analyzedAt).add(e.producer).value();
}

std::size_t std::hash<dz::timemap::ManualTimingCorrectionEvidence>::operator()(
    const dz::timemap::ManualTimingCorrectionEvidence& c) const noexcept {
    return Hasher()
        .add(c.schemaVersion)
        .add(c.id)
        .add(c.baseTimeMapID)
        .add(c.previousTimelineStart)
        .add(c.correctedTimelineStart)
        .add(c.correction)
        .add(c.correctedAt)
        .add(c.producer)
        .value();
}
