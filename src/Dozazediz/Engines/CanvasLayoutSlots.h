#pragma once
// Where each layout preset puts the take at a given position in the clip list: its
// centre (x from the left edge, y from the bottom edge upwards), its scale and its
// drawing order. Pure arithmetic on the canvas size, so one preset gives the same
// picture at any canvas size.

#include <cstdint>

#include "Dozazediz/Models/ProjectSettings.h"

namespace dz::engines {

struct CanvasLayoutSlot {
    double x = 0;
    double y = 0;
    double scale = 1;
    std::int64_t zIndex = 0;
    friend bool operator==(const CanvasLayoutSlot&, const CanvasLayoutSlot&) = default;
};

// `index` is the take's position in the clip list (0 first). Takes beyond a preset's
// places share its last place.
CanvasLayoutSlot canvasLayoutSlot(models::LayoutPreset preset, int index, double canvasWidth, double canvasHeight);

// The preset that suits a number of takes: none or one take, a main picture with insets;
// two, side by side; three or four, the four grid; more, the eight grid.
models::LayoutPreset layoutPresetForClipCount(std::size_t count);

}  // namespace dz::engines
