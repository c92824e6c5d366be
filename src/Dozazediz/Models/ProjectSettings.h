#pragma once
// The small records a project holds besides its takes: the output canvas, the master
// bus, the slate chirp's parameters, the last slate recording, and the canvas layouts.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Dozazediz/Models/CodableCMTime.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"

namespace dz::models {

// Levels at or below this many decibels are silence.
inline constexpr double kSilenceFloorDB = -96.0;

// 20·log10(x) for x above 0, else the silence floor (also for NaN).
double decibelsFromLinear(double x);
// 10^(dB/20) above the silence floor, else 0 (also for NaN).
double linearFromDecibels(double dB);

struct CanvasFrame {
    double width = 1080;
    double height = 1920;
    double frameRate = 30;

    double aspectRatio() const { return width / height; }

    static CanvasFrame fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const CanvasFrame&, const CanvasFrame&) = default;
};

struct MasterBusSettings {
    double gainDB = 0;
    bool compressorEnabled = false;
    bool limiterEnabled = false;
    double reverbAmount = 0;
    double glueCompressionAmount = 35;  // percent, stored as given
    double glueCompressionMakeupDB = 1.5;

    // A given gainDB is stored as is; without one it comes from the linear gain.
    static MasterBusSettings make(double gain, std::optional<double> gainDB, bool compressorEnabled,
                                  bool limiterEnabled, double reverbAmount, double glueCompressionAmount,
                                  double glueCompressionMakeupDB);

    double gain() const { return linearFromDecibels(gainDB); }
    void setGain(double linear) { gainDB = decibelsFromLinear(linear); }
    double clampedGlueCompressionAmount() const;
    // Whether the master bus has to be rendered offline rather than applied live.
    bool requiresRenderedMaster() const;

    static MasterBusSettings fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const MasterBusSettings&, const MasterBusSettings&) = default;
};

struct SlateCueSignature {
    std::int64_t version = 0;
    double sampleRate = 0;
    double durationSeconds = 0;
    double startFrequency = 0;
    double endFrequency = 0;
    double amplitude = 0;

    static SlateCueSignature fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const SlateCueSignature&, const SlateCueSignature&) = default;
};

struct SlateTrackingSession {
    crypto::Uuid guideClipID;
    CodableCMTime guideSlateTime;
    double countInSeconds = 0;
    SlateCueSignature cueSignature;
    std::optional<std::string> guideOutputDeviceUID;
    std::optional<std::string> slateOutputDeviceUID;

    static SlateTrackingSession make(const crypto::Uuid& guideClipID, const media::MediaTime& guideSlateTime,
                                     double countInSeconds, const SlateCueSignature& cueSignature,
                                     std::optional<std::string> guideOutputDeviceUID,
                                     std::optional<std::string> slateOutputDeviceUID);

    static SlateTrackingSession fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const SlateTrackingSession&, const SlateTrackingSession&) = default;
};

enum class LayoutPreset { twoStack, twoSideBySide, fourGrid, eightGrid, mainPlusInsets };

inline constexpr std::array<LayoutPreset, 5> kAllLayoutPresets = {
    LayoutPreset::twoStack, LayoutPreset::twoSideBySide, LayoutPreset::fourGrid, LayoutPreset::eightGrid,
    LayoutPreset::mainPlusInsets};

// A preset's raw value is the layout style a draft names for it.
std::string_view rawValue(LayoutPreset preset);
// A preset's identity is its raw value.
inline std::string_view id(LayoutPreset preset) { return rawValue(preset); }
// Exact, case-sensitive match of a raw value.
std::optional<LayoutPreset> layoutPresetFromRawValue(std::string_view text);
// The raw values in declaration order, for the JSON layer.
std::span<const std::string_view> rawNames(LayoutPreset);

}  // namespace dz::models
