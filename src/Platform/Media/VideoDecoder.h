#pragma once
// Decoding one video track in presentation order, converted to the pixel format (and
// size) the caller asks for, with frame-accurate seeking: after seek(t) the next frame
// is the one on screen at t, that is the last frame whose presentation time is not
// after t (the first frame when t lies before it).
//
// The decoder reuses its buffers: decoding into the same VideoFrame again and again
// allocates nothing once sizes are settled. One decoder serves one thread; callers that
// read several inputs at once give each its own PrefetchingVideoReader, which decodes
// on a thread of its own into a small bounded queue.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Media/Asset.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/VideoFrame.h"

namespace dz::media {

struct VideoDecoderOptions {
    PixelFormat pixelFormat = PixelFormat::bgra;
    int outputWidth = 0;   // 0: the coded width
    int outputHeight = 0;  // 0: the coded height
    int videoTrack = 0;    // counted among video tracks
    int threads = 0;       // decoder threads; 0: one per core
};

class VideoDecoder {
public:
    // Throws MediaError: missing/empty/unreadable file, noSuchTrack without that video track.
    VideoDecoder(const std::filesystem::path& path, const VideoDecoderOptions& options = {});
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoTrackInfo& track() const;
    int outputWidth() const;
    int outputHeight() const;
    PixelFormat pixelFormat() const;

    // The next frame into `frame` (laid out anew only when its format or size differ).
    // False at the end of the track. Throws MediaError when decoding fails.
    bool nextFrame(VideoFrame& frame);
    void seek(const MediaTime& time);
    // seek(time) then nextFrame(frame).
    bool frameAt(const MediaTime& time, VideoFrame& frame);

    // Any thread: stops blocking reads; nextFrame then returns false.
    void cancel();
    // Any thread: the nextFrame under way (or the next one) returns false early, leaving
    // the decoder mid-way; seek() before reading on. For readers that drop the frame
    // being decoded when they are sent elsewhere.
    void interrupt();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A decoder running ahead on its own thread, `depth` frames deep. next() hands out the
// frames in order; each stays valid until the following call. One thread uses a reader;
// the decoding thread is its own, stopped and joined by the destructor.
class PrefetchingVideoReader {
public:
    // Reads from the frame on screen at `start` (from the first frame without one).
    PrefetchingVideoReader(const std::filesystem::path& path, const VideoDecoderOptions& options = {},
                           std::optional<MediaTime> start = std::nullopt, int depth = 3);
    ~PrefetchingVideoReader();
    PrefetchingVideoReader(const PrefetchingVideoReader&) = delete;
    PrefetchingVideoReader& operator=(const PrefetchingVideoReader&) = delete;

    const VideoTrackInfo& track() const { return track_; }
    // Waits for the next frame; null at the end of the track. Rethrows a decoding failure.
    const VideoFrame* next();
    // The last frame that starts at or before `time` (the first frame when `time` lies
    // before it); null once `time` is past the last frame's end, or with no frames.
    // Frames before it go back to the pool, so a compositor that asks for increasing
    // times reads its source once, in order. Rethrows a decoding failure.
    const VideoFrame* frameAt(const MediaTime& time);
    // Reads on from the frame on screen at `time`, frame-accurately (VideoDecoder::seek):
    // the queued frames and the frame being decoded are dropped, and the frame last
    // handed out is no longer valid. Returns at once; the next call waits for the
    // decoder to get there (from the key frame before `time`).
    void seek(const MediaTime& time);
    void cancel();

private:
    void run();

    std::unique_ptr<VideoDecoder> decoder_;
    VideoTrackInfo track_;
    std::vector<VideoFrame> frames_;
    // Guarded by mutex_: slots free for decoding, decoded in order, the one handed out.
    std::deque<int> free_;
    std::deque<int> ready_;
    int inUse_ = -1;
    std::optional<MediaTime> pendingSeek_;
    std::uint64_t generation_ = 0;  // counts seeks: a frame decoded for an older one is dropped
    bool finished_ = false;         // no frames come until the next seek (end of track or failure)
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};

// One upright picture near `time`: the frame on screen then (the last one when `time`
// lies beyond the end), with the track's preferred transform applied, scaled down to fit
// inside maxWidth x maxHeight keeping its proportions (never scaled up), as RGBA.
// Throws MediaError.
VideoFrame stillFrame(const std::filesystem::path& path, const MediaTime& time, int maxWidth, int maxHeight);

}  // namespace dz::media
