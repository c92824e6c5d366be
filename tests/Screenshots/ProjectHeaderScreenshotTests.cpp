// The main window's header on a real X server (Xvfb, started by xvfb-run): the workflow
// rail of an empty project and the promoted draft button of a project ready for its first
// draft, checked at named pixels of the server's screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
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

TEST_F(ProjectHeaderScreenshot, TheProjectMenusDividersShowOnTheDarkMenu) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    store.setProject(testing::projectWith({testing::syncedTakeAt("Lead"), testing::syncedTakeAt("Alto")}));
    showWindow();
    auto* project = part<QPushButton>("header-project-menu");
    QMenu* menu = project->menu();
    ASSERT_NE(menu, nullptr);
    menu->popup(project->mapToGlobal(QPoint(0, project->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QImage shot = screen("header-project-menu.png");

    int dividers = 0;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) continue;
        ++dividers;
        // The divider's line across the middle of its item, against the menu just above it:
        // the strong border's white over the menu.
        const QRect item = menu->actionGeometry(action);
        const Colour line = at(shot, menu, {item.center().x(), item.center().y()});
        const Colour background = at(shot, menu, {item.center().x(), item.top() - 3});
        EXPECT_GE(line.r - background.r, 30) << "line " << line << " on " << background;
        EXPECT_TRUE(testing::closeTo(line, over(theme::white(1), theme::borderStrong.alpha, theme::workspace), 10))
            << line;
    }
    EXPECT_EQ(dividers, 2);
    menu->hide();
}

TEST_F(ProjectHeaderScreenshot, ALockedMetronomesVolumeSliderIsNotDrawnInTheAccent) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a real X server";
    // The slider's filled part, left of its knob at half volume.
    const auto filledPart = [&](const char* shotName) {
        auto* button = part<QPushButton>("header-metronome");
        QTest::mouseClick(button, Qt::LeftButton);
        auto* popover = button->findChild<QWidget*>("metronome-popover");
        EXPECT_NE(popover, nullptr);
        if (!popover) return Colour{};
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover));
        auto* slider = popover->findChild<QWidget*>("metronome-volume");
        const QImage shot = screen(shotName);
        const Colour fill = at(shot, slider, {slider->width() / 5, slider->height() / 2});
        popover->close();
        QApplication::processEvents();
        return fill;
    };

    // Only the guide: the metronome can be set, the filled part is the accent.
    store.setProject(testing::projectWith({testing::syncedTakeAt("Lead")}));
    showWindow();
    EXPECT_TRUE(testing::closeTo(filledPart("metronome-unlocked.png"), colourOf(theme::accent), 40));

    // A first real take locks it: the same part is no longer the accent.
    store.setProject(testing::projectWith({testing::syncedTakeAt("Lead"), testing::syncedTakeAt("Alto")}));
    ASSERT_TRUE(store.isMetronomeLocked());
    const Colour locked = filledPart("metronome-locked.png");
    EXPECT_FALSE(testing::closeTo(locked, colourOf(theme::accent), 60)) << locked;
}

}  // namespace
}  // namespace dz::views
