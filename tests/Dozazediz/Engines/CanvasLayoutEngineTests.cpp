/*
 * Checks CanvasLayoutEngine against worked numbers on its default 1080 by 1920 canvas at 30 frames
 * per second. transform gives one clip's ClipVisualLayout for a preset, an index and a clip count,
 * and apply writes those layouts into a list of takes. Every layout checked here is upright, fully
 * opaque and uncropped, whatever the take held before.
 */
#include "Dozazediz/Engines/CanvasLayoutEngine.h"

#include <gtest/gtest.h>

#include <limits>

using dz::engines::CanvasLayoutEngine;
using dz::models::CanvasFrame;
using dz::models::ClipVisualLayout;
using dz::models::LayoutPreset;
using dz::models::StackClip;

namespace {

// Builds a take whose layout has every field set away from its default, so a test can see that
// apply overwrites all of them and leaves the file, name, duration, volume and pan as they were.
StackClip clip(const std::string& name) {
    StackClip::Parameters p;
    p.filePath = "/takes/" + name + ".mov";
    p.name = name;
    p.duration = dz::media::MediaTime::make(10, 1);
    p.volume = 0.5;
    p.pan = -0.3;
    ClipVisualLayout custom;
    custom.x = 1;
    custom.y = 2;
    custom.scale = 3;
    custom.rotationDegrees = 45;
    custom.crop = {0.1, 0.2, 0.5, 0.5};
    custom.opacity = 0.25;
    custom.zIndex = 99;
    p.visualLayout = custom;
    return StackClip::make(p);
}

}  // namespace

TEST(CanvasLayoutEngineTest, WorkedValuesOnTheDefaultCanvas) {
    const CanvasFrame canvas = CanvasLayoutEngine::defaultCanvas();
    EXPECT_EQ(canvas, (CanvasFrame{1080, 1920, 30}));
    struct Case { LayoutPreset preset; int index; double x, y, scale; std::int64_t z; };
    // Two grid places and two insets; an inset's zIndex is its index plus one, so index 4 is drawn
    // at 5, while grid places keep their index as zIndex.
    for (const Case& c : {Case{LayoutPreset::fourGrid, 3, 810, 1440, 0.5, 3},
                          Case{LayoutPreset::eightGrid, 5, 810, 1200, 0.25, 5},
                          Case{LayoutPreset::mainPlusInsets, 1, 209.52, 280.32, 0.22, 2},
                          Case{LayoutPreset::mainPlusInsets, 4, 870.48, 640.32, 0.22, 5}}) {
        const ClipVisualLayout l = CanvasLayoutEngine::transform(c.preset, c.index, 8, canvas);
        EXPECT_NEAR(l.x, c.x, 0.005);
        EXPECT_NEAR(l.y, c.y, 0.005);
        EXPECT_EQ(l.scale, c.scale);
        EXPECT_EQ(l.zIndex, c.z);
        EXPECT_EQ(l.rotationDegrees, 0);
        EXPECT_EQ(l.opacity, 1);
        EXPECT_EQ(l.crop, (dz::models::CropRect{0, 0, 1, 1}));
    }
    // The drawing order of an inset is one above its index, even for the largest index.
    EXPECT_EQ(CanvasLayoutEngine::transform(LayoutPreset::mainPlusInsets, std::numeric_limits<int>::max(), 8, canvas).zIndex,
              std::int64_t{std::numeric_limits<int>::max()} + 1);
    // The count never moves a slot.
    EXPECT_EQ(CanvasLayoutEngine::transform(LayoutPreset::fourGrid, 1, 2, canvas),
              CanvasLayoutEngine::transform(LayoutPreset::fourGrid, 1, 7, canvas));
}

TEST(CanvasLayoutEngineTest, ApplyReplacesOnlyTheLayoutAndKeepsTheOrder) {
    // An empty list gives an empty result rather than failing.
    EXPECT_TRUE(CanvasLayoutEngine::apply(LayoutPreset::fourGrid, {}, CanvasLayoutEngine::defaultCanvas()).empty());

    std::vector<StackClip> clips{clip("a"), clip("b"), clip("c"), clip("d"), clip("e")};
    const auto laidOut = CanvasLayoutEngine::apply(LayoutPreset::fourGrid, clips, CanvasLayoutEngine::defaultCanvas());
    ASSERT_EQ(laidOut.size(), clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
        StackClip expected = clips[i];
        // The count passed is the list's size, 5, even though the four-grid has only four places.
        expected.visualLayout = CanvasLayoutEngine::transform(LayoutPreset::fourGrid, int(i), 5,
                                                              CanvasLayoutEngine::defaultCanvas());
        EXPECT_EQ(laidOut[i], expected);
    }
    // The fifth take shares the place of the third and is drawn over it.
    EXPECT_EQ(laidOut[4].visualLayout.x, 270);
    EXPECT_EQ(laidOut[4].visualLayout.y, 1440);
    EXPECT_GT(laidOut[4].visualLayout.zIndex, laidOut[2].visualLayout.zIndex);
}
