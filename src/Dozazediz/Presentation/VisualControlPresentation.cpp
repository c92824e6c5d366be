/*
 * Reads, writes, ranges and formats the five slider rows of the picture controls. One template,
 * field, picks the layout member for a row id and serves both the const read in value and the
 * write in updateValue. valueText reads through value and picks the unit for each row.
 */
#include "Dozazediz/Presentation/VisualControlPresentation.h"

#include <algorithm>

#include "Dozazediz/Presentation/InspectorValueTexts.h"

namespace dz::presentation {

namespace {

// The row's field, for reading and writing alike.
template <class Layout>
auto& field(Layout& layout, VisualSliderControlID id) {
    // Opacity is reached through the break and the return after the switch, so every id, even one
    // outside the enum, yields a reference.
    switch (id) {
    case VisualSliderControlID::x: return layout.x;
    case VisualSliderControlID::y: return layout.y;
    case VisualSliderControlID::scale: return layout.scale;
    case VisualSliderControlID::rotation: return layout.rotationDegrees;
    case VisualSliderControlID::opacity: break;
    }
    return layout.opacity;
}

}  // namespace

double VisualControlPresentation::value(const models::ClipVisualLayout& layout, VisualSliderControlID id) {
    return field(layout, id);
}

void VisualControlPresentation::updateValue(models::ClipVisualLayout& layout, VisualSliderControlID id,
                                            double value) {
    field(layout, id) = value;
}

engines::ClosedRange VisualControlPresentation::range(const VisualSliderControl& control,
                                                      const models::CanvasFrame& canvas) {
    switch (control.id) {
    // Here x and y run over the project's canvas instead of the table's fixed 1080 and 1920;
    // scale, rotation and opacity keep the table's range.
    case VisualSliderControlID::x: return {0, canvas.width};
    case VisualSliderControlID::y: return {0, canvas.height};
    default: return control.range;
    }
}

std::string VisualControlPresentation::valueText(const models::ClipVisualLayout& layout, VisualSliderControlID id) {
    const double v = value(layout, id);
    switch (id) {
    case VisualSliderControlID::x:
    // Position rows show px and rotation shows deg. Scale and opacity show a percent, so a scale
    // of 1.5 reads "150%".
    case VisualSliderControlID::y: return InspectorValueTexts::wholeNumber(v) + " px";
    case VisualSliderControlID::scale:
    case VisualSliderControlID::opacity: return InspectorValueTexts::percent(v);
    case VisualSliderControlID::rotation: break;
    }
    return InspectorValueTexts::wholeNumber(v) + " deg";
}

std::string VisualControlPresentation::layerText(std::int64_t zIndex) { return "Layer " + std::to_string(zIndex); }

std::int64_t VisualControlPresentation::clampedLayer(std::int64_t zIndex) {
    // std::clamp requires the low bound not above the high one, which 0 and 20 meet. Example: 25
    // becomes 20 and -1 becomes 0.
    return std::clamp(zIndex, minimumLayer, maximumLayer);
}

}  // namespace dz::presentation
