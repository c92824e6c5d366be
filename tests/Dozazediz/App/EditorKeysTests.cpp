// The editor's window driven as a person drives it: the real content and menus on the test
// store, popups opened by clicks, real dialogs, and keys sent to whichever window has the
// keyboard, as the window system would send them.

#include "Dozazediz/App/EditorShell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>

#include "Dozazediz/Presentation/ClipsListPresentation.h"
#include "Dozazediz/Views/ClipsListView.h"
#include "Dozazediz/Views/ContentView.h"
#include "Dozazediz/Views/ContentViewFixture.h"
#include "Dozazediz/Views/ProjectHeaderView.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SyncModeView.h"
#include "Dozazediz/Views/TransportKeyHandler.h"
#include "fixtures/QuestionAnswer.h"
#include "fixtures/StoreHarness.h"
#include "EditorWindowFixture.h"

namespace dz::app {
namespace {

namespace fs = std::filesystem;
using testing::projectWith;
using testing::syncedTakeAt;
using testing::takeAt;

// Adds to the window fixture the setups and gestures the key tests share. Each test presses keys
// as the window system would, then reads the outcome from the store, the player and the window's
// widgets.
struct EditorKeysTest : testing::EditorWindowTest {
    void TearDown() override {
        // The panel hook captures this and opens dialogs over the window, so it is cleared before
        // the window goes.
        harness.panels.whileShowing = nullptr;
        closeWindow();
        // Sync Mode asks for waveforms: their analyses end while the store is still there.
        store.cancelWaveformAnalysis();
        // runUntil turns the loop until the waveform gate is released, so the store is torn down
        // only after the analyses have let go. A timeout shows as a failed expectation.
        EXPECT_TRUE(loop.runUntil([&] { return !harness.waveforms.gate().isHeld(); }));
        StoreTest::TearDown();
    }

    // Defaults to QPushButton. A missing child is reported, but null is still returned, so callers
    // that use the result assert on it, as clickButton does.
    template <class T = QPushButton>
    T* find(const char* name) const {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // In the setups below, index 0 is the guide and index 1 is the take.
    const models::StackClip& clip(std::size_t index) const { return store.project().clips()[index]; }
    engines::TimelinePlayer& player() { return store.timelinePlayer(); }

    // Guide and one take, lined up, the take selected.
    void duet() {
        store.setProject(projectWith({syncedTakeAt("Lead"), syncedTakeAt("Alto")}));
        // The take is selected so that a Delete reaching the window has something to remove, which
        // the tests then detect by the clip count.
        store.setSelectedClipID(clip(1).id);
        settle();
    }
    // A take still to line up, open in Sync Mode.
    void inSyncMode() {
        store.setProject(projectWith({takeAt("Guide", 20), takeAt("Alto", 20)}));
        store.openSyncMode(clip(1).id);
        settle();
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // even when Sync Mode did not open.
        ASSERT_NE(content->syncMode(), nullptr);
    }
    // A real dialog over the window for each of the store's open and save panels, closed
    // once it has the keyboard, as a person would close it.
    void panelsShowDialogs() {
        harness.panels.whileShowing = [this] {
            QFileDialog dialog(window);
            // The dialog is kept as a Qt widget, so qWaitForWindowActive can wait on it and done()
            // can close it.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            // Queued with zero delay, this runs inside the dialog's own exec() loop, after the
            // dialog has been shown. Because the dialog is the context object, the call is dropped
            // if the dialog is gone first.
            QTimer::singleShot(0, &dialog, [&dialog] {
                EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
                static_cast<QDialog&>(dialog).done(QDialog::Accepted);
            });
            dialog.exec();
        };
    }

    // Opens a popup with `open` (which may run the popup's own loop until it closes), runs
    // `whileOpen` once the popup has the keyboard, and closes it with Escape if it is still
    // open then.
    void withPopup(const std::function<void()>& open, const std::function<void()>& whileOpen = [] {}) {
        // These locals are shared by reference with the poll lambda. They outlive it because this
        // function does not return until done is set.
        bool done = false;
        bool shown = false;
        int turns = 0;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            const bool hasKeyboard = popup && QGuiApplication::focusWindow() == popup->windowHandle();
            // The popup gets up to 100 zero-interval turns to take the keyboard. On the hundredth
            // turn without it, the poll gives up.
            if (!hasKeyboard && ++turns < 100) return;
            done = true;
            poll.stop();
            // shown stays false here, so the ASSERT below fails the test rather than letting
            // whileOpen run against the wrong window.
            if (!hasKeyboard) {
                if (popup) popup->close();  // out of its own loop, to fail below
                return;
            }
            shown = true;
            whileOpen();
            // whileOpen may already have closed the popup, for example by choosing an item, so
            // Escape is pressed only while one is still active.
            if (QApplication::activePopupWidget()) press(Qt::Key_Escape);
        });
        // Started before open(), because open() may not return until the popup closes. The timer
        // then fires inside the popup's nested loop.
        poll.start();
        open();
        while (!done) QApplication::processEvents();
        ASSERT_TRUE(shown) << "no popup with the keyboard";
        settle();
        // After settling, no popup may remain, whether it was closed by an item, by Escape or by
        // the fallback close.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    void openMenuBarMenu(const char* name) {
        QMenuBar* bar = window->menuBar();
        // Clicks the centre of the menu's title in the bar, so the bar opens the menu as it would
        // for a mouse.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(find<QMenu>(name)->menuAction()).center());
    }
    void openContextMenu(const models::StackClip& take) {
        views::ClipRowView* row = content->clipsList()->row(take.id);
        ASSERT_NE(row, nullptr);
        const QPoint inside = row->rect().center();
        // Carries both the row-local point and its global position, as a real right-click would,
        // so the menu opens over the row.
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, row->mapToGlobal(inside));
        QApplication::sendEvent(row, &event);
    }
    void clickButton(const char* name) {
        QPushButton* button = find(name);
        ASSERT_NE(button, nullptr);
        // The click is sent even to a hidden widget, so visibility is asserted first to keep the
        // test to what a person could click.
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Space starts the preview; it is paused again for what follows.
    void expectSpacePlays() {
        // Asserted first, so a pass below can only come from the Space press.
        ASSERT_FALSE(player().isPlaying());
        press(Qt::Key_Space);
        EXPECT_TRUE(loop.runUntil([&] { return player().isPlaying(); })) << store.statusMessage();
        // Pausing here lets the next case start stopped, which the ASSERT at the top of this
        // helper relies on.
        player().pause();
        settle();
    }
};

TEST_F(EditorKeysTest, KeysGoToAnOpenPopupAndComeBackToTheWindowWhenItCloses) {
    const auto duetReadyToExport = [this] {
        duet();
        store.applyPreset(models::LayoutPreset::twoStack, true);
        settle();
    };
    const auto exported = [this] {
        auto project = projectWith({testing::solidTake(tmp.path(), "Lead", testing::kRed, 0.2),
                                    testing::solidTake(tmp.path(), "Alto", testing::kBlue, 0.2)});
        project.canvas = {64, 112, 30};
        store.setProject(project);
        // The export runs asynchronously. The wait ends once a URL has been recorded and no
        // progress remains.
        store.exportPanel();
        ASSERT_TRUE(loop.runUntil([&] { return store.lastExportURL().has_value() && !store.exportProgress(); }))
            << store.statusMessage();
        // The loop below asserts that take 1 is selected, so it is selected once the export has
        // finished.
        store.setSelectedClipID(clip(1).id);
        settle();
    };
    const struct {
        const char* popup;
        std::function<void()> prepare;
        std::function<void()> open;
    } cases[] = {
        {"the menu bar's Project menu", [&] { duet(); }, [&] { openMenuBarMenu("menu-project"); }},
        {"the menu bar's Transport menu", [&] { duet(); }, [&] { openMenuBarMenu("menu-transport"); }},
        {"the header's Project menu", [&] { duet(); }, [&] { clickButton("header-project-menu"); }},
        {"the metronome popover", [&] { duet(); }, [&] { clickButton("header-metronome"); }},
        {"the strip's Change layout menu", [&] { duet(); }, [&] { clickButton("change-layout-menu"); }},
        {"the strip's Stack menu", duetReadyToExport, [&] { clickButton("stack-layout-menu"); }},
        {"the strip's More menu", exported, [&] { clickButton("export-more"); }},
        {"a take's context menu", [&] { duet(); }, [&] { openContextMenu(clip(1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popup);
        c.prepare();
        // Every case must leave the take selected. A Delete or Backspace that slipped past the
        // popup would then remove it, and the clip count would catch it.
        ASSERT_EQ(store.selectedClipID(), clip(1).id);
        const std::size_t takes = store.project().clips().size();
        withPopup(c.open, [&] {
            // All three keys are pressed while the popup has the keyboard, so each must go to the
            // popup rather than to the window.
            for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Space}) press(key);
        });
        EXPECT_EQ(store.project().clips().size(), takes) << "the selected take stays";
        // Space pressed in the popup must not have started playback, and the Space after closing
        // must.
        EXPECT_FALSE(player().isPlaying());
        expectSpacePlays();
    }
}

TEST_F(EditorKeysTest, SpacePlaysAfterMenusDialogsAndClicks) {
    panelsShowDialogs();
    const fs::path projectFile = tmp.path() / "Keys.dozazediz.json";
    const struct {
        const char* steps;
        std::function<void()> run;
    } cases[] = {
        {"a menu closed with Escape", [&] { withPopup([&] { openMenuBarMenu("menu-transport"); }); }},
        {"Open Project and a file opened",
         [&] {
             // Saving first gives the file that the open panel will then answer with.
             harness.panels.saveAnswer = projectFile;
             store.saveProjectPanel();
             harness.panels.openAnswer = {projectFile};
             withPopup([&] { openMenuBarMenu("menu-project"); },
                       [&] {
                           // Down then Return triggers the Project menu item that the case names,
                           // and openRequests counts it.
                           press(Qt::Key_Down);
                           press(Qt::Key_Return);
                       });
             EXPECT_EQ(harness.panels.openRequests.size(), 1u);
             // Cleared, so the later cases' panels receive no answer to open.
             harness.panels.openAnswer.clear();
         }},
        {"Build first draft, then a layout from the layout menu",
         [&] {
             clickButton("header-build-draft");
             // Building the draft is asynchronous. Its plan appearing in the project marks the
             // end.
             ASSERT_TRUE(loop.runUntil([&] { return store.project().draftPlan.has_value(); })) << store.statusMessage();
             settle();
             withPopup([&] { clickButton("stack-layout-menu"); }, [&] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 QAction* quartet = menu->findChild<QAction*>("layout-4-grid");
                 ASSERT_NE(quartet, nullptr);
                 // A mouse click on the item closes the menu, so withPopup finds no popup left and
                 // does not press Escape.
                 QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(quartet).center());
             });
             EXPECT_TRUE(store.firstExportLayoutChosen());
         }},
        {"a menu closed with Escape, then a click on a take row",
         [&] {
             withPopup([&] { openMenuBarMenu("menu-transport"); });
             // A plain click on the guide's row selects it, moving the keyboard back to the list.
             QTest::mouseClick(content->clipsList()->row(clip(0).id), Qt::LeftButton);
             EXPECT_EQ(store.selectedClipID(), clip(0).id);
         }},
        {"a menu closed with Escape, then a click on the header",
         [&] {
             withPopup([&] { openMenuBarMenu("menu-transport"); });
             QTest::mouseClick(content->header(), Qt::LeftButton, {}, QPoint(4, 4));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        duet();
        // Each case starts from a fresh duet, so nothing left by one case decides whether Space
        // plays in the next.
        c.run();
        settle();
        expectSpacePlays();
    }
}

TEST_F(EditorKeysTest, TheWindowsShortcutsAndDeleteWorkAfterEachDialogCloses) {
    panelsShowDialogs();
    duet();
    // The unsaved duet is asked about first; its open panel is then cancelled.
    for (std::size_t opened = 1; opened <= 2; ++opened) {
        // The unsaved duet raises a question before the open panel, answered here with
        // "quit-dont-save". The loop checks that the question comes and that the panel is
        // requested on each of the two presses.
        const testing::QuestionAnswer answer("quit-dont-save");
        press(Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(answer.asked());
        ASSERT_EQ(harness.panels.openRequests.size(), opened);
    }
    // Ctrl+Shift+S must still reach the window after two dialogs have closed.
    press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(harness.panels.saveRequests.size(), 1u);
    const crypto::Uuid guide = clip(0).id;
    // Delete removes the selected take, so the one clip left must be the guide captured above.
    press(Qt::Key_Delete);
    ASSERT_EQ(store.project().clips().size(), 1u) << store.statusMessage();
    EXPECT_EQ(clip(0).id, guide);
}

TEST_F(EditorKeysTest, EscapeLeavesSyncModeFromAnyWidgetButATextField) {
    // Added to the header area, the field stays there through every case below and for the
    // text-field check at the end.
    auto* field = new QLineEdit;
    field->setObjectName("test-field");
    content->headerArea()->addWidget(field);
    panelsShowDialogs();
    const struct {
        const char* focus;
        std::function<void()> move;
    } cases[] = {
        {"Sync Mode's own keys", [] {}},
        {"a Sync Mode button", [&] { content->syncMode()->button("Next take")->setFocus(); }},
        {"the guide picker", [&] { find<QWidget>("clips-guide-picker")->setFocus(); }},
        {"the main window's key handler", [&] { content->keyHandler()->setFocus(); }},
        {"the menu bar, after a menu closed with Escape", [&] { withPopup([&] { openMenuBarMenu("menu-project"); }); }},
        {"a take's context menu closed", [&] { withPopup([&] { openContextMenu(clip(0)); }); }},
        {"a question and a file dialog closed",
         [&] {
             const testing::QuestionAnswer answer("quit-dont-save");
             press(Qt::Key_O, Qt::ControlModifier);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        inSyncMode();
        c.move();
        settle();
        // Still open after the focus move, so it is the Escape that follows which must close Sync
        // Mode.
        ASSERT_TRUE(store.syncModeClipID());
        press(Qt::Key_Escape);
        EXPECT_FALSE(store.syncModeClipID());
        EXPECT_EQ(store.statusMessage(), "Closed Sync Mode.");
        EXPECT_EQ(content->syncMode(), nullptr);
    }

    // A text field keeps Escape and Space; the window's keys are back once it lets go.
    inSyncMode();
    field->setFocus();
    press(Qt::Key_Space);
    press(Qt::Key_Escape);
    EXPECT_TRUE(store.syncModeClipID());
    // Space was typed into the field as text, and the Escape before it was kept by the field as
    // well.
    EXPECT_EQ(field->text(), " ");
    content->syncMode()->button("Stack")->click();
    settle();
    EXPECT_TRUE(field->hasFocus()) << "closing Sync Mode leaves the field its keys";
    field->clearFocus();
    settle();
    expectSpacePlays();
}

TEST_F(EditorKeysTest, AFocusedControlKeepsTheKeysItUses) {
    // Tab to a take's hear-only button: Space presses it rather than playing.
    duet();
    const QString hearOnly = QString::fromStdString(presentation::ClipsListPresentation::clipIdentifier("clip-hear-only-", clip(1).id));
    // Tabs through the focus chain, at most 80 presses, until the take's hear-only button has the
    // focus.
    for (int tabs = 0; tabs < 80 && QApplication::focusWidget()->objectName() != hearOnly; ++tabs) press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), hearOnly);
    press(Qt::Key_Space);
    EXPECT_TRUE(clip(1).solo()) << "the focused button was pressed";
    EXPECT_FALSE(player().isPlaying());
    // It has no use for Delete: the selected take goes as before.
    press(Qt::Key_Delete);
    // Delete reaches the window and removes the selected take, leaving only the guide.
    EXPECT_EQ(store.project().clips().size(), 1u);

    // In Sync Mode the arrows move a focused slider or button, not the take.
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName("test-slider");
    slider->setRange(0, 100);
    content->headerArea()->addWidget(slider);
    inSyncMode();
    const models::CodableCMTime start = clip(1).timelineStart;
    slider->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    // One Right press moves the slider by one step, from 0 to 1.
    EXPECT_EQ(slider->value(), 1);
    content->syncMode()->button("Later 40 ms")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    // Right then Left with a Sync Mode button focused leaves the take's timeline start unchanged.
    EXPECT_EQ(clip(1).timelineStart, start);
    // Escape is no button's: it still leaves Sync Mode.
    press(Qt::Key_Escape);
    EXPECT_FALSE(store.syncModeClipID());
    // Sync Mode's own keys move the take as before.
    inSyncMode();
    press(Qt::Key_Right);
    // With no control focused, Sync Mode's own Right key moves the take.
    EXPECT_NE(clip(1).timelineStart, start);
}

TEST_F(EditorKeysTest, WhileTheMenuBarTakesTheKeysDeleteRemovesNothing) {
    duet();
    press(Qt::Key_Alt);
    // Alt alone hands the keyboard to the menu bar without opening a menu.
    ASSERT_TRUE(window->menuBar()->hasFocus()) << "Alt gives the menu bar the keys";
    press(Qt::Key_Delete);
    press(Qt::Key_Backspace);
    // Both keys go to the menu bar, so both clips remain.
    EXPECT_EQ(store.project().clips().size(), 2u);
    // Once the menu bar lets go, Delete is the window's again.
    press(Qt::Key_Escape);
    ASSERT_FALSE(window->menuBar()->hasFocus());
    press(Qt::Key_Delete);
    // After Escape releases the menu bar, Delete removes the selected take.
    EXPECT_EQ(store.project().clips().size(), 1u);
}

}  // namespace
}  // namespace dz::app
