#pragma once
// Where each take's picture sits on the displayed canvas: the thumbnails that stand in for
// the live preview, the selection outlines and the hit test all use this one rectangle.
// Positions are read against a fixed reference canvas of 1080 x 1920 pixels, whatever the
// project's canvas is; the scale is held within 0.05...1.5 for display only.

#include <set>
#include <string>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Media/AffineTransform.h"

namespace dz::presentation {

struct ThumbnailPreviewItem {
    crypto::Uuid id;
    std::string name;
    // Unturned, on the displayed canvas: origin at the top left, y downwards, in points.
    media::Rect rect;
    double rotationDegrees = 0;  // as stored; positive turns clockwise on screen
    double opacity = 1;          // as stored
    bool hasThumbnail = false;

    friend bool operator==(const ThumbnailPreviewItem&, const ThumbnailPreviewItem&) = default;
};

namespace ThumbnailPreviewPresentation {

inline constexpr media::Size kReferenceCanvas{1080, 1920};
inline constexpr double kMinimumDisplayScale = 0.05;
inline constexpr double kMaximumDisplayScale = 1.5;

// The scale as drawn: at most 0.05 shows as 0.05, above 1.5 as 1.5.
double displayScale(double scale);

// The take's unturned rectangle on a canvas displayed at `canvasSize`, its position read
// against `reference` (canvas pixels, y upwards).
media::Rect takeRect(const models::ClipVisualLayout& layout, const media::Size& canvasSize,
                     const media::Size& reference = kReferenceCanvas);

// The takes back to front: by zIndex, equal ones in the given order.
std::vector<models::StackClip> orderedByZIndex(const std::vector<models::StackClip>& clips);

// One item per take, back to front.
std::vector<ThumbnailPreviewItem> items(const std::vector<models::StackClip>& clips,
                                        const std::set<crypto::Uuid>& thumbnailIDs, const media::Size& canvasSize);

}  // namespace ThumbnailPreviewPresentation

}  // namespace dz::presentation
