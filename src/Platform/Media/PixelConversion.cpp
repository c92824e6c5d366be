/*
 * Converts pictures with swscale between decoded FFmpeg frames, VideoFrames and encoder frames,
 * and maps VideoFrame pixel formats to FFmpeg's. Each convert call describes both sides to prepare
 * and then scales the whole picture in one sws_scale call. prepare rebuilds the scaler only when
 * one of ten size, format, matrix or range values differs from the previous call. VideoFrame sides
 * are always treated as BT.709 video range; AVFrame sides use their own tags.
 */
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
    // Reached only for a value outside the listed enumerators.
    return AV_PIX_FMT_NONE;
}

bool isYUV(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // RGB formats and formats with fewer than three components, such as gray, count as not YUV, so
    // prepare gives them no matrix of their own and full range.
    return d != nullptr && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

namespace {

// The matrix of a YUV picture of `rows` rows tagged `space`.
const int* coefficientsFor(int space, int rows) {
    // A missing tag is guessed from the height: 1080 rows pick BT.709, 576 rows BT.601. Any other
    // tag, BT.2020 included, gets the BT.601 coefficients below.
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED) {
        space = rows >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    }
    return sws_getCoefficients(space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
}

}  // namespace

void PixelConverter::prepare(int srcW, int srcH, AVPixelFormat srcFmt, int srcSpace, bool srcFull, int dstW,
                             int dstH, AVPixelFormat dstFmt, int dstSpace, bool dstFull) {
    // Every input of the scaler, with enum values stored as int, so a bytewise compare lets frames
    // of the same shape reuse the context.
    const int key[10] = {srcW, srcH, srcFmt, srcSpace, srcFull ? 1 : 0, dstW, dstH, dstFmt, dstSpace, dstFull ? 1 : 0};
    if (context_ && std::memcmp(key, key_, sizeof key) == 0) return;
    // Equal sizes mean only the format changes, so point sampling is enough.
    const int flags = (srcW == dstW && srcH == dstH) ? SWS_POINT : SWS_BICUBIC;
    context_.reset(sws_getContext(srcW, srcH, srcFmt, dstW, dstH, dstFmt, flags,
                                  nullptr, nullptr, nullptr));
    if (!context_) {
        throw MediaError(MediaError::Kind::invalidArgument, "The picture could not be converted.");
    }
    // For RGB to RGB neither matrix matters; between two YUV sides with different
    // matrices swscale goes through RGB itself.
    const bool srcYUV = isYUV(srcFmt), dstYUV = isYUV(dstFmt);
    // An RGB side takes the YUV side's matrix and height, so both ends get the same coefficients.
    const int* srcCoefficients = coefficientsFor(srcYUV ? srcSpace : dstSpace, srcYUV ? srcH : dstH);
    const int* dstCoefficients = coefficientsFor(dstYUV ? dstSpace : srcSpace, dstYUV ? dstH : srcH);
    const int srcRange = srcYUV ? (srcFull ? 1 : 0) : 1;
    const int dstRange = dstYUV ? (dstFull ? 1 : 0) : 1;
    // Brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
    if (sws_setColorspaceDetails(context_.get(), srcCoefficients, srcRange, dstCoefficients, dstRange, 0, 1 << 16,
                                 1 << 16) < 0) {
        // With the context gone, the cache check fails, so the next call rebuilds the scaler
        // instead of reusing a half-configured one.
        context_.reset();
        throw MediaError(MediaError::Kind::invalidArgument, "The picture could not be converted.");
    }
    // The key is stored only after success, so a failed setup is retried on the next call.
    std::memcpy(key_, key, sizeof key);
}

void PixelConverter::convert(const AVFrame* src, VideoFrame& dst) {
    const auto srcFmt = static_cast<AVPixelFormat>(src->format);
    // The yuvj formats imply full range even when the frame's range tag says nothing.
    const bool full = src->color_range == AVCOL_RANGE_JPEG || srcFmt == AV_PIX_FMT_YUVJ420P ||
                      srcFmt == AV_PIX_FMT_YUVJ422P || srcFmt == AV_PIX_FMT_YUVJ444P;
    prepare(src->width, src->height, srcFmt, src->colorspace, full, dst.width, dst.height,
            toAVPixelFormat(dst.format), AVCOL_SPC_BT709, false);
    // sws_scale takes four plane pointers, but a VideoFrame has three planes.
    uint8_t* dstData[4] = {dst.data[0], dst.data[1], dst.data[2], nullptr};
    int dstStride[4] = {dst.stride[0], dst.stride[1], dst.stride[2], 0};
    sws_scale(context_.get(), src->data, src->linesize, 0, src->height, dstData, dstStride);
}

void PixelConverter::convert(const VideoFrame& src, AVFrame* dst) {
    const auto dstFmt = static_cast<AVPixelFormat>(dst->format);
    // The destination's matrix and range come from its tags, so the caller sets them before
    // converting.
    prepare(src.width, src.height, toAVPixelFormat(src.format), AVCOL_SPC_BT709, false, dst->width, dst->height,
            dstFmt, dst->colorspace, dst->color_range == AVCOL_RANGE_JPEG);
    const uint8_t* srcData[4] = {src.data[0], src.data[1], src.data[2], nullptr};
    int srcStride[4] = {src.stride[0], src.stride[1], src.stride[2], 0};
    sws_scale(context_.get(), srcData, srcStride, 0, src.height, dst->data, dst->linesize);
}

void PixelConverter::convert(const VideoFrame& src, VideoFrame& dst) {
    prepare(src.width, src.height, toAVPixelFormat(src.format), AVCOL_SPC_BT709, false, dst.width, dst.height,
            toAVPixelFormat(dst.format), AVCOL_SPC_BT709, false);
    const uint8_t* srcData[4] = {src.data[0], src.data[1], src.data[2], nullptr};
    const int srcStride[4] = {src.stride[0], src.stride[1], src.stride[2], 0};
    uint8_t* dstData[4] = {dst.data[0], dst.data[1], dst.data[2], nullptr};
    const int dstStride[4] = {dst.stride[0], dst.stride[1], dst.stride[2], 0};
    sws_scale(context_.get(), srcData, srcStride, 0, src.height, dstData, dstStride);
}

}  // namespace dz::media::detail
