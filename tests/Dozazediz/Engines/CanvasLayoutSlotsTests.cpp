/*
 * Checks the free functions behind the layouts: canvasLayoutSlot gives the centre, scale and
 * drawing order of one index in a preset for a canvas width and height, and
 * layoutPresetForClipCount picks a preset from the number of takes. Slot positions grow with the
 * canvas, while scale and zIndex do not.
 */
#include "Dozazediz/Engines/CanvasLayoutSlots.h"

#include <gtest/gtest.h>

using dz::engines::canvasLayoutSlot;
using dz::engines::CanvasLayoutSlot;
using dz::engines::layoutPresetForClipCount;
using dz::models::kAllLayoutPresets;
using dz::models::LayoutPreset;

TEST(CanvasLayoutSlotsTest, PlacesOnTheDefaultCanvas) {
    struct Case { LayoutPreset preset; int index; double x, y, scale; int z; };
    // Indices past a preset's last place reuse an earlier place and keep their own zIndex:
    // twoStack index 2 sits with index 1, and eightGrid index 9 with index 7. For mainPlusInsets,
    // k is the index minus one, capped at 6, and runs over two columns 660.96 apart and rows 360
    // apart from (209.52, 280.32); index 4 is k = 3, the right column of the second row, at
    // (870.48, 640.32).
    const Case cases[] = {
        {LayoutPreset::twoStack, 0, 540, 480, 0.5, 0},
        {LayoutPreset::twoStack, 1, 540, 1440, 0.5, 1},
        {LayoutPreset::twoStack, 2, 540, 1440, 0.5, 2},
        {LayoutPreset::twoSideBySide, 0, 270, 960, 0.5, 0},
        {LayoutPreset::twoSideBySide, 3, 810, 960, 0.5, 3},
        {LayoutPreset::fourGrid, 0, 270, 480, 0.5, 0},
        {LayoutPreset::fourGrid, 3, 810, 1440, 0.5, 3},
        {LayoutPreset::fourGrid, 4, 270, 1440, 0.5, 4},  // shares the place of index 2, drawn over it
        {LayoutPreset::fourGrid, 7, 810, 1440, 0.5, 7},
        {LayoutPreset::eightGrid, 0, 270, 240, 0.25, 0},
        {LayoutPreset::eightGrid, 5, 810, 1200, 0.25, 5},
        {LayoutPreset::eightGrid, 6, 270, 1680, 0.25, 6},
        {LayoutPreset::eightGrid, 7, 810, 1680, 0.25, 7},
        {LayoutPreset::eightGrid, 9, 810, 1680, 0.25, 9},
        {LayoutPreset::mainPlusInsets, 0, 540, 960, 1.0, 0},
        {LayoutPreset::mainPlusInsets, 1, 209.52, 280.32, 0.22, 2},
        {LayoutPreset::mainPlusInsets, 4, 870.48, 640.32, 0.22, 5},
        {LayoutPreset::mainPlusInsets, 7, 209.52, 1360.32, 0.22, 8},
        {LayoutPreset::mainPlusInsets, 9, 209.52, 1360.32, 0.22, 10},  // everyone from index 7 on shares k = 6
    };
    for (const Case& c : cases) {
        const CanvasLayoutSlot s = canvasLayoutSlot(c.preset, c.index, 1080, 1920);
        // Names the preset and index in any failure from this case.
        SCOPED_TRACE(std::string(dz::models::rawValue(c.preset)) + " #" + std::to_string(c.index));
        EXPECT_NEAR(s.x, c.x, 1e-9);
        EXPECT_NEAR(s.y, c.y, 1e-9);
        EXPECT_EQ(s.scale, c.scale);
        EXPECT_EQ(s.zIndex, c.z);
    }
}

TEST(CanvasLayoutSlotsTest, HalfCanvasGivesHalfCoordinatesAndEqualScales) {
    // Runs every preset over indices 0 to 8, one past the last place of even the eight-grid.
    for (LayoutPreset preset : kAllLayoutPresets) {
        for (int i = 0; i < 9; ++i) {
            const auto full = canvasLayoutSlot(preset, i, 1080, 1920);
            const auto half = canvasLayoutSlot(preset, i, 540, 960);
            EXPECT_DOUBLE_EQ(half.x * 2, full.x);
            EXPECT_DOUBLE_EQ(half.y * 2, full.y);
            EXPECT_EQ(half.scale, full.scale);
            EXPECT_EQ(half.zIndex, full.zIndex);
        }
    }
}

TEST(CanvasLayoutSlotsTest, PresetByNumberOfTakes) {
    // Zero and one take both get the main picture with insets, and three takes already use the
    // four-grid.
    EXPECT_EQ(layoutPresetForClipCount(0), LayoutPreset::mainPlusInsets);
    EXPECT_EQ(layoutPresetForClipCount(1), LayoutPreset::mainPlusInsets);
    EXPECT_EQ(layoutPresetForClipCount(2), LayoutPreset::twoSideBySide);
    EXPECT_EQ(layoutPresetForClipCount(3), LayoutPreset::fourGrid);
    EXPECT_EQ(layoutPresetForClipCount(4), LayoutPreset::fourGrid);
    EXPECT_EQ(layoutPresetForClipCount(5), LayoutPreset::eightGrid);
    EXPECT_EQ(layoutPresetForClipCount(8), LayoutPreset::eightGrid);
}
