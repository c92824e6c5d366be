#pragma once
// Picking, moving and corner-scaling takes on the displayed canvas: which take lies under
// a point, where the selected take's corner handles are and what dragging one does to the
// scale, the accessible texts of a take's outline, and the pointer gestures that turn
// presses and drags into select, move and resize requests.
//
// Display space: points of the displayed canvas, origin at its top left, y downwards.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/CanvasPreviewPresentation.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Media/AffineTransform.h"

namespace dz::presentation {

struct DisplayPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const DisplayPoint&, const DisplayPoint&) = default;
};

namespace CanvasSelectionHitTester {

// The topmost take whose turned rectangle holds `point` (edges count): the larger zIndex
// first, among equals the later in `clips`. None on a canvas without width or height.
std::optional<crypto::Uuid> hitClipID(const DisplayPoint& point, const std::vector<models::StackClip>& clips,
                                      const media::Size& canvasSize, const media::Size& projectCanvasSize);

// `translation` (display space) seen from a take turned by `rotationDegrees`: the same
// travel in the take's own, unturned axes.
DisplayTranslation unturned(const DisplayTranslation& translation, double rotationDegrees);

}  // namespace CanvasSelectionHitTester

enum class ResizeHandle { topLeft, topRight, bottomLeft, bottomRight };

inline constexpr ResizeHandle kAllResizeHandles[] = {ResizeHandle::topLeft, ResizeHandle::topRight,
                                                     ResizeHandle::bottomLeft, ResizeHandle::bottomRight};

namespace SelectionHandleRules {

inline constexpr double kHandleDiameter = 8;
// A handle answers within its circle scaled 2.5 times: 20 points across.
inline constexpr double kHitDiameter = kHandleDiameter * 2.5;
inline constexpr double kMinimumScale = 0.2;
inline constexpr double kMaximumScale = 3.0;

// -1 for the left corners, +1 for the right ones.
int horizontalSign(ResizeHandle handle);
// -1 for the top corners, +1 for the bottom ones.
int verticalSign(ResizeHandle handle);

// The handle's centre on the display: a corner of the take's rectangle, turned with it.
DisplayPoint position(ResizeHandle handle, const models::ClipVisualLayout& layout, const media::Size& canvasSize);

// The handle of the take whose hit area holds `point`, if any (the last in
// kAllResizeHandles order wins where two overlap).
std::optional<ResizeHandle> handleAt(const DisplayPoint& point, const models::ClipVisualLayout& layout,
                                     const media::Size& canvasSize);

// The scale after dragging `handle` by `localTranslation` (in the take's own axes) from a
// take of `startScale`: the start scale times one plus the mean relative drag, within
// 0.2...3.0.
double resizedScale(ResizeHandle handle, double startScale, const DisplayTranslation& localTranslation,
                    const media::Size& canvasSize);

}  // namespace SelectionHandleRules

// What assistive technologies read of a take's outline.
struct ClipOutlineAccessibility {
    std::string label;
    std::string value;
    bool isSelected = false;
    friend bool operator==(const ClipOutlineAccessibility&, const ClipOutlineAccessibility&) = default;

    static ClipOutlineAccessibility make(std::string_view clipName, bool isSelected);
};

// What a pointer gesture asks of the canvas.
struct CanvasSelectionRequest {
    enum class Kind { select, move, resize };
    Kind kind = Kind::select;
    crypto::Uuid id;
    models::ClipVisualLayout origin;   // move: the layout when the drag began
    DisplayTranslation translation;    // move: the travel since the press
    double scale = 1;                  // resize
    friend bool operator==(const CanvasSelectionRequest&, const CanvasSelectionRequest&) = default;
};

// One pointer gesture on the canvas, from press to release. A press on a take selects it
// and fixes its layout as the drag's origin; every later position moves it from that
// origin by the whole travel since the press, so nothing drifts. A press on a handle of
// the selected take scales it from its scale at the press. A gesture released where it was
// pressed, without travel, only selects: a click must not rewrite the layout. A press on
// empty canvas does nothing for the whole gesture.
class CanvasSelectionGesture {
public:
    using Requests = std::vector<CanvasSelectionRequest>;

    // `clips` in drawing order; `selected`: the selected take, if any, whose handles lie
    // above every outline.
    Requests press(const DisplayPoint& point, const std::vector<models::StackClip>& clips,
                   const std::optional<crypto::Uuid>& selected, const media::Size& canvasSize);
    Requests drag(const DisplayPoint& point);
    Requests release(const DisplayPoint& point);

    bool isActive() const { return active_; }
    // The take being moved or scaled, if any.
    std::optional<crypto::Uuid> targetID() const { return targetID_; }

private:
    Requests moveOrResize(const DisplayPoint& point);

    bool active_ = false;
    DisplayPoint start_;
    DisplayPoint lastPoint_;
    std::vector<models::StackClip> clips_;
    media::Size canvasSize_;
    // Moving: the take and its layout at the press. Scaling: also the handle.
    std::optional<crypto::Uuid> targetID_;
    models::ClipVisualLayout origin_;
    std::optional<ResizeHandle> handle_;
    bool travelled_ = false;
};

}  // namespace dz::presentation
