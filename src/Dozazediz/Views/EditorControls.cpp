#include "Dozazediz/Views/EditorControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <utility>

#include "Dozazediz/Views/EditorStyle.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;

void setForeground(QWidget* widget, const presentation::ThemeColor& colour) {
    QPalette palette = widget->palette();
    const QColor c = toQColor(colour);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, c);
    widget->setPalette(palette);
}

QString cssColour(const presentation::ThemeColor& c) {
    const QColor q = toQColor(c);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alpha());
}

QString symbolGlyph(std::string_view name) {
    // Glyphs of the DejaVu fonts, freely licensed, that read like the symbols they stand for.
    static const std::pair<std::string_view, const char*> kGlyphs[] = {
        {"rectangle.stack", "\u25A4"},
        {"checkmark.circle", "\u2713"},
        {"play.circle", "\u25B6"},
        {"stop.circle", "\u25A0"},
        {"arrow.right.circle", "\u2192"},
        {"backward.end", "\u21E4"},
        {"backward.end.fill", "\u21E4"},
        {"forward.end", "\u21E5"},
        {"forward.end.fill", "\u21E5"},
        {"1.circle", "\u2460"},
        {"2.circle", "\u2461"},
        {"3.circle", "\u2462"},
        {"mappin.and.ellipse", "\u25C9"},
        {"video", "\u25A3"},
        {"waveform", "\u223F"},
        {"waveform.badge.checkmark", "\u2713"},
        {"waveform.badge.exclamationmark", "\u26A0"},
        {"waveform.badge.magnifyingglass", "\u223F"},
        {"arrow.left.and.right", "\u2194"},
        {"xmark", "\u2715"},
        {"repeat", "\u21BB"},
        {"rectangle.portrait", "\u25AF"},
        {"speaker.wave.2", "\u266A"},
        {"rectangle.split.2x1", "\u229F"},
        {"rectangle.split.1x2", "\u25EB"},
        {"square.grid.2x2", "\u229E"},
        {"square.grid.3x3", "\u25A6"},
        {"rectangle.inset.filled", "\u25A3"},
        {"wand.and.stars", "\u2605"},
        {"metronome", "\u2669"},
        {"iphone.gen3", "\u25AF"},
        {"folder", "\u25AD"},
        {"stop.fill", "\u25A0"},
        {"plus", "+"},
        {"chevron.right", "\u203A"},
        {"record.circle", "\u25C9"},
        {"timer", "\u25D4"},
        {"play.rectangle", "\u25B6"},
        {"play.rectangle.fill", "\u25B6"},
        {"person.wave.2", "\u263A"},
        {"square.and.arrow.up", "\u2197"},
        {"square.and.arrow.down", "\u2198"},
        {"doc.on.clipboard", "\u2261"},
        {"ellipsis.circle", "\u22EF"},
        {"text.quote", "\u275D"},
        {"paperplane", "\u2708"},
        {"questionmark.circle", "?"},
        {"waveform.path.ecg", "\u223F"},
        {"speaker.wave.3", "\u266A"},
        {"arrow.clockwise", "\u21BB"},
        {"film.stack", "\u25A4"},
        {"externaldrive", "\u26C1"},
        {"checkmark.circle.fill", "\u2713"},
        {"circle.inset.filled", "\u25C9"},
        {"circle", "\u25CB"},
        {"gauge.with.dots.needle.67percent", "\u25D4"},
        {"exclamationmark.triangle", "\u26A0"},
        {"lock.fill", "\u2612"},
        {"person", "\u263A"},
        {"person.2", "\u263A"},
        {"person.3", "\u263A"},
        {"star", "\u2605"},
    };
    for (const auto& [symbol, glyph] : kGlyphs)
        if (symbol == name) return QString::fromUtf8(glyph);
    return {};
}

QString withSymbol(std::string_view systemImage, std::string_view title) {
    const QString glyph = symbolGlyph(systemImage);
    return glyph.isEmpty() ? toQString(title) : glyph + QStringLiteral("  ") + toQString(title);
}

QLabel* makeLabel(std::string_view text, const QFont& font, const presentation::ThemeColor& colour) {
    auto* label = new QLabel(toQString(text));
    // Names come from files and phones: a label never reads its text as markup (which
    // could restyle it or load an image from a path it names).
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setForeground(label, colour);
    return label;
}

void limitToLines(QLabel* label, int lines) {
    label->setWordWrap(true);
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
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    setProperty("fullText", text);
    elide();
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
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::setMaximumLines(int lines) {
    maximumLines_ = std::max(lines, 1);
    elide();
    updateGeometry();
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const auto lines = static_cast<int>(linesFor(width - margins.left() - margins.right()).size());
    return std::max(lines, 1) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QStringList ElidedLabel::linesFor(int width) const {
    const QString full = fullText();
    width = std::max(width, 1);
    if (maximumLines_ <= 1) return {fontMetrics().elidedText(full, mode_, width)};
    QTextLayout layout(full, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (static_cast<int>(lines.size()) < maximumLines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last line allowed takes the rest of the text, shortened.
        const bool last = static_cast<int>(lines.size()) == maximumLines_ - 1;
        const QString text = last ? full.mid(line.textStart()) : full.mid(line.textStart(), line.textLength());
        lines.append(last ? fontMetrics().elidedText(text.trimmed(), mode_, width) : text.trimmed());
    }
    layout.endLayout();
    return lines;
}

void ElidedLabel::elide() {
    const QMargins margins = contentsMargins();
    setText(linesFor(width() - margins.left() - margins.right()).join(QChar('\n')));
}

QPushButton* makeButton(const QString& text, ButtonLook look, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    takeNoFocusOnClick(button);
    setButtonLook(button, look);
    return button;
}

void setButtonLook(QPushButton* button, ButtonLook look) {
    button->setProperty("look", static_cast<int>(look));
    switch (look) {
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
}

// ---- DoubleSlider

DoubleSlider::DoubleSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    takeNoFocusOnClick(this);
    QSlider::setRange(0, kSteps);
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    connect(this, &QSlider::valueChanged, this, [this](int position) { emit valueEdited(valueAt(position)); });
}

void DoubleSlider::setDoubleRange(engines::ClosedRange range) {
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
    if (!(span > 0) || std::isnan(value)) return 0;
    const double ratio = std::clamp((value - range_.lowerBound) / span, 0.0, 1.0);
    return static_cast<int>(std::lround(ratio * kSteps));
}

double DoubleSlider::valueAt(int position) const {
    const double span = range_.upperBound - range_.lowerBound;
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
            const int span = std::max(groove.width() - handle.width(), 1);
            const int x = at.x() - groove.x() - handle.width() / 2;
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
    if (edges_ & top) painter.fillRect(QRect(0, 0, width(), 1), toQColor(line_));
    if (edges_ & bottom) painter.fillRect(QRect(0, height() - 1, width(), 1), toQColor(line_));
}

// ---- SegmentedControl

SegmentedControl::SegmentedControl(const std::vector<QString>& labels, QWidget* parent)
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
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; padding: 3px 8px; }")
                .arg(cssColour(theme::railElevated), cssColour(theme::mutedText), cssColour(theme::separator)) +
            checked);
        takeNoFocusOnClick(segment);
        group_->addButton(segment, static_cast<int>(i));
        layout->addWidget(segment);
        segments_.push_back(segment);
    }
    group_->setExclusive(true);
    if (!segments_.empty()) segments_.front()->setChecked(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit selectionChanged(id); });
}

void SegmentedControl::setSelectedIndex(int index) {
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
    auto* toggle = static_cast<QToolButton*>(toggle_);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; text-align: left; }"));
    takeNoFocusOnClick(toggle);
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    connect(toggle, &QToolButton::toggled, this, [this] { showState(); });
    showState();
}

bool DisclosureGroup::isExpanded() const { return toggle_->isChecked(); }

void DisclosureGroup::setExpanded(bool expanded) { toggle_->setChecked(expanded); }

void DisclosureGroup::showState() {
    toggle_->setText((isExpanded() ? QStringLiteral("\u25BE  ") : QStringLiteral("\u25B8  ")) + title_);
    content_->setVisible(isExpanded());
}

}  // namespace dz::views
