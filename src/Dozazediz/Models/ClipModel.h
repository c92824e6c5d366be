#pragma once
// One take of the project: its media, its place on the timeline, the sync points and
// evidence that put it there, its picture on the canvas and its sound.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Dozazediz/Models/CodableCMTime.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "DozazedizTimeMap/TimeMap.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"

namespace dz::models {

enum class ClipSyncStatus { needsSync, synced, fineTuned };

std::string_view rawValue(ClipSyncStatus status);
// Exactly one of the three raw texts (case matters), or nothing.
std::optional<ClipSyncStatus> clipSyncStatusFromRawValue(std::string_view text);
// The raw values in declaration order, for the JSON layer.
std::span<const std::string_view> rawNames(ClipSyncStatus);

// Fractions of the source frame; the whole frame is 0, 0, 1, 1.
struct CropRect {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;

    static CropRect fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The defaults are a new take's picture: centred on the 1080 x 1920 canvas, fitted, opaque.
struct ClipVisualLayout {
    double x = 540;  // centre, canvas pixels from the left edge
    double y = 960;  // centre, canvas pixels up from the bottom edge
    double scale = 1;
    double rotationDegrees = 0;
    CropRect crop;
    double opacity = 1;
    std::int64_t zIndex = 0;

    static ClipVisualLayout fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const ClipVisualLayout&, const ClipVisualLayout&) = default;
};

struct ClipAudioSettings {
    double volumeDB = 0;  // -96 dB or less is silence
    double pan = 0;
    bool mute = false;
    bool solo = false;
    bool eqEnabled = false;
    bool compressorEnabled = false;
    double reverbSendAmount = 0;

    // 0 when muted or at the silence floor, else 10^(volumeDB/20).
    double linearGain() const;

    static ClipAudioSettings fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const ClipAudioSettings&, const ClipAudioSettings&) = default;
};

struct SlateSyncSuggestion {
    CodableCMTime takeSlateTime;
    double confidence = 0;
    std::int64_t cueSignatureVersion = 0;

    static SlateSyncSuggestion make(const media::MediaTime& takeSlateTime, double confidence,
                                    std::int64_t cueSignatureVersion);

    static SlateSyncSuggestion fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const SlateSyncSuggestion&, const SlateSyncSuggestion&) = default;
};

struct StackClip {
    crypto::Uuid id;
    std::optional<domain::AssetID> assetID;
    std::string filePath;
    std::string name;
    CodableCMTime duration;
    CodableCMTime timelineStart;
    std::optional<CodableCMTime> syncMarker;
    std::optional<CodableCMTime> guideSyncPoint;
    std::optional<CodableCMTime> takeSyncPoint;
    std::optional<ClipSyncStatus> syncStatus;
    std::optional<SlateSyncSuggestion> slateSuggestion;
    std::optional<timemap::TimeMap> timeMap;
    std::optional<timemap::ExternalSyncEvidence> externalSyncEvidence;
    std::optional<timemap::ManualTimingCorrectionEvidence> manualTimingCorrection;
    ClipVisualLayout visualLayout;
    ClipAudioSettings audioSettings;

    // What a take is made from. Given audio settings are stored as they are and the
    // volume, pan, mute and solo arguments are then ignored; without them the take's
    // sound comes from those four, the volume being a linear gain.
    struct Parameters {
        crypto::Uuid id = crypto::Uuid::random();
        std::optional<domain::AssetID> assetID;
        std::string filePath;
        std::string name;
        media::MediaTime duration;
        media::MediaTime timelineStart = media::MediaTime::zero();
        std::optional<media::MediaTime> syncMarker;
        std::optional<media::MediaTime> guideSyncPoint;
        std::optional<media::MediaTime> takeSyncPoint;
        std::optional<ClipSyncStatus> syncStatus;
        std::optional<SlateSyncSuggestion> slateSuggestion;
        std::optional<timemap::TimeMap> timeMap;
        std::optional<timemap::ExternalSyncEvidence> externalSyncEvidence;
        std::optional<timemap::ManualTimingCorrectionEvidence> manualTimingCorrection;
        double volume = 1;
        double pan = 0;
        bool mute = false;
        bool solo = false;
        ClipVisualLayout visualLayout;
        std::optional<ClipAudioSettings> audioSettings;
    };
    static StackClip make(Parameters parameters);

    const ClipVisualLayout& visual() const { return visualLayout; }
    void setVisual(const ClipVisualLayout& layout) { visualLayout = layout; }
    // The gain after mute, so a muted take reads 0.
    double volume() const { return audioSettings.linearGain(); }
    // Sets the level from a linear gain; mute stays as it is.
    void setVolume(double linear);
    double pan() const { return audioSettings.pan; }
    void setPan(double pan) { audioSettings.pan = pan; }
    bool mute() const { return audioSettings.mute; }
    void setMute(bool mute) { audioSettings.mute = mute; }
    bool solo() const { return audioSettings.solo; }
    void setSolo(bool solo) { audioSettings.solo = solo; }

    static StackClip fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const StackClip&, const StackClip&) = default;
};

}  // namespace dz::models
