#pragma once
// The clip inspector's picture controls (Video tab): the slider table, the value each row
// shows and edits in the take's visual layout, its range on the project's canvas, its
// value text, and the layer stepper's rule.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Dozazediz/Engines/ClosedRange.h"
#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectSettings.h"

namespace dz::presentation {

enum class VisualSliderControlID { x, y, scale, rotation, opacity };

struct VisualSliderControl {
    VisualSliderControlID id = VisualSliderControlID::x;
    std::string_view title;
    engines::ClosedRange range;
    friend bool operator==(const VisualSliderControl&, const VisualSliderControl&) = default;
};

namespace VisualControlPresentation {

inline constexpr std::array<VisualSliderControl, 5> sliders = {{
    {VisualSliderControlID::x, "Horizontal", {0, 1080}},
    {VisualSliderControlID::y, "Vertical", {0, 1920}},
    {VisualSliderControlID::scale, "Scale", {0.05, 1.5}},
    {VisualSliderControlID::rotation, "Rotate", {-180, 180}},
    {VisualSliderControlID::opacity, "Opacity", {0, 1}},
}};
// Shown at once: "Horizontal", "Vertical", "Scale"; inside the disclosure: "Rotate", "Opacity".
inline constexpr std::span<const VisualSliderControl> defaultSliders{sliders.data(), 3};
inline constexpr std::span<const VisualSliderControl> advancedSliders{sliders.data() + 3, 2};

inline constexpr std::string_view sectionTitle = "Video placement";
inline constexpr std::string_view sectionSubtitle = "Move or resize this video in the frame.";
inline constexpr std::string_view advancedTitle = "Rotate, fade, and layer";
inline constexpr std::int64_t minimumLayer = 0;
inline constexpr std::int64_t maximumLayer = 20;

double value(const models::ClipVisualLayout& layout, VisualSliderControlID id);
// Stores `value` unchanged in the row's field.
void updateValue(models::ClipVisualLayout& layout, VisualSliderControlID id, double value);
// Horizontal and vertical run over the canvas; the others over the row's own range.
engines::ClosedRange range(const VisualSliderControl& control, const models::CanvasFrame& canvas);
// "540 px", "150%", "-13 deg": whole numbers, halves away from zero.
std::string valueText(const models::ClipVisualLayout& layout, VisualSliderControlID id);
// "Layer 3".
std::string layerText(std::int64_t zIndex);
// The stepper's new value held within 0...20.
std::int64_t clampedLayer(std::int64_t zIndex);

}  // namespace VisualControlPresentation

}  // namespace dz::presentation
