/*
 * Tests TransportKeyHandler, a focusable widget that turns plain Space and plain Backspace or
 * Delete into store actions and lets other keys pass. It also tests the helpers takesTypedText and
 * focusedControl, which classify the focused widget. The fixture builds a window with a text
 * field, a button and the handler. It waits for the window to become active and then for one event
 * turn, after which the handler must hold focus. press sends each key to whichever widget has
 * focus and drains the loop, so any store work has finished before the test checks results.
 */
#include "Dozazediz/Views/TransportKeyHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "Dozazediz/Views/EditorControls.h"
#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

using testing::projectWith;
using testing::takeAt;

// A window with a text field, a button that takes no focus and the key handler behind them.
struct TransportKeysTest : testing::StoreTest {
    // Members initialise in declaration order, so the bridge exists before the handler that is
    // built on it. The field, button and handler are children of the window, which owns them.
    std::unique_ptr<StoreBridge> bridge = std::make_unique<StoreBridge>(store);
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit* field = new QLineEdit(window.get());
    QPushButton* button = makeButton("Refresh", ButtonLook::bordered, window.get());
    TransportKeyHandler* keys = new TransportKeyHandler(*bridge, window.get());

    void SetUp() override {
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(field);
        layout->addWidget(button);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QApplication::processEvents();  // the handler asks for the focus on the next turn
        ASSERT_TRUE(keys->hasFocus());
    }
    void TearDown() override {
        // The window and the handler inside it are destroyed before the bridge the handler was
        // built from, and both go before the store's own teardown.
        window.reset();
        bridge.reset();
        StoreTest::TearDown();
    }
    // A key sent to whoever has the focus, as the window system would.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        loop.runUntilIdle();
    }
};

TEST_F(TransportKeysTest, PlainSpaceAndDeleteGoToTheStoreAndAnythingElsePassesOn) {
    // Space and Backspace with modifiers, and Delete from the keypad, all pass on, so the status
    // keeps its initial text.
    press(Qt::Key_Space, Qt::ShiftModifier);
    press(Qt::Key_Space, Qt::ControlModifier);
    press(Qt::Key_Backspace, Qt::ControlModifier);
    press(Qt::Key_Delete, Qt::KeypadModifier);
    EXPECT_EQ(store.statusMessage(), stores::ProjectStore::kInitialStatus);

    // With no clips, plain Space reports that there is nothing to play. With nothing selected,
    // Backspace reports that there is nothing to delete.
    press(Qt::Key_Space);
    EXPECT_EQ(store.statusMessage(), "Import videos before playing.");
    press(Qt::Key_Backspace);
    EXPECT_EQ(store.statusMessage(), "Select a take before deleting.");

    const auto guide = takeAt("Guide", 4);
    const auto take = takeAt("Take 2", 4);
    store.setProject(projectWith({guide, take}));
    store.setSelectedClipID(take.id);
    // With the second take selected, Delete removes it and leaves only the guide.
    press(Qt::Key_Delete);
    ASSERT_EQ(store.project().clips().size(), 1u);
    EXPECT_EQ(store.project().clips().front().id, guide.id);
}

TEST_F(TransportKeysTest, AFocusedTextFieldKeepsItsKeysAndAClickedButtonLeavesThemToTheHandler) {
    field->setFocus();
    QApplication::processEvents();
    // While the field holds focus, keys type into it: a, space, Backspace that removes the space,
    // then b.
    press(Qt::Key_A);
    press(Qt::Key_Space);
    press(Qt::Key_Backspace);
    press(Qt::Key_B);
    EXPECT_EQ(field->text(), "ab");  // the space typed, then taken back
    EXPECT_EQ(store.statusMessage(), stores::ProjectStore::kInitialStatus);

    // A store change gives the focus back only to a window without a focused widget.
    store.setStatusMessage("x");
    QApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    field->clearFocus();
    store.setStatusMessage("y");
    QApplication::processEvents();
    EXPECT_TRUE(keys->hasFocus());

    // Clicking the button leaves the handler focused, so the following Space reaches the store.
    QTest::mouseClick(button, Qt::LeftButton);
    press(Qt::Key_Space);
    EXPECT_EQ(store.statusMessage(), "Import videos before playing.");
}

TEST_F(TransportKeysTest, SpaceDoesNothingWhileATakeIsOpenInSyncMode) {
    const auto guide = takeAt("Guide", 4);
    store.setProject(projectWith({guide, takeAt("Take 2", 4)}));
    loop.runUntilIdle();
    // Set even on the guide itself, where the window shows no Sync Mode.
    store.setSyncModeClipID(guide.id);
    store.setStatusMessage("before");
    press(Qt::Key_Space);
    EXPECT_EQ(store.statusMessage(), "before");
    EXPECT_FALSE(store.timelinePlayer().isPlaying());
    EXPECT_TRUE(keys->hasFocus());  // consumed here, not passed to the field
    EXPECT_EQ(field->text(), "");
}

TEST(TakesTypedText, OnlyWidgetsThatEditText) {
    QLineEdit field;
    QLineEdit readOnlyField;
    readOnlyField.setReadOnly(true);
    QLineEdit password;
    password.setEchoMode(QLineEdit::Password);
    QSpinBox spinBox;
    QSpinBox readOnlySpinBox;
    readOnlySpinBox.setReadOnly(true);
    QPlainTextEdit notes;
    QPlainTextEdit readOnlyNotes;
    readOnlyNotes.setReadOnly(true);
    QComboBox picker;
    QComboBox editablePicker;
    editablePicker.setEditable(true);
    QPushButton button;
    const struct {
        const char* widget;
        const QWidget* w;
        bool typed;
    } cases[] = {
        {"text field", &field, true},
        {"read-only text field", &readOnlyField, false},
        {"password field", &password, true},
        {"spin box", &spinBox, true},
        {"read-only spin box", &readOnlySpinBox, false},
        {"text area", &notes, true},
        {"read-only text area", &readOnlyNotes, false},
        {"picker", &picker, false},
        {"editable picker", &editablePicker, true},
        {"button", &button, false},
        {"no widget", nullptr, false},
    };
    // Only widgets that can edit text count. A password field counts, read-only widgets do not, a
    // picker counts only when editable, and a null pointer gives false.
    for (const auto& c : cases) EXPECT_EQ(takesTypedText(c.w), c.typed) << c.widget;
}

TEST_F(TransportKeysTest, FocusedControlsAreKnownByTheKeysTheyAnswer) {
    using C = presentation::FocusedControl;
    QLineEdit field;
    QLineEdit readOnlyField;
    readOnlyField.setReadOnly(true);
    QPushButton button;
    QCheckBox toggle;
    QSlider slider;
    QComboBox picker;
    QComboBox editablePicker;
    editablePicker.setEditable(true);
    QMenuBar menuBar;
    QWidget plain;
    const struct {
        const char* widget;
        const QWidget* w;
        C control;
    } cases[] = {
        {"text field", &field, C::textEntry},  {"read-only text field", &readOnlyField, C::none},
        {"button", &button, C::button},        {"toggle", &toggle, C::button},
        {"slider", &slider, C::slider},        {"picker", &picker, C::picker},
        {"editable picker", &editablePicker, C::textEntry}, {"menu bar", &menuBar, C::menuBar},
        {"plain widget", &plain, C::none},     {"the key handler", keys, C::none},
        {"no widget", nullptr, C::none},
    };
    // A toggle is treated as a button and an editable picker as text entry. A read-only field, a
    // plain widget, the key handler itself and a null pointer all give none.
    for (const auto& c : cases) EXPECT_EQ(focusedControl(c.w), c.control) << c.widget;
}

}  // namespace
}  // namespace dz::views
