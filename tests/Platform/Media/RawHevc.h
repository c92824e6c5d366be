#pragma once
// Raw HEVC elementary streams made with libavcodec's HEVC encoder directly: a file type
// the import accepts that our own writer cannot make, with no container to state times.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace dz::testing {

struct RawHevcRecipe {
    int frames = 1;
    bool fullRange = false;
    // Luma of every pixel of frame `index`; chroma stays neutral.
    std::function<int(int index)> luma = [](int) { return 16; };
};

// Writes 64 x 36 frames at 30 fps; false when no HEVC encoder is built in.
inline bool writeRawHevc(const std::filesystem::path& path, const RawHevcRecipe& recipe) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (codec == nullptr) return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = 64;
    c->height = 36;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    if (recipe.fullRange) c->color_range = AVCOL_RANGE_JPEG;
    c->time_base = AVRational{1, 30};
    c->framerate = AVRational{30, 1};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "x265-params", recipe.fullRange ? "log-level=none:range=full" : "log-level=none", 0);
    av_dict_set(&options, "preset", "ultrafast", 0);
    const bool opened = avcodec_open2(c, codec, &options) >= 0;
    av_dict_free(&options);
    if (!opened) {
        avcodec_free_context(&c);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    if (recipe.fullRange) frame->color_range = AVCOL_RANGE_JPEG;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    FILE* out = std::fopen(path.c_str(), "wb");
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), out);
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < recipe.frames; ++i) {
        av_frame_make_writable(frame);
        for (int p = 0; p < 3; ++p) {
            const int h = p == 0 ? 36 : 18;
            for (int row = 0; row < h; ++row) {
                std::memset(frame->data[p] + row * frame->linesize[p], p == 0 ? recipe.luma(i) : 128,
                            static_cast<size_t>(frame->linesize[p]));
            }
        }
        frame->pts = i;
        avcodec_send_frame(c, frame);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    std::fclose(out);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return true;
}

}  // namespace dz::testing
