/*
 * Turns each clip's position in the list into a visual layout: apply() walks the clips by index
 * and transform() takes centre, scale and drawing order from canvasLayoutSlot(), setting rotation
 * to 0, crop to the whole unit rectangle and opacity to 1.
 */
#include "Dozazediz/Engines/CanvasLayoutEngine.h"

namespace dz::engines {

models::ClipVisualLayout CanvasLayoutEngine::transform(models::LayoutPreset preset, int index, int /*count*/,
                                                       const models::CanvasFrame& canvas) {
    const CanvasLayoutSlot slot = canvasLayoutSlot(preset, index, canvas.width, canvas.height);
    models::ClipVisualLayout layout;
    layout.x = slot.x;
    layout.y = slot.y;
    layout.scale = slot.scale;
    layout.rotationDegrees = 0;
    layout.crop = models::CropRect{0, 0, 1, 1};
    layout.opacity = 1;
    layout.zIndex = slot.zIndex;
    return layout;
}

std::vector<models::StackClip> CanvasLayoutEngine::apply(models::LayoutPreset preset,
                                                         std::vector<models::StackClip> clips,
                                                         const models::CanvasFrame& canvas) {
    // The clip count is narrowed to int, and each index i is passed on as the slot index.
    const int count = static_cast<int>(clips.size());
    for (int i = 0; i < count; ++i) clips[i].visualLayout = transform(preset, i, count, canvas);
    return clips;
}

}  // namespace dz::engines
