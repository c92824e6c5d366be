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
    // A decoded frame's matrix and range come from its tags (an untagged matrix is BT.709
    // for pictures of 720 rows or more and BT.601 below, as players do); YUV VideoFrames
    // are always BT.709 video range, what the writer tags, so other sources are converted
    // to it rather than copied code for code.
    void convert(const AVFrame* src, VideoFrame& dst);
    void convert(const VideoFrame& src, AVFrame* dst);
    void convert(const VideoFrame& src, VideoFrame& dst);

private:
    void prepare(int srcW, int srcH, AVPixelFormat srcFmt, int srcSpace, bool srcFull, int dstW, int dstH,
                 AVPixelFormat dstFmt, int dstSpace, bool dstFull);
    SwsPtr context_;
    int key_[10] = {};
};

}  // namespace dz::media::detail
