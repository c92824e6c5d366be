#pragma once
// Internal: the pixel work of compositing, in the encoder's 4:2:0 format (BT.709 video
// range). placeLayer decides where and how a layer lands; the kernels draw it. A layer
// whose transform only scales, flips or turns by quarter turns comes as a picture its
// decoder has already scaled to its rectangle, and is copied (or blended) plane by
// plane; any other layer is resampled bilinearly by pixman into a premultiplied scratch
// picture and blended in. Nothing here allocates per frame.

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Media/AffineTransform.h"
#include "Platform/Media/VideoFrame.h"

namespace dz::media::detail {

struct AxisPlacement {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // destination rectangle, even corners
    int vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;  // its visible part on the canvas
    bool swapped = false;  // destination x follows source y
    bool flipU = false;    // source x runs against its destination axis
    bool flipV = false;    // source y runs against its destination axis
    int decodeWidth = 0;   // source picture scaled to this (in source orientation)
    int decodeHeight = 0;
};

enum class Fit { none, axis, general };

struct Placement {
    Fit fit = Fit::none;
    AxisPlacement axis;
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;  // general: the canvas area it may touch
};

// Where a layer of `source` size (natural size) drawn through `t` at `opacity` lands on
// an rw x rh canvas.
Placement placeLayer(const AffineTransform& t, Size source, double opacity, int rw, int rh);

// 0...255 from an opacity (clamped to 0...1).
std::uint8_t alphaOf(double opacity);

void fillBlack(VideoFrame& canvas);

// Copies (alpha 255) or blends a yuv420p picture of exactly a.decodeWidth x
// a.decodeHeight into its place.
void drawAxisLayer(VideoFrame& canvas, const VideoFrame& picture, const AxisPlacement& a, int alpha);

struct PixmanImageUnref {
    void operator()(pixman_image_t* image) const {
        if (image != nullptr) pixman_image_unref(image);
    }
};
using PixmanImagePtr = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

// A canvas-sized premultiplied BGRA picture that resampled layers are drawn into before
// they are blended; one serves every layer of a canvas, one layer at a time.
class ResamplingScratch {
public:
    ResamplingScratch(int width, int height);
    int width() const { return width_; }
    pixman_image_t* image() const { return image_.get(); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(pixels_.data()); }
    void clear(int x0, int y0, int x1, int y1);

private:
    int width_ = 0;
    std::vector<std::uint32_t> pixels_;
    PixmanImagePtr image_;
};

// A layer drawn through any affine transform from BGRA pictures.
class ResampledLayer {
public:
    // `pictureToCanvas` maps the decoded picture's pixels onto the canvas.
    ResampledLayer(const AffineTransform& pictureToCanvas, std::uint8_t alpha);
    // False when the transform cannot be inverted: nothing can be drawn.
    bool valid() const { return valid_; }
    // Draws `picture` over the canvas within the placement's area.
    void draw(VideoFrame& canvas, const VideoFrame& picture, const Placement& placement, ResamplingScratch& scratch);

private:
    pixman_image_t* wrap(const VideoFrame& picture);

    bool valid_ = false;
    pixman_transform_t inverse_{};
    PixmanImagePtr mask_;
    // The reader's pool pictures, each wrapped once.
    struct Wrapped {
        const std::uint8_t* data = nullptr;
        int width = 0, height = 0, stride = 0;
        PixmanImagePtr image;
    };
    std::vector<Wrapped> wrapped_;
};

}  // namespace dz::media::detail
