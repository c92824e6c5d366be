/*
 * Draws and drives the canvas selection layer. setContent stores the takes, the canvas size and
 * the selected id, rebuilds the per-take accessible outlines and schedules a repaint. Painting and
 * outline geometry share one placement: each take's rectangle from takeRect is centred on the
 * origin, rotated, then moved to the rectangle's centre. Left-button presses, moves and releases
 * go to the gesture object along with the current takes. Each select, move or resize request it
 * returns is passed to the matching action, and an action left empty is skipped.
 */
#include "Dozazediz/Views/ClipSelectionOverlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <set>

#include "Dozazediz/Presentation/ThumbnailPreviewPresentation.h"
#include "Dozazediz/Views/AccessibleElement.h"
#include "Dozazediz/Views/EditorStyle.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
using presentation::CanvasSelectionRequest;
namespace SelectionHandleRules = presentation::SelectionHandleRules;
using presentation::ThumbnailPreviewPresentation::takeRect;

namespace {

presentation::DisplayPoint displayPoint(const QPointF& p) { return {p.x(), p.y()}; }

// The take's rectangle as drawn: centred on the origin, to be turned and moved there.
QRectF unturnedFrame(const media::Rect& r) { return {-r.width / 2, -r.height / 2, r.width, r.height}; }

// QTransform applies the later rotate to points first and the translate after, so the frame turns
// about its own centre and then moves to the take's centre. For example, a 100×50 take at (10, 20)
// is centred at (60, 45).
QTransform placement(const media::Rect& r, double rotationDegrees) {
    QTransform t;
    t.translate(r.x + r.width / 2, r.y + r.height / 2);
    t.rotate(rotationDegrees);
    return t;
}

}  // namespace

ClipSelectionOverlay::ClipSelectionOverlay(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("canvas-selection-overlay");
    // The overlay paints no background of its own, so the canvas beneath stays visible between
    // outlines.
    setAttribute(Qt::WA_NoSystemBackground);
}

void ClipSelectionOverlay::setContent(std::vector<models::StackClip> clips, const media::Size& canvasSize,
                                      const std::optional<crypto::Uuid>& selectedClipID) {
    clips_ = std::move(clips);
    canvasSize_ = canvasSize;
    selectedClipID_ = selectedClipID;
    placeOutlines();
    update();
}

AccessibleElement* ClipSelectionOverlay::outline(const crypto::Uuid& id) const {
    const auto it = outlines_.find(id);
    return it == outlines_.end() ? nullptr : it->second;
}

// Keeps one outline per take id: existing elements are reused and only updated, new ids get a
// fresh element, and elements whose ids are no longer in clips_ are removed after the loop.
void ClipSelectionOverlay::placeOutlines() {
    std::set<crypto::Uuid> present;
    for (const models::StackClip& clip : clips_) {
        present.insert(clip.id);
        // operator[] inserts a null pointer for an id it has not seen, which the check below turns
        // into a new element.
        AccessibleElement*& element = outlines_[clip.id];
        if (!element) {
            element = new AccessibleElement(this);
            element->setObjectName(QString::fromStdString("canvas-take-" + clip.id.string()));
            // Outlines let the mouse through, so pointer presses reach this overlay's gesture; an
            // outline selects its take only through its accessible press action.
            element->setAttribute(Qt::WA_TransparentForMouseEvents);
            element->setPressAction([this, id = clip.id] {
                if (actions_.select) actions_.select(id);
            });
        }
        const bool selected = clip.id == selectedClipID_;
        const auto texts = presentation::ClipOutlineAccessibility::make(clip.name, selected);
        element->setAccessibleName(QString::fromStdString(texts.label));
        element->setAccessibleValue(QString::fromStdString(texts.value));
        element->setAccessibleSelected(texts.isSelected);
        const media::Rect r = takeRect(clip.visualLayout, canvasSize_);
        // mapRect yields the upright box around the turned rectangle, so the element covers the
        // whole drawn take; a 100×100 take turned 45° gets a box about 141 points on a side.
        const QRectF bounds = placement(r, clip.visualLayout.rotationDegrees).mapRect(unturnedFrame(r));
        element->setGeometry(bounds.toAlignedRect());
        element->show();
    }
    for (auto it = outlines_.begin(); it != outlines_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, but the map entry is erased at once so the take's id
        // no longer resolves through outline().
        it->second->deleteLater();
        it = outlines_.erase(it);
    }
}

// Two passes: every outline first, then the selected take's handles, so the handles stay on top of
// outlines drawn after it.
void ClipSelectionOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const models::StackClip* selected = nullptr;
    for (const models::StackClip& clip : clips_) {
        const bool isSelected = clip.id == selectedClipID_;
        if (isSelected) selected = &clip;
        const media::Rect r = takeRect(clip.visualLayout, canvasSize_);
        painter.setTransform(placement(r, clip.visualLayout.rotationDegrees));
        // The selected take gets a 2-point accent pen; every other take gets a faint 1-point white
        // pen.
        painter.setPen(isSelected ? QPen(toQColor(theme::accent), 2) : QPen(toQColor(theme::white(0.22)), 1));
        painter.drawRoundedRect(unturnedFrame(r), 4, 4);
    }
    // The selected take's handles lie above every outline.
    if (selected) {
        const media::Rect r = takeRect(selected->visualLayout, canvasSize_);
        painter.setTransform(placement(r, selected->visualLayout.rotationDegrees));
        painter.setPen(QPen(toQColor(theme::white(0.9)), 1));
        painter.setBrush(toQColor(theme::accent));
        const QRectF frame = unturnedFrame(r);
        // The handles are circles centred on the four corners of the unturned frame, drawn under
        // the take's transform so they turn with it.
        const double radius = SelectionHandleRules::kHandleDiameter / 2;
        for (const QPointF& corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
            painter.drawEllipse(corner, radius, radius);
    }
}

void ClipSelectionOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Only the press passes the takes, selection and canvas size; drag and release pass just the
    // point, so the gesture works from what it captured here.
    perform(gesture_.press(displayPoint(event->position()), clips_, selectedClipID_, canvasSize_));
}

void ClipSelectionOverlay::mouseMoveEvent(QMouseEvent* event) {
    // Moves without an active gesture, such as hovering, fall through to default handling.
    if (!gesture_.isActive()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    perform(gesture_.drag(displayPoint(event->position())));
}

void ClipSelectionOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !gesture_.isActive()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    perform(gesture_.release(displayPoint(event->position())));
}

// Requests are sent in the order the gesture returned them.
void ClipSelectionOverlay::perform(const presentation::CanvasSelectionGesture::Requests& requests) {
    for (const CanvasSelectionRequest& request : requests) {
        switch (request.kind) {
        case CanvasSelectionRequest::Kind::select:
            if (actions_.select) actions_.select(request.id);
            break;
        case CanvasSelectionRequest::Kind::move:
            if (actions_.move) actions_.move(request.id, request.origin, request.translation);
            break;
        case CanvasSelectionRequest::Kind::resize:
            if (actions_.resize) actions_.resize(request.id, request.scale);
            break;
        }
    }
}

}  // namespace dz::views
