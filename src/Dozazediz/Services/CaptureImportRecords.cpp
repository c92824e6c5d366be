/*
 * Converts the three import documents to and from JSON and hashes them. Each fromJson builds a
 * default value and fills every field through an ObjectReader using the caller's options, and each
 * toJson writes the same keys back through an ObjectWriter. Nested types, such as the probe inside
 * the diagnostics or the asset inside the record, are read and written through their own JSON
 * forms, so one options value carries through. The hashes combine the same fields that the
 * defaulted equality compares, so equal values give equal hashes.
 */
#include "Dozazediz/Services/CaptureImportRecords.h"

#include "DozazedizDomain/Hashing.h"

namespace dz::services {

using json::ObjectReader;
using json::ObjectWriter;
using json::Options;
using json::Value;

CaptureMediaProbe CaptureMediaProbe::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureMediaProbe p;
    // Decoded through RationalTime's own JSON form with the same options.
    p.duration = r.required<domain::RationalTime>("duration");
    p.width = r.required<std::int64_t>("width");
    p.height = r.required<std::int64_t>("height");
    p.nominalFrameRateMilliFPS = r.required<std::int64_t>("nominalFrameRateMilliFPS");
    p.videoTrackCount = r.required<std::int64_t>("videoTrackCount");
    p.audioTrackCount = r.required<std::int64_t>("audioTrackCount");
    p.audioSampleRate = r.required<std::int64_t>("audioSampleRate");
    p.audioChannelCount = r.required<std::int64_t>("audioChannelCount");
    return p;
}

Value CaptureMediaProbe::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("duration", duration);
    w.set("width", width);
    w.set("height", height);
    w.set("nominalFrameRateMilliFPS", nominalFrameRateMilliFPS);
    w.set("videoTrackCount", videoTrackCount);
    w.set("audioTrackCount", audioTrackCount);
    w.set("audioSampleRate", audioSampleRate);
    w.set("audioChannelCount", audioChannelCount);
    return w.take();
}

CaptureImportDiagnostics CaptureImportDiagnostics::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureImportDiagnostics d;
    // Kept as stored: whether decoding succeeds depends on the keys present, not on this number.
    d.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    d.captureID = r.required<domain::CaptureID>("captureID");
    d.projectID = r.required<domain::ProjectID>("projectID");
    d.transferID = r.required<domain::TransferID>("transferID");
    // Read in the date form the options give; documentDates is the form these documents are
    // written in.
    d.validatedAt = r.required<Date>("validatedAt");
    d.packageRelativePath = r.required<std::string>("packageRelativePath");
    d.guideHashMatched = r.required<bool>("guideHashMatched");
    d.classification = r.required<timemap::TimeMapClass>("classification");
    d.predictedP50ErrorMicros = r.required<std::uint32_t>("predictedP50ErrorMicros");
    d.predictedP95ErrorMicros = r.required<std::uint32_t>("predictedP95ErrorMicros");
    d.automaticPlacementApplied = r.required<bool>("automaticPlacementApplied");
    // Stored order is kept as it is; the sorting and lack of repeats are not checked here.
    d.warnings = r.required<std::vector<std::string>>("warnings");
    d.failures = r.required<std::vector<std::string>>("failures");
    // Read through CaptureMediaProbe::fromJson, so a probe missing any of its keys fails the whole
    // document.
    d.mediaProbe = r.required<CaptureMediaProbe>("mediaProbe");
    d.producer = r.required<domain::ProducerVersion>("producer");
    return d;
}

Value CaptureImportDiagnostics::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion);
    w.set("captureID", captureID);
    w.set("projectID", projectID);
    w.set("transferID", transferID);
    w.set("validatedAt", validatedAt);
    w.set("packageRelativePath", packageRelativePath);
    w.set("guideHashMatched", guideHashMatched);
    w.set("classification", classification);
    w.set("predictedP50ErrorMicros", predictedP50ErrorMicros);
    w.set("predictedP95ErrorMicros", predictedP95ErrorMicros);
    w.set("automaticPlacementApplied", automaticPlacementApplied);
    w.set("warnings", warnings);
    w.set("failures", failures);
    w.set("mediaProbe", mediaProbe);
    w.set("producer", producer);
    return w.take();
}

CaptureImportRecord CaptureImportRecord::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureImportRecord c;
    c.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    c.captureID = r.required<domain::CaptureID>("captureID");
    c.projectID = r.required<domain::ProjectID>("projectID");
    c.transferID = r.required<domain::TransferID>("transferID");
    // Carries the asset id and sha256 that sameImport compares against a new record.
    c.asset = r.required<domain::AssetDescriptor>("asset");
    c.timeMapID = r.required<domain::TimeMapID>("timeMapID");
    c.packageRelativePath = r.required<std::string>("packageRelativePath");
    c.captureManifestRelativePath = r.required<std::string>("captureManifestRelativePath");
    c.diagnosticsRelativePath = r.required<std::string>("diagnosticsRelativePath");
    c.importedAt = r.required<Date>("importedAt");
    c.producer = r.required<domain::ProducerVersion>("producer");
    // The only key that may be absent; a missing key yields no date, so records without it still
    // decode.
    c.removedAt = r.optional<Date>("removedAt");
    return c;
}

// Key order here does not matter for files, since encodeDocument writes keys sorted.
Value CaptureImportRecord::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion);
    w.set("captureID", captureID);
    w.set("projectID", projectID);
    w.set("transferID", transferID);
    w.set("asset", asset);
    w.set("timeMapID", timeMapID);
    w.set("packageRelativePath", packageRelativePath);
    w.set("captureManifestRelativePath", captureManifestRelativePath);
    w.set("diagnosticsRelativePath", diagnosticsRelativePath);
    w.set("importedAt", importedAt);
    w.set("producer", producer);
    w.set("removedAt", removedAt);
    return w.take();
}

}  // namespace dz::services

using dz::domain::detail::Hasher;

// Adds the fields in declaration order, matching the defaulted equality field for field.
std::size_t std::hash<dz::services::CaptureMediaProbe>::operator()(const dz::services::CaptureMediaProbe& p) const noexcept {
    return Hasher()
        .add(p.duration)
        .add(p.width)
        .add(p.height)
        .add(p.nominalFrameRateMilliFPS)
        .add(p.videoTrackCount)
        .add(p.audioTrackCount)
        .add(p.audioSampleRate)
        .add(p.audioChannelCount)
        .value();
}

// The warning and failure lists are added whole, so their order changes the hash, and the probe is
// added as one value.
std::size_t std::hash<dz::services::CaptureImportDiagnostics>::operator()(
    const dz::services::CaptureImportDiagnostics& d) const noexcept {
    return Hasher()
        .add(d.schemaVersion)
        .add(d.captureID)
        .add(d.projectID)
        .add(d.transferID)
        .add(d.validatedAt)
        .add(d.packageRelativePath)
        .add(d.guideHashMatched)
        .add(d.classification)
        .add(d.predictedP50ErrorMicros)
        .add(d.predictedP95ErrorMicros)
        .add(d.automaticPlacementApplied)
        .add(d.warnings)
        .add(d.failures)
        .add(d.mediaProbe)
        .add(d.producer)
        .value();
}

// Dates, paths and removedAt are included, so two records that sameImport accepts as one import
// can still hash differently.
std::size_t std::hash<dz::services::CaptureImportRecord>::operator()(const dz::services::CaptureImportRecord& r) const noexcept {
    return Hasher()
        .add(r.schemaVersion)
        .add(r.captureID)
        .add(r.projectID)
        .add(r.transferID)
        .add(r.asset)
        .add(r.timeMapID)
        .add(r.packageRelativePath)
        .add(r.captureManifestRelativePath)
        .add(r.diagnosticsRelativePath)
        .add(r.importedAt)
        .add(r.producer)
        .add(r.removedAt)
        .value();
}
