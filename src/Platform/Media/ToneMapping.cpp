#include "Platform/Media/ToneMapping.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <fmt/format.h>

#include <algorithm>

namespace dz::media::detail {
namespace {

// Reference white of both HDR transfers in cd/m² (BT.2408): linear light is counted in
// units of it, so it lands on SDR white.
constexpr double kReferenceWhite = 203;
// Peak brightness the highlights are rolled off from: PQ can reach 10000 cd/m²; HLG is
// graded for a 1000 cd/m² display.
constexpr double kPQPeak = 10000;
constexpr double kHLGPeak = 1000;
// Linear light up to this fraction of SDR white is kept as it is; only above it are
// highlights compressed (reference white ends about three levels below 255).
constexpr double kKnee = 0.95;

[[noreturn]] void fail(const char* what, int rc) {
    throw MediaError(MediaError::Kind::decodeFailed,
                     fmt::format("An HDR picture could not be converted ({}: {}).", what, errorText(rc)));
}

// zscale's names for the input's tags; a tag the stream leaves out is read as the HDR
// default (BT.2020, non-constant luminance, video range).
const char* transferName(int transfer) {
    return transfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
}
const char* primariesName(int primaries) {
    switch (primaries) {
    case AVCOL_PRI_BT709: return "709";
    case AVCOL_PRI_SMPTE170M: return "170m";
    case AVCOL_PRI_SMPTE240M: return "240m";
    case AVCOL_PRI_SMPTE432: return "smpte432";
    default: return "2020";
    }
}
const char* matrixName(int space) {
    switch (space) {
    case AVCOL_SPC_BT709: return "709";
    case AVCOL_SPC_BT470BG: return "470bg";
    case AVCOL_SPC_SMPTE170M: return "170m";
    case AVCOL_SPC_BT2020_CL: return "2020_cl";
    default: return "2020_ncl";
    }
}

}  // namespace

bool isHighDynamicRange(const AVFrame* frame) {
    return frame->color_trc == AVCOL_TRC_SMPTE2084 || frame->color_trc == AVCOL_TRC_ARIB_STD_B67;
}

ToneMapper::ToneMapper(int threads) : threads_(std::max(threads, 0)), mapped_(makeFrame()) {}

ToneMapper::~ToneMapper() { release(); }

void ToneMapper::release() {
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    key_ = {};
}

void ToneMapper::configure(const Key& key, const AVFrame* frame) {
    release();
    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr) throw std::bad_alloc();
    graph_->nb_threads = threads_;

    const AVRational aspect = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    const char* inFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(key.format));
    const char* outFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(key.outFormat));
    if (inFormat == nullptr || outFormat == nullptr) fail("format", AVERROR(EINVAL));
    const std::string bufferArguments =
        fmt::format("video_size={}x{}:pix_fmt={}:time_base=1/1:pixel_aspect={}/{}", key.width, key.height,
                    inFormat, aspect.num, aspect.den);
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", bufferArguments.c_str(),
                                          nullptr, graph_);
    if (rc < 0) fail("source", rc);
    rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
    if (rc < 0) fail("sink", rc);

    // To linear display light in units of reference white with BT.709 primaries (gamut
    // mapped in linear light, scaled down here already when the picture is wanted
    // smaller), then highlights rolled off, then the SDR transfer and the wanted format.
    // HLG takes zimg's exact path (agamma=0): the approximate one applies HLG's system
    // gamma to each channel, which oversaturates colours, where HLG applies it to
    // luminance. PQ's approximation is exact enough and much cheaper.
    const bool pq = key.transfer != AVCOL_TRC_ARIB_STD_B67;
    const double peak = (pq ? kPQPeak : kHLGPeak) / kReferenceWhite;
    const std::string description = fmt::format(
        "zscale=w={}:h={}:f=bilinear:tin={}:pin={}:min={}:rin={}:t=linear:npl={}:p=709:agamma={},format=gbrpf32le,"
        "tonemap=mobius:param={}:peak={}:desat=0,"
        "zscale=t=709:m=709:r=tv,format={}",
        key.outWidth, key.outHeight, transferName(key.transfer), primariesName(key.primaries),
        matrixName(key.space), key.range == AVCOL_RANGE_JPEG ? "pc" : "tv", kReferenceWhite, pq ? 1 : 0, kKnee, peak,
        outFormat);

    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        throw std::bad_alloc();
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    rc = avfilter_graph_parse_ptr(graph_, description.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (rc < 0) fail("filters", rc);
    rc = avfilter_graph_config(graph_, nullptr);
    if (rc < 0) fail("filters", rc);
    key_ = key;
}

const AVFrame* ToneMapper::map(const AVFrame* frame, int maxWidth, int maxHeight, AVPixelFormat format) {
    Key key;
    key.width = frame->width;
    key.height = frame->height;
    key.format = frame->format;
    key.transfer = frame->color_trc;
    key.primaries = frame->color_primaries;
    key.space = frame->colorspace;
    key.range = frame->color_range;
    key.outWidth = std::clamp(maxWidth, 1, frame->width);
    key.outHeight = std::clamp(maxHeight, 1, frame->height);
    key.outFormat = format;
    if (graph_ == nullptr || !(key == key_)) configure(key, frame);

    // The graph takes its own reference: the decoder's picture stays untouched.
    int rc = av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) fail("input", rc);
    av_frame_unref(mapped_.get());
    rc = av_buffersink_get_frame(sink_, mapped_.get());
    if (rc < 0) {
        // A graph that holds the picture back is not one we built; start afresh next time.
        release();
        fail("output", rc);
    }
    return mapped_.get();
}

}  // namespace dz::media::detail
