#pragma once
// Movies in colour encodings our own writer never makes (BT.601, full range, HDR: 10-bit
// HEVC with BT.2020 primaries and a PQ or HLG transfer, as phones record), written with
// libavcodec's encoders and the QuickTime muxer directly. Pictures are rows of flat
// patches given as Y'CbCr code values, so the values a test expects are worked out by
// the test from the standards, not by the code under test.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Platform/Media/Composition.h"

namespace dz::testing {

struct CodeValues {
    int y = 16, cb = 128, cr = 128;
};

struct TaggedMovieRecipe {
    // libx264 writes 8-bit pictures; libx265 writes 10-bit ones (code values in 10 bits).
    bool hevc10 = false;
    AVColorSpace space = AVCOL_SPC_BT709;  // AVCOL_SPC_UNSPECIFIED: untagged
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    bool fullRange = false;
    int patchWidth = 32;  // each patch is patchWidth x height, left to right
    int height = 32;
    int frames = 4;
    std::vector<CodeValues> patches;
};

// Returns false when the encoder is not built in (the caller skips).
inline bool writeTaggedMovie(const std::filesystem::path& path, const TaggedMovieRecipe& recipe) {
    av_log_set_level(AV_LOG_FATAL);
    const AVCodec* codec = avcodec_find_encoder_by_name(recipe.hevc10 ? "libx265" : "libx264");
    if (codec == nullptr) return false;
    const int width = recipe.patchWidth * static_cast<int>(recipe.patches.size());
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mov", path.c_str()) < 0) return false;
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    cc->width = width;
    cc->height = recipe.height;
    cc->pix_fmt = recipe.hevc10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    cc->time_base = AVRational{1, 30};
    cc->framerate = AVRational{30, 1};
    cc->color_range = recipe.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    cc->colorspace = recipe.space;
    cc->color_primaries = recipe.primaries;
    cc->color_trc = recipe.transfer;
    cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    // Lossless, so the decoded code values are the ones written.
    if (recipe.hevc10) {
        av_dict_set(&options, "x265-params", "log-level=none:lossless=1", 0);
    } else {
        av_dict_set(&options, "qp", "0", 0);
    }
    const bool opened = avcodec_open2(cc, codec, &options) >= 0;
    av_dict_free(&options);
    if (!opened) {
        avcodec_free_context(&cc);
        avformat_free_context(oc);
        return false;
    }
    AVStream* st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(st->codecpar, cc);
    st->time_base = cc->time_base;
    EXPECT_GE(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    EXPECT_GE(avformat_write_header(oc, nullptr), 0);

    AVFrame* frame = av_frame_alloc();
    frame->format = cc->pix_fmt;
    frame->width = width;
    frame->height = recipe.height;
    frame->color_range = cc->color_range;
    frame->colorspace = recipe.space;
    frame->color_primaries = recipe.primaries;
    frame->color_trc = recipe.transfer;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(cc, packet) == 0) {
            av_packet_rescale_ts(packet, cc->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(oc, packet);
        }
    };
    auto put = [&](int plane, int x, int y, int value) {
        std::uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
        if (recipe.hevc10) {
            reinterpret_cast<std::uint16_t*>(row)[x] = static_cast<std::uint16_t>(value);
        } else {
            row[x] = static_cast<std::uint8_t>(value);
        }
    };
    for (int i = 0; i < recipe.frames; ++i) {
        av_frame_make_writable(frame);
        for (int y = 0; y < recipe.height; ++y) {
            for (int x = 0; x < width; ++x) {
                const CodeValues& c = recipe.patches[static_cast<std::size_t>(x / recipe.patchWidth)];
                put(0, x, y, c.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    put(1, x / 2, y / 2, c.cb);
                    put(2, x / 2, y / 2, c.cr);
                }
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
    return true;
}

// `source` (width x height) alone on a canvas `scale` times as large, filling it: a
// one-layer composition encoded nearly losslessly, to read the colours back from.
inline void composeScaled(const std::filesystem::path& source, const std::filesystem::path& destination, int width,
                          int height, int scale) {
    media::CompositionRenderSettings settings;
    settings.renderWidth = width * scale;
    settings.renderHeight = height * scale;
    settings.duration = media::MediaTime::make(1, 30);
    settings.crf = 10;
    settings.preset = "ultrafast";
    media::CompositionLayer layer;
    layer.sourcePath = source;
    layer.length = media::MediaTime::make(4, 30);
    layer.transform = media::AffineTransform::scale(scale, scale);
    settings.layers = {layer};
    media::renderComposition(settings, destination);
}

// --- HDR code values of SDR colours, by the standards (BT.1886, BT.2087, BT.2100, BT.2408)

struct Linear {
    double r, g, b;
};

// An 8-bit SDR R'G'B' colour as the light an SDR display shows (BT.1886, gamma 2.4),
// in units of SDR white.
inline Linear linearOf709(int r, int g, int b) {
    auto lin = [](int v) { return std::pow(v / 255.0, 2.4); };
    return {lin(r), lin(g), lin(b)};
}

// BT.709 primaries to BT.2020 primaries, in linear light (BT.2087).
inline Linear to2020(Linear c) {
    return {0.6274 * c.r + 0.3293 * c.g + 0.0433 * c.b, 0.0691 * c.r + 0.9195 * c.g + 0.0114 * c.b,
            0.0164 * c.r + 0.0880 * c.g + 0.8956 * c.b};
}

// Linear light in units of SDR white to the PQ signal, SDR white at 203 cd/m².
inline Linear pqSignal(Linear c) {
    auto pq = [](double v) {
        const double y = std::pow(std::max(v, 0.0) * 203.0 / 10000.0, 0.1593017578125);
        return std::pow((0.8359375 + 18.8515625 * y) / (1 + 18.6875 * y), 78.84375);
    };
    return {pq(c.r), pq(c.g), pq(c.b)};
}

// Linear light in units of SDR white to the HLG signal for a 1000 cd/m² display
// (system gamma 1.2): SDR white (203 cd/m²) lands on 75 %.
inline Linear hlgSignal(Linear c) {
    const double gamma = 1.2;
    Linear d{c.r * 0.203, c.g * 0.203, c.b * 0.203};  // display light over the 1000 cd/m² peak
    const double yd = 0.2627 * d.r + 0.6780 * d.g + 0.0593 * d.b;
    const double toScene = yd > 0 ? std::pow(yd, (1 - gamma) / gamma) : 0;
    auto oetf = [](double e) {
        const double a = 0.17883277, b = 1 - 4 * a, cc = 0.5 - a * std::log(4 * a);
        return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + cc;
    };
    return {oetf(d.r * toScene), oetf(d.g * toScene), oetf(d.b * toScene)};
}

// A BT.2020 (non-constant luminance) R'G'B' signal as 10-bit video-range code values.
inline CodeValues codeValues2020(Linear e) {
    const double kr = 0.2627, kb = 0.0593;
    const double y = kr * e.r + (1 - kr - kb) * e.g + kb * e.b;
    return {static_cast<int>(std::lround(64 + 876 * y)),
            static_cast<int>(std::lround(512 + 896 * (e.b - y) / (2 * (1 - kb)))),
            static_cast<int>(std::lround(512 + 896 * (e.r - y) / (2 * (1 - kr))))};
}

}  // namespace dz::testing
