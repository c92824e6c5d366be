// The main window on a real X server (Xvfb, started by xvfb-run): four takes of one colour
// each in a grid, the preview built from their movies by the real player, one take
// selected; then a screenshot of the server's screen checked at named pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "Dozazediz/Presentation/ThumbnailPreviewPresentation.h"
#include "Dozazediz/Views/CanvasPreviewView.h"
#include "Dozazediz/Views/ClipSelectionOverlay.h"
#include "Dozazediz/Views/ContentViewFixture.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/PlayerLayerHostView.h"
#include "Screenshots/ScreenColours.h"
#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

namespace theme = presentation::EditorTheme;
using testing::Colour;
using testing::colourOf;

// The harness's services with a store of its own that builds its preview from the movies.
struct MainWindowScreenshot : testing::StoreTest {
    std::unique_ptr<stores::ProjectStore> live;
    std::unique_ptr<StoreBridge> bridge;
    testing::OfflineWindowServices desktop{loop, executor, tmp / "settings.json"};
    std::unique_ptr<ContentView> view;

    void SetUp() override {
        stores::ProjectStoreEnvironment environment = harness.environment();
        environment.previewFrames = {};
        environment.previewBuild = {};
        live = std::make_unique<stores::ProjectStore>(environment);
        bridge = std::make_unique<StoreBridge>(*live);
    }
    void TearDown() override {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bridge.reset();
        live.reset();
        loop.advance(std::chrono::seconds(1));
        StoreTest::TearDown();
    }
};

TEST_F(MainWindowScreenshot, EachTakeShowsItsColourAndOnlyTheSelectedOneHasTheAccentOutline) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    const Colour colours[] = {testing::kRed, testing::kGreen, testing::kBlue, testing::kYellow};
    std::vector<models::StackClip> clips;
    for (std::size_t i = 0; i < 4; ++i)
        clips.push_back(testing::solidTake(tmp.path(), "Take " + std::to_string(i + 1), colours[i], 0.5));
    live->setProject(testing::projectWith(clips));
    live->applyPreset(models::LayoutPreset::fourGrid, true);
    live->setSelectedClipID(clips[1].id);
    loop.advance(std::chrono::milliseconds(200));

    view = std::make_unique<ContentView>(*bridge, desktop.make());
    view->setWindowTitle("Dozazediz");
    // The header (91) and the guided strip (64) over a canvas column of 812: the points
    // along the shared edges were chosen for that canvas.
    view->resize(1180, 967);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    // The preview is built and its first picture is on the player's surface.
    // By name: the class has no meta-object of its own, so a search by type would return
    // the first widget of any kind.
    auto* surface =
        dynamic_cast<PlayerLayerHostView*>(view->canvasPreview()->findChild<QWidget*>("canvas-player-surface"));
    ASSERT_NE(surface, nullptr);
    const auto pictured = [&] {
        if (live->timelinePlayer().isBuildingPreview() || !surface->isVisible()) return false;
        const QImage shown = surface->grab().toImage();
        // Black until the first picture arrives.
        return !testing::closeTo(colourOf(shown.pixelColor(shown.width() / 4, shown.height() / 4)), testing::kBlack, 40);
    };
    // The view starts the build from Qt's side, the store finishes it on its loop: turn both.
    bool ready = false;
    for (int turn = 0; turn < 500 && !ready; ++turn) {
        QApplication::processEvents();
        loop.advance(std::chrono::milliseconds(20));
        ready = pictured();
    }
    ASSERT_TRUE(ready) << live->statusMessage() << " building " << live->timelinePlayer().isBuildingPreview()
                       << " surface " << surface->isVisible();
    QApplication::processEvents();
    view->repaint();

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (const char* folder = std::getenv("DZ_TEST_TMP")) screen.save(QString::fromUtf8(folder) + "/main-window.png");
    const auto at = [&](const QWidget* widget, QPointF local) {
        return colourOf(screen.pixelColor(widget->mapToGlobal(local.toPoint())));
    };

    // The clips rail reaches the window's bottom left.
    const QPointF bottomLeft(4, view->height() - 5);
    EXPECT_TRUE(testing::closeTo(at(view.get(), bottomLeft), colourOf(theme::rail), 2)) << at(view.get(), bottomLeft);

    ClipSelectionOverlay* overlay = view->canvasPreview()->selectionOverlay();
    const media::Size canvas = view->canvasPreview()->fittedCanvas();
    const Colour accent = colourOf(theme::accent);
    const auto& placed = live->project().clips();
    const media::Rect selected = presentation::ThumbnailPreviewPresentation::takeRect(placed[1].visualLayout, canvas);
    const auto onSelectedEdge = [&](QPointF p) {
        const bool alongX = p.x() >= selected.x - 3 && p.x() <= selected.x + selected.width + 3;
        const bool alongY = p.y() >= selected.y - 3 && p.y() <= selected.y + selected.height + 3;
        return (alongY && (std::abs(p.x() - selected.x) < 3 || std::abs(p.x() - selected.x - selected.width) < 3)) ||
               (alongX && (std::abs(p.y() - selected.y) < 3 || std::abs(p.y() - selected.y - selected.height) < 3));
    };
    // The accent somewhere within a pixel of the point (the outline is antialiased).
    const auto accentNear = [&](QPointF p) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (testing::closeTo(at(overlay, p + QPointF(dx, dy)), accent, 30)) return true;
        return false;
    };
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(placed[i].name);
        const media::Rect r = presentation::ThumbnailPreviewPresentation::takeRect(placed[i].visualLayout, canvas);
        const QPointF centre(r.x + r.width / 2, r.y + r.height / 2);
        EXPECT_TRUE(testing::closeTo(at(overlay, centre), colours[i], 30)) << at(overlay, centre);
        // The middle of each edge, just inside the canvas.
        const QPointF edges[] = {{centre.x(), std::max(r.y, 1.0)},
                                 {centre.x(), std::min(r.y + r.height, canvas.height - 1)},
                                 {std::max(r.x, 1.0), centre.y()},
                                 {std::min(r.x + r.width, canvas.width - 1), centre.y()}};
        for (const QPointF& edge : edges) {
            SCOPED_TRACE(QStringLiteral("edge at %1, %2").arg(edge.x()).arg(edge.y()).toStdString());
            if (i == 1) {
                EXPECT_TRUE(accentNear(edge));
            } else if (!onSelectedEdge(edge)) {
                EXPECT_FALSE(accentNear(edge));
            }
        }
    }
}

}  // namespace
}  // namespace dz::views
