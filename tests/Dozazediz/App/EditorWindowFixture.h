// The editor's window as a person drives it: the real shell, content and menus on the test
// store, with keys sent to whichever window has the keyboard, as the window system would
// send them.

#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <memory>

#include "Dozazediz/App/EditorShell.h"
#include "Dozazediz/Views/ContentView.h"
#include "Dozazediz/Views/ContentViewFixture.h"
#include "fixtures/StoreHarness.h"

namespace dz::testing {

struct EditorWindowTest : StoreTest {
    TemporaryFolder applicationSupport;
    OfflineWindowServices desktop{loop, executor, applicationSupport / "settings.json"};
    std::unique_ptr<views::StoreBridge> bridge = std::make_unique<views::StoreBridge>(store);
    std::unique_ptr<app::EditorShell> shell;
    views::ContentView* content = nullptr;
    QMainWindow* window = nullptr;
    // How often the shell said the editor ended.
    int ended = 0;

    void SetUp() override {
        files::setApplicationSupportRootForTesting(applicationSupport.path());
        shell = std::make_unique<app::EditorShell>(store, [this](stores::ProjectStore&, QWidget* parent) {
            content = new views::ContentView(*bridge, desktop.make(), parent);
            return content;
        });
        QObject::connect(shell.get(), &app::EditorShell::ended, [this] { ++ended; });
        shell->finishLaunching({});
        window = shell->window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        settle();
    }
    void TearDown() override {
        closeWindow();
        StoreTest::TearDown();
    }
    // The window and its bridge go before the store does.
    void closeWindow() {
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bridge.reset();
        files::setApplicationSupportRootForTesting(std::nullopt);
    }

    // Qt's turns and the store's, until both are quiet; closed views are gone after it.
    void settle() {
        QApplication::processEvents();
        loop.runUntilIdle();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A key as the window system sends it: to the window that has the keyboard. (The
    // offscreen platform gives a popup run in its own loop the keyboard and leaves none
    // when it closes; Qt's active window stands for it then.)
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWindow* keyboard = QGuiApplication::focusWindow();
        if (!keyboard && QApplication::activeWindow()) keyboard = QApplication::activeWindow()->windowHandle();
        ASSERT_NE(keyboard, nullptr) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
        settle();
    }
};

}  // namespace dz::testing
