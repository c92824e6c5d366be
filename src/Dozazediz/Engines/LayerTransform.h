#pragma once
// Where a take's picture lands on the rendered canvas. The preview and the export place
// takes by this one rule, so what the user arranges is what the exported file shows.

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectSettings.h"
#include "Platform/Media/AffineTransform.h"

namespace dz::engines {

// From the take's stored picture (its natural size, carried through its preferred
// transform) to render pixels (origin top left, y down) for a render of `renderSize`
// showing a canvas of `canvas.width` x `canvas.height`.
//
// A layout scale of 1 fits the whole upright picture inside the canvas; `x` and `y` put
// the picture's centre in canvas units, `x` from the left edge and `y` up from the
// bottom edge; `rotationDegrees` turns it clockwise on screen. The crop is not applied.
media::AffineTransform layerTransform(const models::ClipVisualLayout& layout, const media::Size& naturalSize,
                                      const media::AffineTransform& preferredTransform,
                                      const models::CanvasFrame& canvas, const media::Size& renderSize);

}  // namespace dz::engines
