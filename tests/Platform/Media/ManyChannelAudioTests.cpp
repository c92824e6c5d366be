// Audio with more channels than FFmpeg keeps plane pointers in a frame's `data`. Made with
// libopus and the MPEG-4 muxer directly: our writer stops at eight channels.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/Media/AudioReader.h"
#include "fixtures/TemporaryFolder.h"

namespace dz::media {
namespace {

// Twelve channels exceed the eight plane pointers of AVFrame::data, so planar decoded frames carry
// channels 8 to 11 only through extended_data.
constexpr int kChannels = 12;
constexpr int kRate = 48000;

// Distinct amplitudes from 0.04 (channel 0) to 0.48 (channel 11) make a dropped or swapped channel
// show up as a wrong peak.
float amplitudeOf(int channel) { return 0.04f * static_cast<float>(channel + 1); }

// One second of a 440 Hz tone on every channel, channel k at amplitudeOf(k). False without
// libopus.
bool writeManyChannelOpus(const std::filesystem::path& path) {
    av_log_set_level(AV_LOG_FATAL);
    const AVCodec* codec = avcodec_find_encoder_by_name("libopus");
    if (codec == nullptr) return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = kRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLT;
    // An unspecified order with twelve channels names no speaker layout; mapping_family 255 below
    // has libopus code the channels as discrete streams.
    av_channel_layout_uninit(&c->ch_layout);
    c->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    c->ch_layout.nb_channels = kChannels;
    c->bit_rate = 64000 * kChannels;
    c->time_base = AVRational{1, kRate};
    // The global header puts the encoder's setup in extradata, which the MP4 muxer needs for the
    // sample description.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "mapping_family", "255", 0);
    const bool opened = avcodec_open2(c, codec, &options) >= 0;
    av_dict_free(&options);
    if (!opened) {
        avcodec_free_context(&c);
        return false;
    }
    AVFormatContext* oc = nullptr;
    avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str());
    // Relaxes the muxer's compliance level so it accepts this Opus stream in MP4.
    oc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    AVStream* st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(st->codecpar, c);
    st->time_base = c->time_base;
    avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(oc, nullptr) < 0) {
        avio_closep(&oc->pb);
        avformat_free_context(oc);
        avcodec_free_context(&c);
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    frame->format = c->sample_fmt;
    frame->sample_rate = kRate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    // frame_size is only known after avcodec_open2 has succeeded.
    frame->nb_samples = c->frame_size;
    av_frame_get_buffer(frame, 0);
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(oc, packet);
        }
    };
    // Whole encoder frames are sent, so the last one may run past one second; the phase keeps
    // counting from the absolute sample index.
    for (std::int64_t start = 0; start < kRate; start += c->frame_size) {
        av_frame_make_writable(frame);
        // AV_SAMPLE_FMT_FLT is packed, so data[0] holds all channels interleaved at i * kChannels
        // + ch.
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < c->frame_size; ++i) {
            const double phase = 2 * std::numbers::pi * 440 * static_cast<double>(start + i) / kRate;
            for (int ch = 0; ch < kChannels; ++ch) {
                samples[i * kChannels + ch] = amplitudeOf(ch) * static_cast<float>(std::sin(phase));
            }
        }
        // With time_base 1/kRate, pts counts samples.
        frame->pts = start;
        avcodec_send_frame(c, frame);
        drain();
    }
    // A null frame flushes the encoder, and drain collects the last packets before the trailer is
    // written.
    avcodec_send_frame(c, nullptr);
    drain();
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_free_context(oc);
    avcodec_free_context(&c);
    return true;
}

TEST(AudioReader, DecodesEveryChannelOfAWideTrack) {
    dz::testing::TemporaryFolder folder;
    const auto path = folder / "wide.mp4";
    if (!writeManyChannelOpus(path)) GTEST_SKIP() << "no multichannel Opus encoder";
    const AudioBuffer audio = readAllAudio(path);
    ASSERT_EQ(audio.channelCount, kChannels);
    // At least half a second is required, leaving room for encoder delay and padding.
    ASSERT_GT(audio.frameCount, kRate / 2);
    for (int ch = 0; ch < kChannels; ++ch) {
        SCOPED_TRACE(ch);
        float peak = 0;
        // The first tenth of a second is skipped so the tone's onset does not count toward the
        // peak.
        for (std::int64_t i = kRate / 10; i < audio.frameCount; ++i) {
            peak = std::max(peak, std::fabs(audio.samples[static_cast<std::size_t>(i * kChannels + ch)]));
        }
        // A 20 % margin allows for lossy coding at each channel's own level.
        EXPECT_NEAR(peak, amplitudeOf(ch), 0.2f * amplitudeOf(ch));
    }
}

}  // namespace
}  // namespace dz::media
