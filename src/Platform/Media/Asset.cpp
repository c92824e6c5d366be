/*
 * Probes a media file through FFmpeg and fills an AssetInfo without decoding any frames.
 * probeAsset walks the streams once, skipping attached pictures, and builds one track record per
 * remaining video or audio stream from its codec parameters. Tracks whose container gives no
 * duration are then measured by scanStreamDuration, which reads a freshly opened input to its end.
 * The asset's duration is the longest numeric track duration.
 */
#include "Platform/Media/Asset.h"

#include <cmath>

#include "Platform/Media/FFmpegSupport.h"

namespace dz::media {
namespace {

// Reverses the byte order, so FFmpeg's tag for "avc1", 0x31637661, becomes 0x61766331, the same
// value fourCC("avc1") builds.
std::uint32_t fourCCFromTag(std::uint32_t tag) {
    // FFmpeg keeps tags with the first character in the lowest byte.
    return ((tag & 0xFFu) << 24) | ((tag & 0xFF00u) << 8) | ((tag >> 8) & 0xFF00u) | (tag >> 24);
}

std::uint32_t fourCC(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

std::uint32_t videoFourCC(const AVCodecParameters* par) {
    // A container's own tag wins over the codec id, so an HEVC track tagged "hev1" keeps that code
    // rather than "hvc1".
    if (par->codec_tag != 0) return fourCCFromTag(par->codec_tag);
    // Elementary streams carry no sample entry; name them as a movie would.
    switch (par->codec_id) {
    case AV_CODEC_ID_H264: return fourCC("avc1");
    case AV_CODEC_ID_HEVC: return fourCC("hvc1");
    case AV_CODEC_ID_PRORES: return fourCC("apcn");
    default: return 0;
    }
}

// Streams whose container did not record a length (raw elementary streams): sum the
// packet durations, or take the last presentation end.
MediaTime scanStreamDuration(AVFormatContext* context, int streamIndex) {
    auto packet = detail::makePacket();
    const AVStream* st = context->streams[streamIndex];
    std::int64_t end = AV_NOPTS_VALUE;
    std::int64_t count = 0;
    // Reads every packet of every stream to the end of the file, so the context is used up
    // afterwards.
    while (av_read_frame(context, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            ++count;
            // Only non-video packets with a timestamp give an end time; video packets are just
            // counted and fall through to the frame-rate estimate. A negative duration counts as
            // 0.
            if (packet->pts != AV_NOPTS_VALUE && st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
                const std::int64_t e = packet->pts + std::max<std::int64_t>(packet->duration, 0);
                // Keeps the latest end: audio packets at pts 0, 1024 and 2048 with duration 1024
                // end at 3072 ticks, 0.064 s in a 1/48000 time base.
                if (end == AV_NOPTS_VALUE || e > end) end = e;
            }
        }
        av_packet_unref(packet.get());
    }
    if (end != AV_NOPTS_VALUE && end > 0) return detail::timeFromTicks(end, st->time_base);
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // avg_frame_rate is used whenever its numerator is positive; 250 packets at 25/1 give
    // MediaTime::make(250, 25), which is 10 s.
    if (count > 0 && rate.num > 0 && rate.den > 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Packets without times: so many frames at the stream's rate.
        return MediaTime::make(count * rate.den, rate.num);
    }
    return MediaTime::invalid();
}

}  // namespace

Size VideoTrackInfo::orientedSize() const {
    // With the portrait transform a = 0, b = 1, c = -1, d = 0, tx = 1080, a 1920 x 1080 natural
    // size maps to corners spanning 1080 x 1920.
    const Rect r = preferredTransform.applyToRect({0, 0, naturalSize.width, naturalSize.height});
    return {std::fabs(r.width), std::fabs(r.height)};
}

std::string fourCCString(std::uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned byte = (code >> shift) & 0xFFu;
        s.push_back(byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '?');
    }
    return s;
}

AssetInfo probeAsset(const std::filesystem::path& path) {
    auto context = detail::openInput(path);
    AssetInfo info;
    info.path = path;
    bool needsScan = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* st = context->streams[i];
        const AVCodecParameters* par = st->codecpar;
        // Cover art is stored as a video stream with this flag; it is left out of the tracks.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            VideoTrackInfo v;
            v.streamIndex = static_cast<int>(i);
            v.codedWidth = par->width;
            v.codedHeight = par->height;
            AVRational sar = par->sample_aspect_ratio;
            // The codec parameters' sample aspect ratio comes first, then the stream's, then
            // square pixels: 1440 x 1080 coded with 4/3 gives a natural width of 1920.
            if (sar.num <= 0 || sar.den <= 0) sar = st->sample_aspect_ratio;
            const double aspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
            v.naturalSize = {par->width * aspect, static_cast<double>(par->height)};
            v.preferredTransform = detail::displayTransform(st);
            AVRational rate = st->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) {
                v.frameRateNumerator = rate.num;
                v.frameRateDenominator = rate.den;
                v.nominalFrameRate = static_cast<float>(av_q2d(rate));
            }
            v.hasFormatDescription = par->codec_id != AV_CODEC_ID_NONE || par->codec_tag != 0;
            v.codecFourCC = videoFourCC(par);
            v.codec = fourCCString(v.codecFourCC);
            v.duration = detail::streamDuration(st);
            v.frameCount = st->nb_frames > 0 ? st->nb_frames : 0;
            needsScan = needsScan || !v.duration.isValid();
            info.videoTracks.push_back(v);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            AudioTrackInfo a;
            a.streamIndex = static_cast<int>(i);
            a.sampleRate = par->sample_rate;
            a.channelCount = par->ch_layout.nb_channels;
            a.codec = avcodec_get_name(par->codec_id);
            a.duration = detail::streamDuration(st);
            needsScan = needsScan || !a.duration.isValid();
            info.audioTracks.push_back(a);
        }
    }
    if (needsScan) {
        // A fresh reader for each: seeking back cannot be relied on in elementary streams.
        for (auto& v : info.videoTracks) {
            // A fresh reader for each track means each scanned track costs one full read of the
            // file.
            if (!v.duration.isValid()) v.duration = scanStreamDuration(detail::openInput(path).get(), v.streamIndex);
        }
        for (auto& a : info.audioTracks) {
            if (!a.duration.isValid()) a.duration = scanStreamDuration(detail::openInput(path).get(), a.streamIndex);
        }
    }
    for (const auto& v : info.videoTracks) {
        // Video tracks come first, and a later track replaces the duration only when strictly
        // longer; non-numeric durations are skipped.
        if (v.duration.isNumeric() && (!info.duration.isValid() || v.duration > info.duration)) {
            info.duration = v.duration;
        }
    }
    for (const auto& a : info.audioTracks) {
        if (a.duration.isNumeric() && (!info.duration.isValid() || a.duration > info.duration)) {
            info.duration = a.duration;
        }
    }
    return info;
}

}  // namespace dz::media
