// Sync Mode on a real X server (Xvfb, started by xvfb-run): a window showing a guide and a
// take made of real movie files, their waveforms analysed by the store, then a screenshot
// of the server's screen checked at named pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SyncModeLanes.h"
#include "Dozazediz/Views/SyncModeView.h"
#include "fixtures/MediaFixtures.h"

namespace dz::views {
namespace {

using testing::projectWith;

// A take of `seconds` whose movie, in `folder`, sounds a tone that swells and fades twice a second.
models::StackClip movie(const std::filesystem::path& folder, const std::string& name, double seconds) {
    testing::ClipSpec recipe;
    recipe.frameCount = static_cast<int>(seconds * 30);
    recipe.sampleRate = 48000;
    recipe.audioFrames = static_cast<std::int64_t>(seconds * 48000);
    recipe.sound = [](std::int64_t n, int) {
        const double t = static_cast<double>(n) / 48000;
        const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 2 * t);
        return static_cast<float>(0.8 * swell * std::sin(2 * M_PI * 440 * t));
    };
    models::StackClip take = testing::takeAt(name, seconds, 0, folder);
    testing::writeClip(take.filePath, recipe);
    return take;
}

QColor screenPixel(const QImage& screen, QWidget* widget, QPoint local) {
    const QPoint global = widget->mapToGlobal(local);
    return screen.pixelColor(global);
}

struct SyncModeScreenshot : testing::StoreViewTest {};

TEST_F(SyncModeScreenshot, TheSyncLineRunsDownTheLanesCentreAndTheTakeLaneIsGreen) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    store.setProject(projectWith({movie(tmp.path(), "Guide", 6), movie(tmp.path(), "Alto", 6)}));
    store.setSyncModeClipID(clip(1).id);
    auto* view = new SyncModeView(*bridge, clip(1), clip(0));
    window.reset(view);
    view->setWindowTitle("Sync Mode");
    view->resize(1000, 820);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ASSERT_TRUE(loop.runUntil([&] { return store.clipWaveforms().size() == 2; }));
    ASSERT_FALSE(view->takeLane()->bars()->placeholder()->isVisible());
    // Paint now and hand the picture to the server; the server answers the grab below only
    // after the drawing requests sent before it on the same connection.
    QApplication::processEvents();
    view->repaint();

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (const char* folder = std::getenv("DZ_TEST_TMP")) screen.save(QString::fromUtf8(folder) + "/sync-mode.png");

    // The lanes' centre column is the accent bar, from top to bottom, through both lanes.
    QWidget* lanes = view->syncLineOverlay();
    ASSERT_EQ(lanes->height(), 312);
    ASSERT_EQ(lanes->width(), view->lanesBlock()->width());
    const int centre = lanes->width() / 2;
    const QColor accent = toQColor(presentation::EditorTheme::accent);
    for (int y : {40, 100, 150, 200, 260, 300}) {
        SCOPED_TRACE(y);
        const QColor c = screenPixel(screen, lanes, {centre, y});
        EXPECT_NEAR(c.red(), accent.red(), 3);
        EXPECT_NEAR(c.green(), accent.green(), 3);
        EXPECT_NEAR(c.blue(), accent.blue(), 3);
    }
    // Away from the line the guide lane's well is dark, not the accent.
    const QWidget* guideArea = view->guideLane()->bars();
    const QColor well = screenPixel(screen, const_cast<QWidget*>(guideArea), {4, 4});
    EXPECT_LT(well.blue(), 60);

    // The take lane's band is filled green around its middle line (the lanes show -5...5 s,
    // the take's 6 s from the centre on).
    QWidget* takeArea = view->takeLane()->bars();
    const int mid = takeArea->height() / 2;
    for (int x : {takeArea->width() * 3 / 5, takeArea->width() * 4 / 5}) {
        SCOPED_TRACE(x);
        const QColor c = screenPixel(screen, takeArea, {x, mid + 3});
        EXPECT_GT(c.green(), c.red() + 50);
        EXPECT_GT(c.green(), c.blue() + 50);
    }
}

}  // namespace
}  // namespace dz::views
