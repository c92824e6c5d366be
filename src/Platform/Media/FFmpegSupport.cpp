/*
 * Wraps the FFmpeg calls that opening and decoding local media needs, turning each failure into a
 * MediaError that quotes the file name. A track is read in steps: openInput checks the file on
 * disk and opens it limited to the file protocol and the listed formats. One stream is then
 * picked, all others are discarded, and a decoder is opened for it; reopen repeats this by stream
 * index. The remaining functions convert between a stream's display matrix and an AffineTransform,
 * and between stream ticks and MediaTime using 128-bit arithmetic.
 */
#include "Platform/Media/FFmpegSupport.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

namespace dz::media::detail {
namespace {

// The containers we read: QuickTime / MPEG-4 (one demuxer with this family name),
// raw HEVC, Core Audio Format and WAV. Playlists, concat scripts, image sequences
// and every network format stay out.
constexpr const char* kFormatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,hevc,caf,wav";

// FFmpeg polls this during blocking work; a nonzero result makes the pending call fail, and a null
// flag never interrupts.
int interruptCallback(void* opaque) {
    const auto* flag = static_cast<const std::atomic<bool>*>(opaque);
    return flag != nullptr && flag->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

void quietLibraryLogs() {
    // Failures reach callers as MediaError; FFmpeg's own chatter stays off stderr.
    static std::once_flag once;
    // call_once keeps this to a single call even when sources are opened on several threads at
    // once.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

FramePtr makeFrame() {
    FramePtr f(av_frame_alloc());
    // Allocation failure becomes bad_alloc, so callers never hold a null frame.
    if (!f) throw std::bad_alloc();
    return f;
}

PacketPtr makePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}

std::string errorText(int averror) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, buffer, sizeof buffer);
    return buffer;
}

std::string quotedName(const std::filesystem::path& path) {
    // Only the file name appears in messages, between curly quotes, never its directories.
    return "\u201C" + path.filename().string() + "\u201D";
}

FormatContextPtr openInput(const std::filesystem::path& path, const std::atomic<bool>* interrupt) {
    quietLibraryLogs();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Checking on disk first gives distinct kinds for a missing, non-regular or empty file; an
    // error reading the status counts as missing.
    if (ec || !std::filesystem::exists(status)) {
        throw MediaError(MediaError::Kind::fileMissing,
                         fmt::format("The media file {} does not exist.", quotedName(path)));
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw MediaError(MediaError::Kind::unsupportedFile,
                         fmt::format("{} is not a media file.", quotedName(path)));
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) {
        throw MediaError(MediaError::Kind::emptyFile,
                         fmt::format("The media file {} is empty.", quotedName(path)));
    }

    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) throw std::bad_alloc();
    raw->interrupt_callback.callback = interruptCallback;
    raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(interrupt);
    AVDictionary* options = nullptr;
    // The dictionary entries are consumed by avformat_open_input, and whatever it leaves is freed
    // right after the call.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    // Never follow a movie's references to other files.
    av_dict_set(&options, "enable_drefs", "0", 0);
    raw->protocol_whitelist = av_strdup("file");
    raw->format_whitelist = av_strdup(kFormatWhitelist);

    // An absolute path behind the "file:" prefix, so a name like "a:b.mov" can never be
    // taken for another protocol.
    const std::string url = "file:" + std::filesystem::absolute(path).string();
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        if (interrupt != nullptr && interrupt->load()) {
            throw MediaError(MediaError::Kind::cancelled, "Reading the media was cancelled.");
        }
        throw MediaError(MediaError::Kind::unsupportedFile,
                         fmt::format("{} is not a readable movie or audio file.", quotedName(path)));
    }
    // From here the context is owned and freed on every exit, including the throw below.
    FormatContextPtr context(raw);
    // Reads ahead into the file to fill in stream parameters that the header alone may lack.
    rc = avformat_find_stream_info(context.get(), nullptr);
    if (rc < 0) {
        throw MediaError(MediaError::Kind::unreadableMedia,
                         fmt::format("The media in {} could not be read: {}.", quotedName(path),
                                     errorText(rc)));
    }
    return context;
}

CodecContextPtr openDecoder(const AVStream* stream, const std::filesystem::path& path, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        throw MediaError(MediaError::Kind::unreadableMedia,
                         fmt::format("{} uses a codec that cannot be decoded.", quotedName(path)));
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) throw std::bad_alloc();
    int rc = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (rc >= 0) {
        // Packet timestamps are given in the stream's time base, and both frame and slice
        // threading are allowed with `threads` threads.
        context->pkt_timebase = stream->time_base;
        context->thread_count = threads;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        rc = avcodec_open2(context.get(), codec, nullptr);
    }
    // A failure either copying the parameters or opening the codec gives the same error, and the
    // context is freed as its pointer leaves scope.
    if (rc < 0) {
        throw MediaError(MediaError::Kind::unreadableMedia,
                         fmt::format("The decoder for {} could not be opened: {}.", quotedName(path),
                                     errorText(rc)));
    }
    return context;
}

void discardOtherStreams(AVFormatContext* input, const AVStream* keep) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        // The demuxer then drops the packets of every other stream, so reads yield only those of
        // `keep`.
        if (input->streams[i] != keep) input->streams[i]->discard = AVDISCARD_ALL;
    }
}

void DecodingTrack::open(const std::filesystem::path& path, AVMediaType type, int ordinal,
                         const std::atomic<bool>* interrupt, int threads) {
    input = openInput(path, interrupt);
    stream = nullptr;
    // ordinal counts only streams of `type` that are not attached pictures. With streams
    // [cover-art video, video, audio], video ordinal 0 picks streams[1].
    int seen = 0;
    for (unsigned i = 0; i < input->nb_streams && stream == nullptr; ++i) {
        AVStream* candidate = input->streams[i];
        if (candidate->codecpar->codec_type != type || (candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            continue;
        }
        if (seen++ == ordinal) stream = candidate;
    }
    if (stream == nullptr) {
        throw MediaError(MediaError::Kind::noSuchTrack,
                         fmt::format("{} has no {} track.", quotedName(path),
                                     type == AVMEDIA_TYPE_AUDIO ? "audio" : "video"));
    }
    discardOtherStreams(input.get(), stream);
    codec = openDecoder(stream, path, threads);
}

void DecodingTrack::reopen(const std::filesystem::path& path, const std::atomic<bool>* interrupt, int threads) {
    // The index is saved first because stream is cleared before the new input exists; the decoder
    // is released before the input it was opened from.
    const int index = stream->index;
    codec.reset();
    stream = nullptr;
    input = openInput(path, interrupt);
    // The stream is found again by index, not by ordinal, and a file with fewer streams than
    // before is refused.
    if (static_cast<unsigned>(index) >= input->nb_streams) {
        throw MediaError(MediaError::Kind::decodeFailed,
                         fmt::format("{} changed while it was being read.", quotedName(path)));
    }
    stream = input->streams[index];
    discardOtherStreams(input.get(), stream);
    codec = openDecoder(stream, path, threads);
}

AffineTransform displayTransform(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // No matrix, or one shorter than nine 32-bit values, means the picture is shown as stored.
    if (data == nullptr || size < 9 * sizeof(int32_t)) return AffineTransform::identity();
    int32_t m[9];
    // memcpy reads the bytes without assuming they are aligned for int32_t.
    std::memcpy(m, data, sizeof m);
    // The matrix is stored as in the movie header: a, b, u / c, d, v / tx, ty, w with
    // a..d and tx, ty in 16.16 fixed point.
    constexpr double kOne = 65536.0;
    // u, v and w are ignored, so only the affine part is kept: a stored 65536 becomes 1.0.
    return {m[0] / kOne, m[1] / kOne, m[3] / kOne, m[4] / kOne, m[6] / kOne, m[7] / kOne};
}

void fillDisplayMatrix(const AffineTransform& t, int32_t m[9]) {
    // llround rounds to the nearest 1/65536, so 0.5 becomes 32768.
    auto fixed = [](double v) { return static_cast<int32_t>(std::llround(v * 65536.0)); };
    m[0] = fixed(t.a);
    m[1] = fixed(t.b);
    m[2] = 0;
    m[3] = fixed(t.c);
    m[4] = fixed(t.d);
    m[5] = 0;
    m[6] = fixed(t.tx);
    m[7] = fixed(t.ty);
    // u and v are 0, and w is 1.0 in the 2.30 fixed point those three use.
    m[8] = 1 << 30;
}

MediaTime timeFromTicks(std::int64_t ticks, AVRational tb) {
    // A zero or negative time base gives an invalid time.
    if (tb.num <= 0 || tb.den <= 0) return MediaTime::invalid();
    // The result is ticks x num over den: 3003 ticks at 1/30000 give 3003/30000, and 5 ticks at
    // 1001/30000 give 5005/30000.
    const __int128 value = static_cast<__int128>(ticks) * tb.num;
    if (value > std::numeric_limits<std::int64_t>::max() ||
        value < std::numeric_limits<std::int64_t>::min()) {
        // When the product leaves 64 bits, the time is rebuilt from seconds as a double, keeping
        // den as its timescale.
        return MediaTime::fromSeconds(static_cast<double>(ticks) * av_q2d(tb), tb.den);
    }
    return MediaTime::make(static_cast<std::int64_t>(value), tb.den);
}

std::int64_t ticksFromTime(const MediaTime& t, AVRational tb) {
    // ticks = value / timescale * den / num
    const __int128 num = static_cast<__int128>(t.value) * tb.den;
    const __int128 den = static_cast<__int128>(t.timescale) * tb.num;
    // For positive scales this rounds to the nearest tick, halves away from zero. 1/30 s at
    // 1/90000 gives 90000 / 30 = 3000, a quotient of 7 / 2 gives 4, and -7 / 2 gives -4.
    __int128 q = num / den;
    const __int128 r = num % den;
    if (r != 0 && (r < 0 ? -r : r) * 2 >= den) q += (num < 0 ? -1 : 1);
    return static_cast<std::int64_t>(q);
}

MediaTime streamDuration(const AVStream* stream) {
    // An unknown or nonpositive duration gives an invalid time.
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) return MediaTime::invalid();
    // A track that starts late (an empty edit before its media) lasts until its media
    // ends: its time 0 is the movie's, and FFmpeg counts only the media in `duration`.
    std::int64_t end = stream->duration;
    // A duration of 900 with a start of 100 gives an end of 1000 ticks; the start is skipped when
    // the sum would overflow.
    if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0 &&
        stream->start_time <= std::numeric_limits<std::int64_t>::max() - end) {
        end += stream->start_time;
    }
    return timeFromTicks(end, stream->time_base);
}

}  // namespace dz::media::detail
