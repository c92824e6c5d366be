/*
 * Places takes at fixed fractions of the canvas width and height and picks a preset from a take
 * count. A negative index is placed like 0, yet the raw index is still returned as the drawing
 * order.
 */
#include "Dozazediz/Engines/CanvasLayoutSlots.h"

#include <algorithm>

namespace dz::engines {

using models::LayoutPreset;

CanvasLayoutSlot canvasLayoutSlot(LayoutPreset preset, int index, double W, double H) {
    const int i = std::max(index, 0);
    const int column = i % 2;
    switch (preset) {
    case LayoutPreset::twoStack:
        return {W * 0.5, i == 0 ? H * 0.25 : H * 0.75, 0.5, index};
    case LayoutPreset::twoSideBySide:
        return {i == 0 ? W * 0.25 : W * 0.75, H * 0.5, 0.5, index};
    case LayoutPreset::fourGrid: {
        const int row = i < 4 ? i / 2 : 1;
        return {column == 0 ? W * 0.25 : W * 0.75, row == 0 ? H * 0.25 : H * 0.75, 0.5, index};
    }
    case LayoutPreset::eightGrid: {
        const int row = i <= 7 ? i / 2 : 3;
        // Two columns of four rows: index 5 is column 1, row 2, so x 0.75W, y 0.625H, scale 0.25.
        return {column == 0 ? W * 0.25 : W * 0.75, H * 0.125 + H * row * 0.25, 0.25, index};
    }
    case LayoutPreset::mainPlusInsets: {
        if (i == 0) return {W * 0.5, H * 0.5, 1.0, 0};
        const int k = std::min(i - 1, 6);
        // Inset index 3 gives k 2: left side at 0.194W, y 0.146H plus 0.1875H, drawn at z 4 above
        // the main picture at 0.
        return {k % 2 == 0 ? W * 0.194 : W * 0.806, H * 0.146 + H * (k / 2) * 0.1875, 0.22, std::int64_t{index} + 1};
    }
    }
    return {W * 0.5, H * 0.5, 1.0, index};
}

LayoutPreset layoutPresetForClipCount(std::size_t count) {
    if (count <= 1) return LayoutPreset::mainPlusInsets;
    if (count == 2) return LayoutPreset::twoSideBySide;
    if (count <= 4) return LayoutPreset::fourGrid;
    return LayoutPreset::eightGrid;
}

}  // namespace dz::engines
