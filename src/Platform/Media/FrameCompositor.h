#pragma once
// Drawing a composition one frame at a time: layers of source movies, each a span of
// one movie's first video track placed on the timeline and drawn through an affine
// transform, over black. The export encodes every frame of it; a player draws the frames
// it shows, and seeks.
//
// Frames are drawn in the encoder's format: yuv420p, BT.709 video range, the render
// size. Every source decodes to that (HDR sources tone-mapped, other matrices and ranges
// converted), so a layer whose transform only scales, flips or turns by quarter turns is
// scaled by its decoder straight to its rectangle and copied into place; any other layer
// is decoded as RGB no larger than it is drawn and resampled bilinearly.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Media/AffineTransform.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/VideoFrame.h"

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

// How a layer will be drawn by its geometry, exposed so that tests can check it.
enum class LayerDrawPath {
    none,        // nothing visible (no area, no opacity, or off the canvas)
    axisAligned, // scale, flips and quarter turns: the decoder scales into the rectangle
    general,     // any other transform: bilinear resampling and blending
};
LayerDrawPath layerDrawPath(const AffineTransform& transform, Size sourceSize, double opacity, int renderWidth,
                            int renderHeight);

struct FrameCompositorOptions {
    // How far each source decodes ahead of the frame last drawn (one frame at least, 32
    // at most): the frames of this span are ready before they are asked for. More
    // smooths out uneven decoding and costs one picture of the layer's drawn size (RGB
    // for resampled layers) per frame held.
    MediaTime readAhead = MediaTime::make(1, 10);
};

// Thread: one thread owns a compositor and makes every call (construction, drawFrame,
// destruction). drawFrame blocks while sources decode, so that thread should not be the
// main loop.
//
// Ownership: the compositor keeps its own copy of the layers. Each layer on screen, or
// within the read-ahead of its start, holds an open source with a decoding thread of its
// own (whose decoder shares the cores with the other layers', 1 to 4 threads each) and a
// queue of decoded pictures; a layer before or past its span holds nothing, and the
// destructor stops and joins every decoding thread.
//
// Cost: construction probes each timed source (opening the file, no decoding). A call
// fills the canvas and copies (or blends) each visible layer's rectangle; resampled
// layers cost a bilinear pass over their bounding box. Times that follow each other
// forward (by up to a second) read on through the queues; a time before the last one
// asked, or more than a second past it, seeks every source on screen, which decodes from
// the key frame before it. Reopening a layer that left its span costs opening its file.
// An HDR source is tone-mapped on its decoding thread, at no more than its drawn size:
// for a picture filling the canvas that costs more than decoding it.
class FrameCompositor {
public:
    // `renderWidth` x `renderHeight`: even, 2...16384. `layers` back to front: the first
    // is drawn first, the last ends on top. A layer whose times are not numbers, or whose
    // length is not above 0, is never drawn. Throws MediaError: an unusable size, or a
    // timed layer's source that is missing, unreadable or without a video track.
    FrameCompositor(int renderWidth, int renderHeight, std::vector<CompositionLayer> layers,
                    const FrameCompositorOptions& options = {});
    ~FrameCompositor();
    FrameCompositor(const FrameCompositor&) = delete;
    FrameCompositor& operator=(const FrameCompositor&) = delete;

    int renderWidth() const;
    int renderHeight() const;

    // Draws the canvas as it is at `time` into `canvas` (laid out as yuv420p of the render
    // size only when it is not; its presentationTime becomes `time`). Each layer shows the
    // source frame on screen at its source time, exactly also after a seek; a layer whose
    // source has no frame there (past its last frame) shows nothing. Throws MediaError:
    // `time` not a number, or a source that cannot be decoded.
    void drawFrame(const MediaTime& time, VideoFrame& canvas);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Turns drawn frames into packed 8-bit pictures for display. One converter serves one
// thread; converting frames of the same sizes again allocates nothing.
class DisplayFrameConverter {
public:
    DisplayFrameConverter();
    ~DisplayFrameConverter();
    DisplayFrameConverter(const DisplayFrameConverter&) = delete;
    DisplayFrameConverter& operator=(const DisplayFrameConverter&) = delete;

    // `frame` (yuv420p, BT.709 video range, as drawn by FrameCompositor) as `format`
    // (bgra, rgba or argb; alpha 255) scaled to `width` x `height`, into `out` (laid out
    // anew only when its format or size differ; its times are the frame's). Throws
    // MediaError for another format or a size outside 1...16384.
    void convert(const VideoFrame& frame, PixelFormat format, int width, int height, VideoFrame& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dz::media
