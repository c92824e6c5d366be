#pragma once
// The clip inspector's sound controls (Audio tab): the level and pan slider tables, the
// field of the take's audio settings each row edits, and their value texts.

#include <array>
#include <string>
#include <string_view>

#include "Dozazediz/Engines/ClosedRange.h"
#include "Dozazediz/Models/ClipModel.h"

namespace dz::presentation {

enum class ClipMixSliderControlID { volume, pan };

struct ClipMixSliderControl {
    ClipMixSliderControlID id = ClipMixSliderControlID::volume;
    std::string_view title;
    engines::ClosedRange range;
    std::string_view suffix;  // not shown: the value texts carry their units
    friend bool operator==(const ClipMixSliderControl&, const ClipMixSliderControl&) = default;
};

namespace ClipMixControlPresentation {

inline constexpr std::array<ClipMixSliderControl, 1> sliders = {{{ClipMixSliderControlID::volume, "Volume", {-60, 12}, "dB"}}};
inline constexpr std::array<ClipMixSliderControl, 1> advancedSliders = {{{ClipMixSliderControlID::pan, "Pan", {-1, 1}, ""}}};

inline constexpr std::string_view sectionTitle = "Take sound";
inline constexpr std::string_view sectionSubtitle = "Balance this take with the guide.";
inline constexpr std::string_view muteTitle = "Mute";
inline constexpr std::string_view soloTitle = "Solo";
inline constexpr std::string_view advancedTitle = "More sound controls";

double value(const models::ClipAudioSettings& settings, ClipMixSliderControlID id);
void updateValue(models::ClipAudioSettings& settings, ClipMixSliderControlID id, double value);
// Volume "-6.0 dB"; pan "Center" below 0.005 either way, else "L 1", "R 35".
std::string valueText(const models::ClipAudioSettings& settings, ClipMixSliderControlID id);

}  // namespace ClipMixControlPresentation

}  // namespace dz::presentation
