#pragma once
// How the editor's theme reaches Qt: colours as QColor, the application's dark Fusion
// palette with the theme's accent as its highlight, the text styles' sizes set in one
// place, and the click behaviour of controls.

#include <QColor>
#include <QFont>

#include "Dozazediz/Presentation/EditorTheme.h"
#include "Dozazediz/Presentation/KeyVocabulary.h"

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

// A key press in the editor's key vocabulary (Ctrl as Command, Alt as Option, Meta as
// Control), which the key routing rules and every key capture share.
presentation::KeyPress translateKey(const QKeyEvent& event);

}  // namespace dz::views
