#pragma once
// The project metronome as the header's button and its popover show it. Whether it is
// locked is the store's to say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DozazedizDomain/MetronomeSettings.h"

namespace dz::presentation {

namespace MetronomePresentation {

// "120 BPM" while enabled, otherwise "Metronome".
std::string buttonText(const domain::MetronomeSettings& settings);
// "Metronome, 120 BPM" while enabled, otherwise "Metronome off".
std::string accessibilityLabel(const domain::MetronomeSettings& settings);
// The volume as a whole percentage, halves away from zero: 0.125 reads "13%".
std::string volumeText(double volume);
// What the popover says under its controls.
std::string explanation(bool locked);

// What closing the popover sends to the store: the setting built from its three controls,
// but only when it differs from the project's metronome, or while locked (so the store
// answers with its locked message). Nothing when opening and closing changed nothing.
std::optional<domain::MetronomeSettings> settingOnClose(bool isEnabled, std::int64_t bpm, double volume,
                                                        const domain::MetronomeSettings& projectSetting, bool locked);

inline constexpr std::string_view helpText = "Set the project metronome for iPhone takes";
inline constexpr std::string_view heading = "Metronome";
inline constexpr std::string_view subheading = "For iPhone takes";
inline constexpr std::string_view toggleTitle = "Hear a click while recording";

}  // namespace MetronomePresentation

}  // namespace dz::presentation
