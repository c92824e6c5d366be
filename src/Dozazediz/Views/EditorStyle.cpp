/*
 * Turns the editor's theme into Qt terms. Theme colours become QColor by clamping each component
 * to 0–1 and scaling it to 0–255. applyEditorAppearance installs a Fusion-based proxy style and a
 * palette built from those colours, flattening translucent text and border colours onto the
 * background they sit on. Fonts for the named text styles and for fixed pixel sizes start from the
 * application font, so they share its family. translateKey maps a QKeyEvent's modifiers and a
 * handful of keys onto the editor's key vocabulary; other keys keep the KeyPress default.
 */
#include "Dozazediz/Views/EditorStyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace dz::views {

namespace {

// Clamps to 0–1 and rounds to the nearest of 0–255: 0.5 gives llround(127.5) = 128, 1.7 gives 255,
// and -0.2 gives 0.
int channel(double component) {
    // The test is negated so that a NaN, for which every comparison is false, takes this branch
    // and never reaches llround.
    if (!(component >= 0)) return 0;  // NaN too
    return static_cast<int>(std::llround(std::min(component, 1.0) * 255));
}

}  // namespace

QColor toQColor(const presentation::ThemeColor& colour) {
    return QColor(channel(colour.red), channel(colour.green), channel(colour.blue), channel(colour.alpha));
}

namespace {

// Fusion with the dividers of menus drawn so that they show: Fusion draws them in a mix of
// the window colour and the shadow, which on the editor's dark palette is all but the
// menu's own background.
class EditorProxyStyle final : public QProxyStyle {
public:
    // Fusion is created by name and handed to the proxy as its base, so it draws every control
    // except the plain menu separators handled below.
    EditorProxyStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Only separators without text are redrawn here; a separator with text, and every other
        // menu item, still goes through Fusion.
        if (element == CE_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator &&
            item->text.isEmpty()) {
            // Fusion's own inset and place: a 1-pixel line across the middle of the item.
            constexpr int kInset = 5;
            // For a 100-pixel-wide item at x 0, the line starts at x 5, runs for 90 pixels and
            // sits on the item's centre row.
            const QRect line(item->rect.left() + kInset, item->rect.center().y(), item->rect.width() - 2 * kInset, 1);
            painter->fillRect(line, toQColor(presentation::EditorTheme::borderStrong));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

}  // namespace

void applyEditorAppearance(QApplication& app) {
    namespace theme = presentation::EditorTheme;
    // QApplication takes ownership of the style it is given, so the bare new does not leak.
    app.setStyle(new EditorProxyStyle);

    // Colours with opacity are flattened onto the workspace, as the palette has no layers.
    const auto over = [](const presentation::ThemeColor& top, const presentation::ThemeColor& base) {
        // Per-channel alpha compositing: a red of 1 at alpha 0.5 over a base red of 0 gives 0.5,
        // which toQColor turns into 128. The result is always opaque.
        const auto mix = [&](double t, double b) { return t * top.alpha + b * (1 - top.alpha); };
        return toQColor({mix(top.red, base.red), mix(top.green, base.green), mix(top.blue, base.blue), 1});
    };
    // A setColor call without a group sets the role for every group, so the Disabled overrides
    // below must come after these lines or they would be overwritten.
    QPalette palette;
    palette.setColor(QPalette::Window, toQColor(theme::workspace));
    palette.setColor(QPalette::WindowText, over(theme::primaryText, theme::workspace));
    palette.setColor(QPalette::Base, toQColor(theme::canvasWell));
    palette.setColor(QPalette::AlternateBase, toQColor(theme::rail));
    palette.setColor(QPalette::Text, over(theme::primaryText, theme::canvasWell));
    palette.setColor(QPalette::PlaceholderText, over(theme::quietText, theme::canvasWell));
    palette.setColor(QPalette::Button, toQColor(theme::railElevated));
    palette.setColor(QPalette::ButtonText, over(theme::primaryText, theme::railElevated));
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, toQColor(theme::railElevated));
    palette.setColor(QPalette::ToolTipText, over(theme::primaryText, theme::railElevated));
    palette.setColor(QPalette::Highlight, toQColor(theme::accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, toQColor(theme::accentText));
    palette.setColor(QPalette::Light, over(theme::borderStrong, theme::railElevated));
    palette.setColor(QPalette::Midlight, over(theme::separator, theme::railElevated));
    palette.setColor(QPalette::Mid, over(theme::separator, theme::rail));
    palette.setColor(QPalette::Dark, toQColor(theme::canvasWell));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Disabled window, field and button text all use the quiet colour flattened onto the
    // workspace, even where the active colour was flattened onto a different background.
    const QColor disabledText = over(theme::quietText, theme::workspace);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // A disabled control's filled part (a slider's groove) is not drawn in the accent, as if
    // it could still be moved.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, over(theme::borderStrong, theme::railElevated));
    app.setPalette(palette);
}

// Any style the switch does not name keeps this 13-pixel default.
QFont editorFont(TextStyle style, QFont::Weight weight) {
    int pixels = 13;
    switch (style) {
    case TextStyle::largeTitle: pixels = 26; break;
    case TextStyle::title: pixels = 22; break;
    case TextStyle::title2: pixels = 17; break;
    case TextStyle::title3: pixels = 15; break;
    case TextStyle::headline: pixels = 13; break;
    case TextStyle::body: pixels = 13; break;
    case TextStyle::callout: pixels = 12; break;
    case TextStyle::subheadline: pixels = 11; break;
    case TextStyle::footnote: pixels = 10; break;
    case TextStyle::caption: pixels = 10; break;
    case TextStyle::caption2: pixels = 10; break;
    }
    // Starts from the application font so its family and other attributes carry over; only the
    // size and weight change.
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    // A headline requested at the default weight is drawn DemiBold, which is the only thing that
    // sets it apart from body at the same size. Any explicitly requested weight passes through
    // unchanged.
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return font;
}

QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void takeNoFocusOnClick(QWidget* control) {
    // TabFocus keeps the control reachable with Tab, while a mouse click no longer moves focus to
    // it. A null pointer is ignored.
    if (control) control->setFocusPolicy(Qt::TabFocus);
}

presentation::KeyPress translateKey(const QKeyEvent& event) {
    namespace code = presentation::KeyCode;
    presentation::KeyPress key;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Qt's Alt, Control and Meta flags land on option, command and control respectively. The
    // keypad flag is kept so callers can tell keypad keys apart.
    key.modifiers = {
        .shift = modifiers.testFlag(Qt::ShiftModifier),
        .option = modifiers.testFlag(Qt::AltModifier),
        .command = modifiers.testFlag(Qt::ControlModifier),
        .control = modifiers.testFlag(Qt::MetaModifier),
        .keypad = modifiers.testFlag(Qt::KeypadModifier),
    };
    // Only the keys below get a code. Any other key is returned with its keyCode at the KeyPress
    // default, but with its modifiers filled in.
    switch (event.key()) {
    case Qt::Key_Space: key.keyCode = code::space; break;
    case Qt::Key_Left: key.keyCode = code::leftArrow; break;
    case Qt::Key_Right: key.keyCode = code::rightArrow; break;
    case Qt::Key_Up: key.keyCode = code::upArrow; break;
    case Qt::Key_Down: key.keyCode = code::downArrow; break;
    // Backspace maps to deleteKey, and Delete maps to forwardDelete.
    case Qt::Key_Backspace: key.keyCode = code::deleteKey; break;
    case Qt::Key_Delete: key.keyCode = code::forwardDelete; break;
    case Qt::Key_Escape: key.keyCode = code::escape; break;
    // Return and keypad Enter share one code; modifiers.keypad still tells them apart.
    case Qt::Key_Return:
    case Qt::Key_Enter: key.keyCode = code::returnKey; break;
    case Qt::Key_Period: key.keyCode = code::period; break;
    default: break;
    }
    return key;
}

}  // namespace dz::views
