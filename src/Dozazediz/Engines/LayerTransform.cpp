/*
 * Builds the take's transform as a chain: orient the picture, centre it on the origin, scale it,
 * rotate it, then move it to the layout position with y flipped into render coordinates.
 */
#include "Dozazediz/Engines/LayerTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dz::engines {

media::AffineTransform layerTransform(const models::ClipVisualLayout& layout, const media::Size& naturalSize,
                                      const media::AffineTransform& preferredTransform,
                                      const models::CanvasFrame& canvas, const media::Size& renderSize) {
    const double cw = canvas.width, ch = canvas.height;
    const double rw = renderSize.width, rh = renderSize.height;
    // A degenerate canvas side counts as one pixel, so nothing divides by it.
    const double f = std::min(ch > 1 ? rh / ch : rh, cw > 1 ? rw / cw : rw);

    const media::Rect oriented = preferredTransform.applyToRect({0, 0, naturalSize.width, naturalSize.height});
    const double ow = std::fabs(oriented.width), oh = std::fabs(oriented.height);
    const double mx = oriented.x + oriented.width / 2, my = oriented.y + oriented.height / 2;
    // fit scales the oriented picture to lie wholly inside the canvas; a 3840x2160 picture on a
    // 1920x1080 canvas gives 0.5.
    const double fit = std::min(oh > 1 ? ch / oh : ch, ow > 1 ? cw / ow : cw);
    const double s = f * (layout.scale * fit);

    return preferredTransform.concatenating(media::AffineTransform::translation(-mx, -my))
        .concatenating(media::AffineTransform::scale(s, s))
        .concatenating(media::AffineTransform::rotation(layout.rotationDegrees * std::numbers::pi / 180))
        .concatenating(media::AffineTransform::translation(layout.x * f, rh - layout.y * f));
}

}  // namespace dz::engines
