/*
 * Draws transformed layers onto a 4:2:0 video canvas. placeLayer sorts each layer: transforms that
 * keep the axes (scales, flips, quarter turns) get an AxisPlacement with even-aligned edges and a
 * decode size, and drawAxisLayer copies or blends each plane pixel for pixel. Any other transform
 * gets a general, even-aligned bounding box, and ResampledLayer draws it: pixman composites the
 * packed picture through the inverse transform with bilinear filtering into a canvas-sized BGRA
 * ResamplingScratch, and blendPremultiplied then converts that area into the canvas's luma and
 * chroma.
 */
#include "Platform/Media/CompositingKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace dz::media::detail {
namespace {

// Coefficients below this count as zero when deciding whether a transform keeps the axes;
// rotations by quarter turns leave about 1e-16 behind.
constexpr double kAxisEpsilon = 1e-9;

// The largest rectangle the decoder is asked to scale a source to, relative to the canvas:
// beyond it only a small part is visible and sampling just that part is cheaper.
constexpr std::int64_t kMaxScaledAreaFactor = 4;

// Any NaN or infinite coefficient makes placeLayer return an empty placement.
bool finite(const AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// Even integer nearest to v (halves away from zero), for 4:2:0 alignment. v must be finite
// and within a few canvases of the origin (checked by the caller).
int nearestEven(double v) { return static_cast<int>(2 * std::llround(v / 2)); }

// Rounded blend. Example: src 200, dst 100, alpha 128 gives (25600 + 12700 + 127) / 255 = 150.
inline std::uint8_t mix(std::uint8_t src, std::uint8_t dst, int alpha) {
    return static_cast<std::uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

// Copies (or blends at `alpha`) one plane of an axis-aligned layer. Coordinates are in
// the plane's own units; `srcW` x `srcH` is the decoded plane in source orientation.
void drawAxisPlane(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int srcW, int srcH,
                   int rx0, int ry0, int vx0, int vy0, int vx1, int vy1, const AxisPlacement& a, int alpha) {
    // Only the visible rows vy0..vy1 are walked; `ly` is the row inside the layer's rectangle.
    for (int y = vy0; y < vy1; ++y) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        const int ly = y - ry0;
        if (!a.swapped) {
            const int v = a.flipV ? srcH - 1 - ly : ly;
            const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(v) * srcStride;
            if (!a.flipU) {
                // Starts at the source column under the clipped left edge vx0.
                const std::uint8_t* sx = s + (vx0 - rx0);
                if (alpha == 255) {
                    std::memcpy(d + vx0, sx, static_cast<std::size_t>(vx1 - vx0));
                } else {
                    for (int x = vx0; x < vx1; ++x) d[x] = mix(sx[x - vx0], d[x], alpha);
                }
            } else {
                for (int x = vx0; x < vx1; ++x) {
                    const std::uint8_t value = s[srcW - 1 - (x - rx0)];
                    d[x] = alpha == 255 ? value : mix(value, d[x], alpha);
                }
            }
        } else {
            // Transposed case: the canvas row picks a source column and each canvas column picks a
            // source row, so every pixel is fetched individually.
            const int u = a.flipU ? srcW - 1 - ly : ly;
            for (int x = vx0; x < vx1; ++x) {
                const int lx = x - rx0;
                const int v = a.flipV ? srcH - 1 - lx : lx;
                const std::uint8_t value = src[static_cast<std::ptrdiff_t>(v) * srcStride + u];
                d[x] = alpha == 255 ? value : mix(value, d[x], alpha);
            }
        }
    }
}

// Blends a premultiplied BGRA area into 4:2:0 video (BT.709, video range, as the encoder
// tags its output). The area's corners are even.
void blendPremultiplied(VideoFrame& canvas, const std::uint8_t* bgra, int bgraStride, int x0, int y0, int x1,
                        int y1) {
    // BT.709 weights; `ys` and `cs` scale full-range values into the 219 luma and 224 chroma
    // levels of video range.
    constexpr float kr = 0.2126f, kg = 0.7152f, kb = 0.0722f;
    constexpr float ys = 219.0f / 255.0f, cs = 224.0f / 255.0f;
    constexpr float cbR = -kr / (2 * (1 - kb)), cbG = -kg / (2 * (1 - kb)), cbB = 0.5f;
    constexpr float crR = 0.5f, crG = -kg / (2 * (1 - kr)), crB = -kb / (2 * (1 - kr));
    auto clampByte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
    };
    // Steps in 2x2 blocks, one chroma sample each; this relies on the even corners.
    for (int y = y0; y < y1; y += 2) {
        const std::uint8_t* rows[2] = {bgra + static_cast<std::ptrdiff_t>(y) * bgraStride,
                                       bgra + static_cast<std::ptrdiff_t>(y + 1) * bgraStride};
        std::uint8_t* yRows[2] = {canvas.row(0, y), canvas.row(0, y + 1)};
        std::uint8_t* uRow = canvas.row(1, y / 2);
        std::uint8_t* vRow = canvas.row(2, y / 2);
        for (int x = x0; x < x1; x += 2) {
            float sumA = 0, sumR = 0, sumG = 0, sumB = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = rows[dy] + (x + dx) * 4;
                    const int alpha = p[3];
                    if (alpha == 0) continue;
                    const float a = alpha / 255.0f;
                    const float b = p[0], g = p[1], r = p[2];
                    std::uint8_t& luma = yRows[dy][x + dx];
                    // Colours are premultiplied, so only the destination is scaled by (1 - a).
                    // Example: opaque white gives 16 + 219 = 235.
                    luma = clampByte(luma * (1 - a) + 16.0f * a + ys * (kr * r + kg * g + kb * b));
                    sumA += a;
                    sumR += r;
                    sumG += g;
                    sumB += b;
                }
            }
            if (sumA == 0) continue;
            // Chroma uses the block's average alpha and colour. Example: two opaque pixels and two
            // transparent ones give a = 0.5.
            const float a = sumA / 4, r = sumR / 4, g = sumG / 4, b = sumB / 4;
            const int cx = x / 2;
            uRow[cx] = clampByte(uRow[cx] * (1 - a) + 128.0f * a + cs * (cbR * r + cbG * g + cbB * b));
            vRow[cx] = clampByte(vRow[cx] * (1 - a) + 128.0f * a + cs * (crR * r + crG * g + crB * b));
        }
    }
}

}  // namespace

Placement placeLayer(const AffineTransform& t, Size source, double opacity, int rw, int rh) {
    Placement p;
    if (!(opacity > 0) || !finite(t) || !(source.width > 0) || !(source.height > 0)) return p;
    const double det = t.a * t.d - t.b * t.c;
    // A near-zero determinant collapses the layer onto a line or point.
    if (!(std::fabs(det) > 1e-12)) return p;
    const Rect r = t.applyToRect({0, 0, source.width, source.height});
    // Far outside every sensible canvas: nothing of it can be seen.
    const double limit = 1e7;
    // Written as a negated test so NaN also counts as far away.
    if (!(std::fabs(r.x) < limit && std::fabs(r.y) < limit && r.width < limit && r.height < limit)) {
        return p;
    }
    // Axis-keeping: either the off-diagonal terms vanish (scale and flip) or the diagonal ones do
    // (quarter turn, rows and columns swapped).
    const bool plain = std::fabs(t.b) < kAxisEpsilon && std::fabs(t.c) < kAxisEpsilon;
    const bool swapped = std::fabs(t.a) < kAxisEpsilon && std::fabs(t.d) < kAxisEpsilon;
    if (plain || swapped) {
        AxisPlacement a;
        // Edges go to even canvas coordinates so chroma lines up. Example: 101.3 gives
        // llround(50.65) = 51, so 102.
        a.x0 = nearestEven(r.x);
        a.y0 = nearestEven(r.y);
        a.x1 = nearestEven(r.x + r.width);
        a.y1 = nearestEven(r.y + r.height);
        a.vx0 = std::max(a.x0, 0);
        a.vy0 = std::max(a.y0, 0);
        a.vx1 = std::min(a.x1, rw);
        a.vy1 = std::min(a.y1, rh);
        // Rejects layers under two pixels in either direction and those entirely off the canvas.
        if (a.x1 - a.x0 < 2 || a.y1 - a.y0 < 2 || a.vx0 >= a.vx1 || a.vy0 >= a.vy1) return p;
        a.swapped = swapped;
        if (swapped) {
            a.flipU = t.b < 0;
            a.flipV = t.c < 0;
            // When swapped, the source's width runs along canvas rows, so the decode size is
            // exchanged and the flips come from the signs of b and c.
            a.decodeWidth = a.y1 - a.y0;
            a.decodeHeight = a.x1 - a.x0;
        } else {
            a.flipU = t.a < 0;
            a.flipV = t.d < 0;
            a.decodeWidth = a.x1 - a.x0;
            a.decodeHeight = a.y1 - a.y0;
        }
        const std::int64_t area = static_cast<std::int64_t>(a.decodeWidth) * a.decodeHeight;
        // Example: on a 1920x1080 canvas a decode area above 8294400 pixels, or a side over 16384,
        // goes to the general path.
        if (a.decodeWidth <= 16384 && a.decodeHeight <= 16384 &&
            area <= kMaxScaledAreaFactor * static_cast<std::int64_t>(rw) * rh) {
            p.fit = Fit::axis;
            p.axis = a;
            return p;
        }
    }
    // One pixel of margin for the filter, corners made even for the chroma blend.
    const double x0 = std::max(std::floor(r.x) - 1, 0.0), y0 = std::max(std::floor(r.y) - 1, 0.0);
    const double x1 = std::min(std::ceil(r.x + r.width) + 1, static_cast<double>(rw));
    const double y1 = std::min(std::ceil(r.y + r.height) + 1, static_cast<double>(rh));
    if (x0 >= x1 || y0 >= y1) return p;
    p.fit = Fit::general;
    // `& ~1` rounds down to even and `(v + 1) & ~1` rounds up. Example: x1 = 1279 becomes 1280,
    // then is capped at rw.
    p.bx0 = static_cast<int>(x0) & ~1;
    p.by0 = static_cast<int>(y0) & ~1;
    p.bx1 = std::min((static_cast<int>(x1) + 1) & ~1, rw);
    p.by1 = std::min((static_cast<int>(y1) + 1) & ~1, rh);
    return p;
}

std::uint8_t alphaOf(double opacity) {
    // Example: 0.5 gives lround(127.5) = 128; values outside 0...1 are clamped first.
    return static_cast<std::uint8_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
}

void drawAxisLayer(VideoFrame& canvas, const VideoFrame& f, const AxisPlacement& a, int alpha) {
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma coordinates are halved by the shift; even placement makes that exact, and odd
        // source sizes round chroma up.
        const int s = plane == 0 ? 0 : 1;
        const int srcW = plane == 0 ? f.width : (f.width + 1) / 2;
        const int srcH = plane == 0 ? f.height : (f.height + 1) / 2;
        drawAxisPlane(canvas.data[plane], canvas.stride[plane], f.data[plane], f.stride[plane], srcW, srcH,
                      a.x0 >> s, a.y0 >> s, a.vx0 >> s, a.vy0 >> s, a.vx1 >> s, a.vy1 >> s, a, alpha);
    }
}

void fillBlack(VideoFrame& canvas) {
    const int cw = (canvas.width + 1) / 2, ch = (canvas.height + 1) / 2;
    // Video-range black: luma 16, chroma 128 in both chroma planes.
    for (int y = 0; y < canvas.height; ++y) std::memset(canvas.row(0, y), 16, static_cast<std::size_t>(canvas.width));
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < ch; ++y) std::memset(canvas.row(plane, y), 128, static_cast<std::size_t>(cw));
    }
}

ResamplingScratch::ResamplingScratch(int width, int height)
    : width_(width), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {
    // Wraps the zero-filled, canvas-sized pixel buffer without copying, at 4 bytes per pixel; a
    // failed wrap throws bad_alloc.
    image_.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels_.data(), width * 4));
    if (!image_) throw std::bad_alloc();
}

// Zeroes only the rows and columns of the box, making them fully transparent before compositing.
void ResamplingScratch::clear(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        std::memset(pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x0, 0,
                    static_cast<std::size_t>(x1 - x0) * 4);
    }
}

// Builds the forward matrix from the affine terms and inverts it, because pixman maps destination
// pixels back to the source. valid_ is false when the inverse does not exist or does not fit
// pixman's fixed-point form.
ResampledLayer::ResampledLayer(const AffineTransform& t, std::uint8_t alpha) {
    pixman_f_transform forward;
    pixman_f_transform_init_identity(&forward);
    forward.m[0][0] = t.a;
    forward.m[0][1] = t.c;
    forward.m[0][2] = t.tx;
    forward.m[1][0] = t.b;
    forward.m[1][1] = t.d;
    forward.m[1][2] = t.ty;
    pixman_f_transform inverse;
    valid_ = pixman_f_transform_invert(&inverse, &forward) &&
             pixman_transform_from_pixman_f_transform(&inverse_, &inverse);
    // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535.
    const auto a16 = static_cast<std::uint16_t>(alpha * 257);
    const pixman_color_t color{0, 0, 0, a16};
    mask_.reset(pixman_image_create_solid_fill(&color));
    if (!mask_) throw std::bad_alloc();
}

// Caches pixman images by buffer address, size and stride, keeping at most 8 and evicting the
// oldest. Each has the inverse transform, bilinear filtering and no repeat, so everything outside
// the picture composites as transparent.
pixman_image_t* ResampledLayer::wrap(const VideoFrame& f) {
    for (auto& w : wrapped_) {
        if (w.data == f.data[0] && w.width == f.width && w.height == f.height && w.stride == f.stride[0]) {
            return w.image.get();
        }
    }
    Wrapped w;
    w.data = f.data[0];
    w.width = f.width;
    w.height = f.height;
    w.stride = f.stride[0];
    w.image.reset(pixman_image_create_bits(PIXMAN_x8r8g8b8, f.width, f.height,
                                           reinterpret_cast<std::uint32_t*>(f.data[0]), f.stride[0]));
    if (!w.image) throw std::bad_alloc();
    pixman_image_set_transform(w.image.get(), &inverse_);
    pixman_image_set_filter(w.image.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(w.image.get(), PIXMAN_REPEAT_NONE);
    // Pool buffers are few and stable; a reallocated one leaves a stale entry behind.
    if (wrapped_.size() >= 8) wrapped_.erase(wrapped_.begin());
    wrapped_.push_back(std::move(w));
    return wrapped_.back().image.get();
}

void ResampledLayer::draw(VideoFrame& canvas, const VideoFrame& picture, const Placement& p,
                          ResamplingScratch& scratch) {
    scratch.clear(p.bx0, p.by0, p.bx1, p.by1);
    // Source and mask offsets equal the destination offsets, so scratch pixel (x, y) lines up with
    // canvas pixel (x, y); the result is premultiplied, and blendPremultiplied reads its bytes as
    // B, G, R, A.
    pixman_image_composite32(PIXMAN_OP_OVER, wrap(picture), mask_.get(), scratch.image(), p.bx0, p.by0, 0, 0, p.bx0,
                             p.by0, p.bx1 - p.bx0, p.by1 - p.by0);
    blendPremultiplied(canvas, scratch.bytes(), scratch.width() * 4, p.bx0, p.by0, p.bx1, p.by1);
}

}  // namespace dz::media::detail
