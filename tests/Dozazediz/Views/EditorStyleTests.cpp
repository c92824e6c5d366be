/*
 * Checks the glue between the editor's presentation layer and Qt. Theme colours are converted to
 * QColor with rounding and clamping, and the running application's palette is checked for the
 * accent and workspace colours. Key events are translated into a KeyPress carrying an optional
 * routing code and four modifier flags, and a helper's focus policy is checked.
 */
#include "Dozazediz/Views/EditorStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>

#include <cmath>

namespace dz::views {
namespace {

namespace theme = presentation::EditorTheme;

// The last row shows the clamping: 2 becomes 255, -1 and NaN become 0, and an alpha of 1 becomes
// 255.
TEST(EditorStyle, ThemeColoursBecomeQColorsRoundedToTheNearestLevel) {
    EXPECT_EQ(toQColor(theme::rail), QColor(20, 22, 25));
    EXPECT_EQ(toQColor(theme::accent), QColor(56, 115, 212));
    EXPECT_EQ(toQColor(theme::accentSoft), QColor(56, 115, 212, 38));
    EXPECT_EQ(toQColor(theme::separator), QColor(255, 255, 255, 27));
    EXPECT_EQ(toQColor({2, -1, std::nan(""), 1}), QColor(255, 0, 0, 255));
}

TEST(EditorStyle, TheAccentIsTheApplicationsHighlight) {
    // The test program's application has the editor's appearance applied.
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), toQColor(theme::accent));
    // The palette's Window role must match the theme's workspace colour.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), toQColor(theme::workspace));
}

// The table pins each code as a plain number. Qt's Control flag lands in command and Meta in
// control, Alt gives option, and the keypad flag is ignored. A letter such as A gets no code at
// all.
TEST(EditorStyle, KeysTranslateToTheRoutingCodesAndModifiers) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::uint16_t> code;
        bool shift, option, command, control;
    };
    const Case cases[] = {
        {Qt::Key_Space, Qt::NoModifier, 49, false, false, false, false},
        {Qt::Key_Left, Qt::ShiftModifier, 123, true, false, false, false},
        {Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 124, true, true, false, false},
        {Qt::Key_Right, Qt::KeypadModifier, 124, false, false, false, false},
        {Qt::Key_Backspace, Qt::NoModifier, 51, false, false, false, false},
        {Qt::Key_Delete, Qt::NoModifier, 117, false, false, false, false},
        {Qt::Key_Period, Qt::NoModifier, 47, false, false, false, false},
        {Qt::Key_Space, Qt::ControlModifier, 49, false, false, true, false},
        {Qt::Key_Space, Qt::MetaModifier, 49, false, false, false, true},
        {Qt::Key_A, Qt::NoModifier, std::nullopt, false, false, false, false},
    };
    for (const Case& c : cases) {
        // A key press with no text, which is all the translation needs here.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const presentation::KeyPress key = translateKey(event);
        EXPECT_EQ(key.keyCode, c.code) << c.key;
        EXPECT_EQ(key.modifiers.shift, c.shift) << c.key;
        EXPECT_EQ(key.modifiers.option, c.option) << c.key;
        EXPECT_EQ(key.modifiers.command, c.command) << c.key;
        EXPECT_EQ(key.modifiers.control, c.control) << c.key;
    }
}

// The TabFocus policy leaves the control reachable with the Tab key but keeps a mouse click from
// taking focus.
TEST(EditorStyle, ControlsTakeNoFocusWhenClicked) {
    QPushButton button;
    takeNoFocusOnClick(&button);
    EXPECT_EQ(button.focusPolicy(), Qt::TabFocus);
}

}  // namespace
}  // namespace dz::views
