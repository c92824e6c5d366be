/*
 * Defines the pixel layouts of VideoFrame and the storage behind them. allocate() places up to
 * three planes in one reusable byte buffer. Row strides are rounded up to 64 bytes and the first
 * plane starts on a 64-byte boundary, so every plane does. The buffer only grows, so re-laying out
 * a frame at the same or a smaller size allocates nothing. Copying lays out the target like the
 * source, then copies only the visible bytes of each row.
 */
#include "Platform/Media/VideoFrame.h"

#include <cstring>

#include "Platform/Media/MediaError.h"

namespace dz::media {
namespace {

constexpr std::size_t kAlign = 64;

std::size_t alignUp(std::size_t v) { return (v + kAlign - 1) / kAlign * kAlign; }

}  // namespace

// Planar formats return 0, since no single size applies to all of their planes.
int bytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::bgra:
    case PixelFormat::rgba:
    case PixelFormat::argb: return 4;
    default: return 0;
    }
}

int planeCount(PixelFormat format) {
    switch (format) {
    case PixelFormat::yuv420p: return 3;
    case PixelFormat::nv12: return 2;
    default: return 1;
    }
}

void VideoFrame::allocate(PixelFormat newFormat, int newWidth, int newHeight) {
    if (newWidth <= 0 || newHeight <= 0 || newWidth > 16384 || newHeight > 16384) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         "A picture must be between 1 x 1 and 16384 x 16384 pixels.");
    }
    const std::size_t w = static_cast<std::size_t>(newWidth);
    const std::size_t h = static_cast<std::size_t>(newHeight);
    // Chroma planes round up: a 5 x 3 picture has 3 x 2 chroma samples.
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::array<std::size_t, 3> strides{}, heights{};
    switch (newFormat) {
    case PixelFormat::yuv420p:
        // Example: width 100 gives strides of 128, 64 and 64 bytes.
        strides = {alignUp(w), alignUp(cw), alignUp(cw)};
        heights = {h, ch, ch};
        break;
    case PixelFormat::nv12:
        strides = {alignUp(w), alignUp(cw * 2), 0};
        heights = {h, ch, 0};
        break;
    default:
        // Every other format is treated as packed, 4 bytes per pixel.
        strides = {alignUp(w * 4), 0, 0};
        heights = {h, 0, 0};
        break;
    }
    // Because strides are multiples of 64, each plane after an aligned first plane starts aligned
    // too.
    std::size_t total = kAlign;  // room to align the first plane
    for (int p = 0; p < 3; ++p) total += strides[p] * heights[p];
    // Some converters read a little past the last row.
    total += kAlign;
    // The buffer never shrinks, so later calls with the same or smaller sizes reuse it.
    if (storage_.size() < total) storage_.resize(total);
    auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
    // The first plane starts at the first 64-byte boundary inside the buffer; the leading kAlign
    // in total pays for this offset.
    std::uint8_t* cursor = storage_.data() + (alignUp(base) - base);
    format = newFormat;
    width = newWidth;
    height = newHeight;
    data = {};
    stride = {};
    for (int p = 0; p < 3; ++p) {
        if (strides[p] == 0) continue;
        data[p] = cursor;
        stride[p] = static_cast<int>(strides[p]);
        cursor += strides[p] * heights[p];
    }
}

VideoFrame::VideoFrame(const VideoFrame& other) { *this = other; }

VideoFrame& VideoFrame::operator=(const VideoFrame& other) {
    if (this == &other) return *this;
    presentationTime = other.presentationTime;
    duration = other.duration;
    // An empty source copies no storage, and this frame keeps its own buffer for later reuse.
    if (other.empty()) {
        format = other.format;
        width = height = 0;
        data = {};
        stride = {};
        return *this;
    }
    allocate(other.format, other.width, other.height);
    const int w = other.width, h = other.height;
    for (int p = 0; p < planeCount(format); ++p) {
        // Chroma rows are half the height rounded up, matching allocate().
        int rows = p == 0 ? h : (h + 1) / 2;
        int bytes = 0;
        switch (format) {
        case PixelFormat::yuv420p: bytes = p == 0 ? w : (w + 1) / 2; break;
        case PixelFormat::nv12: bytes = p == 0 ? w : ((w + 1) / 2) * 2; break;
        default: bytes = w * 4; break;
        }
        // Rows are copied one at a time so the stride padding past the visible width is never
        // read.
        for (int y = 0; y < rows; ++y) std::memcpy(row(p, y), other.row(p, y), static_cast<std::size_t>(bytes));
    }
    return *this;
}

}  // namespace dz::media
