#pragma once
// The symbols the views name by their system symbol names ("checkmark.circle.fill",
// "wifi.exclamationmark", ...), drawn here as simple vector shapes in one colour: the one
// way the editor draws a symbol, whether alone, on a button, in a menu or before a text.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string_view>

class QAbstractButton;
class QAction;
class QLabel;

namespace dz::views {

// Whether symbolPixmap() draws the name.
bool isKnownSymbol(std::string_view name);

// The symbol in `colour` on a transparent square of `size` pixels; a name it does not know
// gives an empty (transparent) square.
QPixmap symbolPixmap(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio = 1.0);

// The symbol as a button's icon: in `colour`, and in `disabledColour` while the button is
// disabled.
QIcon symbolIcon(std::string_view name, const QColor& colour, const QColor& disabledColour, int size,
                 qreal devicePixelRatio = 1.0);

// How large a symbol is drawn beside a text in `font`.
int symbolSize(const QFont& font);

// A label that shows only the symbol, `size` pixels square (see showSymbol).
QLabel* makeSymbolLabel(std::string_view name, const QColor& colour, int size, QWidget* parent = nullptr);
// Shows the symbol on the label, `size` pixels square; its "symbol" property names it.
void showSymbol(QLabel* label, std::string_view name, const QColor& colour, int size);
// The symbol as the button's icon at the button's icon size, in `colour`, and in the quiet
// text colour while the button is disabled; its "symbol" property names it.
void showSymbol(QAbstractButton* button, std::string_view name, const QColor& colour);
// The symbol as a menu entry's icon; its "symbol" property names it.
void showSymbol(QAction* action, std::string_view name, const QColor& colour);

// An icon followed by a text, both in one colour. The text is always plain text (never
// rich text), whoever wrote it, and wraps at word boundaries when asked to.
class SymbolLabel final : public QWidget {
public:
    explicit SymbolLabel(QWidget* parent = nullptr);
    SymbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                QWidget* parent = nullptr);

    // An empty name shows no icon.
    void setSymbol(std::string_view name);
    void setText(const QString& text);
    void setColour(const QColor& colour);
    void setTextFont(const QFont& font);
    void setWordWrap(bool wrap);

    QString symbol() const { return symbol_; }
    QString text() const;
    QColor colour() const { return colour_; }
    QLabel* textLabel() const { return text_; }

private:
    void repaintIcon();

    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QString symbol_;
    QColor colour_;
};

}  // namespace dz::views
