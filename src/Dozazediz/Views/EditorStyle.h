#pragma once
// How the editor's theme reaches Qt: colours as QColor, the application's dark Fusion
// palette with the theme's accent as its highlight, the text styles' sizes set in one
// place, and the click behaviour of controls.

#include <QColor>
#include <QFont>

#include <cstdint>
#include <optional>

#include "Dozazediz/Presentation/EditorTheme.h"

class QApplication;
class QKeyEvent;
class QWidget;

namespace dz::views {

QColor toQColor(const presentation::ThemeColor& colour);

// Fusion with the editor's dark palette; call once, before the first window is shown.
void applyEditorAppearance(QApplication& app);

// The semantic text styles the views name; sizes in pixels, fixed here and nowhere else.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };
QFont editorFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The system font at a fixed size, for the few titles drawn at one (Sync Mode's 22, the
// clip inspector's 16).
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal);

// Buttons, toggles, sliders and segmented controls take no keyboard focus when clicked,
// so the view that owns the keys (Sync Mode's capture, the main window) keeps them.
void takeNoFocusOnClick(QWidget* control);

// A key press in the codes and modifiers the key routing rules are written in: the
// virtual key codes of the keyboard the editor was designed on, Ctrl as Command, Alt as
// Option and Meta as Control. The keypad flag is ignored.
struct TranslatedKey {
    std::optional<std::uint16_t> keyCode;  // none for keys the rules never name
    bool shift = false;
    bool option = false;
    bool command = false;
    bool control = false;
};
TranslatedKey translateKey(const QKeyEvent& event);

namespace keycode {
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t period = 47;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;         // Backspace
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t forwardDelete = 117;    // Delete
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
}  // namespace keycode

}  // namespace dz::views
