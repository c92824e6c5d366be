#pragma once
// A picture in memory, in one of the pixel formats the stand-in converts to and from.
// The buffer is kept between uses: `allocate` only grows it, so a frame that is
// decoded into again and again allocates once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/MediaTime/MediaTime.h"

namespace dz::media {

enum class PixelFormat {
    bgra,     // 4 bytes per pixel, B G R A in memory (cairo's and pixman's ARGB32 on little-endian)
    rgba,     // R G B A in memory
    argb,     // A R G B in memory
    yuv420p,  // three planes, chroma halved both ways (needs even sizes when encoded)
    nv12,     // Y plane, then interleaved U V at half size
};

// Bytes per pixel of the packed formats, 0 for planar ones.
int bytesPerPixel(PixelFormat format);
int planeCount(PixelFormat format);

struct VideoFrame {
    PixelFormat format = PixelFormat::bgra;
    int width = 0;
    int height = 0;
    std::array<std::uint8_t*, 3> data{};  // plane starts (null beyond planeCount)
    std::array<int, 3> stride{};          // bytes per row of each plane
    MediaTime presentationTime;           // set by decoders
    MediaTime duration;                   // set by decoders when known

    VideoFrame() = default;
    VideoFrame(PixelFormat format, int width, int height) { allocate(format, width, height); }
    VideoFrame(const VideoFrame& other);
    VideoFrame& operator=(const VideoFrame& other);
    VideoFrame(VideoFrame&&) noexcept = default;
    VideoFrame& operator=(VideoFrame&&) noexcept = default;

    // Lays out planes for this format and size (rows aligned to 64 bytes), reusing the
    // buffer when it is large enough. Contents are unspecified afterwards. Sizes outside
    // 1...16384 throw MediaError.
    void allocate(PixelFormat format, int width, int height);
    bool empty() const { return width <= 0 || height <= 0; }
    // Pixel row `y` of plane `plane`.
    std::uint8_t* row(int plane, int y) { return data[plane] + static_cast<std::ptrdiff_t>(y) * stride[plane]; }
    const std::uint8_t* row(int plane, int y) const {
        return data[plane] + static_cast<std::ptrdiff_t>(y) * stride[plane];
    }

private:
    std::vector<std::uint8_t> storage_;
};

}  // namespace dz::media
