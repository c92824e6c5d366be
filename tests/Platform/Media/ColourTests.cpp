// Sources in other colour encodings than the BT.709 video range our writer tags. They are
// made with libx264 and the QuickTime muxer directly, since our writer only writes BT.709
// video range.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/VideoDecoder.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::media {
namespace {

struct Rgb {
    int r, g, b;
};

struct Encoding {
    std::string name;
    AVColorSpace space;  // AVCOL_SPC_UNSPECIFIED: untagged
    bool fullRange;
    bool bt709;  // the matrix the values are computed with
};

// The Y'CbCr code values of `c` under the encoding, worked out here rather than by swscale.
void yuvOf(Rgb c, const Encoding& e, int& y, int& cb, int& cr) {
    const double kr = e.bt709 ? 0.2126 : 0.299, kb = e.bt709 ? 0.0722 : 0.114;
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    const double pb = (b - luma) / (2 * (1 - kb)), pr = (r - luma) / (2 * (1 - kr));
    const double ys = e.fullRange ? 255.0 : 219.0, yo = e.fullRange ? 0.0 : 16.0;
    const double cs = e.fullRange ? 255.0 : 224.0;
    y = static_cast<int>(std::lround(yo + ys * luma));
    cb = static_cast<int>(std::lround(128 + cs * pb));
    cr = static_cast<int>(std::lround(128 + cs * pr));
}

// A few flat frames of colour `c` in the given encoding, H.264 in a QuickTime movie.
void writeFlatMovie(const std::filesystem::path& path, Rgb c, const Encoding& e) {
    constexpr int kWidth = 64, kHeight = 36, kFrames = 4;
    av_log_set_level(AV_LOG_FATAL);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(codec, nullptr);
    AVFormatContext* oc = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "mov", path.c_str()), 0);
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    cc->width = kWidth;
    cc->height = kHeight;
    cc->pix_fmt = AV_PIX_FMT_YUV420P;
    cc->time_base = AVRational{1, 30};
    cc->framerate = AVRational{30, 1};
    cc->color_range = e.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    cc->colorspace = e.space;
    cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "qp", "0", 0);
    ASSERT_GE(avcodec_open2(cc, codec, &options), 0);
    av_dict_free(&options);
    AVStream* st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(st->codecpar, cc);
    st->time_base = cc->time_base;
    ASSERT_GE(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(oc, nullptr), 0);

    int y = 0, cb = 0, cr = 0;
    yuvOf(c, e, y, cb, cr);
    AVFrame* frame = av_frame_alloc();
    frame->format = cc->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    frame->color_range = cc->color_range;
    frame->colorspace = e.space;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(cc, packet) == 0) {
            av_packet_rescale_ts(packet, cc->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(oc, packet);
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        av_frame_make_writable(frame);
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? kHeight : kHeight / 2;
            const int value = p == 0 ? y : p == 1 ? cb : cr;
            for (int row = 0; row < rows; ++row) {
                std::fill_n(frame->data[p] + row * frame->linesize[p], p == 0 ? kWidth : kWidth / 2,
                            static_cast<std::uint8_t>(value));
            }
        }
        frame->pts = i;
        avcodec_send_frame(cc, frame);
        drain();
    }
    avcodec_send_frame(cc, nullptr);
    drain();
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&cc);
    avformat_free_context(oc);
}

Rgb centreOf(const std::filesystem::path& path) {
    VideoDecoderOptions options;
    options.pixelFormat = PixelFormat::rgba;
    VideoDecoder decoder(path, options);
    VideoFrame frame;
    EXPECT_TRUE(decoder.nextFrame(frame));
    if (frame.empty()) return {-1, -1, -1};
    const std::uint8_t* p = frame.row(0, frame.height / 2) + (frame.width / 2) * 4;
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(Rgb c) {
    return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}

// Our movies are tagged BT.709 video range, so a copy of a full-range or BT.601 source
// must have its code values converted, not copied.
TEST(Colour, TranscodedCopiesKeepTheColoursOfSourcesInOtherEncodings) {
    dz::testing::TemporaryFolder folder;
    const Rgb colour{200, 60, 40};
    const Encoding encodings[] = {
        {"bt709-video", AVCOL_SPC_BT709, false, true},
        {"bt709-full", AVCOL_SPC_BT709, true, true},
        {"bt601-video", AVCOL_SPC_BT470BG, false, false},
        {"bt601-full", AVCOL_SPC_SMPTE170M, true, false},
        {"untagged-small", AVCOL_SPC_UNSPECIFIED, false, false},  // small pictures are read as BT.601
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        const auto source = folder / (e.name + ".mov");
        writeFlatMovie(source, colour, e);
        const Rgb read = centreOf(source);
        ASSERT_TRUE(near(read, colour, 4)) << "the source itself reads as " << text(read);

        // At the source's size and scaled down.
        for (const int width : {64, 32}) {
            const auto copy = folder / (e.name + "-" + std::to_string(width) + ".mp4");
            transcodeVideo(source, copy, {width, 36, 10, "ultrafast"});
            const Rgb got = centreOf(copy);
            EXPECT_TRUE(near(got, colour, 5)) << width << ": " << text(got);
        }
    }
}

}  // namespace
}  // namespace dz::media
