#pragma once
// The canvas preview's rules: the caption that names the canvas, the size at which the
// canvas is shown, the identity of one preview build, what the canvas shows in each state
// of the project and the player, where a dragged take lands, and the composition guides.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectSettings.h"
#include "Platform/Media/AffineTransform.h"

namespace dz::presentation {

// One step of a quick-start list: a system symbol and a title.
struct ClipsListQuickStartStep {
    std::string systemImage;
    std::string title;
    friend bool operator==(const ClipsListQuickStartStep&, const ClipsListQuickStartStep&) = default;
};

// The caption along the top of the canvas.
struct CanvasPreviewHeaderPresentation {
    std::string title;
    std::string detail;
    std::string aspectLabel;
    friend bool operator==(const CanvasPreviewHeaderPresentation&, const CanvasPreviewHeaderPresentation&) = default;
};

// One preview build: the store's revision at the render size in whole pixels.
struct PreviewBuildKey {
    std::int64_t revision = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PreviewBuildKey&, const PreviewBuildKey&) = default;
};

// What fills the canvas.
enum class CanvasContent { emptyPrompt, previewUnavailable, picture };
// The picture layer: the player's live picture, or the takes' thumbnails standing in for it.
enum class CanvasPicture { livePreview, thumbnails };

// The message over the picture while the preview is not ready, on black at `darkening`.
struct CanvasStatusOverlay {
    std::string title;
    std::string message;
    double darkening = 0;
    friend bool operator==(const CanvasStatusOverlay&, const CanvasStatusOverlay&) = default;
};

struct CanvasPreviewState {
    CanvasContent content = CanvasContent::emptyPrompt;
    CanvasPicture picture = CanvasPicture::thumbnails;  // with content picture
    std::optional<CanvasStatusOverlay> statusOverlay;   // with content picture
    bool showsSelectionOverlay = false;
    friend bool operator==(const CanvasPreviewState&, const CanvasPreviewState&) = default;
};

// What the canvas state is decided from.
struct CanvasPreviewInputs {
    bool hasClips = false;
    bool hasPlayerError = false;
    bool hasPendingVisualEdits = false;
    bool playerHasItem = false;
    bool isBuildingPreview = false;
};

// A pointer's travel in display points (y downwards).
struct DisplayTranslation {
    double dx = 0;
    double dy = 0;
    friend bool operator==(const DisplayTranslation&, const DisplayTranslation&) = default;
};

namespace CanvasPreviewPresentation {

inline constexpr const char* kTitle = "Vertical Canvas";
inline constexpr const char* kAspectLabel = "9:16";
inline constexpr const char* kUnavailableTitle = "Preview unavailable";
inline constexpr const char* kPreparingTitle = "Preparing preview";
inline constexpr const char* kPreparingMessage = "Building the preview with your sync, layout, and sound settings.";
inline constexpr const char* kReadyTitle = "Ready to preview";
inline constexpr const char* kReadyMessage = "Press Space to check timing before export.";
inline constexpr const char* kEmptyTitle = "Your video will appear here";
inline constexpr const char* kEmptyMessage = "Import videos to start.";

// The empty-canvas prompt's quick-start steps: none.
const std::vector<ClipsListQuickStartStep>& emptySteps();

// "1080 x 1920 at 30 fps": width and height rounded halves away from zero, the rate whole
// when it is whole, else with two decimals and a full stop in every locale.
std::string canvasDetail(const models::CanvasFrame& canvas);
CanvasPreviewHeaderPresentation header(const models::CanvasFrame& canvas);

// The canvas shown as large as `available` (the whole view, margins included) allows,
// with the canvas's proportions: 116 points of height go to the transport and margins
// (at least 260 stay), 48 points of width to margins (at least 180 stay).
media::Size fittedCanvas(const media::Size& available, const models::CanvasFrame& canvas);

// The build for `revision` at a render size rounded to whole pixels.
PreviewBuildKey buildKey(std::int64_t revision, const media::Size& renderSize);

CanvasPreviewState state(const CanvasPreviewInputs& inputs);

// The layout `start` moved by `translation` on a canvas displayed at `displaySize`,
// converted with the project's canvas size and kept on the canvas. Only x and y change.
models::ClipVisualLayout movedLayout(const models::ClipVisualLayout& start, const DisplayTranslation& translation,
                                     const models::CanvasFrame& canvas, const media::Size& displaySize);

// The inner rectangle of the composition guides: 8% of the width in from the left and
// right, 6% of the height in from the top and bottom.
media::Rect guideRectangle(const media::Rect& bounds);

}  // namespace CanvasPreviewPresentation

}  // namespace dz::presentation
