/*
 * Implements the JSON forms of the project's small records and the decibel conversions that the
 * master bus gain goes through. CanvasFrame and SlateCueSignature require every key, and
 * SlateTrackingSession requires every key except the two device UIDs. MasterBusSettings falls back
 * to its default for each missing key. The layout presets take their raw strings from the domain's
 * draft layout styles, and a compile-time check keeps the two counts equal.
 */
#include "Dozazediz/Models/ProjectSettings.h"

#include <cmath>

#include "DozazedizDomain/BuildPlans.h"

namespace dz::models {

// For example 0.5 gives about -6.02 dB and 1 gives 0 dB. Zero, negative and NaN input all fail x >
// 0 and map to the -96 dB floor.
double decibelsFromLinear(double x) { return x > 0 ? 20.0 * std::log10(x) : kSilenceFloorDB; }

// The inverse: -6.02 dB gives about 0.5. Exactly -96 dB, anything below it, and NaN all give 0, so
// gain() of a silent bus is 0.
double linearFromDecibels(double dB) { return dB > kSilenceFloorDB ? std::pow(10.0, dB / 20.0) : 0.0; }

CanvasFrame CanvasFrame::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    CanvasFrame c;
    c.width = r.required<double>("width");
    c.height = r.required<double>("height");
    c.frameRate = r.required<double>("frameRate");
    return c;
}

json::Value CanvasFrame::toJson(const json::Options& o) const {
    return json::ObjectWriter(o).set("width", width).set("height", height).set("frameRate", frameRate).take();
}

MasterBusSettings MasterBusSettings::make(double gain, std::optional<double> gainDB, bool compressorEnabled,
                                          bool limiterEnabled, double reverbAmount, double glueCompressionAmount,
                                          double glueCompressionMakeupDB) {
    MasterBusSettings m;
    // An explicit gainDB wins even when it disagrees with gain; gain 0 without a gainDB stores the
    // -96 floor.
    m.gainDB = gainDB ? *gainDB : decibelsFromLinear(gain);
    m.compressorEnabled = compressorEnabled;
    m.limiterEnabled = limiterEnabled;
    m.reverbAmount = reverbAmount;
    m.glueCompressionAmount = glueCompressionAmount;
    m.glueCompressionMakeupDB = glueCompressionMakeupDB;
    return m;
}

double MasterBusSettings::clampedGlueCompressionAmount() const {
    // Examples: -5 gives 0, 35 stays 35, 150 gives 100.
    if (!(glueCompressionAmount > 0)) return 0;  // negative or NaN
    return glueCompressionAmount > 100 ? 100 : glueCompressionAmount;
}

bool MasterBusSettings::requiresRenderedMaster() const {
    // The limiter alone forces it. The compressor does only with a clamped amount above 0, so a
    // compressor at 0 percent or NaN does not.
    return limiterEnabled || (compressorEnabled && clampedGlueCompressionAmount() > 0);
}

MasterBusSettings MasterBusSettings::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    // d holds the defaults, so each missing key takes its member's default, such as 35 percent
    // glue and 1.5 dB makeup. Present values are kept unclamped.
    MasterBusSettings d;
    MasterBusSettings m;
    m.gainDB = r.optionalOr<double>("gainDB", d.gainDB);
    m.compressorEnabled = r.optionalOr<bool>("compressorEnabled", d.compressorEnabled);
    m.limiterEnabled = r.optionalOr<bool>("limiterEnabled", d.limiterEnabled);
    m.reverbAmount = r.optionalOr<double>("reverbAmount", d.reverbAmount);
    m.glueCompressionAmount = r.optionalOr<double>("glueCompressionAmount", d.glueCompressionAmount);
    m.glueCompressionMakeupDB = r.optionalOr<double>("glueCompressionMakeupDB", d.glueCompressionMakeupDB);
    return m;
}

json::Value MasterBusSettings::toJson(const json::Options& o) const {
    return json::ObjectWriter(o)
        .set("gainDB", gainDB)
        .set("compressorEnabled", compressorEnabled)
        .set("limiterEnabled", limiterEnabled)
        .set("reverbAmount", reverbAmount)
        .set("glueCompressionAmount", glueCompressionAmount)
        .set("glueCompressionMakeupDB", glueCompressionMakeupDB)
        .take();
}

SlateCueSignature SlateCueSignature::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    SlateCueSignature s;
    s.version = r.required<std::int64_t>("version");
    s.sampleRate = r.required<double>("sampleRate");
    s.durationSeconds = r.required<double>("durationSeconds");
    s.startFrequency = r.required<double>("startFrequency");
    s.endFrequency = r.required<double>("endFrequency");
    s.amplitude = r.required<double>("amplitude");
    return s;
}

json::Value SlateCueSignature::toJson(const json::Options& o) const {
    return json::ObjectWriter(o)
        .set("version", version)
        .set("sampleRate", sampleRate)
        .set("durationSeconds", durationSeconds)
        .set("startFrequency", startFrequency)
        .set("endFrequency", endFrequency)
        .set("amplitude", amplitude)
        .take();
}

SlateTrackingSession SlateTrackingSession::make(const crypto::Uuid& guideClipID,
                                                const media::MediaTime& guideSlateTime, double countInSeconds,
                                                const SlateCueSignature& cueSignature,
                                                std::optional<std::string> guideOutputDeviceUID,
                                                std::optional<std::string> slateOutputDeviceUID) {
    SlateTrackingSession s;
    s.guideClipID = guideClipID;
    // Wrapping the time in CodableCMTime keeps all four fields, so the time comes back unchanged
    // after a save.
    s.guideSlateTime = CodableCMTime(guideSlateTime);
    s.countInSeconds = countInSeconds;
    s.cueSignature = cueSignature;
    s.guideOutputDeviceUID = std::move(guideOutputDeviceUID);
    s.slateOutputDeviceUID = std::move(slateOutputDeviceUID);
    return s;
}

SlateTrackingSession SlateTrackingSession::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    SlateTrackingSession s;
    s.guideClipID = r.required<crypto::Uuid>("guideClipID");
    s.guideSlateTime = r.required<CodableCMTime>("guideSlateTime");
    s.countInSeconds = r.required<double>("countInSeconds");
    s.cueSignature = r.required<SlateCueSignature>("cueSignature");
    s.guideOutputDeviceUID = r.optional<std::string>("guideOutputDeviceUID");
    s.slateOutputDeviceUID = r.optional<std::string>("slateOutputDeviceUID");
    return s;
}

json::Value SlateTrackingSession::toJson(const json::Options& o) const {
    return json::ObjectWriter(o)
        .set("guideClipID", guideClipID)
        .set("guideSlateTime", guideSlateTime)
        .set("countInSeconds", countInSeconds)
        .set("cueSignature", cueSignature)
        .set("guideOutputDeviceUID", guideOutputDeviceUID)
        .set("slateOutputDeviceUID", slateOutputDeviceUID)
        .take();
}

// Fails the build if a preset is added or removed without a matching domain layout style.
static_assert(kAllLayoutPresets.size() == domain::kDraftLayoutStyles.size());

// The unnamed parameter only selects this overload, and the span is the domain's table itself.
std::span<const std::string_view> rawNames(LayoutPreset) { return domain::kDraftLayoutStyles; }

// Both directions go through the JSON layer's raw-value mapping; layoutPresetFromRawValue returns
// none for any text it does not match.
std::string_view rawValue(LayoutPreset preset) { return json::rawValue(preset); }

std::optional<LayoutPreset> layoutPresetFromRawValue(std::string_view text) {
    return json::fromRawValue<LayoutPreset>(text);
}

}  // namespace dz::models
