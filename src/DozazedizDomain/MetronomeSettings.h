#pragma once
// The click track's switch, tempo and level. The tempo and level are always in range:
// construction, every assignment and decoding clamp them.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Platform/Json/Json.h"

namespace dz::domain {

class MetronomeSettings {
public:
    static constexpr std::int64_t minimumBPM = 30;
    static constexpr std::int64_t maximumBPM = 300;
    static constexpr std::int64_t defaultBPM = 120;
    static constexpr double defaultVolume = 0.5;

    // Off, 120 BPM, level 0.5: what an empty document decodes to.
    MetronomeSettings() = default;
    MetronomeSettings(bool isEnabled, std::int64_t bpm, double volume);

    static std::int64_t clampedBPM(std::int64_t bpm);
    // Not-a-number and infinities give 0.5; at or below 0 gives 0; above 1 gives 1.
    static double clampedVolume(double volume);

    bool isEnabled() const { return isEnabled_; }
    std::int64_t bpm() const { return bpm_; }
    double volume() const { return volume_; }

    void setIsEnabled(bool isEnabled) { isEnabled_ = isEnabled; }
    void setBPM(std::int64_t bpm) { bpm_ = clampedBPM(bpm); }
    void setVolume(double volume) { volume_ = clampedVolume(volume); }

    friend bool operator==(const MetronomeSettings&, const MetronomeSettings&) = default;

    // Lenient: every key may be missing or null; present values are clamped. A value of
    // the wrong type still fails.
    static MetronomeSettings fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;

private:
    bool isEnabled_ = false;
    std::int64_t bpm_ = defaultBPM;
    double volume_ = defaultVolume;
};

}  // namespace dz::domain

template <>
struct std::hash<dz::domain::MetronomeSettings> {
    std::size_t operator()(const dz::domain::MetronomeSettings& m) const noexcept;
};
