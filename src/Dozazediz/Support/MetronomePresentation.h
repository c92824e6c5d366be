#pragma once
// The project metronome as the header's button and its popover show it, and the lock that
// keeps every take of a project on the same click: once the project holds a real take
// (any clip besides the guide), or its flag says so, the setting no longer changes. The
// synthetic demo project is never locked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Dozazediz/Models/ProjectModel.h"
#include "DozazedizDomain/MetronomeSettings.h"

namespace dz::support {

namespace MetronomePresentation {

// `recordedTakeCount`: the clips other than the guide (every clip without a guide).
bool isLocked(const models::StackProject& project, std::size_t recordedTakeCount);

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

}  // namespace dz::support
