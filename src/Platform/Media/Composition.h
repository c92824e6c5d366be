#pragma once
// Rendering a composition of movies into one new movie: each layer shows a span of one
// source movie's picture at a place on the timeline, drawn through an affine transform
// onto a canvas of its own size, over black; one optional finished audio file is the
// sound. The picture is encoded as H.264 at the highest-quality setting and the sound
// as AAC, into a QuickTime movie or an MPEG-4 file.
//
// The work is pipelined: every source decodes on a thread of its own into a small
// bounded queue, the calling thread composites, and the encoder runs on a thread of its
// own. Compositing happens in the encoder's 4:2:0 format: a layer whose transform only
// scales, flips or turns by quarter turns is scaled by its decoder straight to its
// rectangle and copied into place; any other layer, and any source whose colours are
// not BT.709 video range, is drawn through RGB with bilinear filtering and blended in. Buffers are reused from frame to frame, and memory stays bounded by the
// queue depths whatever the length.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Media/AffineTransform.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/MovieWriter.h"

namespace dz::media {

struct CompositionLayer {
    std::filesystem::path sourcePath;  // its first video track is shown
    MediaTime sourceStart = MediaTime::zero();   // source time shown at `insertionTime`
    MediaTime insertionTime = MediaTime::zero(); // where the span starts on the timeline
    MediaTime length = MediaTime::zero();        // how long it lasts
    // From the source's stored picture (natural size, origin top left, y down) to the
    // render canvas (origin top left, y down).
    AffineTransform transform;
    double opacity = 1;  // clamped to 0...1 when drawn; not a number draws nothing
};

inline constexpr int kMaxEncoderThreads = 8;

struct CompositionRenderSettings {
    int renderWidth = 0;   // pixels; both even (4:2:0 video)
    int renderHeight = 0;
    MediaTime frameDuration = MediaTime::make(1, 30);
    MediaTime duration;    // frames are rendered from 0 while their time lies before this
    // Back to front: the first layer is drawn first, the last one ends on top.
    std::vector<CompositionLayer> layers;
    // Its first audio track becomes the movie's sound, from time 0, whole.
    std::optional<std::filesystem::path> audioFile;
    ContainerType container = ContainerType::mpeg4;
    int crf = kHighestQualityCRF;
    std::string preset = "medium";
    // Encoder threads; 0 picks one per core, at most kMaxEncoderThreads. Each x264 thread
    // holds pictures of its own, so this bounds the encoder's memory on large machines.
    int encoderThreads = 0;
    // Frames queued between compositing and encoding, and per source ahead of use.
    int encoderQueueDepth = 3;
    int decoderQueueDepth = 3;
};

// Fraction of frames rendered, 0...1, on the calling thread.
using CompositionProgress = std::function<void(double fraction)>;

// Renders and encodes the composition into `destination` (replaced only once complete).
// Throws MediaError: unusable settings, a source or the audio file that cannot be read,
// an encoding or writing failure, or kind `cancelled` when `cancel` became true.
void renderComposition(const CompositionRenderSettings& settings, const std::filesystem::path& destination,
                       const CompositionProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// How a layer will be drawn by its geometry (a source whose colours need converting is
// drawn on the general path whatever its transform), exposed so that tests can check it.
enum class LayerDrawPath {
    none,        // nothing visible (no area, no opacity, or off the canvas)
    axisAligned, // scale, flips and quarter turns: the decoder scales into the rectangle
    general,     // any other transform: bilinear resampling and blending
};
LayerDrawPath layerDrawPath(const AffineTransform& transform, Size sourceSize, double opacity, int renderWidth,
                            int renderHeight);

}  // namespace dz::media
