/*
 * Shared Qt widgets and helpers in the editor theme's colours, which reach widgets either through
 * palettes (setForeground) or through style sheets built with cssColour. A button keeps its look
 * and symbol as the dynamic properties "look" and "lookSymbol". A SymbolFollower event filter
 * draws the symbol again on each font or palette change, and setButtonLook draws it again after
 * changing the look. ElidedLabel keeps its whole text in "fullText" and recomputes the shown lines
 * on each new text, resize or line limit. DoubleSlider maps doubles onto integer positions
 * 0…kSteps, and its setters block signals, so valueEdited reports user changes only.
 */
#include "Dozazediz/Views/EditorControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTextDocument>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <cmath>
#include <utility>

#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;

void setForeground(QWidget* widget, const presentation::ThemeColor& colour) {
    QPalette palette = widget->palette();
    const QColor c = toQColor(colour);
    // All three text roles, so a label, editable text and a button's title take the same colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, c);
    widget->setPalette(palette);
}

QString cssColour(const presentation::ThemeColor& c) {
    const QColor q = toQColor(c);
    // Alpha is QColor's 0–255 integer, so an opaque colour gives "rgba(r, g, b, 255)".
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alpha());
}

QLabel* makeLabel(std::string_view text, const QFont& font, std::optional<presentation::ThemeColor> colour,
                  QWidget* parent) {
    auto* label = new QLabel(toQString(text), parent);
    // Names come from files and phones: a label never reads its text as markup (which
    // could restyle it or load an image from a path it names).
    label->setTextFormat(Qt::PlainText);
    // No selection and no link activation: the label only displays.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(font);
    if (colour) setForeground(label, *colour);
    return label;
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    // Only a text Qt would take for markup is changed: escaped, it shows as written.
    widget->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text);
}

namespace {

// Draws a button's symbol again whenever the button's font or palette changes, so that
// the symbol stays as tall as the text beside it and in its colour.
class SymbolFollower final : public QObject {
public:
    // Parented to the button, so the follower is deleted with it; the symbol is drawn once at
    // once, before any change arrives.
    SymbolFollower(QAbstractButton* button, std::function<void()> draw) : QObject(button), draw_(std::move(draw)) {
        button->installEventFilter(this);
        draw_();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) draw_();
        // Never consumes the event: the button still handles its font and palette changes.
        return false;
    }

private:
    std::function<void()> draw_;
};

void fitIconToFont(QAbstractButton* button) {
    const int size = symbolSize(button->font());
    button->setIconSize(QSize(size, size));
}

QColor lookTextColour(const QPushButton* button) {
    // A button never given a look has no property; toInt gives 0, which is ButtonLook::standard.
    switch (static_cast<ButtonLook>(button->property("look").toInt())) {
    // These match the text colours in the prominent and pill style sheets; standard and bordered
    // draw in the palette's ButtonText.
    case ButtonLook::prominent: return Qt::white;
    case ButtonLook::pill: return toQColor(theme::mutedText);
    case ButtonLook::standard:
    case ButtonLook::bordered: break;
    }
    return button->palette().color(QPalette::ButtonText);
}

// A button given its symbol by setButtonSymbol keeps the name in "lookSymbol".
void drawLookSymbol(QPushButton* button) {
    const QString symbol = button->property("lookSymbol").toString();
    // Buttons without a symbol are left alone, so setButtonLook may call this for every button.
    if (symbol.isEmpty()) return;
    fitIconToFont(button);
    showSymbol(button, symbol.toStdString(), lookTextColour(button));
}

}  // namespace

void limitToLines(QLabel* label, int lines) {
    label->setWordWrap(true);
    // Two pixels of slack over whole lines: 3 lines at a line spacing of 17 allow 53 pixels.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
}

QCheckBox* makeToggle(std::string_view title) {
    auto* toggle = new QCheckBox(toQString(title));
    takeNoFocusOnClick(toggle);
    return toggle;
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Ignored width lets a layout shrink it below its hint; elide then shortens the text to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    // The whole text lives in the property; QLabel's own text holds only the shortened lines.
    setProperty("fullText", text);
    elide();
    // The size hint depends on the whole text's width, so the layout must ask again.
    updateGeometry();
}

int ElidedLabel::fullTextWidth() const {
    // Rounded up: at a width rounded down the last letter would give way to an ellipsis.
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText())));
}

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fullTextWidth() + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // It may shrink to a single ellipsis (U+2026) plus margins.
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    // The base class first, so width() is already the new width when elide measures it.
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::setMaximumLines(int lines) {
    // Zero or negative limits mean one line.
    maximumLines_ = std::max(lines, 1);
    elide();
    updateGeometry();
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const auto lines = static_cast<int>(linesFor(width - margins.left() - margins.right()).size());
    // Height from the lines actually produced, at least one: two lines at a spacing of 16 plus 2 +
    // 2 margins give 36.
    return std::max(lines, 1) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QStringList ElidedLabel::linesFor(int width) const {
    const QString full = fullText();
    // Margins can push the width to zero or below; one pixel still yields an ellipsis rather than
    // an error.
    width = std::max(width, 1);
    // One line needs no layout: elidedText shortens the whole text in mode_.
    if (maximumLines_ <= 1) return {fontMetrics().elidedText(full, mode_, width)};
    QTextLayout layout(full, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // Lines are laid out until the limit is reached or the text runs out (an invalid line).
    while (static_cast<int>(lines.size()) < maximumLines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last line allowed takes the rest of the text, shortened.
        const bool last = static_cast<int>(lines.size()) == maximumLines_ - 1;
        // A middle line takes exactly its laid-out range; the last allowed line takes everything
        // from its start, so elidedText shortens all that did not fit. With two lines, the second
        // holds the whole remainder, ending in an ellipsis.
        const QString text = last ? full.mid(line.textStart()) : full.mid(line.textStart(), line.textLength());
        // Trimming removes the spaces left at each break.
        lines.append(last ? fontMetrics().elidedText(text.trimmed(), mode_, width) : text.trimmed());
    }
    layout.endLayout();
    return lines;
}

void ElidedLabel::elide() {
    const QMargins margins = contentsMargins();
    // One QLabel text joined with newlines, so each computed line shows as its own row.
    setText(linesFor(width() - margins.left() - margins.right()).join(QChar('\n')));
}

ElidedLabel* makeElidedLabel(Qt::TextElideMode mode, const QFont& font,
                             std::optional<presentation::ThemeColor> colour, QWidget* parent) {
    auto* label = new ElidedLabel(mode, parent);
    label->setFont(font);
    if (colour) setForeground(label, *colour);
    return label;
}

QPushButton* makeButton(const QString& text, ButtonLook look, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    takeNoFocusOnClick(button);
    setButtonLook(button, look);
    return button;
}

QPushButton* makeButton(std::string_view symbol, const QString& title, ButtonLook look, QWidget* parent) {
    QPushButton* button = makeButton(title, look, parent);
    setButtonSymbol(button, symbol);
    return button;
}

void setButtonSymbol(QPushButton* button, std::string_view symbol) {
    // Only the first symbol creates a SymbolFollower; later calls redraw directly, so a button
    // never gets two followers drawing over each other.
    const bool following = button->property("lookSymbol").isValid();
    button->setProperty("lookSymbol", toQString(symbol));
    if (following) drawLookSymbol(button);
    else new SymbolFollower(button, [button] { drawLookSymbol(button); });
}

void setButtonLook(QPushButton* button, ButtonLook look) {
    button->setProperty("look", static_cast<int>(look));
    switch (look) {
    // An empty sheet returns the button to the platform's own style.
    case ButtonLook::standard: button->setStyleSheet({}); break;
    case ButtonLook::bordered:
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 5px;"
                                             " padding: 3px 9px; }"
                                             "QPushButton:pressed { background: %3; }")
                                  .arg(cssColour(theme::railElevated), cssColour(theme::borderStrong),
                                       cssColour(theme::canvasFrame)));
        break;
    case ButtonLook::prominent:
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                             " border-radius: 5px; padding: 4px 10px; }"
                                             "QPushButton:pressed { background: %2; }"
                                             "QPushButton:disabled { background: %3; color: %4; }")
                                  .arg(cssColour(theme::accent), cssColour(theme::accentSelection),
                                       cssColour(theme::controlFill), cssColour(theme::quietText)));
        break;
    case ButtonLook::pill:
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                             " border-radius: 5px; padding: 5px 8px; }"
                                             "QPushButton:pressed { background: %3; }")
                                  .arg(cssColour(theme::controlFill), cssColour(theme::mutedText),
                                       cssColour(theme::separator)));
        break;
    }
    // The symbol's colour depends on the look (lookTextColour), so it is drawn again in the new
    // look's colour.
    drawLookSymbol(button);
}

// ---- DoubleSlider

DoubleSlider::DoubleSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    takeNoFocusOnClick(this);
    QSlider::setRange(0, kSteps);
    // With 100000 steps an arrow key moves 1000 steps (1% of the track) and Page Up moves 10000
    // (10%).
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    // valueChanged fires for every change, programmatic ones included; setDoubleValue blocks it,
    // so valueEdited comes from the user only.
    connect(this, &QSlider::valueChanged, this, [this](int position) { emit valueEdited(valueAt(position)); });
}

void DoubleSlider::setDoubleRange(engines::ClosedRange range) {
    // The double is read before the range changes and placed again afterwards: 5 in [0, 10] sits
    // at 50000, and after a change to [0, 20] it moves to 25000.
    const double value = doubleValue();
    range_ = range;
    setDoubleValue(value);
}

void DoubleSlider::setDoubleValue(double value) {
    const QSignalBlocker blocker(this);
    setValue(positionFor(value));
}

double DoubleSlider::doubleValue() const { return valueAt(value()); }

int DoubleSlider::positionFor(double value) const {
    const double span = range_.upperBound - range_.lowerBound;
    // An empty or inverted range, or a NaN value, maps to 0; values outside the range clamp to its
    // ends.
    if (!(span > 0) || std::isnan(value)) return 0;
    const double ratio = std::clamp((value - range_.lowerBound) / span, 0.0, 1.0);
    // In [0, 2], 0.5 gives a ratio of 0.25, so position 25000.
    return static_cast<int>(std::lround(ratio * kSteps));
}

double DoubleSlider::valueAt(int position) const {
    const double span = range_.upperBound - range_.lowerBound;
    // The top position returns upperBound itself, with none of the rounding that lowerBound + span
    // could add.
    if (position >= kSteps) return range_.upperBound;
    return range_.lowerBound + span * (static_cast<double>(position) / kSteps);
}

void DoubleSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const QPoint at = event->position().toPoint();
        if (!handle.contains(at)) {
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            // The handle's centre travels the groove less one handle width; at least 1 keeps the
            // division in sliderValueFromPosition away from zero.
            const int span = std::max(groove.width() - handle.width(), 1);
            const int x = at.x() - groove.x() - handle.width() / 2;
            // The handle is moved under the cursor first, so the base press below finds it there
            // and starts a drag.
            setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown));
        }
    }
    QSlider::mousePressEvent(event);
}

// ---- ThemeBackground

ThemeBackground::ThemeBackground(const presentation::ThemeColor& fill, int edges, const presentation::ThemeColor& line,
                                 QWidget* parent)
    : QWidget(parent), fill_(fill), edges_(edges), line_(line) {}

void ThemeBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(fill_));
    // edges_ is a bit set of Edge values; each line is one pixel inside the widget's own
    // rectangle.
    if (edges_ & top) painter.fillRect(QRect(0, 0, width(), 1), toQColor(line_));
    if (edges_ & bottom) painter.fillRect(QRect(0, height() - 1, width(), 1), toQColor(line_));
}

// ---- SegmentedControl

SegmentedControl::SegmentedControl(const std::vector<QString>& labels, QWidget* parent,
                                   const std::vector<std::string_view>& symbols)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString checked = QStringLiteral("QToolButton:checked { background: %1; color: %2; }")
                                .arg(cssColour(theme::accentSelection), cssColour(theme::primaryText));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(labels[i]);
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Text beside an icon only for segments given a symbol; a shorter symbols list leaves the
        // rest text-only.
        segment->setToolButtonStyle(i < symbols.size() ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
        segment->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; padding: 3px 8px; }")
                .arg(cssColour(theme::railElevated), cssColour(theme::mutedText), cssColour(theme::separator)) +
            checked);
        takeNoFocusOnClick(segment);
        if (i < symbols.size()) {
            // Muted like the title, and as bright as it while the segment is selected.
            const std::string symbol(symbols[i]);
            new SymbolFollower(segment, [segment, symbol] {
                fitIconToFont(segment);
                const int size = segment->iconSize().height();
                const qreal ratio = segment->devicePixelRatioF();
                QIcon icon = symbolIcon(symbol, toQColor(theme::mutedText), toQColor(theme::quietText), size, ratio);
                // The checked (On) state gets a primaryText pixmap, so a selected segment's symbol
                // is as bright as its title.
                icon.addPixmap(symbolPixmap(symbol, toQColor(theme::primaryText), size, ratio), QIcon::Normal,
                               QIcon::On);
                segment->setIcon(icon);
                segment->setProperty("symbol", toQString(symbol));
            });
        }
        // A segment's id is its index, so checkedId and idClicked speak in indexes.
        group_->addButton(segment, static_cast<int>(i));
        layout->addWidget(segment);
        segments_.push_back(segment);
    }
    group_->setExclusive(true);
    // With no labels nothing is checked and selectedIndex returns -1.
    if (!segments_.empty()) segments_.front()->setChecked(true);
    // idClicked comes only from clicks, never from setChecked, so refreshes stay silent.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit selectionChanged(id); });
}

void SegmentedControl::setSelectedIndex(int index) {
    // An index out of range leaves the selection as it was.
    if (index < 0 || index >= count()) return;
    const QSignalBlocker blocker(group_);
    segments_[static_cast<std::size_t>(index)]->setChecked(true);
}

int SegmentedControl::selectedIndex() const { return group_->checkedId(); }

QAbstractButton* SegmentedControl::segment(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return segments_[static_cast<std::size_t>(index)];
}

// ---- Stepper

Stepper::Stepper(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (auto [button, arrow, delta] : {std::tuple{up_, Qt::UpArrow, 1}, std::tuple{down_, Qt::DownArrow, -1}}) {
        button->setArrowType(arrow);
        button->setFixedSize(16, 11);
        // Held down, an arrow repeats, emitting stepped once per repeat.
        button->setAutoRepeat(true);
        takeNoFocusOnClick(button);
        arrows->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, d = delta] { emit stepped(d); });
    }
    up_->setAccessibleName(QStringLiteral("Increment"));
    down_->setAccessibleName(QStringLiteral("Decrement"));
    row->addWidget(label_);
    row->addLayout(arrows);
    row->addStretch(1);
}

void Stepper::setText(const QString& text) {
    label_->setText(text);
    setAccessibleName(text);
}

// ---- DisclosureGroup

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title), toggle_(new QToolButton(this)), content_(new QWidget(this)),
      contentLayout_(new QVBoxLayout(content_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // toggle_ is stored as a QAbstractButton but was created as a QToolButton in the initialiser
    // list.
    auto* toggle = static_cast<QToolButton*>(toggle_);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; text-align: left; }"));
    takeNoFocusOnClick(toggle);
    // Redraws the chevron at the toggle's size and colour after each font or palette change.
    new SymbolFollower(toggle, [this] { showState(); });
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    connect(toggle, &QToolButton::toggled, this, [this] { showState(); });
    // The toggle starts unchecked: chevron.right, content hidden.
    showState();
}

bool DisclosureGroup::isExpanded() const { return toggle_->isChecked(); }

void DisclosureGroup::setExpanded(bool expanded) { toggle_->setChecked(expanded); }

void DisclosureGroup::showState() {
    toggle_->setText(title_);
    fitIconToFont(toggle_);
    showSymbol(toggle_, isExpanded() ? "chevron.down" : "chevron.right",
               toggle_->palette().color(QPalette::ButtonText));
    // The content follows the toggle, so a caller's setExpanded and a click both go through here.
    content_->setVisible(isExpanded());
}

}  // namespace dz::views
