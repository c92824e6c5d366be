#pragma once
// Internal to the media stand-in: FFmpeg handles with owners, and the one place where
// files are opened for reading, so every reader follows the same local-file rules.
// Nothing outside src/Platform/Media includes this header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Media/AffineTransform.h"
#include "Platform/Media/MediaError.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::media::detail {

struct FormatContextCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

void quietLibraryLogs();
FramePtr makeFrame();
PacketPtr makePacket();

std::string errorText(int averror);
// The file's name in quotes for messages: “take.mov”.
std::string quotedName(const std::filesystem::path& path);

// Opens a local media file for reading: checks that it exists and is not empty, opens
// it through FFmpeg's "file" protocol only and with only the container formats we read,
// and reads the stream information. `interrupt`, when given, aborts blocking I/O once
// it becomes true. Throws MediaError.
FormatContextPtr openInput(const std::filesystem::path& path, const std::atomic<bool>* interrupt = nullptr);

// A decoder for one stream, with `threads` threads (0: one per core). Throws MediaError.
CodecContextPtr openDecoder(const AVStream* stream, const std::filesystem::path& path, int threads = 0);

// Tells the demuxer to drop the packets of every stream but `keep`.
void discardOtherStreams(AVFormatContext* input, const AVStream* keep);

// One track of a local file opened for decoding: the demuxer, reading only that track's
// packets, and the track's decoder. Readers hold one (and destroy the decoder first).
struct DecodingTrack {
    FormatContextPtr input;
    AVStream* stream = nullptr;
    CodecContextPtr codec;

    // Opens the `ordinal`-th track of `type` (counted from 0; attached cover pictures are
    // not video tracks) with a decoder of `threads` threads (0: one per core). Throws
    // MediaError: noSuchTrack without that track, and openInput's and openDecoder's.
    void open(const std::filesystem::path& path, AVMediaType type, int ordinal, const std::atomic<bool>* interrupt,
              int threads);
    // The same track again through a fresh demuxer and decoder, read from the start as
    // when first opened: for streams that cannot seek, and for sounds whose first
    // packets (encoder priming) a seek would skip. Throws MediaError.
    void reopen(const std::filesystem::path& path, const std::atomic<bool>* interrupt, int threads);
};

// The stream's display matrix as a transform (identity without one).
AffineTransform displayTransform(const AVStream* stream);
// And back, for writing a display matrix.
void fillDisplayMatrix(const AffineTransform& t, int32_t matrix[9]);

// A stream's length as an exact media time (invalid when unknown).
MediaTime streamDuration(const AVStream* stream);

MediaTime timeFromTicks(std::int64_t ticks, AVRational timeBase);
// Ticks of `timeBase` nearest to `t` (halves away from zero).
std::int64_t ticksFromTime(const MediaTime& t, AVRational timeBase);

}  // namespace dz::media::detail
