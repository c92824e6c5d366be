/*
 * Decides what a pointer does to the takes on the displayed canvas. A press first tries the
 * selected take's corner handles, then hit-tests every take's rotated rectangle, topmost first.
 * The press records the target, its layout and the handle. Later drags compute the whole travel
 * since the press and turn it into a move or a resize request. A release sends one last drag if
 * the pointer moved since the last one, then clears the state. Rotation is handled by turning
 * pointer offsets back into each take's own axes before comparing them with its unrotated
 * rectangle.
 */
#include "Dozazediz/Presentation/CanvasSelectionHitTester.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "Dozazediz/Presentation/ThumbnailPreviewPresentation.h"

namespace dz::presentation {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

DisplayPoint centre(const media::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The point is taken relative to the rectangle's centre and unturned by the take's rotation, so
// the rotated rectangle becomes an axis-aligned test. Points on the edges count as inside.
bool contains(const DisplayPoint& point, const models::ClipVisualLayout& layout, const media::Size& canvasSize,
              const media::Size& reference) {
    const media::Rect rect = ThumbnailPreviewPresentation::takeRect(layout, canvasSize, reference);
    const DisplayPoint c = centre(rect);
    const DisplayTranslation local =
        CanvasSelectionHitTester::unturned({point.x - c.x, point.y - c.y}, layout.rotationDegrees);
    return std::abs(local.dx) <= rect.width / 2 && std::abs(local.dy) <= rect.height / 2;
}

}  // namespace

std::optional<crypto::Uuid> CanvasSelectionHitTester::hitClipID(const DisplayPoint& point,
                                                                const std::vector<models::StackClip>& clips,
                                                                const media::Size& canvasSize,
                                                                const media::Size& projectCanvasSize) {
    // The negated tests also reject NaN sizes.
    if (!(canvasSize.width > 0) || !(canvasSize.height > 0)) return std::nullopt;
    // Indices are sorted instead of the takes, so `clips` keeps its drawing order and the index
    // can settle ties.
    std::vector<std::size_t> order(clips.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Topmost first: larger zIndex, then later position.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto za = clips[a].visualLayout.zIndex;
        const auto zb = clips[b].visualLayout.zIndex;
        // Example: zIndex values [1, 2, 1] give the test order 1, 2, 0.
        return za != zb ? za > zb : a > b;
    });
    for (std::size_t i : order)
        if (contains(point, clips[i].visualLayout, canvasSize, projectCanvasSize)) return clips[i].id;
    return std::nullopt;
}

// Rotates by minus the angle, the inverse of the clockwise turn in `position`. For example, at 90°
// a travel of (0, 10) becomes about (10, 0).
DisplayTranslation CanvasSelectionHitTester::unturned(const DisplayTranslation& t, double rotationDegrees) {
    const double theta = radians(rotationDegrees);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return {t.dx * c + t.dy * s, -t.dx * s + t.dy * c};
}

int SelectionHandleRules::horizontalSign(ResizeHandle handle) {
    return handle == ResizeHandle::topLeft || handle == ResizeHandle::bottomLeft ? -1 : 1;
}

int SelectionHandleRules::verticalSign(ResizeHandle handle) {
    return handle == ResizeHandle::topLeft || handle == ResizeHandle::topRight ? -1 : 1;
}

DisplayPoint SelectionHandleRules::position(ResizeHandle handle, const models::ClipVisualLayout& layout,
                                            const media::Size& canvasSize) {
    const media::Rect rect = ThumbnailPreviewPresentation::takeRect(layout, canvasSize);
    const DisplayPoint c = centre(rect);
    const double lx = horizontalSign(handle) * rect.width / 2;
    const double ly = verticalSign(handle) * rect.height / 2;
    // Turned clockwise on screen, as the outline is.
    const double theta = radians(layout.rotationDegrees);
    // Standard rotation of the corner's offset about the centre. At 90°, the bottom-right corner
    // (w/2, h/2) lands at (c.x - h/2, c.y + w/2).
    return {c.x + lx * std::cos(theta) - ly * std::sin(theta), c.y + lx * std::sin(theta) + ly * std::cos(theta)};
}

std::optional<ResizeHandle> SelectionHandleRules::handleAt(const DisplayPoint& point,
                                                           const models::ClipVisualLayout& layout,
                                                           const media::Size& canvasSize) {
    std::optional<ResizeHandle> found;
    for (ResizeHandle handle : kAllResizeHandles) {
        const DisplayPoint p = position(handle, layout, canvasSize);
        // There is no early return, so a later handle in the list overwrites an earlier match. The
        // hit radius is 10 points.
        if (std::hypot(point.x - p.x, point.y - p.y) <= kHitDiameter / 2) found = handle;
    }
    return found;
}

double SelectionHandleRules::resizedScale(ResizeHandle handle, double startScale,
                                          const DisplayTranslation& localTranslation, const media::Size& canvasSize) {
    // Dragging a corner away from the centre is positive.
    const double hx = localTranslation.dx * horizontalSign(handle);
    const double vy = localTranslation.dy * verticalSign(handle);
    // The drag is measured relative to the take's displayed size, with a floor of 1 so that a zero
    // scale or canvas cannot divide by zero. Example: scale 1 on a 200 x 400 canvas, with
    // bottomRight dragged (20, 40), gives rx = ry = 0.1 and a scale of 1.1. The same drag on
    // topLeft gives 0.9.
    const double rx = hx / std::max(startScale * canvasSize.width, 1.0);
    const double ry = vy / std::max(startScale * canvasSize.height, 1.0);
    const double scale = startScale * (1 + (rx + ry) / 2);
    // The result is clamped to 0.2...3.0.
    if (scale <= kMinimumScale) return kMinimumScale;
    if (scale > kMaximumScale) return kMaximumScale;
    return scale;
}

ClipOutlineAccessibility ClipOutlineAccessibility::make(std::string_view clipName, bool isSelected) {
    return {std::string(clipName) + " take",
            isSelected ? "Selected. Drag to move; drag corners to scale." : "Take. Select to edit.", isSelected};
}

// Every field is reset first, so nothing from an unfinished earlier gesture survives. The takes
// are copied, so later drags do not depend on the caller's vector.
CanvasSelectionGesture::Requests CanvasSelectionGesture::press(const DisplayPoint& point,
                                                               const std::vector<models::StackClip>& clips,
                                                               const std::optional<crypto::Uuid>& selected,
                                                               const media::Size& canvasSize) {
    *this = CanvasSelectionGesture();
    active_ = true;
    start_ = point;
    lastPoint_ = point;
    canvasSize_ = canvasSize;
    clips_ = clips;
    const auto entry = [&](const crypto::Uuid& id) {
        return std::find_if(clips_.begin(), clips_.end(), [&](const models::StackClip& c) { return c.id == id; });
    };

    // The selected take's handles lie above every outline.
    if (selected && canvasSize.width > 0 && canvasSize.height > 0) {
        if (const auto it = entry(*selected); it != clips_.end()) {
            if (const auto handle = SelectionHandleRules::handleAt(point, it->visualLayout, canvasSize)) {
                targetID_ = it->id;
                origin_ = it->visualLayout;
                handle_ = handle;
                return {};
            }
        }
    }
    const auto hit = CanvasSelectionHitTester::hitClipID(point, clips_, canvasSize,
                                                         ThumbnailPreviewPresentation::kReferenceCanvas);
    if (!hit) return {};
    targetID_ = hit;
    // The hit id came from `clips_`, so an entry with that id is found.
    origin_ = entry(*hit)->visualLayout;
    CanvasSelectionRequest select;
    select.kind = CanvasSelectionRequest::Kind::select;
    select.id = *hit;
    return {select};
}

CanvasSelectionGesture::Requests CanvasSelectionGesture::drag(const DisplayPoint& point) {
    if (!active_ || !targetID_) return {};
    // `travelled_` latches once the pointer leaves the press point. Returning to that point later
    // still produces a request, with zero travel.
    if (!(point == start_)) travelled_ = true;
    lastPoint_ = point;
    if (!travelled_) return {};
    return moveOrResize(point);
}

CanvasSelectionGesture::Requests CanvasSelectionGesture::release(const DisplayPoint& point) {
    // The release usually comes where the last drag left the pointer: nothing new then.
    Requests requests = point == lastPoint_ ? Requests{} : drag(point);
    *this = CanvasSelectionGesture();
    return requests;
}

CanvasSelectionGesture::Requests CanvasSelectionGesture::moveOrResize(const DisplayPoint& point) {
    // Measured from the press, not from the last drag, so repeated drags do not add up their
    // rounding.
    const DisplayTranslation travel{point.x - start_.x, point.y - start_.y};
    if (handle_) {
        // The travel is unturned, so dragging a corner outwards along the take's own axes enlarges
        // it whatever its rotation.
        const DisplayTranslation local = CanvasSelectionHitTester::unturned(travel, origin_.rotationDegrees);
        CanvasSelectionRequest resize;
        resize.kind = CanvasSelectionRequest::Kind::resize;
        resize.id = *targetID_;
        resize.scale = SelectionHandleRules::resizedScale(*handle_, origin_.scale, local, canvasSize_);
        return {resize};
    }
    return {CanvasSelectionRequest{
        .kind = CanvasSelectionRequest::Kind::move, .id = *targetID_, .origin = origin_, .translation = travel}};
}

}  // namespace dz::presentation
