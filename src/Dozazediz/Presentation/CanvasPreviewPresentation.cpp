/*
 * Turns a canvas and the player's condition into what the preview shows. It formats the caption
 * from the canvas size and frame rate, and sizes the displayed canvas to the available view while
 * keeping its proportions. It keys preview builds by revision and whole-pixel render size, and
 * chooses between prompt, unavailable message, thumbnails and live picture. It also converts a
 * pointer drag in display points into a layout move in canvas units, and insets the composition
 * guides. Every function is stateless; only `emptySteps` keeps a static.
 */
#include "Dozazediz/Presentation/CanvasPreviewPresentation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Numeric/Conversion.h"
#include "Platform/Text/Text.h"

namespace dz::presentation {

namespace {

// For example, 1080.4 gives "1080".
std::string wholeText(double value) { return std::to_string(numeric::saturatingRoundedInt64(value)); }

std::string formattedFrameRate(double rate) {
    // A whole rate prints without decimals (30.0 gives "30"); any other rate gets two decimals
    // (29.97 gives "29.97").
    if (rate == std::round(rate)) return wholeText(rate);
    return text::formatFixed(rate, 2);
}

// `value` raised to `low` when below it and lowered to `high` when above it.
double keptWithin(double value, double low, double high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

}  // namespace

const std::vector<ClipsListQuickStartStep>& CanvasPreviewPresentation::emptySteps() {
    // An empty static, so callers always get the same list by reference.
    static const std::vector<ClipsListQuickStartStep> steps;
    return steps;
}

std::string CanvasPreviewPresentation::canvasDetail(const models::CanvasFrame& canvas) {
    return wholeText(canvas.width) + " x " + wholeText(canvas.height) + " at " + formattedFrameRate(canvas.frameRate) +
           " fps";
}

CanvasPreviewHeaderPresentation CanvasPreviewPresentation::header(const models::CanvasFrame& canvas) {
    return {kTitle, canvasDetail(canvas), kAspectLabel};
}

media::Size CanvasPreviewPresentation::fittedCanvas(const media::Size& available, const models::CanvasFrame& canvas) {
    // A zero height makes the aspect infinite, or NaN when the width is zero too. A zero or
    // negative width makes it zero or negative.
    const double aspect = canvas.width / canvas.height;
    // A canvas without proportions cannot be shown; its geometry would not be numbers.
    if (!std::isfinite(aspect) || aspect <= 0) return {0, 0};
    // Example: available 800 x 1000 with a 1080 x 1920 canvas (aspect 0.5625) gives a height
    // budget of 884 and a width limit of 752. The width is 497.25, so the result is 497.25 x 884.
    const double heightBudget = std::max(available.height - 116, 260.0);
    const double widthLimit = std::max(available.width - 48, 180.0);
    double width = aspect * heightBudget;
    // When the view is narrow, the width takes over. For example, available 300 x 2000 gives a
    // width of 1059.75, limited to 252, so the result is 252 x 448. A NaN width also falls to the
    // limit, because the comparison fails.
    if (!(width < widthLimit)) width = widthLimit;
    return {width, width / aspect};
}

PreviewBuildKey CanvasPreviewPresentation::buildKey(std::int64_t revision, const media::Size& renderSize) {
    // Render sizes that round to the same whole pixels give equal keys, so they count as the same
    // build.
    return {revision, numeric::saturatingRoundedInt64(renderSize.width),
            numeric::saturatingRoundedInt64(renderSize.height)};
}

// The checks go in priority order. Without clips the default state (the empty prompt, no overlay,
// no selection overlay) wins even over a player error.
CanvasPreviewState CanvasPreviewPresentation::state(const CanvasPreviewInputs& in) {
    CanvasPreviewState state;
    if (!in.hasClips) return state;
    if (in.hasPlayerError) {
        state.content = CanvasContent::previewUnavailable;
        return state;
    }
    state.content = CanvasContent::picture;
    state.showsSelectionOverlay = true;
    // Thumbnails stand in whenever the player has no item, or while visual edits are still
    // pending.
    state.picture = in.hasPendingVisualEdits || !in.playerHasItem ? CanvasPicture::thumbnails
                                                                  : CanvasPicture::livePreview;
    if (in.isBuildingPreview || !in.playerHasItem) {
        // The picture is dimmed lightly (0.25) while a live item is rebuilt, and heavily (0.72)
        // when there is no item. The preparing message wins over the ready message.
        const double darkening = in.playerHasItem ? 0.25 : 0.72;
        state.statusOverlay = in.isBuildingPreview ? CanvasStatusOverlay{kPreparingTitle, kPreparingMessage, darkening}
                                                   : CanvasStatusOverlay{kReadyTitle, kReadyMessage, darkening};
    }
    return state;
}

models::ClipVisualLayout CanvasPreviewPresentation::movedLayout(const models::ClipVisualLayout& start,
                                                                const DisplayTranslation& translation,
                                                                const models::CanvasFrame& canvas,
                                                                const media::Size& displaySize) {
    const double cw = canvas.width;
    const double ch = canvas.height;
    // A collapsed canvas must not divide by zero.
    const double dw = displaySize.width <= 1 ? 1 : displaySize.width;
    const double dh = displaySize.height <= 1 ? 1 : displaySize.height;
    models::ClipVisualLayout moved = start;
    // The travel is scaled from display points to canvas units. For example, a canvas of 1080 wide
    // shown 270 wide gives 4 units per point, so dx = 10 moves x by 40. The result is clamped to
    // 0...width.
    moved.x = keptWithin(start.x + translation.dx / dw * cw, 0, cw);
    // The travel is subtracted, so the layout's y grows as the pointer moves up the display,
    // opposite to the display's downward y. The result is clamped to 0...height.
    moved.y = keptWithin(start.y - translation.dy / dh * ch, 0, ch);
    return moved;
}

media::Rect CanvasPreviewPresentation::guideRectangle(const media::Rect& bounds) {
    // Example: 100 x 200 bounds give insets of 8 and 12, and a guide rectangle of 84 x 176.
    const double insetX = bounds.width * 0.08;
    const double insetY = bounds.height * 0.06;
    return {bounds.x + insetX, bounds.y + insetY, bounds.width - 2 * insetX, bounds.height - 2 * insetY};
}

}  // namespace dz::presentation
