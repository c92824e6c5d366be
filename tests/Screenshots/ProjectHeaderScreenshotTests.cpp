// The main window's header on a real X server (Xvfb, started by xvfb-run): the workflow
// rail of an empty project and the promoted draft button of a project ready for its first
// draft, checked at named pixels of the server's screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <cstdlib>

#include "Dozazediz/Views/ContentViewFixture.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Screenshots/ScreenColours.h"

namespace dz::views {
namespace {

namespace theme = presentation::EditorTheme;
using testing::Colour;
using testing::colourOf;

// `top` at `opacity` over `under`, as the screen mixes them.
Colour over(const presentation::ThemeColor& top, double opacity, const presentation::ThemeColor& under) {
    const Colour a = colourOf(top), b = colourOf(under);
    const auto mix = [&](int x, int y) { return static_cast<int>(std::lround(x * opacity + y * (1 - opacity))); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

struct ProjectHeaderScreenshot : testing::StoreViewTest {
    testing::OfflineWindowServices desktop{loop, executor, tmp / "settings.json"};
    ContentView* view = nullptr;

    void showWindow() {
        view = new ContentView(*bridge, desktop.make());
        window.reset(view);
        view->setWindowTitle("Dozazediz");
        view->resize(1180, 812);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    // The server's screen once everything changed is painted; saved for a look when asked.
    QImage screen(const char* name) {
        loop.runUntilIdle();
        QApplication::processEvents();
        view->repaint();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (const char* folder = std::getenv("DZ_TEST_TMP")) shot.save(QString::fromUtf8(folder) + "/" + name);
        return shot;
    }
    template <class T = QWidget>
    T* part(const char* name) const {
        auto* found = view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static Colour at(const QImage& shot, const QWidget* widget, QPoint local) {
        return colourOf(shot.pixelColor(widget->mapToGlobal(local)));
    }
};

TEST_F(ProjectHeaderScreenshot, TheCurrentPillIsTintedAndTheReadyDraftButtonIsAccentFilled) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    showWindow();

    // An empty project: "Import" is the current step, its capsule the accent at 0.16 over
    // the header's rail colour (above its title, inside the outline).
    {
        const QImage shot = screen("header-empty.png");
        QWidget* pill = part("workflow-step-import");
        ASSERT_NE(pill, nullptr);
        ASSERT_EQ(pill->property("state").toString(), "current");
        const Colour inside = at(shot, pill, {pill->width() / 2, 3});
        EXPECT_TRUE(testing::closeTo(inside, over(theme::accent, 0.16, theme::rail), 2)) << inside;
        // The header around it is the rail.
        QWidget* header = part("project-header");
        EXPECT_TRUE(testing::closeTo(at(shot, header, {header->width() - 4, 4}), colourOf(theme::rail), 2));
    }

    // A guide and a synced take without a draft: "Build first draft" is promoted, filled
    // with the accent (left of its title).
    store.setProject(testing::projectWith({testing::syncedTakeAt("Lead"), testing::syncedTakeAt("Alto")}));
    {
        const QImage shot = screen("header-ready-for-draft.png");
        auto* build = part<QPushButton>("header-build-draft");
        ASSERT_NE(build, nullptr);
        ASSERT_TRUE(build->isVisible());
        const Colour fill = at(shot, build, {3, build->height() / 2});
        EXPECT_TRUE(testing::closeTo(fill, colourOf(theme::accent), 2)) << fill;
        // The Project button beside it stays bordered, not filled.
        auto* project = part<QPushButton>("header-project-menu");
        EXPECT_FALSE(testing::closeTo(at(shot, project, {3, project->height() / 2}), colourOf(theme::accent), 30));
    }
}

}  // namespace
}  // namespace dz::views
