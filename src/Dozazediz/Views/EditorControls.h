#pragma once
// The controls the editor's views share, on the theme: a slider over a range of doubles,
// a segmented control, a disclosure group, button looks, labels, text colours and
// tooltips. Their symbols are drawn by SymbolIcon.
//
// Every control here takes no keyboard focus when clicked (see takeNoFocusOnClick), and
// each signal reports the user's own changes only: the setters that refresh a control
// from the model never emit.

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>
#include <vector>

#include "Dozazediz/Engines/ClosedRange.h"
#include "Dozazediz/Presentation/EditorTheme.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace dz::views {

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text colour of a label or button (all its roles that draw text).
void setForeground(QWidget* widget, const presentation::ThemeColor& colour);
// A colour as a style sheet writes it: "rgba(r, g, b, a)".
QString cssColour(const presentation::ThemeColor& colour);

// A label of plain text in `font`, in `colour` when one is given (otherwise the palette's).
QLabel* makeLabel(std::string_view text, const QFont& font, std::optional<presentation::ThemeColor> colour,
                  QWidget* parent = nullptr);
// Sets a tooltip that shows `text` as it is written. Qt draws a tooltip as rich text
// whenever it looks like markup, and names come from files and phones: a take named
// "<img src=...>" would otherwise be drawn as an image read from that path.
void setPlainToolTip(QWidget* widget, const QString& text);
// Wraps the label's text onto at most `lines` lines.
void limitToLines(QLabel* label, int lines);

// An on/off toggle that takes no focus on click; `clicked` reports the user's changes only.
QCheckBox* makeToggle(std::string_view title);

// One line of plain text, cut short with an ellipsis (at the end, in the middle, ...) to
// the width it is given rather than widening its row; the whole text stays in its
// "fullText" property. It asks for the whole text's width (its size hint), so a layout
// that lets it grow (a Preferred size policy) shows it whole where there is room.
// With more lines allowed it wraps at word boundaries (within a word that is too long
// for a line) and shortens only its last line; its height follows its width.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return property("fullText").toString(); }
    // The width the whole text needs on one line (whole pixels, rounded up).
    int fullTextWidth() const;
    void setMaximumLines(int lines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maximumLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    // The lines shown at `width`.
    QStringList linesFor(int width) const;
    Qt::TextElideMode mode_;
    int maximumLines_ = 1;
};

// An ElidedLabel in `font`, in `colour` when one is given (otherwise the palette's).
ElidedLabel* makeElidedLabel(Qt::TextElideMode mode, const QFont& font,
                             std::optional<presentation::ThemeColor> colour, QWidget* parent = nullptr);

// How a button looks: the platform's default, bordered, prominent (filled with the accent),
// the inspector's pill, or plain text in the platform's standard style.
enum class ButtonLook { standard, bordered, prominent, pill };
// A button that takes no focus on click. `parent` may be null.
QPushButton* makeButton(const QString& text, ButtonLook look, QWidget* parent = nullptr);
// The same with the symbol before its title (see setButtonSymbol).
QPushButton* makeButton(std::string_view symbol, const QString& title, ButtonLook look, QWidget* parent = nullptr);
// Gives a button another look; its "look" property names it (the ButtonLook as an int).
void setButtonLook(QPushButton* button, ButtonLook look);
// Puts the symbol before the button's title, as tall as the button's font and in the
// colour its look draws text in; it follows later changes of the font and the look.
void setButtonSymbol(QPushButton* button, std::string_view symbol);

// A continuous horizontal slider over doubles (an integer slider with a hundred thousand
// steps underneath). A press on the groove jumps there and starts a drag.
class DoubleSlider : public QSlider {
    Q_OBJECT
public:
    explicit DoubleSlider(QWidget* parent = nullptr);

    // Refreshes: neither emits valueEdited. A value beyond the range shows at its end.
    void setDoubleRange(engines::ClosedRange range);
    void setDoubleValue(double value);

    engines::ClosedRange doubleRange() const { return range_; }
    double doubleValue() const;

signals:
    void valueEdited(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    static constexpr int kSteps = 100000;
    int positionFor(double value) const;
    double valueAt(int position) const;

    engines::ClosedRange range_{0, 1};
};

// A plain area filled with a theme colour, with an optional 1-point line along its top or
// bottom edge (the bars of Sync Mode, the inspector's rail).
class ThemeBackground : public QWidget {
public:
    enum Edge { none = 0, top = 1, bottom = 2 };
    explicit ThemeBackground(const presentation::ThemeColor& fill, int edges = none,
                             const presentation::ThemeColor& line = presentation::EditorTheme::separator,
                             QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    presentation::ThemeColor fill_;
    int edges_;
    presentation::ThemeColor line_;
};

// A row of segments of which exactly one is selected.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    // `symbols`, when given, holds one symbol for each label, drawn before it.
    explicit SegmentedControl(const std::vector<QString>& labels, QWidget* parent = nullptr,
                              const std::vector<std::string_view>& symbols = {});

    // A refresh: does not emit selectionChanged.
    void setSelectedIndex(int index);
    int selectedIndex() const;
    QAbstractButton* segment(int index) const;
    int count() const { return static_cast<int>(segments_.size()); }

signals:
    void selectionChanged(int index);

private:
    QButtonGroup* group_;
    std::vector<QAbstractButton*> segments_;
};

// A label and a pair of small arrows that step a whole number up or down. It holds no
// value: the owner shows the value in the label and acts on `stepped`.
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(QWidget* parent = nullptr);

    void setText(const QString& text);
    QLabel* label() const { return label_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    // +1 or -1.
    void stepped(int delta);

private:
    QLabel* label_;
    QToolButton* up_;
    QToolButton* down_;
};

// A titled group whose content opens and closes under its title; it starts closed and
// keeps its state for as long as it lives.
class DisclosureGroup : public QWidget {
    Q_OBJECT
public:
    explicit DisclosureGroup(const QString& title, QWidget* parent = nullptr);

    // Where the content goes: 6 points below the title.
    QVBoxLayout* contentLayout() const { return contentLayout_; }
    QWidget* content() const { return content_; }
    QAbstractButton* toggle() const { return toggle_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    void showState();

    QString title_;
    QAbstractButton* toggle_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
};

}  // namespace dz::views
