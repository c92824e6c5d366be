/*
 * Maps each take's stored visual layout to a rectangle on the displayed canvas and builds the
 * preview items from it. items sorts the clips through orderedByZIndex, then for each one calls
 * takeRect, which clamps the scale through displayScale. It also marks whether the clip's id is in
 * the given thumbnail set. Nothing is kept between calls.
 */
#include "Dozazediz/Presentation/ThumbnailPreviewPresentation.h"

#include <algorithm>

namespace dz::presentation {

double ThumbnailPreviewPresentation::displayScale(double scale) {
    // Exactly 0.05 and anything below it, negatives included, return the minimum. NaN fails both
    // tests and is returned unchanged.
    if (scale <= kMinimumDisplayScale) return kMinimumDisplayScale;
    if (scale > kMaximumDisplayScale) return kMaximumDisplayScale;
    return scale;
}

media::Rect ThumbnailPreviewPresentation::takeRect(const models::ClipVisualLayout& layout,
                                                   const media::Size& canvasSize, const media::Size& reference) {
    const double w = canvasSize.width;
    const double h = canvasSize.height;
    // The layout point, as a fraction of the reference canvas, is scaled to the display, and the
    // rectangle is centred on it. Example: canvas 270 x 480, x 540, y 960, scale 0.5 gives x 135 -
    // 67.5 = 67.5, y 480 - 240 - 120 = 120, size 135 x 240.
    const double s = displayScale(layout.scale);
    // Canvas y grows upwards, the displayed y downwards.
    return media::Rect{
        .x = w * (layout.x / reference.width) - w * s * 0.5,
        .y = h + h * (layout.y / -reference.height) - h * s * 0.5,
        .width = w * s,
        .height = h * s,
    };
}

std::vector<models::StackClip> ThumbnailPreviewPresentation::orderedByZIndex(
    const std::vector<models::StackClip>& clips) {
    // The sort works on a copy, so the caller's order is untouched.
    std::vector<models::StackClip> ordered = clips;
    // stable_sort keeps clips with equal zIndex in their input order, so of two such clips the
    // later one ends up further front.
    std::stable_sort(ordered.begin(), ordered.end(), [](const models::StackClip& a, const models::StackClip& b) {
        return a.visualLayout.zIndex < b.visualLayout.zIndex;
    });
    return ordered;
}

std::vector<ThumbnailPreviewItem> ThumbnailPreviewPresentation::items(const std::vector<models::StackClip>& clips,
                                                                      const std::set<crypto::Uuid>& thumbnailIDs,
                                                                      const media::Size& canvasSize) {
    std::vector<ThumbnailPreviewItem> result;
    result.reserve(clips.size());
    for (const models::StackClip& clip : orderedByZIndex(clips)) {
        // Rotation and opacity are copied unclamped. Only the scale is held to the display range,
        // and the rectangle uses the default reference canvas.
        result.push_back(ThumbnailPreviewItem{
            .id = clip.id,
            .name = clip.name,
            .rect = takeRect(clip.visualLayout, canvasSize),
            .rotationDegrees = clip.visualLayout.rotationDegrees,
            .opacity = clip.visualLayout.opacity,
            .hasThumbnail = thumbnailIDs.count(clip.id) > 0,
        });
    }
    return result;
}

}  // namespace dz::presentation
