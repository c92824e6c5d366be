/*
 * Validates and converts to and from JSON the records that describe a prepared guide to the phone:
 * the guide manifest, the guide reference with its optional visual, the transfer capabilities, and
 * the project descriptor that bundles a guide reference, metronome settings and capabilities.
 * Every fromJson except the capabilities one ends by calling validate. The descriptor's and the
 * reference's validate also call validate on their nested values. The manifest and the reference
 * share one numeric audio rule through audioFieldsHold, and failures throw
 * CaptureProtocolValidationError.
 */
#include "DozazedizCaptureProtocol/ProtocolSchemasGuide.h"

#include "Platform/Text/Text.h"

namespace dz::capture {

using dz::json::ObjectReader;
using dz::json::ObjectWriter;
using dz::json::Options;
using dz::json::Value;
using Error = CaptureProtocolValidationError;

namespace {
// Requires sampleRate and channelCount of at least 1, a non-negative totalFrames, and a start
// frame between 0 and totalFrames inclusive. Example: totalFrames 48000 accepts start 48000 but
// refuses 48001, and totalFrames 0 allows only start 0.
bool audioFieldsHold(std::int64_t sampleRate, std::int64_t channelCount, std::int64_t totalFrames,
                     std::int64_t performanceStartFrame) {
    return sampleRate >= 1 && channelCount >= 1 && totalFrames >= 0 && performanceStartFrame >= 0 &&
           performanceStartFrame <= totalFrames;
}
}  // namespace

// ---- guide manifest -----------------------------------------------------------------

void CaptureGuideManifest::validate() const {
    // A schemaVersion of 0 and an audio fault raise the same error text, so the message does not
    // say which one failed. The main digest is always checked; the source digest is checked only
    // when present.
    if (schemaVersion == 0 || !audioFieldsHold(sampleRate, channelCount, totalFrames, performanceStartFrame))
        throw Error::invalidCapture("guide manifest fields");
    detail::validateSHA256(sha256, "sha256");
    if (sourceSHA256) detail::validateSHA256(*sourceSHA256, "sourceSHA256");
}

CaptureGuideManifest CaptureGuideManifest::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureGuideManifest m;
    m.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    m.projectID = r.required<dz::domain::ProjectID>("projectID");
    m.assetID = r.required<dz::domain::AssetID>("assetID");
    m.sha256 = r.required<Bytes>("sha256");
    m.sourceSHA256 = r.optional<Bytes>("sourceSHA256");
    m.sampleRate = r.required<std::int64_t>("sampleRate");
    m.channelCount = r.required<std::int64_t>("channelCount");
    m.totalFrames = r.required<std::int64_t>("totalFrames");
    m.performanceStartFrame = r.required<std::int64_t>("performanceStartFrame");
    m.producer = r.required<dz::domain::ProducerVersion>("producer");
    m.validate();
    return m;
}

// Writing does not validate. A manifest that fails validate is written as it is and refused only
// when read back.
Value CaptureGuideManifest::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion);
    w.set("projectID", projectID);
    w.set("assetID", assetID);
    w.set("sha256", sha256);
    w.set("sourceSHA256", sourceSHA256);
    w.set("sampleRate", sampleRate);
    w.set("channelCount", channelCount);
    w.set("totalFrames", totalFrames);
    w.set("performanceStartFrame", performanceStartFrame);
    w.set("producer", producer);
    return w.take();
}

// ---- visual reference ---------------------------------------------------------------

void CaptureGuideVisualReference::validate() const {
    // Byte length, duration and both dimensions must be non-zero. width and height are signed, so
    // negative values are refused too, while the unsigned byteLength and durationMilliseconds only
    // need to differ from 0.
    if (byteLength == 0 || width < 1 || height < 1 || durationMilliseconds == 0)
        throw Error::invalidCapture("guide visual reference fields");
    detail::validateSHA256(sha256, "visual.sha256");
}

CaptureGuideVisualReference CaptureGuideVisualReference::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureGuideVisualReference g;
    g.assetID = r.required<dz::domain::AssetID>("assetID");
    g.sha256 = r.required<Bytes>("sha256");
    g.byteLength = r.required<std::uint64_t>("byteLength");
    g.width = r.required<std::int64_t>("width");
    g.height = r.required<std::int64_t>("height");
    g.durationMilliseconds = r.required<std::uint64_t>("durationMilliseconds");
    g.producer = r.required<dz::domain::ProducerVersion>("producer");
    g.validate();
    return g;
}

Value CaptureGuideVisualReference::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("assetID", assetID);
    w.set("sha256", sha256);
    w.set("byteLength", byteLength);
    w.set("width", width);
    w.set("height", height);
    w.set("durationMilliseconds", durationMilliseconds);
    w.set("producer", producer);
    return w.take();
}

// ---- guide reference ----------------------------------------------------------------

void CaptureGuideReference::validate() const {
    // The order is: own numbers, then own digest, then visual identity, then the visual's own
    // rules.
    if (byteLength == 0 || !audioFieldsHold(sampleRate, channelCount, totalFrames, performanceStartFrame))
        throw Error::invalidCapture("guide reference fields");
    detail::validateSHA256(sha256, "sha256");
    if (visual) {
        // A visual must carry the same asset ID as the guide it belongs to. A mismatch is reported
        // before any fault inside the visual.
        if (!(visual->assetID == assetID)) throw Error::invalidCapture("guide visual asset identity");
        visual->validate();
    }
}

CaptureGuideReference CaptureGuideReference::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureGuideReference g;
    g.assetID = r.required<dz::domain::AssetID>("assetID");
    g.sha256 = r.required<Bytes>("sha256");
    g.byteLength = r.required<std::uint64_t>("byteLength");
    g.sampleRate = r.required<std::int64_t>("sampleRate");
    g.channelCount = r.required<std::int64_t>("channelCount");
    g.totalFrames = r.required<std::int64_t>("totalFrames");
    g.performanceStartFrame = r.required<std::int64_t>("performanceStartFrame");
    g.producer = r.required<dz::domain::ProducerVersion>("producer");
    g.visual = r.optional<CaptureGuideVisualReference>("visual");
    g.validate();
    return g;
}

Value CaptureGuideReference::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("assetID", assetID);
    w.set("sha256", sha256);
    w.set("byteLength", byteLength);
    w.set("sampleRate", sampleRate);
    w.set("channelCount", channelCount);
    w.set("totalFrames", totalFrames);
    w.set("performanceStartFrame", performanceStartFrame);
    w.set("producer", producer);
    w.set("visual", visual);
    return w.take();
}

// ---- transfer capabilities ----------------------------------------------------------

TransferCapabilities TransferCapabilities::defaults() {
    // Narrows the protocol constants to the field widths, so each constant must fit its field (32
    // bits for the payload sizes, 8 bits for the in-flight count) or the cast cuts it.
    return TransferCapabilities{
        static_cast<std::uint32_t>(CaptureProtocolConstants::defaultChunkPayload),
        static_cast<std::uint32_t>(CaptureProtocolConstants::maximumNegotiatedChunkPayload),
        static_cast<std::uint8_t>(CaptureProtocolConstants::maximumInFlightChunks),
    };
}

void TransferCapabilities::validate() const {
    // Accepted when preferred is at least 1, preferred is at most maximum, and maximum is at most
    // the negotiable ceiling, with in-flight between 1 and its ceiling. A maximum of 0 is refused
    // through preferred being at least 1. Example with a ceiling of 65536: preferred 16384 with
    // maximum 65536 passes, while preferred 70000 with maximum 65536 fails.
    bool ok = maximumChunkPayload <= static_cast<std::uint64_t>(CaptureProtocolConstants::maximumNegotiatedChunkPayload) &&
              preferredChunkPayload >= 1 && preferredChunkPayload <= maximumChunkPayload &&
              maximumInFlightChunks >= 1 &&
              maximumInFlightChunks <= static_cast<std::uint64_t>(CaptureProtocolConstants::maximumInFlightChunks);
    if (!ok) throw Error::invalidTransfer("capabilities");
}

TransferCapabilities TransferCapabilities::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    TransferCapabilities c;
    c.preferredChunkPayload = r.required<std::uint32_t>("preferredChunkPayload");
    c.maximumChunkPayload = r.required<std::uint32_t>("maximumChunkPayload");
    c.maximumInFlightChunks = r.required<std::uint8_t>("maximumInFlightChunks");
    // Returns the three values unchecked. Capabilities read inside a descriptor are checked by
    // ProjectDescriptor::validate.
    return c;
}

Value TransferCapabilities::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("preferredChunkPayload", preferredChunkPayload);
    w.set("maximumChunkPayload", maximumChunkPayload);
    w.set("maximumInFlightChunks", maximumInFlightChunks);
    return w.take();
}

// ---- project descriptor -------------------------------------------------------------

void ProjectDescriptor::validate() const {
    // The order is schema, name, guide, then capabilities, so the first failing group decides the
    // error.
    if (schemaVersion == 0) throw Error::invalidCapture("project schema");
    // Uses isBlank rather than empty, so a name made only of white space is refused.
    if (dz::text::isBlank(projectName)) throw Error::emptyRequiredField("projectName");
    if (guide) guide->validate();
    transferCapabilities.validate();
}

ProjectDescriptor ProjectDescriptor::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    ProjectDescriptor d;
    d.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    d.projectID = r.required<dz::domain::ProjectID>("projectID");
    d.projectName = r.required<std::string>("projectName");
    d.guide = r.optional<CaptureGuideReference>("guide");
    // Absent keys fall back to fixed values: the metronome to a set MetronomeSettings,
    // metronomeLocked to false, and the capabilities to defaults().
    d.metronome = r.optionalOr<dz::domain::MetronomeSettings>("metronome", dz::domain::MetronomeSettings(false, 120, 0.5));
    d.metronomeLocked = r.optionalOr<bool>("metronomeLocked", false);
    // Defaulted capabilities pass validate only while the protocol constants themselves satisfy
    // its ordering rule.
    d.transferCapabilities = r.optionalOr<TransferCapabilities>("transferCapabilities", TransferCapabilities::defaults());
    d.producer = r.required<dz::domain::ProducerVersion>("producer");
    // Runs after every key is read, so a missing required key such as producer is reported before
    // any rule fault.
    d.validate();
    return d;
}

// Writes the metronome, lock flag and capabilities even when they hold default values, so a
// written descriptor does not depend on the reader's fallbacks.
Value ProjectDescriptor::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion);
    w.set("projectID", projectID);
    w.set("projectName", projectName);
    w.set("guide", guide);
    w.set("metronome", metronome);
    w.set("metronomeLocked", metronomeLocked);
    w.set("transferCapabilities", transferCapabilities);
    w.set("producer", producer);
    return w.take();
}

}  // namespace dz::capture
