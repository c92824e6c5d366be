/*
 * Draws the inspector's card look and lays out its rows. An EditorCard fills its rounded shape in
 * its own paint event. A child Outline widget strokes the border; it is resized to the card and
 * raised on every resize, and raised again one event-loop turn after any child is added, so the
 * border stays above the content. InspectorSection puts a header and one replaceable content
 * widget into such a card, 14 by 12 inside it. The slider row and the value row are plain
 * horizontal layouts, and the slider row's only signal is the slider's valueEdited passed through
 * unchanged.
 */
#include "Dozazediz/Views/InspectorRows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "Dozazediz/Views/EditorStyle.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;

namespace {

// The card's shape, inset half a point so its 1-point outline lies inside the widget.
QPainterPath cardPath(const QRect& rect, double radius) {
    QPainterPath path;
    // A 1-point pen is centred on the path, so without the half-point inset half of the stroke
    // would be clipped at the widget's edge. For example, a 100 by 40 rect becomes 0.5 to 99.5 by
    // 0.5 to 39.5.
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return path;
}

}  // namespace

// The outline lies over the card's children: a child of its own, kept on top and
// transparent to the mouse.
class EditorCard::Outline : public QWidget {
public:
    explicit Outline(EditorCard* card) : QWidget(card), card_(card) {
        // Clicks pass through to the content underneath, and with no system background only the
        // stroke is painted over the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Flat caps and miter joins keep the 1-point outline's corners sharp where the rounded
        // path meets its straight edges.
        QPen pen(toQColor(card_->outlineColour()), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(cardPath(rect(), card_->cornerRadius()));
    }

private:
    EditorCard* card_;
};

EditorCard::EditorCard(const presentation::ThemeColor& fill, double cornerRadius, QWidget* parent,
                       const presentation::ThemeColor& outline)
    : QWidget(parent), fill_(fill), outlineColour_(outline), cornerRadius_(cornerRadius) {
    // The ChildAdded for this Outline can reach event() before outline_ is assigned, which is why
    // event() tests outline_ for null.
    outline_ = new Outline(this);
}

void EditorCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(cardPath(rect(), cornerRadius_), toQColor(fill_));
}

void EditorCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The outline always covers the card's full rect and is put back on top after each resize.
    outline_->setGeometry(rect());
    outline_->raise();
}

bool EditorCard::event(QEvent* event) {
    // A child added later would cover the outline.
    if (event->type() == QEvent::ChildAdded && outline_) QTimer::singleShot(0, outline_, [o = outline_] { o->raise(); });
    return QWidget::event(event);
}

EditorCard* editorCard(QWidget* content, const presentation::ThemeColor& fill, double cornerRadius) {
    // The card is returned with no parent, so the caller must place it in a layout or parent it.
    auto* card = new EditorCard(fill, cornerRadius);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return card;
}

// ---- InspectorSection

InspectorSection::InspectorSection(const QString& title, const QString& subtitle, QWidget* content,
                                   QWidget* parent)
    // The labels are children from the start: showing a parentless one would open a window.
    : QWidget(parent), title_(new QLabel(title, this)), subtitle_(new QLabel(subtitle, this)) {
    auto* outer = new QVBoxLayout(this);
    // With 5 points above and below each section, two stacked sections leave 5 + 5 = 10 points
    // between their cards.
    outer->setContentsMargins(10, 5, 10, 5);
    outer->setSpacing(0);
    auto* card = new EditorCard(theme::railElevated.opacity(0.4), 12);
    outer->addWidget(card);

    // The header goes into the body first, so any content appended later always sits below the
    // title and subtitle.
    body_ = new QVBoxLayout(card);
    body_->setContentsMargins(14, 12, 14, 12);
    body_->setSpacing(10);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(2);
    title_->setFont(editorFont(TextStyle::subheadline, QFont::DemiBold));
    setForeground(title_, theme::primaryText);
    title_->setWordWrap(true);
    subtitle_->setFont(editorFont(TextStyle::caption));
    setForeground(subtitle_, theme::mutedText);
    subtitle_->setWordWrap(true);
    // An empty subtitle is hidden so it does not add an empty line and the header's spacing.
    subtitle_->setVisible(!subtitle.isEmpty());
    header->addWidget(title_);
    header->addWidget(subtitle_);
    body_->addLayout(header);
    setAccessibleName(title);
    if (content) setContent(content);
}

void InspectorSection::setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
}

void InspectorSection::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void InspectorSection::setContent(QWidget* content) {
    // The old content is taken out of the layout and deleted at once. Passing null only removes
    // and deletes the old content.
    if (content_) {
        body_->removeWidget(content_);
        delete content_;
    }
    content_ = content;
    if (content_) body_->addWidget(content_);
}

// ---- InspectorSliderRow

InspectorSliderRow::InspectorSliderRow(const QString& title, engines::ClosedRange range, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), slider_(new DoubleSlider), valueText_(new QLabel) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The fixed title width and the slider's stretch factor of 1 give all the spare width to the
    // slider, so the value text cannot push it.
    title_->setFixedWidth(76);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setWordWrap(true);
    slider_->setDoubleRange(range);
    slider_->setAccessibleName(title);
    valueText_->setFixedWidth(72);
    valueText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Even-width digits come with the font: the DejaVu faces draw every digit one width.
    setForeground(valueText_, theme::mutedText);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(slider_, 1, Qt::AlignVCenter);
    row->addWidget(valueText_, 0, Qt::AlignVCenter);
    // The slider's user edits are re-emitted unchanged as this row's valueEdited.
    connect(slider_, &DoubleSlider::valueEdited, this, &InspectorSliderRow::valueEdited);
}

void InspectorSliderRow::setValueText(const QString& text) { valueText_->setText(text); }

void InspectorSliderRow::setValueWidth(int width) { valueText_->setFixedWidth(width); }

// ---- ValueRow

ValueRow::ValueRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label)), value_(new QLabel(value)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The font is set on the row and copied to both labels, so label and value share the callout
    // size.
    setFont(editorFont(TextStyle::callout));
    label_->setFont(font());
    value_->setFont(font());
    setForeground(label_, theme::mutedText);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    // The stretch pushes the value to the row's right edge.
    row->addStretch(1);
    row->addWidget(value_, 0, Qt::AlignVCenter);
}

void ValueRow::setValue(const QString& value) { value_->setText(value); }

}  // namespace dz::views
