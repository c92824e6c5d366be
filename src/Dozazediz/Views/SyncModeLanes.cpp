/*
 * Builds the pieces of the Sync Mode screen: the row of step cards, the lane frame with its
 * guide-lined well, the waveform drawing, the interactive guide and take lanes, the sync line
 * overlay and the key capture. Data flows one way through a lane: WaveformLane::setContent stores
 * the clip, samples, visible window and drag distance, and redraw shifts the clip start by that
 * distance in seconds before handing everything to WaveformBars::setContent, which repaints only
 * when something changed. The pointer goes the other way: Area forwards left-button presses, moves
 * and releases to the lane, which asks its WaveformLaneDrag what they mean and answers with
 * signals.
 */
#include "Dozazediz/Views/SyncModeLanes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "Dozazediz/Views/InspectorRows.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace lanes = presentation::SyncModeLanePresentation;
using presentation::WaveformBarsPresentation::centreLineOpacity;

namespace {

// Reads the model time through its underlying time value, in seconds.
double seconds(const models::CodableCMTime& time) { return time.time().seconds(); }

QLabel* label(std::string_view text, TextStyle style, QFont::Weight weight, const presentation::ThemeColor& colour) {
    return makeLabel(text, editorFont(style, weight), colour);
}

// The lane box: the well and its three guide lines behind the drawing area.
class LaneBox : public EditorCard {
public:
    // The minimum height lets a cramped layout shrink the box to shortestBoxHeight, while sizeHint
    // below asks for the full boxHeight.
    LaneBox() : EditorCard(theme::canvasWell, 10, nullptr, theme::borderStrong) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumHeight(static_cast<int>(lanes::shortestBoxHeight));
    }

    // Its full height wherever the lanes block has the room; less only when short of it.
    QSize sizeHint() const override { return {EditorCard::sizeHint().width(), static_cast<int>(lanes::boxHeight)}; }

protected:
    void paintEvent(QPaintEvent* event) override {
        EditorCard::paintEvent(event);
        QPainter painter(this);
        const double top = lanes::guideLineMargin;
        // The three lines sit at the top margin, at the middle and at the bottom margin; were the
        // height 132 and the margin 16, they would fall at y = 16, 66 and 116.
        const double step = (height() - 2 * lanes::guideLineMargin) / 2;
        for (int i = 0; i < 3; ++i) {
            // Only the middle line uses the stronger separator colour; the outer two use the
            // secondary one.
            const QColor colour = toQColor(i == 1 ? theme::separator : theme::secondarySeparator);
            painter.fillRect(QRectF(0, top + step * i, width(), 1), colour);
        }
    }
};

}  // namespace

// ---- SyncModeStepGuide

SyncModeStepGuide::SyncModeStepGuide(std::span<const presentation::SyncModeStep> steps, QWidget* parent)
    : QWidget(parent) {
    // Each card is added with stretch 1 (below), so all cards share the row's width equally.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const auto& step : steps) {
        // The card carries the step title as its accessible name, so the whole card reads as that
        // step.
        auto* card = new EditorCard(theme::railElevated.opacity(0.74), 10);
        card->setAccessibleName(toQString(step.title));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(3);
        auto* title = new SymbolLabel(step.systemImage, toQString(step.title),
                                      editorFont(TextStyle::caption, QFont::DemiBold), toQColor(theme::primaryText));
        QLabel* body = label(step.body, TextStyle::caption2, QFont::Normal, theme::mutedText);
        limitToLines(body, 2);
        column->addWidget(title);
        column->addWidget(body);
        row->addWidget(card, 1);
    }
}

// ---- WaveformBars

WaveformBars::WaveformBars(const presentation::ThemeColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour), placeholder_(new EditorCard(theme::railElevated.opacity(0.85), 8, this)) {
    auto* column = new QVBoxLayout(placeholder_);
    column->setContentsMargins(10, 7, 10, 7);
    column->setSpacing(3);
    QLabel* title = label(lanes::placeholderTitle, TextStyle::caption, QFont::DemiBold, theme::primaryText);
    QLabel* body = label(lanes::placeholderBody, TextStyle::caption2, QFont::Normal, theme::mutedText);
    title->setAlignment(Qt::AlignHCenter);
    body->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addWidget(body);
    // Presses fall through the placeholder to the drawing area beneath it, so a lane can still be
    // dragged before its samples arrive.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WaveformBars::setContent(const models::StackClip& clip, std::vector<double> samples, double timelineStartSeconds,
                              double visibleStartSeconds, double visibleDurationSeconds) {
    const double duration = seconds(clip.duration);
    // A NaN duration never equals itself, so without the isnan branch a clip with no valid
    // duration would count as changed and repaint on every call.
    const bool same = samples == samples_ && timelineStartSeconds == timelineStartSeconds_ &&
                      visibleStartSeconds == visibleStartSeconds_ &&
                      visibleDurationSeconds == visibleDurationSeconds_ &&
                      (duration == clipDurationSeconds_ || (std::isnan(duration) && std::isnan(clipDurationSeconds_)));
    // Nothing changed, so the samples are neither moved in nor repainted.
    if (same) return;
    clipDurationSeconds_ = duration;
    samples_ = std::move(samples);
    timelineStartSeconds_ = timelineStartSeconds;
    visibleStartSeconds_ = visibleStartSeconds;
    visibleDurationSeconds_ = visibleDurationSeconds;
    // The "Preparing waveform" card shows exactly while there are no samples.
    placeholder_->setVisible(samples_.empty());
    update();
}

// Recomputed from the stored state and the current width and height on each call, so it always
// matches the widget's present size.
presentation::WaveformOutline WaveformBars::outline() const {
    return presentation::WaveformBarsPresentation::outline(samples_, clipDurationSeconds_, timelineStartSeconds_,
                                                      visibleStartSeconds_, visibleDurationSeconds_, width(),
                                                      height());
}

void WaveformBars::resizeEvent(QResizeEvent*) {
    // Centres the placeholder at its preferred size, clamped to this widget; a 180×50 hint in a
    // 300×100 area lands at (60, 25).
    const QSize size = placeholder_->sizeHint().boundedTo(this->size());
    placeholder_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void WaveformBars::paintEvent(QPaintEvent*) {
    namespace bars = presentation::WaveformBarsPresentation;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const presentation::WaveformOutline shape = outline();
    // The centre line is drawn even when there is no band, so an empty lane still shows its axis.
    painter.setPen(QPen(toQColor(theme::white(centreLineOpacity)), 1));
    painter.drawLine(QPointF(0, shape.mid), QPointF(width(), shape.mid));
    if (!shape.drawsBand()) return;

    // One closed shape: it starts at the first lower point, runs along the upper edge, then
    // returns along the lower edge in reverse. With winding fill, the parts where the edges cross
    // still fill instead of leaving holes.
    QPainterPath band;
    band.setFillRule(Qt::WindingFill);
    band.moveTo(shape.lower.front().x, shape.lower.front().y);
    for (const auto& p : shape.upper) band.lineTo(p.x, p.y);
    for (auto p = shape.lower.rbegin(); p != shape.lower.rend(); ++p) band.lineTo(p->x, p->y);
    band.closeSubpath();
    painter.fillPath(band, toQColor(colour_.opacity(bars::fillOpacity)));

    // The edges are stroked as two open paths in the full colour with no brush, so their lines are
    // not filled shut.
    painter.setPen(QPen(toQColor(colour_), bars::edgeWidth));
    painter.setBrush(Qt::NoBrush);
    for (const auto* edge : {&shape.upper, &shape.lower}) {
        QPainterPath line;
        line.moveTo(edge->front().x, edge->front().y);
        for (const auto& p : *edge) line.lineTo(p.x, p.y);
        painter.drawPath(line);
    }
}

// ---- WaveformLaneShell

WaveformLaneShell::WaveformLaneShell(const QString& title, const QString& helper, QWidget* content,
                                     QWidget* parent)
    : QWidget(parent), box_(new LaneBox) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(editorFont(TextStyle::callout, QFont::DemiBold));
    setForeground(titleLabel, theme::primaryText);
    auto* helperLabel = new QLabel(helper);
    helperLabel->setFont(editorFont(TextStyle::caption));
    setForeground(helperLabel, theme::mutedText);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    titleRow->addWidget(helperLabel);
    column->addLayout(titleRow);
    column->addWidget(box_);
    // This inset layout is the box's layout, which WaveformLane's constructor fetches through
    // box()->layout() to add its drawing area.
    auto* inset = new QVBoxLayout(box_);
    const int m = static_cast<int>(lanes::contentInset);
    inset->setContentsMargins(m, m, m, m);
    // A lane may add its content itself once it is made.
    if (content) inset->addWidget(content);
}

// ---- WaveformLane

// The drawing area takes the pointer: a press, its moves and its release.
class WaveformLane::Area : public WaveformBars {
public:
    // The lane pointer is held raw; the area sits inside the lane's box, so Qt destroys it
    // together with the lane.
    Area(WaveformLane* lane, const presentation::ThemeColor& colour) : WaveformBars(colour), lane_(lane) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Only the left button starts or ends a drag. Moves are forwarded as they come, and the
        // drag object decides whether they mean anything.
        if (e->button() == Qt::LeftButton) lane_->pressed(e->position().x(), e->position().y());
    }
    void mouseMoveEvent(QMouseEvent* e) override { lane_->moved(e->position().x(), e->position().y()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) lane_->released(e->position().x(), e->position().y());
    }

private:
    WaveformLane* lane_;
};

WaveformLane::WaveformLane(Kind kind, QWidget* parent)
    : WaveformLaneShell(toQString(kind == Kind::guide ? lanes::guideTitle : lanes::takeTitle),
                        toQString(kind == Kind::guide ? lanes::guideHelper : lanes::takeHelper), nullptr, parent),
      kind_(kind),
      bars_(new Area(this, kind == Kind::guide ? theme::accent.opacity(0.72) : kSystemGreen.opacity(0.72))),
      drag_(kind == Kind::guide ? presentation::WaveformLaneDrag::Lane::guide : presentation::WaveformLaneDrag::Lane::take) {
    // The lane passes no content to the shell and adds its drawing area here instead, because the
    // area needs the constructed lane as its target.
    box()->layout()->addWidget(bars_);
}

void WaveformLane::setContent(const models::StackClip& clip, std::vector<double> samples, double visibleStartSeconds,
                              double visibleDurationSeconds, double dragTranslation) {
    // Everything, the drag distance included, is replaced by the caller's state before redrawing.
    clip_ = clip;
    samples_ = std::move(samples);
    visibleStartSeconds_ = visibleStartSeconds;
    visibleDurationSeconds_ = visibleDurationSeconds;
    dragTranslation_ = dragTranslation;
    redraw();
}

void WaveformLane::redraw() {
    // The drag distance in points becomes seconds through the area's width and the visible
    // duration, and is added to the clip's timeline start.
    const double start = seconds(clip_.timelineStart) +
                         lanes::dragOffsetSeconds(dragTranslation_, bars_->width(), visibleDurationSeconds_);
    bars_->setContent(clip_, samples_, start, visibleStartSeconds_, visibleDurationSeconds_);
}

void WaveformLane::pressed(double x, double y) {
    drag_.press(x, y);
    // The press point is also fed as a move, so a translation for it is reported at once.
    moved(x, y);
}

void WaveformLane::moved(double x, double y) {
    const std::optional<double> translation = drag_.move(x, y);
    // No drag in progress, or the same distance as before: no redraw and no signal.
    if (!translation || *translation == dragTranslation_) return;
    dragTranslation_ = *translation;
    redraw();
    emit dragTranslationChanged(dragTranslation_);
}

void WaveformLane::released(double x, double y) {
    using Action = presentation::WaveformLaneDrag::Release::Action;
    const auto release = drag_.release(x, y);
    const double width = bars_->width();
    switch (release.action) {
    case Action::none: break;
    // A click drops any live shift, tells listeners it is back to 0, then reports the time under
    // the click's x within the visible window.
    case Action::click:
        dragTranslation_ = 0;
        redraw();
        emit dragTranslationChanged(0);
        emit syncLineClicked(lanes::secondsAt(release.x, width, visibleStartSeconds_, visibleDurationSeconds_));
        break;
    // A slide reports its travel and the area's width; dragTranslation_ stays as it is until the
    // next setContent or click.
    case Action::slide: emit dragEnded(release.points, width); break;
    }
}

// ---- SyncLineOverlay

SyncLineOverlay::SyncLineOverlay(QWidget* parent) : QWidget(parent) {
    // The overlay lets the pointer through to the lanes under it, and with no system background
    // only what it paints covers them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SyncLineOverlay::paintEvent(QPaintEvent*) {
    namespace view = presentation::SyncModeViewPresentation;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = width() / 2.0;
    // The glow: the accent at 55 % spread about three points either side, fading out.
    for (int spread = 3; spread >= 1; --spread) {
        // The three passes overlap: spread 3 gives 0.1375 opacity over 8 points, spread 2 gives
        // about 0.183 over 6, spread 1 gives 0.275 over 4, so the glow is strongest next to the
        // bar.
        QColor glow = toQColor(theme::accent.opacity(0.55 / (spread + 1)));
        painter.fillRect(QRectF(centre - 1 - spread, 0, 2 + 2 * spread, height()), glow);
    }
    painter.fillRect(QRectF(centre - 1, 0, 2, height()), toQColor(theme::accent));

    QFont font = editorFont(TextStyle::caption2, QFont::DemiBold);
    painter.setFont(font);
    const QString text = toQString(view::syncLineLabel);
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    // The text is padded 12 points in width and 6 in height; a corner radius of half the height
    // makes the ends fully round.
    const QSizeF capsule(textSize.width() + 12, textSize.height() + 6);
    const QPointF at(view::syncLineLabelCenterX(width()), view::syncLineLabelCenterY);
    const QRectF box(at.x() - capsule.width() / 2, at.y() - capsule.height() / 2, capsule.width(), capsule.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(theme::accent));
    painter.drawRoundedRect(box, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

// ---- SyncModeKeyCaptureView

bool SyncModeKeyCaptureView::handle(const QKeyEvent& event) {
    const presentation::KeyPress key = translateKey(event);
    // A key the translation cannot map is left unhandled.
    if (!key.keyCode) return false;
    // The routing sees whether this capture view owns the key, so the same key code can route
    // differently by that answer.
    const auto command = presentation::SyncModeKeyboardRouting::command(*key.keyCode, key.modifiers, ownsKey(*key.keyCode));
    if (!command) return false;
    // The routed key counts as handled even when no callback is set.
    if (onCommand_) onCommand_(*command);
    return true;
}

}  // namespace dz::views
