#include "Platform/Media/PixelConversion.h"

#include <cstring>

namespace dz::media::detail {

AVPixelFormat toAVPixelFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::bgra: return AV_PIX_FMT_BGRA;
    case PixelFormat::rgba: return AV_PIX_FMT_RGBA;
    case PixelFormat::argb: return AV_PIX_FMT_ARGB;
    case PixelFormat::yuv420p: return AV_PIX_FMT_YUV420P;
    case PixelFormat::nv12: return AV_PIX_FMT_NV12;
    }
    return AV_PIX_FMT_NONE;
}

bool isYUV(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

void PixelConverter::prepare(int srcW, int srcH, AVPixelFormat srcFmt, int dstW, int dstH,
                             AVPixelFormat dstFmt, int colorSpace, bool fullRangeYUV) {
    const int key[8] = {srcW, srcH, srcFmt, dstW, dstH, dstFmt, colorSpace, fullRangeYUV ? 1 : 0};
    if (context_ && std::memcmp(key, key_, sizeof key) == 0) return;
    const int flags = (srcW == dstW && srcH == dstH) ? SWS_POINT : SWS_BICUBIC;
    context_.reset(sws_getContext(srcW, srcH, srcFmt, dstW, dstH, dstFmt, flags,
                                  nullptr, nullptr, nullptr));
    if (!context_) {
        throw MediaError(MediaError::Kind::invalidArgument, "The picture could not be converted.");
    }
    int space = colorSpace;
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED) {
        const int rows = isYUV(srcFmt) ? srcH : dstH;
        space = rows >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    }
    const int* coefficients = sws_getCoefficients(space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const int srcRange = isYUV(srcFmt) ? (fullRangeYUV ? 1 : 0) : 1;
    const int dstRange = isYUV(dstFmt) ? (fullRangeYUV ? 1 : 0) : 1;
    sws_setColorspaceDetails(context_.get(), coefficients, srcRange, coefficients, dstRange, 0, 1 << 16,
                             1 << 16);
    std::memcpy(key_, key, sizeof key);
}

void PixelConverter::convert(const AVFrame* src, VideoFrame& dst) {
    const auto srcFmt = static_cast<AVPixelFormat>(src->format);
    const bool full = src->color_range == AVCOL_RANGE_JPEG || srcFmt == AV_PIX_FMT_YUVJ420P ||
                      srcFmt == AV_PIX_FMT_YUVJ422P || srcFmt == AV_PIX_FMT_YUVJ444P;
    prepare(src->width, src->height, srcFmt, dst.width, dst.height, toAVPixelFormat(dst.format),
            src->colorspace, full);
    uint8_t* dstData[4] = {dst.data[0], dst.data[1], dst.data[2], nullptr};
    int dstStride[4] = {dst.stride[0], dst.stride[1], dst.stride[2], 0};
    sws_scale(context_.get(), src->data, src->linesize, 0, src->height, dstData, dstStride);
}

void PixelConverter::convert(const VideoFrame& src, AVFrame* dst) {
    const auto dstFmt = static_cast<AVPixelFormat>(dst->format);
    prepare(src.width, src.height, toAVPixelFormat(src.format), dst->width, dst->height, dstFmt,
            dst->colorspace, dst->color_range == AVCOL_RANGE_JPEG);
    const uint8_t* srcData[4] = {src.data[0], src.data[1], src.data[2], nullptr};
    int srcStride[4] = {src.stride[0], src.stride[1], src.stride[2], 0};
    sws_scale(context_.get(), srcData, srcStride, 0, src.height, dst->data, dst->linesize);
}

}  // namespace dz::media::detail
