// A raw HEVC elementary stream (a file type the import accepts) has no container to
// state times or a length; it is made here with libavcodec's HEVC encoder directly.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Platform/Media/Asset.h"
#include "Platform/Media/VideoDecoder.h"
#include "fixtures/MediaFixtures.h"

namespace dz::media {
namespace {

// Writes `frames` frames of 64 x 36 at 30 fps; false when no HEVC encoder is built in.
bool writeRawHevc(const std::filesystem::path& path, int frames) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (codec == nullptr) return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = 64;
    c->height = 36;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 30};
    c->framerate = AVRational{30, 1};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "x265-params", "log-level=none", 0);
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
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    FILE* out = std::fopen(path.c_str(), "wb");
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), out);
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(frame);
        for (int p = 0; p < 3; ++p) {
            const int h = p == 0 ? 36 : 18;
            for (int y = 0; y < h; ++y) std::memset(frame->data[p] + y * frame->linesize[p], p == 0 ? 16 + 4 * i : 128, frame->linesize[p]);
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

TEST(ElementaryStream, RawHevcProbesDecodesAndSeeks) {
    dz::testing::TemporaryFolder folder;
    if (!writeRawHevc(folder / "take.hevc", 45)) GTEST_SKIP() << "no HEVC encoder";
    const AssetInfo info = probeAsset(folder / "take.hevc");
    ASSERT_EQ(info.videoTracks.size(), 1u);
    EXPECT_EQ(info.videoTracks[0].codec, "hvc1");
    EXPECT_EQ(info.videoTracks[0].naturalSize, (Size{64, 36}));
    EXPECT_EQ(info.duration, MediaTime::make(45, 30)) << info.duration;

    // Seeking back opens the stream again, with automatic and with explicit threading.
    for (int threads : {0, 1}) {
        VideoDecoderOptions options;
        options.threads = threads;
        VideoDecoder decoder(folder / "take.hevc", options);
        VideoFrame frame;
        int count = 0;
        while (decoder.nextFrame(frame)) {
            EXPECT_EQ(frame.presentationTime, MediaTime::make(count, 30)) << frame.presentationTime;
            ++count;
        }
        EXPECT_EQ(count, 45);
        ASSERT_TRUE(decoder.frameAt(MediaTime::make(1, 1), frame));
        EXPECT_EQ(frame.presentationTime, MediaTime::make(30, 30));
        ASSERT_TRUE(decoder.frameAt(MediaTime::make(1, 3), frame));
        EXPECT_EQ(frame.presentationTime, MediaTime::make(10, 30));
    }
}

}  // namespace
}  // namespace dz::media
