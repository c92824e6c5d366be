/*
 * Builds takes and their parts, and converts them to and from JSON. Each fromJson reads its keys
 * through an ObjectReader, separating required keys from ones that may be absent. The matching
 * toJson writes the same key names through an ObjectWriter. StackClip::make turns plain MediaTime
 * arguments into CodableCMTime fields and works out the sound settings, either taken as given or
 * built from a linear volume with pan, mute and solo. ClipSyncStatus gets its text forms from
 * rawNames through the shared json raw-value helpers.
 */
#include "Dozazediz/Models/ClipModel.h"

#include <cmath>

#include "Dozazediz/Models/ProjectSettings.h"

namespace dz::models {

namespace {

// Keeps absence as absence, and wraps a present time.
std::optional<CodableCMTime> stored(const std::optional<media::MediaTime>& time) {
    if (!time) return std::nullopt;
    return CodableCMTime(*time);
}

}  // namespace

std::span<const std::string_view> rawNames(ClipSyncStatus) {
    // Static storage keeps the returned span valid after the call. The texts must stay in the
    // enum's declaration order.
    static constexpr std::string_view names[] = {"needsSync", "synced", "fineTuned"};
    return names;
}

std::string_view rawValue(ClipSyncStatus status) { return json::rawValue(status); }

std::optional<ClipSyncStatus> clipSyncStatusFromRawValue(std::string_view text) {
    return json::fromRawValue<ClipSyncStatus>(text);
}

// All four fields must be present; there are no defaults here.
CropRect CropRect::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    CropRect c;
    c.x = r.required<double>("x");
    c.y = r.required<double>("y");
    c.width = r.required<double>("width");
    c.height = r.required<double>("height");
    return c;
}

json::Value CropRect::toJson(const json::Options& o) const {
    return json::ObjectWriter(o).set("x", x).set("y", y).set("width", width).set("height", height).take();
}

ClipVisualLayout ClipVisualLayout::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    ClipVisualLayout l;
    l.x = r.required<double>("x");
    l.y = r.required<double>("y");
    l.scale = r.required<double>("scale");
    l.rotationDegrees = r.required<double>("rotationDegrees");
    // The crop is read as a nested object with CropRect's own keys.
    l.crop = r.required<CropRect>("crop");
    l.opacity = r.required<double>("opacity");
    l.zIndex = r.required<std::int64_t>("zIndex");
    return l;
}

json::Value ClipVisualLayout::toJson(const json::Options& o) const {
    return json::ObjectWriter(o)
        .set("x", x)
        .set("y", y)
        .set("scale", scale)
        .set("rotationDegrees", rotationDegrees)
        .set("crop", crop)
        .set("opacity", opacity)
        .set("zIndex", zIndex)
        .take();
}

// Mute takes priority over the level. Example: -6 dB unmuted gives about 0.501, and the same take
// muted gives 0.
double ClipAudioSettings::linearGain() const { return mute ? 0.0 : linearFromDecibels(volumeDB); }

ClipAudioSettings ClipAudioSettings::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    ClipAudioSettings a;
    a.volumeDB = r.required<double>("volumeDB");
    a.pan = r.required<double>("pan");
    a.mute = r.required<bool>("mute");
    a.solo = r.required<bool>("solo");
    a.eqEnabled = r.required<bool>("eqEnabled");
    a.compressorEnabled = r.required<bool>("compressorEnabled");
    a.reverbSendAmount = r.required<double>("reverbSendAmount");
    return a;
}

json::Value ClipAudioSettings::toJson(const json::Options& o) const {
    return json::ObjectWriter(o)
        .set("volumeDB", volumeDB)
        .set("pan", pan)
        .set("mute", mute)
        .set("solo", solo)
        .set("eqEnabled", eqEnabled)
        .set("compressorEnabled", compressorEnabled)
        .set("reverbSendAmount", reverbSendAmount)
        .take();
}

SlateSyncSuggestion SlateSyncSuggestion::make(const media::MediaTime& takeSlateTime, double confidence,
                                              std::int64_t cueSignatureVersion) {
    // Wraps the plain time in the stored time form.
    return SlateSyncSuggestion{CodableCMTime(takeSlateTime), confidence, cueSignatureVersion};
}

SlateSyncSuggestion SlateSyncSuggestion::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    SlateSyncSuggestion s;
    s.takeSlateTime = r.required<CodableCMTime>("takeSlateTime");
    s.confidence = r.required<double>("confidence");
    s.cueSignatureVersion = r.required<std::int64_t>("cueSignatureVersion");
    return s;
}

json::Value SlateSyncSuggestion::toJson(const json::Options& o) const {
    return json::ObjectWriter(o)
        .set("takeSlateTime", takeSlateTime)
        .set("confidence", confidence)
        .set("cueSignatureVersion", cueSignatureVersion)
        .take();
}

// Identity, media, timeline placement, sync data and layout are copied field by field, moving
// whatever can be moved.
StackClip StackClip::make(Parameters p) {
    StackClip c;
    c.id = p.id;
    c.assetID = std::move(p.assetID);
    c.filePath = std::move(p.filePath);
    c.name = std::move(p.name);
    c.duration = CodableCMTime(p.duration);
    c.timelineStart = CodableCMTime(p.timelineStart);
    c.syncMarker = stored(p.syncMarker);
    c.guideSyncPoint = stored(p.guideSyncPoint);
    c.takeSyncPoint = stored(p.takeSyncPoint);
    c.syncStatus = p.syncStatus;
    c.slateSuggestion = std::move(p.slateSuggestion);
    c.timeMap = std::move(p.timeMap);
    c.externalSyncEvidence = std::move(p.externalSyncEvidence);
    c.manualTimingCorrection = std::move(p.manualTimingCorrection);
    c.visualLayout = p.visualLayout;
    if (p.audioSettings) {
        c.audioSettings = *p.audioSettings;
    } else {
        // In this branch eqEnabled, compressorEnabled and reverbSendAmount keep their defaults
        // (off, off, 0), and only level, pan, mute and solo come from the parameters.
        c.audioSettings = ClipAudioSettings{};
        c.audioSettings.volumeDB = decibelsFromLinear(p.volume);
        c.audioSettings.pan = p.pan;
        c.audioSettings.mute = p.mute;
        c.audioSettings.solo = p.solo;
    }
    return c;
}

// Only volumeDB changes, so setVolume(0.5) on a muted take leaves volume() at 0 until it is
// unmuted.
void StackClip::setVolume(double linear) { audioSettings.volumeDB = decibelsFromLinear(linear); }

StackClip StackClip::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    StackClip c;
    // Keys read with optional() may be missing from older or sparse data. id, filePath, name,
    // duration, timelineStart, visualLayout and audioSettings must be present.
    c.id = r.required<crypto::Uuid>("id");
    c.assetID = r.optional<domain::AssetID>("assetID");
    c.filePath = r.required<std::string>("filePath");
    c.name = r.required<std::string>("name");
    c.duration = r.required<CodableCMTime>("duration");
    c.timelineStart = r.required<CodableCMTime>("timelineStart");
    c.syncMarker = r.optional<CodableCMTime>("syncMarker");
    c.guideSyncPoint = r.optional<CodableCMTime>("guideSyncPoint");
    c.takeSyncPoint = r.optional<CodableCMTime>("takeSyncPoint");
    c.syncStatus = r.optional<ClipSyncStatus>("syncStatus");
    c.slateSuggestion = r.optional<SlateSyncSuggestion>("slateSuggestion");
    c.timeMap = r.optional<timemap::TimeMap>("timeMap");
    c.externalSyncEvidence = r.optional<timemap::ExternalSyncEvidence>("externalSyncEvidence");
    c.manualTimingCorrection = r.optional<timemap::ManualTimingCorrectionEvidence>("manualTimingCorrection");
    c.visualLayout = r.required<ClipVisualLayout>("visualLayout");
    c.audioSettings = r.required<ClipAudioSettings>("audioSettings");
    return c;
}

// Writes every field under the key fromJson reads, optional ones included. How an absent value is
// written is left to ObjectWriter.
json::Value StackClip::toJson(const json::Options& o) const {
    json::ObjectWriter w(o);
    w.set("id", id);
    w.set("assetID", assetID);
    w.set("filePath", filePath);
    w.set("name", name);
    w.set("duration", duration);
    w.set("timelineStart", timelineStart);
    w.set("syncMarker", syncMarker);
    w.set("guideSyncPoint", guideSyncPoint);
    w.set("takeSyncPoint", takeSyncPoint);
    w.set("syncStatus", syncStatus);
    w.set("slateSuggestion", slateSuggestion);
    w.set("timeMap", timeMap);
    w.set("externalSyncEvidence", externalSyncEvidence);
    w.set("manualTimingCorrection", manualTimingCorrection);
    w.set("visualLayout", visualLayout);
    w.set("audioSettings", audioSettings);
    return w.take();
}

}  // namespace dz::models
