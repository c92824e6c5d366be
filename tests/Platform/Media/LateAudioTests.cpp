// An audio track that starts well after the movie does (an empty edit before its first
// sample). Muxed with libavformat directly: our writer always starts sound at time 0.
extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioReader.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::media {
namespace {

constexpr int kRate = 48000;

float toneAt(std::int64_t n) { return 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(n) / kRate)); }

// `frames` of a mono float tone whose first sample sits at `startFrame` of the track.
void writeLatePcmMovie(const std::filesystem::path& path, std::int64_t startFrame, std::int64_t frames) {
    av_log_set_level(AV_LOG_FATAL);
    AVFormatContext* oc = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "mov", path.c_str()), 0);
    AVStream* st = avformat_new_stream(oc, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = AV_CODEC_ID_PCM_F32LE;
    st->codecpar->sample_rate = kRate;
    av_channel_layout_default(&st->codecpar->ch_layout, 1);
    st->codecpar->bits_per_coded_sample = 32;
    st->codecpar->block_align = 4;
    st->time_base = AVRational{1, kRate};
    ASSERT_GE(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(oc, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    constexpr std::int64_t kBlock = 1024;
    for (std::int64_t at = 0; at < frames; at += kBlock) {
        const std::int64_t n = std::min(kBlock, frames - at);
        ASSERT_GE(av_new_packet(packet, static_cast<int>(n * 4)), 0);
        for (std::int64_t i = 0; i < n; ++i) {
            const float v = toneAt(startFrame + at + i);
            std::memcpy(packet->data + i * 4, &v, 4);
        }
        packet->pts = packet->dts = av_rescale_q(startFrame + at, AVRational{1, kRate}, st->time_base);
        packet->duration = n;
        packet->stream_index = st->index;
        ASSERT_GE(av_interleaved_write_frame(oc, packet), 0);
    }
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    av_packet_free(&packet);
    avformat_free_context(oc);
}

// Silence up to the track's first sample, whether read from the start or after a seek.
TEST(AudioReader, LateStartingTrackIsSilentUntilItsFirstSample) {
    dz::testing::TemporaryFolder folder;
    const auto path = folder / "late.mov";
    constexpr std::int64_t kStart = 3 * kRate;
    writeLatePcmMovie(path, kStart, kRate);

    EXPECT_EQ(probeAsset(path).duration, MediaTime::make(4, 1)) << probeAsset(path).duration;
    const AudioBuffer all = readAllAudio(path);
    ASSERT_EQ(all.frameCount, kStart + kRate);
    EXPECT_EQ(all.samples[static_cast<std::size_t>(kStart - 1)], 0.0f);
    EXPECT_NEAR(all.samples[static_cast<std::size_t>(kStart + 100)], toneAt(kStart + 100), 1e-6f);

    // Forward from near the start, and back from the end.
    for (const bool fromEnd : {false, true}) {
        for (const std::int64_t target : {kStart - kRate / 2, kStart - 10, kStart + 500}) {
            SCOPED_TRACE(::testing::Message() << target << (fromEnd ? " from the end" : ""));
            AudioReaderOptions options;
            options.framesPerBuffer = kRate;
            AudioReader reader(path, options);
            AudioBuffer block;
            ASSERT_TRUE(reader.read(block));
            while (fromEnd && reader.read(block)) {
            }
            reader.seekToFrame(target);
            ASSERT_TRUE(reader.read(block));
            ASSERT_GT(block.frameCount, kStart + 600 - target);
            for (std::int64_t i = 0; i < kStart + 600 - target; ++i) {
                const std::int64_t n = target + i;
                ASSERT_NEAR(block.samples[static_cast<std::size_t>(i)], n < kStart ? 0.0f : toneAt(n), 1e-6f) << n;
            }
        }
    }
}

}  // namespace
}  // namespace dz::media
