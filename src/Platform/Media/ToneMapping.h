#pragma once
// Internal: high-dynamic-range pictures (HEVC 10-bit, BT.2020 primaries, PQ or HLG
// transfer: how phones record by default) turned into the SDR BT.709 pictures that the
// rest of the stand-in works in. Reference white (203 cd/m², the HLG signal at 75 %)
// becomes SDR white, everything below it keeps its SDR value, and highlights above it
// are rolled off into the top few levels instead of clipping.
//
// The work runs through libavfilter's zscale (libzimg) and tonemap filters. SDR pictures
// never reach it: decoders ask isHighDynamicRange first and build a mapper only when a
// picture needs one.

#include "Platform/Media/FFmpegSupport.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace dz::media::detail {

// Whether a decoded picture is carried by a high-dynamic-range transfer (PQ or HLG).
bool isHighDynamicRange(const AVFrame* frame);

class ToneMapper {
public:
    // `threads`: threads for the filters (0: one per core).
    explicit ToneMapper(int threads = 0);
    ~ToneMapper();
    ToneMapper(const ToneMapper&) = delete;
    ToneMapper& operator=(const ToneMapper&) = delete;

    // `frame` as SDR BT.709 (video range when `format` is YUV) in `format`, a planar
    // format zscale writes (yuv420p, gbrp), no larger than `maxWidth` x `maxHeight` on
    // either side (never scaled up: scaling up is cheaper after the mapping). The result
    // stays valid until the next call. Throws MediaError.
    const AVFrame* map(const AVFrame* frame, int maxWidth, int maxHeight, AVPixelFormat format);

private:
    struct Key {
        int width = 0, height = 0, format = 0, transfer = 0, primaries = 0, space = 0, range = 0;
        int outWidth = 0, outHeight = 0, outFormat = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    void configure(const Key& key, const AVFrame* frame);
    void release();

    int threads_ = 0;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    FramePtr mapped_;
    Key key_;
};

}  // namespace dz::media::detail
