#pragma once
// The layout presets as whole picture layouts of takes on the vertical canvas. The
// slots themselves are in CanvasLayoutSlots.h; a slot always has no rotation, the full
// picture and full opacity, so applying a preset also resets those.

#include <vector>

#include "Dozazediz/Engines/CanvasLayoutSlots.h"
#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectSettings.h"

namespace dz::engines {

class CanvasLayoutEngine {
public:
    static constexpr double canvasWidth = 1080;
    static constexpr double canvasHeight = 1920;
    static models::CanvasFrame defaultCanvas() { return models::CanvasFrame{canvasWidth, canvasHeight, 30}; }

    // The layout of the take at `index` (0 first). `count` does not change the slot; only
    // the canvas width and height are read.
    static models::ClipVisualLayout transform(models::LayoutPreset preset, int index, int count,
                                              const models::CanvasFrame& canvas);

    // The same clips in the same order, each with the layout of its index; nothing else
    // of a clip changes.
    static std::vector<models::StackClip> apply(models::LayoutPreset preset, std::vector<models::StackClip> clips,
                                                const models::CanvasFrame& canvas);
};

}  // namespace dz::engines
