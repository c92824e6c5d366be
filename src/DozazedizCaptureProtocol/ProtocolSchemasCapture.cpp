/*
 * Reads, writes and checks the capture-side records. Each fromJson pulls named keys through an
 * ObjectReader, each toJson writes the same keys through an ObjectWriter, and each validate throws
 * CaptureProtocolValidationError through invalidCapture with a short context text. Settings and
 * route validate themselves as they are read; the audio source and the small records do not.
 * CaptureManifest::validate checks the nested parts together, including the audio source against
 * the route and the report's classification against the time map. Route output lists are completed
 * with the primary output both in make and on reading, so a snapshot without explicit lists still
 * passes the primary-output check.
 */
#include "DozazedizCaptureProtocol/ProtocolSchemasCapture.h"

#include <algorithm>

#include "Platform/Text/Text.h"

namespace dz::capture {

using dz::domain::RationalTime;
using dz::json::ObjectReader;
using dz::json::ObjectWriter;
using dz::json::Options;
using dz::json::Value;
using Error = CaptureProtocolValidationError;

// ---- settings -------------------------------------------------------------------------

void CaptureSettings::validate() const {
    // Every dimension, frame-rate term and sample rate must be at least 1, and every text must be
    // non-empty. One flag collects all the tests, so the single error text does not say which
    // field failed. A default-constructed value has zeros and fails here. Example: 30000/1001
    // passes, while a denominator of 0 throws.
    bool ok = videoWidth >= 1 && videoHeight >= 1 && frameRateNumerator >= 1 && frameRateDenominator >= 1 &&
              !videoCodec.empty() && audioSampleRate >= 1 && !audioCodec.empty() && !orientation.empty();
    if (!ok) throw Error::invalidCapture("capture settings");
}

CaptureSettings CaptureSettings::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureSettings s;
    s.videoWidth = r.required<std::int64_t>("videoWidth");
    s.videoHeight = r.required<std::int64_t>("videoHeight");
    s.frameRateNumerator = r.required<std::int64_t>("frameRateNumerator");
    s.frameRateDenominator = r.required<std::int32_t>("frameRateDenominator");
    s.videoCodec = r.required<std::string>("videoCodec");
    s.audioSampleRate = r.required<std::int64_t>("audioSampleRate");
    s.audioCodec = r.required<std::string>("audioCodec");
    s.orientation = r.required<std::string>("orientation");
    // Checking before returning means every settings object produced by reading already satisfies
    // validate. The manifest repeats the check because a manifest can also be built in code.
    s.validate();
    return s;
}

// Writes exactly the keys fromJson reads and does not validate, so an invalid object written here
// is rejected when it is read back.
Value CaptureSettings::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("videoWidth", videoWidth);
    w.set("videoHeight", videoHeight);
    w.set("frameRateNumerator", frameRateNumerator);
    w.set("frameRateDenominator", frameRateDenominator);
    w.set("videoCodec", videoCodec);
    w.set("audioSampleRate", audioSampleRate);
    w.set("audioCodec", audioCodec);
    w.set("orientation", orientation);
    return w.take();
}

// ---- route ----------------------------------------------------------------------------

CaptureRouteSnapshot CaptureRouteSnapshot::make(std::string inputUID, std::string inputType, std::string outputUID,
                                                std::string outputType, std::int64_t sampleRate,
                                                std::uint32_t ioBufferDurationMicros,
                                                std::uint32_t inputLatencyMicros, std::uint32_t outputLatencyMicros,
                                                std::int64_t availableInputChannels, bool interruptionActive,
                                                std::string thermalState, CaptureAudioInputMode inputMode,
                                                std::optional<std::string> inputName,
                                                std::optional<std::string> outputName,
                                                std::vector<dz::text::CanonicalString> outputUIDs,
                                                std::vector<dz::text::CanonicalString> outputTypes) {
    CaptureRouteSnapshot r;
    r.inputMode = inputMode;
    r.inputUID = std::move(inputUID);
    r.inputType = std::move(inputType);
    r.inputName = std::move(inputName);
    // The primary output must be stored in r before the list completion below, because that step
    // copies r.outputUID and r.outputType, not the moved-from parameters.
    r.outputUID = std::move(outputUID);
    r.outputType = std::move(outputType);
    r.outputName = std::move(outputName);
    // An empty list becomes a one-element list holding the primary output. A supplied list is kept
    // as given, even if it does not start with the primary; only validate catches that. Example:
    // outputUID "A" with outputUIDs {} gives {"A"}.
    r.outputUIDs = outputUIDs.empty() ? std::vector<dz::text::CanonicalString>{r.outputUID} : std::move(outputUIDs);
    r.outputTypes = outputTypes.empty() ? std::vector<dz::text::CanonicalString>{r.outputType} : std::move(outputTypes);
    r.sampleRate = sampleRate;
    r.ioBufferDurationMicros = ioBufferDurationMicros;
    r.inputLatencyMicros = inputLatencyMicros;
    r.outputLatencyMicros = outputLatencyMicros;
    r.availableInputChannels = availableInputChannels;
    r.interruptionActive = interruptionActive;
    r.thermalState = std::move(thermalState);
    return r;
}

void CaptureRouteSnapshot::validate() const {
    auto anyEmpty = [](const std::vector<dz::text::CanonicalString>& list) {
        return std::any_of(list.begin(), list.end(), [](const dz::text::CanonicalString& s) { return s.empty(); });
    };
    // Both output lists must be non-empty, equal in length and free of empty entries. This throw
    // has to come before the front() calls further down, which need both lists non-empty. The
    // equal-size rule makes outputTypes non-empty whenever outputUIDs is.
    bool ok = !inputUID.empty() && !inputType.empty() && !outputUID.empty() && !outputType.empty() &&
              !outputUIDs.empty() && outputTypes.size() == outputUIDs.size() && !anyEmpty(outputUIDs) &&
              !anyEmpty(outputTypes) && sampleRate >= 1 && availableInputChannels >= 1 && !thermalState.empty();
    if (!ok) throw Error::invalidCapture("audio route");
    // The names may be absent, but a present name must hold text. Absent and empty are distinct
    // states, and each empty name has its own error text.
    if (inputName && inputName->empty()) throw Error::invalidCapture("audio route input name");
    if (outputName && outputName->empty()) throw Error::invalidCapture("audio route output name");
    // Texts compare canonically.
    if (outputUIDs.front() != outputUID || outputTypes.front() != outputType)
        throw Error::invalidCapture("audio route primary output");
}

CaptureRouteSnapshot CaptureRouteSnapshot::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureRouteSnapshot s;
    // A missing inputMode reads as iphoneMicrophone, the same default make uses, so documents
    // without the key still parse.
    s.inputMode = r.optionalOr<CaptureAudioInputMode>("inputMode", CaptureAudioInputMode::iphoneMicrophone);
    s.inputUID = r.required<std::string>("inputUID");
    s.inputType = r.required<std::string>("inputType");
    s.inputName = r.optional<std::string>("inputName");
    s.outputUID = r.required<std::string>("outputUID");
    s.outputType = r.required<std::string>("outputType");
    s.outputName = r.optional<std::string>("outputName");
    // Missing lists read as empty and are completed below, once both primary fields are set.
    s.outputUIDs = r.optionalOr<std::vector<dz::text::CanonicalString>>("outputUIDs", {});
    s.outputTypes = r.optionalOr<std::vector<dz::text::CanonicalString>>("outputTypes", {});
    s.sampleRate = r.required<std::int64_t>("sampleRate");
    s.ioBufferDurationMicros = r.required<std::uint32_t>("ioBufferDurationMicros");
    s.inputLatencyMicros = r.required<std::uint32_t>("inputLatencyMicros");
    s.outputLatencyMicros = r.required<std::uint32_t>("outputLatencyMicros");
    s.availableInputChannels = r.required<std::int64_t>("availableInputChannels");
    s.interruptionActive = r.required<bool>("interruptionActive");
    s.thermalState = r.required<std::string>("thermalState");
    // Completion mirrors make. Example: outputUIDs given with two entries while outputTypes is
    // absent leaves outputTypes with one entry, and validate then throws "audio route" for the
    // unequal lengths.
    if (s.outputUIDs.empty()) s.outputUIDs = {s.outputUID};
    if (s.outputTypes.empty()) s.outputTypes = {s.outputType};
    s.validate();
    return s;
}

Value CaptureRouteSnapshot::toJson(const Options& o) const {
    ObjectWriter w(o);
    // Writes inputMode and both completed lists explicitly, so the output never relies on the
    // reader's defaults or on list completion.
    w.set("inputMode", inputMode);
    w.set("inputUID", inputUID);
    w.set("inputType", inputType);
    w.set("inputName", inputName);
    w.set("outputUID", outputUID);
    w.set("outputType", outputType);
    w.set("outputName", outputName);
    w.set("outputUIDs", outputUIDs);
    w.set("outputTypes", outputTypes);
    w.set("sampleRate", sampleRate);
    w.set("ioBufferDurationMicros", ioBufferDurationMicros);
    w.set("inputLatencyMicros", inputLatencyMicros);
    w.set("outputLatencyMicros", outputLatencyMicros);
    w.set("availableInputChannels", availableInputChannels);
    w.set("interruptionActive", interruptionActive);
    w.set("thermalState", thermalState);
    return w.take();
}

// ---- audio source ---------------------------------------------------------------------

void CaptureAudioSourceMetadata::validate() const {
    // Stored audio may keep fewer channels than the hardware offers but never more, and
    // isMuxedIntoCaptureVideo must be true, so a record with unmuxed audio fails. Example: 2
    // hardware channels with 1 stored passes; 3 stored throws.
    bool ok = !deviceUID.empty() && !portType.empty() && hardwareSampleRate >= 1 && hardwareChannelCount >= 1 &&
              storedSampleRate >= 1 && storedChannelCount >= 1 && storedChannelCount <= hardwareChannelCount &&
              isMuxedIntoCaptureVideo;
    if (!ok) throw Error::invalidCapture("audio source");
    if (deviceName && deviceName->empty()) throw Error::invalidCapture("audio source device name");
}

// Only these three fields are compared with the route's input. deviceName, sample rates and
// channel counts are not checked against the route.
void CaptureAudioSourceMetadata::validateAgreement(const CaptureRouteSnapshot& route) const {
    // Texts compare canonically.
    if (mode != route.inputMode || deviceUID != route.inputUID || portType != route.inputType)
        throw Error::invalidCapture("audio source route mismatch");
}

CaptureAudioSourceMetadata CaptureAudioSourceMetadata::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureAudioSourceMetadata s;
    // Unlike the route's inputMode, mode has no default here. This record's checks run only from
    // CaptureManifest::validate, which also calls validateAgreement.
    s.mode = r.required<CaptureAudioInputMode>("mode");
    s.deviceUID = r.required<std::string>("deviceUID");
    s.deviceName = r.optional<std::string>("deviceName");
    s.portType = r.required<std::string>("portType");
    s.hardwareSampleRate = r.required<std::int64_t>("hardwareSampleRate");
    s.hardwareChannelCount = r.required<std::int64_t>("hardwareChannelCount");
    s.storedSampleRate = r.required<std::int64_t>("storedSampleRate");
    s.storedChannelCount = r.required<std::int64_t>("storedChannelCount");
    s.isMuxedIntoCaptureVideo = r.required<bool>("isMuxedIntoCaptureVideo");
    return s;
}

Value CaptureAudioSourceMetadata::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("mode", mode);
    w.set("deviceUID", deviceUID);
    w.set("deviceName", deviceName);
    w.set("portType", portType);
    w.set("hardwareSampleRate", hardwareSampleRate);
    w.set("hardwareChannelCount", hardwareChannelCount);
    w.set("storedSampleRate", storedSampleRate);
    w.set("storedChannelCount", storedChannelCount);
    w.set("isMuxedIntoCaptureVideo", isMuxedIntoCaptureVideo);
    return w.take();
}

// ---- small records --------------------------------------------------------------------

CaptureEvent CaptureEvent::fromJson(const Value& v, const Options& o) {
    // Nothing is checked on read, and detail may be absent.
    ObjectReader r(v, o);
    CaptureEvent e;
    e.kind = r.required<CaptureEventKind>("kind");
    e.hostTime = r.required<RationalTime>("hostTime");
    e.detail = r.optional<std::string>("detail");
    return e;
}

Value CaptureEvent::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("kind", kind);
    w.set("hostTime", hostTime);
    w.set("detail", detail);
    return w.take();
}

CaptureDeviceMetadata CaptureDeviceMetadata::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureDeviceMetadata d;
    d.model = r.required<std::string>("model");
    d.systemVersion = r.required<std::string>("systemVersion");
    d.deviceName = r.required<std::string>("deviceName");
    return d;
}

Value CaptureDeviceMetadata::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("model", model);
    w.set("systemVersion", systemVersion);
    w.set("deviceName", deviceName);
    return w.take();
}

CapturedMediaMetadata CapturedMediaMetadata::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CapturedMediaMetadata m;
    // Nothing is checked on read. CaptureManifest::validate later checks byteLength, the
    // dimensions, the frame-rate terms and the hash, but not duration.
    m.byteLength = r.required<std::uint64_t>("byteLength");
    m.sha256 = r.required<Bytes>("sha256");
    m.duration = r.required<RationalTime>("duration");
    m.width = r.required<std::int64_t>("width");
    m.height = r.required<std::int64_t>("height");
    m.frameRateNumerator = r.required<std::int64_t>("frameRateNumerator");
    m.frameRateDenominator = r.required<std::int32_t>("frameRateDenominator");
    return m;
}

Value CapturedMediaMetadata::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("byteLength", byteLength);
    w.set("sha256", sha256);
    w.set("duration", duration);
    w.set("width", width);
    w.set("height", height);
    w.set("frameRateNumerator", frameRateNumerator);
    w.set("frameRateDenominator", frameRateDenominator);
    return w.take();
}

DroppedBufferSummary DroppedBufferSummary::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    DroppedBufferSummary d;
    // Both counts are required when the summary object is present; a manifest without the object
    // uses zeros.
    d.audio = r.required<std::uint32_t>("audio");
    d.video = r.required<std::uint32_t>("video");
    return d;
}

Value DroppedBufferSummary::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("audio", audio);
    w.set("video", video);
    return w.take();
}

CaptureVerificationReport CaptureVerificationReport::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureVerificationReport c;
    // Every key is required when a report is present. The manifest substitutes defaults() only
    // when the whole report is absent.
    c.guideHashMatched = r.required<bool>("guideHashMatched");
    c.mediaPlayable = r.required<bool>("mediaPlayable");
    c.classification = r.required<dz::timemap::TimeMapClass>("classification");
    c.warnings = r.required<std::vector<dz::text::CanonicalString>>("warnings");
    c.failures = r.required<std::vector<dz::text::CanonicalString>>("failures");
    return c;
}

Value CaptureVerificationReport::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("guideHashMatched", guideHashMatched);
    w.set("mediaPlayable", mediaPlayable);
    w.set("classification", classification);
    w.set("warnings", warnings);
    w.set("failures", failures);
    return w.take();
}

// ---- manifest -------------------------------------------------------------------------

void CaptureManifest::validate() const {
    // Zero is the only schema version rejected. The checks run in this order, so the first failing
    // part is the one reported.
    if (schemaVersion == 0) throw Error::invalidCapture("schema");
    if (guideSHA256) detail::validateSHA256(*guideSHA256, "guideSHA256");
    // Settings and route are checked again even though reading already did, because a manifest
    // built in code reaches validate without fromJson.
    settings.validate();
    route.validate();
    // The audio source is optional. When present, it is checked on its own and then against the
    // route's input.
    if (audioSource) {
        audioSource->validate();
        audioSource->validateAgreement(route);
    }
    if (audioVideoSync) audioVideoSync->validate();
    clockModel.validate();
    timeMap.validate();
    // CapturedMediaMetadata has no validate of its own, so its rules are applied here.
    if (media) {
        if (media->byteLength == 0 || media->width < 1 || media->height < 1 || media->frameRateNumerator < 1 ||
            media->frameRateDenominator < 1)
            throw Error::invalidCapture("media metadata");
        detail::validateSHA256(media->sha256, "media.sha256");
    }
    // The report must agree with the time map's quality. defaults() carries instrumentedCapture,
    // so a manifest read without a report passes only when its time map is classified
    // instrumentedCapture.
    if (verification.classification != timeMap.quality.classification)
        throw Error::invalidCapture("verification classification");
}

CaptureManifest CaptureManifest::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    CaptureManifest m;
    m.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    m.captureID = r.required<dz::domain::CaptureID>("captureID");
    m.projectID = r.required<dz::domain::ProjectID>("projectID");
    m.guideAssetID = r.required<dz::domain::AssetID>("guideAssetID");
    m.guideSHA256 = r.optional<Bytes>("guideSHA256");
    m.metronome = r.optional<dz::domain::MetronomeSettings>("metronome");
    m.settings = r.required<CaptureSettings>("settings");
    m.route = r.required<CaptureRouteSnapshot>("route");
    m.audioSource = r.optional<CaptureAudioSourceMetadata>("audioSource");
    m.audioVideoSync = r.optional<CaptureAudioVideoSyncEvidence>("audioVideoSync");
    m.clockModel = r.required<CaptureClockModel>("clockModel");
    m.timeMap = r.required<dz::timemap::TimeMap>("timeMap");
    m.events = r.required<std::vector<CaptureEvent>>("events");
    m.device = r.optional<CaptureDeviceMetadata>("device");
    m.media = r.optional<CapturedMediaMetadata>("media");
    // A missing summary reads as zero dropped audio and video buffers.
    m.droppedBuffers = r.optionalOr<DroppedBufferSummary>("droppedBuffers", DroppedBufferSummary{});
    m.verification = r.optionalOr<CaptureVerificationReport>("verification", CaptureVerificationReport::defaults());
    m.producer = r.required<dz::domain::ProducerVersion>("producer");
    // The whole-manifest check runs last, after the nested readers have run their own checks.
    m.validate();
    return m;
}

Value CaptureManifest::toJson(const Options& o) const {
    ObjectWriter w(o);
    // Every key is written, including the optional members; how an absent optional is represented
    // is left to ObjectWriter.
    w.set("schemaVersion", schemaVersion);
    w.set("captureID", captureID);
    w.set("projectID", projectID);
    w.set("guideAssetID", guideAssetID);
    w.set("guideSHA256", guideSHA256);
    w.set("metronome", metronome);
    w.set("settings", settings);
    w.set("route", route);
    w.set("audioSource", audioSource);
    w.set("audioVideoSync", audioVideoSync);
    w.set("clockModel", clockModel);
    w.set("timeMap", timeMap);
    w.set("events", events);
    w.set("device", device);
    w.set("media", media);
    w.set("droppedBuffers", droppedBuffers);
    w.set("verification", verification);
    w.set("producer", producer);
    return w.take();
}

}  // namespace dz::capture
