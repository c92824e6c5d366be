/*
 * Turns metronome settings into the texts of the header button and its popover, and decides
 * whether closing the popover sends a setting to the store.
 */
#include "Dozazediz/Presentation/MetronomePresentation.h"

#include <cmath>

namespace dz::presentation::MetronomePresentation {

std::string buttonText(const domain::MetronomeSettings& settings) {
    return settings.isEnabled() ? std::to_string(settings.bpm()) + " BPM" : "Metronome";
}

std::string accessibilityLabel(const domain::MetronomeSettings& settings) {
    return settings.isEnabled() ? "Metronome, " + std::to_string(settings.bpm()) + " BPM" : "Metronome off";
}

std::string volumeText(double volume) {
    // The settings keep the volume within 0...1, so the product is a small whole number.
    const double clamped = domain::MetronomeSettings::clampedVolume(volume);
    // llround rounds halves away from zero; after clamping, the percentage lies between 0 and 100
    // inclusive.
    return std::to_string(std::llround(clamped * 100)) + "%";
}

std::string explanation(bool locked) {
    return locked ? "Locked after the first real take: later takes use the same click settings."
                  : "The click plays in the iPhone headphones and is kept out of the recorded track.";
}

std::optional<domain::MetronomeSettings> settingOnClose(bool isEnabled, std::int64_t bpm, double volume,
                                                        const domain::MetronomeSettings& projectSetting, bool locked) {
    // The comparison uses the settings type's own equality on the value built from the three
    // controls.
    const domain::MetronomeSettings setting(isEnabled, bpm, volume);
    // While locked, the setting is returned even when it is equal to the project's, so every close
    // reaches the store.
    if (locked || setting != projectSetting) return setting;
    return std::nullopt;
}

}  // namespace dz::presentation::MetronomePresentation
