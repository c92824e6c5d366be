#pragma once
// Internal: converts between decoded FFmpeg frames and our VideoFrame, with one cached
// scaler per direction so steady conversion allocates nothing.

#include "Platform/Media/FFmpegSupport.h"
#include "Platform/Media/VideoFrame.h"

namespace dz::media::detail {

AVPixelFormat toAVPixelFormat(PixelFormat format);
bool isYUV(AVPixelFormat format);

class PixelConverter {
public:
    // Converts (and scales) `src` into `dst`, whose format and size the caller has laid out.
    // `yuvColorSpace` is the matrix of the YUV side (AVCOL_SPC_*); unspecified picks
    // BT.709 for pictures of 720 rows or more and BT.601 below, as players do.
    void convert(const AVFrame* src, VideoFrame& dst);
    void convert(const VideoFrame& src, AVFrame* dst);

private:
    void prepare(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH, AVPixelFormat dstFmt,
                 int colorSpace, bool fullRangeYUV);
    SwsPtr context_;
    int key_[8] = {};
};

}  // namespace dz::media::detail
