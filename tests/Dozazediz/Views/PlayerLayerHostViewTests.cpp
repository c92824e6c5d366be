/*
 * These tests check a view that shows video frames. It shows the latest frame scaled to fit inside
 * it with its aspect ratio kept, on black, and it goes back to black when cleared. It also
 * connects to a composition player as that player's frame sink. Leaving the player or being
 * destroyed disconnects it. Results are read as pixels from the view's grabbed image.
 */
#include "Dozazediz/Views/PlayerLayerHostView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <memory>

#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Loop/HeadlessLoop.h"

namespace dz::views {
namespace {

// Fills plane 0 with bytes in the order blue, green, red, then an opaque alpha of 255.
media::VideoFrame solidFrame(int width, int height, QColor colour) {
    media::VideoFrame frame(media::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame.row(0, y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(colour.blue());
            p[1] = static_cast<std::uint8_t>(colour.green());
            p[2] = static_cast<std::uint8_t>(colour.red());
            p[3] = 255;
        }
    }
    return frame;
}

QColor pixel(PlayerLayerHostView& view, int x, int y) { return view.grab().toImage().pixelColor(x, y); }

TEST(PlayerLayerHostView, FitsTheLatestPictureInsideItselfOnBlack) {
    PlayerLayerHostView view;
    view.resize(100, 100);
    EXPECT_EQ(pixel(view, 50, 50), QColor(Qt::black)) << "no picture yet";

    // A 2:1 picture in a square view: bars above and below.
    view.presentFrame(solidFrame(40, 20, QColor(200, 30, 40)));
    EXPECT_EQ(pixel(view, 50, 50), QColor(200, 30, 40));
    EXPECT_EQ(pixel(view, 2, 30), QColor(200, 30, 40)) << "full width";
    EXPECT_EQ(pixel(view, 50, 20), QColor(Qt::black));
    EXPECT_EQ(pixel(view, 50, 80), QColor(Qt::black));

    // A tall picture: bars left and right, and the view follows its own size.
    view.presentFrame(solidFrame(9, 16, QColor(30, 200, 60)));
    // The 9×16 frame in a 200×100 view is 100 high and about 56 wide, centred at about x 72 to
    // 128, so x 60 and 140 are black.
    view.resize(200, 100);
    EXPECT_EQ(pixel(view, 100, 2), QColor(30, 200, 60));
    EXPECT_EQ(pixel(view, 60, 50), QColor(Qt::black));
    EXPECT_EQ(pixel(view, 140, 50), QColor(Qt::black));

    view.clearFrame();
    EXPECT_EQ(pixel(view, 100, 50), QColor(Qt::black));
}

class ColourFrames final : public engines::PreviewFrameSource {
public:
    // Ignores the time and always hands back the same 8×8 blue frame.
    void render(const media::MediaTime&, media::VideoFrame& frame) override {
        frame = solidFrame(8, 8, QColor(40, 60, 220));
    }
};

TEST(PlayerLayerHostView, ShowsWhatItsPlayerDraws) {
    loop::HeadlessLoop loop;
    audio::NullAudioOutput output(loop);
    engines::CompositionPlayer player(loop, output, [](const engines::PreviewComposition&, double) {
        return std::make_unique<ColourFrames>();
    });
    auto composition = std::make_shared<engines::PreviewComposition>();
    composition->renderWidth = composition->renderHeight = 8;
    composition->frameDuration = media::MediaTime::make(1, 30);
    composition->duration = media::MediaTime::make(2, 1);
    player.replaceItem(composition, 0.5);

    auto view = std::make_unique<PlayerLayerHostView>();
    view->resize(50, 50);
    view->setPlayer(&player);
    EXPECT_EQ(player.frameSink(), view.get());
    // Running the loop lets the player render and deliver a frame to the view.
    loop.runUntilIdle();
    EXPECT_EQ(pixel(*view, 25, 25), QColor(40, 60, 220));

    // Leaving the player, or going away, takes the view out of it.
    view->setPlayer(nullptr);
    EXPECT_EQ(player.frameSink(), nullptr);
    EXPECT_EQ(pixel(*view, 25, 25), QColor(Qt::black));
    view->setPlayer(&player);
    // Destroying the view must clear it as the player's sink, so the player keeps no pointer to a
    // deleted view.
    view.reset();
    EXPECT_EQ(player.frameSink(), nullptr);
    loop.runUntilIdle();
}

}  // namespace
}  // namespace dz::views
