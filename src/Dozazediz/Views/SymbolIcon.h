#pragma once
// The small status icons the views name by their system symbol names ("checkmark.circle.fill",
// "wifi.exclamationmark", ...), drawn here as simple vector shapes in one colour, and a
// label that puts such an icon before a plain text.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string_view>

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

// An icon followed by a text, both in one colour. The text is always plain text (never
// rich text), whoever wrote it, and wraps at word boundaries when asked to.
class SymbolLabel final : public QWidget {
public:
    explicit SymbolLabel(QWidget* parent = nullptr);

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
