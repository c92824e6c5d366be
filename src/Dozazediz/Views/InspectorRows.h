#pragma once
// The building blocks of the inspector's panels: the card look (a rounded fill with a
// separator outline drawn over the content), the titled card section, the slider rows of
// the clip inspector and the master bus, and the label-value row. They hold nothing but
// their inputs and call no store operation: a panel refreshes them from the store and
// listens to their user-only signals.

#include <QString>
#include <QWidget>

#include "Dozazediz/Engines/ClosedRange.h"
#include "Dozazediz/Presentation/EditorTheme.h"
#include "Dozazediz/Views/EditorControls.h"

class QLabel;
class QVBoxLayout;

namespace dz::views {

// A rounded rectangle of `fill` behind the card's children and its 1-point outline (the
// separator tone unless another is given) over them. Children go into layout() (none is
// set: the caller sets one).
class EditorCard : public QWidget {
public:
    EditorCard(const presentation::ThemeColor& fill, double cornerRadius, QWidget* parent = nullptr,
               const presentation::ThemeColor& outline = presentation::EditorTheme::separator);

    const presentation::ThemeColor& fill() const { return fill_; }
    const presentation::ThemeColor& outlineColour() const { return outlineColour_; }
    double cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Outline;
    presentation::ThemeColor fill_;
    presentation::ThemeColor outlineColour_;
    double cornerRadius_;
    Outline* outline_ = nullptr;
};

// `content` in an EditorCard of `fill` and `cornerRadius`, with no inset; returns the card.
EditorCard* editorCard(QWidget* content, const presentation::ThemeColor& fill, double cornerRadius);

// A titled card: the title (and the subtitle, when not empty) above the content, inset 14
// by 12 in a card of railElevated at 40 %, itself inset 10 by 5 so consecutive sections
// stand 10 points apart in a column.
class InspectorSection : public QWidget {
public:
    InspectorSection(const QString& title, const QString& subtitle, QWidget* content = nullptr,
                     QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // An empty subtitle hides its line.
    void setSubtitle(const QString& subtitle);
    // Replaces the content (the old one is deleted).
    void setContent(QWidget* content);

    QWidget* content() const { return content_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
    QVBoxLayout* body_;
    QWidget* content_ = nullptr;
};

// Title in 76 points, a continuous slider over `range` taking the rest, the caller's value
// text in 72 points at the right with even-width digits. A longer value text never moves
// the slider.
class InspectorSliderRow : public QWidget {
    Q_OBJECT
public:
    InspectorSliderRow(const QString& title, engines::ClosedRange range, QWidget* parent = nullptr);

    // Refreshes: none of them emits valueEdited.
    void setValue(double value) { slider_->setDoubleValue(value); }
    void setRange(engines::ClosedRange range) { slider_->setDoubleRange(range); }
    void setValueText(const QString& text);
    // The value's frame (72 points unless set).
    void setValueWidth(int width);

    double value() const { return slider_->doubleValue(); }
    DoubleSlider* slider() const { return slider_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* valueLabel() const { return valueText_; }

signals:
    void valueEdited(double value);

private:
    QLabel* title_;
    DoubleSlider* slider_;
    QLabel* valueText_;
};

// The master bus's rows: the same fields and layout.
class MasterBusSliderRow : public InspectorSliderRow {
public:
    using InspectorSliderRow::InspectorSliderRow;
};

// A label in the muted tone, space, and a value with even-width digits; callout size.
class ValueRow : public QWidget {
public:
    ValueRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QLabel* labelLabel() const { return label_; }
    QLabel* valueLabel() const { return value_; }

private:
    QLabel* label_;
    QLabel* value_;
};

}  // namespace dz::views
