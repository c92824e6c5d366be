/*
 * Implements VideoDecoder on an FFmpeg demuxer and decoder through an Impl built on
 * detail::DecodingTrack. It also implements PrefetchingVideoReader and stillFrame. Impl always
 * holds one decoded frame back, so a delivered frame learns its length from the next frame's time.
 * Delivery tone-maps HDR pictures and converts them to the requested format and size. seek()
 * repositions the demuxer and stores a tick target, which the next read reaches by decoding
 * forward. The reader's worker thread fills a fixed pool of frame slots whose indices move between
 * free_, ready_ and inUse_ under one mutex, and a generation count drops work begun before a seek.
 */
#include "Platform/Media/VideoDecoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Platform/Media/FFmpegSupport.h"
#include "Platform/Media/PixelConversion.h"
#include "Platform/Media/ToneMapping.h"

namespace dz::media {

using detail::quotedName;

namespace {

// Converts t.value / t.timescale seconds into ticks of tb, rounding toward minus infinity, with
// 128-bit products so large values cannot overflow. Example: t = 1/30 s and tb = 1/90000 give num
// 90000 and den 30, so 3000.
std::int64_t ticksAtOrBefore(const MediaTime& t, AVRational tb) {
    const __int128 num = static_cast<__int128>(t.value) * tb.den;
    const __int128 den = static_cast<__int128>(t.timescale) * tb.num;
    __int128 q = num / den;
    // Integer division truncates toward zero, and this step turns that into floor when the result
    // is negative and inexact: -10 / 7 truncates to -1 and becomes -2.
    if (num % den != 0 && (num < 0) != (den < 0)) --q;
    if (q > INT64_MAX) return INT64_MAX;
    if (q < INT64_MIN) return INT64_MIN;
    return static_cast<std::int64_t>(q);
}

}  // namespace

struct VideoDecoder::Impl : detail::DecodingTrack {
    std::filesystem::path path;
    VideoDecoderOptions options;
    // Passed by address to open() and reopen() so the demuxer can poll it. cancel() sets it from
    // any thread, and nothing here ever clears it.
    std::atomic<bool> cancelled{false};
    // Set by interrupt(), cleared by seek(): stops decoding, not the demuxer's reads.
    std::atomic<bool> interrupted{false};
    detail::PacketPtr packet = detail::makePacket();
    detail::FramePtr decoded = detail::makeFrame();
    detail::FramePtr held = detail::makeFrame();     // candidate while seeking / lookahead
    // Whether held currently owns a frame: the lookahead frame, or the best candidate during a
    // seek.
    bool hasHeld = false;
    detail::PixelConverter converter;
    // Made for the first HDR picture only: SDR sources never build a filter graph.
    std::unique_ptr<detail::ToneMapper> toneMapper;
    VideoTrackInfo track;
    int outW = 0, outH = 0;
    // Set once the demuxer reports an error or the end and a null packet has put the decoder into
    // draining. Only seek() resets it.
    bool inputDone = false;
    bool decoderDone = false;
    std::optional<std::int64_t> seekTarget;  // in stream ticks

    Impl(const std::filesystem::path& p, const VideoDecoderOptions& o) : path(p), options(o) {
        // A negative thread count is passed as 0, the same as the decoder options' "one per core".
        open(path, AVMEDIA_TYPE_VIDEO, options.videoTrack, &cancelled, std::max(options.threads, 0));
        const AVCodecParameters* par = stream->codecpar;
        if (par->width <= 0 || par->height <= 0) {
            throw MediaError(MediaError::Kind::unreadableMedia,
                             fmt::format("The video of {} has no picture size.", quotedName(path)));
        }
        track.streamIndex = stream->index;
        track.codedWidth = par->width;
        track.codedHeight = par->height;
        AVRational sar = par->sample_aspect_ratio;
        // A non-square sample aspect widens the natural size: 1440 coded pixels with a 4:3 sample
        // aspect give 1920.
        const double aspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
        track.naturalSize = {par->width * aspect, static_cast<double>(par->height)};
        track.preferredTransform = detail::displayTransform(stream);
        // The average rate is preferred and the raw rate is the fallback. When neither is
        // positive, the rate fields keep their defaults.
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            track.frameRateNumerator = rate.num;
            track.frameRateDenominator = rate.den;
            track.nominalFrameRate = static_cast<float>(av_q2d(rate));
        }
        track.duration = detail::streamDuration(stream);
        // The container may give a frame count of 0 when it does not know it; a negative value is
        // stored as 0.
        track.frameCount = std::max<std::int64_t>(stream->nb_frames, 0);
        outW = options.outputWidth > 0 ? options.outputWidth : par->width;
        outH = options.outputHeight > 0 ? options.outputHeight : par->height;
        // This is the same limit VideoFrame::allocate enforces, checked here so a bad size fails
        // at construction rather than at the first frame.
        if (outW > 16384 || outH > 16384) {
            throw MediaError(MediaError::Kind::invalidArgument, "The requested picture size is too large.");
        }
    }

    // Closed while `cancelled`, which the demuxer may still look at, lives.
    ~Impl() {
        // The base DecodingTrack is destroyed after Impl's own members, so without these resets
        // the demuxer and codec would outlive cancelled.
        codec.reset();
        input.reset();
    }

    [[noreturn]] void failDecode(int rc) {
        throw MediaError(MediaError::Kind::decodeFailed,
                         fmt::format("The video of {} could not be decoded: {}.", quotedName(path),
                                     detail::errorText(rc)));
    }

    std::int64_t timestampOf(const AVFrame* f) const {
        // Either value may be AV_NOPTS_VALUE, and callers check for it.
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }

    // Elementary streams carry no times: number their frames at the nominal rate.
    std::int64_t frameTicks() const {
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
        // Example: 30/1 fps with a 1/90000 time base gives 3000 ticks, and 30000/1001 fps gives
        // 3003. The minimum of 1 keeps synthetic times increasing.
        return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
    }
    std::int64_t nextSynthetic = 0;
    // Only frames lacking both times are stamped. nextSynthetic always moves one frame past the
    // current frame's time, so a stream that does carry times keeps it in step.
    void stampIfMissing(AVFrame* f) {
        if (f->best_effort_timestamp == AV_NOPTS_VALUE && f->pts == AV_NOPTS_VALUE) {
            f->best_effort_timestamp = nextSynthetic;
        }
        nextSynthetic = timestampOf(f) + frameTicks();
    }

    bool stopped() const { return cancelled.load() || interrupted.load(); }

    // The next decoded frame into `decoded`. False at the end or when cancelled or interrupted.
    bool decodeNext() {
        for (;;) {
            if (stopped()) return false;
            // The decoder is drained before any new packet is read, so a packet is sent only after
            // receive has reported EAGAIN.
            int rc = avcodec_receive_frame(codec.get(), decoded.get());
            if (rc == 0) {
                stampIfMissing(decoded.get());
                return true;
            }
            if (rc == AVERROR_EOF) {
                decoderDone = true;
                return false;
            }
            // Any result other than a frame, EOF or EAGAIN is a real decoding error and throws.
            if (rc != AVERROR(EAGAIN)) failDecode(rc);
            // EAGAIN after the null flush packet has gone in means nothing more will come out.
            if (inputDone) {
                decoderDone = true;
                return false;
            }
            rc = av_read_frame(input.get(), packet.get());
            if (rc < 0) {
                // When cancelled, a failed read returns false without flushing. Otherwise it
                // counts as the end of input, and the null packet makes the decoder hand out its
                // remaining frames and then EOF.
                if (cancelled.load()) return false;
                inputDone = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            // Packets of other streams are dropped unread.
            if (packet->stream_index == stream->index) {
                rc = avcodec_send_packet(codec.get(), packet.get());
                // A packet the decoder rejects as invalid data is skipped, so one corrupt packet
                // does not end the track.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    failDecode(rc);
                }
            }
            av_packet_unref(packet.get());
        }
    }

    // The picture as SDR BT.709: an HDR one is tone-mapped first, at no more than the
    // output size (YUV stays YUV, so the converter only scales or copies it).
    const AVFrame* sdrPicture(const AVFrame* f) {
        if (!detail::isHighDynamicRange(f)) return f;
        if (!toneMapper) toneMapper = std::make_unique<detail::ToneMapper>(std::max(options.threads, 0));
        // Every YUV request, nv12 included, is mapped into yuv420p; the RGB formats go through
        // planar gbrp. The converter then produces the exact layout.
        const AVPixelFormat format =
            detail::isYUV(detail::toAVPixelFormat(options.pixelFormat)) ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_GBRP;
        return toneMapper->map(f, outW, outH, format);
    }

    void deliver(const AVFrame* f, VideoFrame& out, std::int64_t nextTimestamp) {
        // Storage is laid out anew only when the format or size differs, so a reused VideoFrame
        // allocates once.
        if (out.format != options.pixelFormat || out.width != outW || out.height != outH || out.data[0] == nullptr) {
            out.allocate(options.pixelFormat, outW, outH);
        }
        converter.convert(sdrPicture(f), out);
        const std::int64_t ts = timestampOf(f);
        out.presentationTime = ts != AV_NOPTS_VALUE ? detail::timeFromTicks(ts, stream->time_base) : MediaTime::invalid();
        std::int64_t length = f->pkt_duration;
        // The gap to the next frame wins over the packet duration. Example: ts 3000 and next 6000
        // in a 1/90000 base give 3000 ticks, which is 1/30 s. Without either, the duration is
        // invalid.
        if (nextTimestamp != AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE && nextTimestamp > ts) length = nextTimestamp - ts;
        out.duration = length > 0 ? detail::timeFromTicks(length, stream->time_base) : MediaTime::invalid();
    }

    bool next(VideoFrame& out) {
        if (seekTarget) {
            const std::int64_t target = *seekTarget;
            seekTarget.reset();
            // Decode up to the first frame past the target, keeping the last one at or before it.
            while (decodeNext()) {
                const std::int64_t ts = timestampOf(decoded.get());
                // Frames without a time never end the scan; they only replace the candidate.
                if (ts != AV_NOPTS_VALUE && ts > target) {
                    if (!hasHeld) {
                        // The target lies before the first frame: show the first frame.
                        av_frame_move_ref(held.get(), decoded.get());
                        hasHeld = true;
                        // seekTarget is already reset, so this call takes the lookahead path with
                        // the first frame as the held frame.
                        return next(out);
                    }
                    // Example: frames at 0, 3000 and 6000 with target 4000: the frame at 3000 is
                    // delivered with length 3000, and the frame at 6000 stays held as the next
                    // lookahead.
                    deliver(held.get(), out, ts);
                    av_frame_unref(held.get());
                    av_frame_move_ref(held.get(), decoded.get());
                    return true;
                }
                av_frame_unref(held.get());
                av_frame_move_ref(held.get(), decoded.get());
                hasHeld = true;
            }
            // When interrupted or cancelled, nothing is delivered and the candidate stays held. At
            // the real end, the last frame is the one on screen, because the target lies beyond
            // it.
            if (stopped()) return false;
            if (!hasHeld) return false;
            deliver(held.get(), out, AV_NOPTS_VALUE);
            av_frame_unref(held.get());
            hasHeld = false;
            return true;
        }
        // Presentation order with one frame of lookahead, so each frame knows its length.
        if (!hasHeld) {
            // False here covers the end of the track, cancel and interrupt alike.
            if (!decodeNext()) return false;
            av_frame_move_ref(held.get(), decoded.get());
            hasHeld = true;
        }
        if (decodeNext()) {
            deliver(held.get(), out, timestampOf(decoded.get()));
            av_frame_unref(held.get());
            av_frame_move_ref(held.get(), decoded.get());
            return true;
        }
        // An interrupted read keeps hasHeld set, and the required seek() then clears it.
        if (stopped()) return false;
        // The last frame has no successor, so its length can only come from pkt_duration.
        deliver(held.get(), out, AV_NOPTS_VALUE);
        av_frame_unref(held.get());
        hasHeld = false;
        return true;
    }

    void seek(const MediaTime& time) {
        if (!time.isNumeric()) {
            throw MediaError(MediaError::Kind::invalidArgument, "Cannot seek to an invalid time.");
        }
        // The flag is cleared before repositioning, so the decoding that resolves this seek is not
        // stopped by an older interrupt.
        interrupted.store(false);
        // Rounded down: a time within half a tick before a frame's start is still in the
        // frame before it.
        const std::int64_t target = ticksAtOrBefore(time, stream->time_base);
        // max_ts = target asks for a position at or before the target, so forward decoding can
        // reach the target's frame.
        int rc = avformat_seek_file(input.get(), stream->index, INT64_MIN, target, target, 0);
        if (rc < 0) {
            // Before the first key frame (or an index that cannot say): from the start.
            rc = avformat_seek_file(input.get(), stream->index, INT64_MIN, INT64_MIN, INT64_MAX, 0);
        }
        if (rc < 0) {
            // An elementary stream cannot seek at all: open it again and decode forward.
            reopen(path, &cancelled, std::max(options.threads, 0));
        }
        // Flushing drops frames decoded from the old position. The synthetic clock restarts at 0
        // because decoding restarts from a seek point or, for elementary streams, from the start.
        avcodec_flush_buffers(codec.get());
        nextSynthetic = 0;
        av_frame_unref(held.get());
        hasHeld = false;
        inputDone = decoderDone = false;
        // The target is only stored here; the next call to next() decodes forward to it.
        seekTarget = target;
    }
};

VideoDecoder::VideoDecoder(const std::filesystem::path& path, const VideoDecoderOptions& options)
    : impl_(std::make_unique<Impl>(path, options)) {}
VideoDecoder::~VideoDecoder() = default;

const VideoTrackInfo& VideoDecoder::track() const { return impl_->track; }
int VideoDecoder::outputWidth() const { return impl_->outW; }
int VideoDecoder::outputHeight() const { return impl_->outH; }
PixelFormat VideoDecoder::pixelFormat() const { return impl_->options.pixelFormat; }
bool VideoDecoder::nextFrame(VideoFrame& frame) { return impl_->next(frame); }
void VideoDecoder::seek(const MediaTime& time) { impl_->seek(time); }
bool VideoDecoder::frameAt(const MediaTime& time, VideoFrame& frame) {
    seek(time);
    return nextFrame(frame);
}
void VideoDecoder::cancel() { impl_->cancelled.store(true); }
void VideoDecoder::interrupt() { impl_->interrupted.store(true); }

// --- PrefetchingVideoReader

PrefetchingVideoReader::PrefetchingVideoReader(const std::filesystem::path& path, const VideoDecoderOptions& options,
                                               std::optional<MediaTime> start, int depth)
    : decoder_(std::make_unique<VideoDecoder>(path, options)), track_(decoder_->track()), pendingSeek_(start) {
    // The pool has depth + 1 slots. Giving pendingSeek_ the start position makes the worker seek
    // before its first frame.
    depth = std::clamp(depth, 1, 32);
    // One more than the queue holds: the frame the caller is looking at.
    frames_.resize(static_cast<std::size_t>(depth + 1));
    for (int i = 0; i <= depth; ++i) free_.push_back(i);
    // The thread starts last, after frames_ and free_ are ready, because run() reads them at once.
    worker_ = std::thread([this] { run(); });
}

PrefetchingVideoReader::~PrefetchingVideoReader() {
    // cancel() wakes the worker from its wait and from blocking reads, so join() returns.
    cancel();
    if (worker_.joinable()) worker_.join();
}

void PrefetchingVideoReader::cancel() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so a worker about to wait sees it in its predicate.
        stopping_ = true;
    }
    decoder_->cancel();
    changed_.notify_all();
}

void PrefetchingVideoReader::seek(const MediaTime& time) {
    std::lock_guard lock(mutex_);
    ++generation_;
    pendingSeek_ = time;
    // Queued slots and the slot handed out all return to free_, which is why the caller's last
    // frame becomes invalid.
    for (const int slot : ready_) free_.push_back(slot);
    ready_.clear();
    if (inUse_ >= 0) free_.push_back(inUse_);
    inUse_ = -1;
    // Clearing these makes next() and frameAt() wait for frames from the new position instead of
    // reporting an old end or failure.
    finished_ = false;
    failure_ = nullptr;
    // Under the lock, so that the worker cannot have taken this seek yet: its own
    // decoder seek clears the interruption afterwards.
    decoder_->interrupt();
    changed_.notify_all();
}

void PrefetchingVideoReader::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A pending seek is handled before any decoding. Decoding waits for a free slot and pauses
        // once the track has finished.
        changed_.wait(lock, [this] { return stopping_ || pendingSeek_ || (!finished_ && !free_.empty()); });
        if (stopping_) return;
        // A snapshot of the generation; after the unlocked work, a different value means a seek
        // arrived meanwhile.
        const std::uint64_t generation = generation_;
        std::exception_ptr error;
        if (pendingSeek_) {
            const MediaTime target = *pendingSeek_;
            pendingSeek_.reset();
            lock.unlock();
            try {
                decoder_->seek(target);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // A failure from a seek that a newer seek has replaced is dropped.
            if (error && generation == generation_) {
                failure_ = error;
                finished_ = true;
                changed_.notify_all();
            }
            continue;
        }
        // The wait predicate guarantees a free slot here, because a pending seek was handled
        // above.
        const int slot = free_.front();
        free_.pop_front();
        bool got = false;
        lock.unlock();
        // Decoding happens outside the lock, into a frame nobody else touches.
        try {
            // While decoding, this slot is in neither free_ nor ready_, so no other thread touches
            // it.
            got = decoder_->nextFrame(frames_[static_cast<std::size_t>(slot)]);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        // A frame decoded for an older generation goes back to free_ unseen; seek() could not
        // return it because it was in neither list.
        if (got && generation == generation_) {
            ready_.push_back(slot);
        } else {
            free_.push_back(slot);
            // A seek meanwhile makes this frame (or its interruption) moot.
            if (generation == generation_) {
                // A false result without an exception leaves failure_ null, which readers see as a
                // plain end of track.
                failure_ = error;
                finished_ = true;
            }
        }
        changed_.notify_all();
    }
}

const VideoFrame* PrefetchingVideoReader::next() {
    std::unique_lock lock(mutex_);
    if (inUse_ >= 0) {
        // Returning the previous slot wakes a worker that may be waiting with the whole pool
        // queued.
        free_.push_back(inUse_);
        inUse_ = -1;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || finished_ || stopping_; });
    if (!ready_.empty()) {
        inUse_ = ready_.front();
        ready_.pop_front();
        return &frames_[static_cast<std::size_t>(inUse_)];
    }
    // A finished reader without a failure, or a stopping one, returns null.
    if (failure_) std::rethrow_exception(failure_);
    return nullptr;
}

const VideoFrame* PrefetchingVideoReader::frameAt(const MediaTime& time) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!ready_.empty()) {
            const int front = ready_.front();
            // Frames are consumed while they start at or before time. Example: with frames at 0,
            // 1/30 and 2/30 queued and time 0.05, the first two are taken and 1/30 is returned.
            // With no frame in use, the front frame is taken even when it starts later.
            if (inUse_ < 0 || frames_[static_cast<std::size_t>(front)].presentationTime <= time) {
                if (inUse_ >= 0) free_.push_back(inUse_);
                inUse_ = front;
                ready_.pop_front();
                changed_.notify_all();
                continue;
            }
            break;
        }
        if (finished_) {
            if (failure_) std::rethrow_exception(failure_);
            break;
        }
        if (stopping_) break;
        // No predicate is needed: the loop rechecks every condition after each wake-up.
        changed_.wait(lock);
    }
    if (inUse_ < 0) return nullptr;
    const VideoFrame& frame = frames_[static_cast<std::size_t>(inUse_)];
    // Null only when no more frames can come and the held frame has ended by time: a frame at 1.0
    // s lasting 0.04 s gives null at 1.04 s. Without a known duration, the last frame is returned
    // for any later time.
    if (finished_ && ready_.empty() && frame.duration.isNumeric() && frame.duration > MediaTime::zero() &&
        frame.presentationTime.isNumeric() && time >= frame.presentationTime + frame.duration) {
        return nullptr;
    }
    return &frame;
}

// --- still frames

VideoFrame stillFrame(const std::filesystem::path& path, const MediaTime& time, int maxWidth, int maxHeight) {
    if (maxWidth < 1 || maxHeight < 1) {
        throw MediaError(MediaError::Kind::invalidArgument, "A still frame needs a size of at least 1 x 1.");
    }
    const AssetInfo info = probeAsset(path);
    const VideoTrackInfo* track = info.firstVideoTrack();
    if (track == nullptr) {
        throw MediaError(MediaError::Kind::noSuchTrack, fmt::format("{} has no video track.", quotedName(path)));
    }
    // Only quarter turns and mirrorings are applied to pixels; other transforms (which
    // recordings do not carry) leave the picture as stored.
    AffineTransform m = track->preferredTransform;
    // Snaps a matrix entry to -1, 0 or 1, treating values within 1e-6 of zero as zero.
    auto unit = [](double v) { return std::fabs(v) < 1e-6 ? 0.0 : (v > 0 ? 1.0 : -1.0); };
    // Normalising each column removes any uniform scale, so a scaled quarter turn still counts as
    // one.
    const double scaleA = std::hypot(m.a, m.b), scaleC = std::hypot(m.c, m.d);
    AffineTransform r{0, 0, 0, 0, 0, 0};
    if (scaleA > 0 && scaleC > 0) r = {unit(m.a / scaleA), unit(m.b / scaleA), unit(m.c / scaleC), unit(m.d / scaleC), 0, 0};
    // Each column must have exactly one ±1 entry and the determinant must be ±1, which leaves
    // quarter turns and mirrorings. A 90° turn (0, 1, -1, 0) passes.
    const bool axisAligned = std::fabs(r.a) + std::fabs(r.b) == 1 && std::fabs(r.c) + std::fabs(r.d) == 1 &&
                             std::fabs(r.a * r.d - r.b * r.c) == 1;
    if (!axisAligned) r = AffineTransform::identity();
    // A zero a means x maps onto y, so width and height trade places.
    const bool swaps = r.a == 0;

    const double naturalW = std::max(track->naturalSize.width, 1.0);
    const double naturalH = std::max(track->naturalSize.height, 1.0);
    const double orientedW = swaps ? naturalH : naturalW;
    const double orientedH = swaps ? naturalW : naturalH;
    // Example: a 1920 x 1080 track turned a quarter with a 512 x 512 limit is 1080 x 1920 upright;
    // scale = min(1, 0.474, 0.267) gives 288 x 512.
    const double scale = std::min({1.0, maxWidth / orientedW, maxHeight / orientedH});
    const int outW = std::max(1, static_cast<int>(std::lround(orientedW * scale)));
    const int outH = std::max(1, static_cast<int>(std::lround(orientedH * scale)));

    VideoDecoderOptions options;
    options.pixelFormat = PixelFormat::rgba;
    // The decoder produces the stored, unturned picture, so it is asked for the swapped size.
    options.outputWidth = swaps ? outH : outW;
    options.outputHeight = swaps ? outW : outH;
    VideoDecoder decoder(path, options);
    VideoFrame decoded;
    // A non-numeric time reads the first frame.
    if (!decoder.frameAt(time.isNumeric() ? time : MediaTime::zero(), decoded)) {
        throw MediaError(MediaError::Kind::decodeFailed,
                         fmt::format("No picture could be read from {}.", quotedName(path)));
    }
    // Without a turn, the decoded frame already has the final size and orientation.
    if (r.isIdentity()) return decoded;

    // Map every output pixel back through the (orthogonal) transform.
    const int srcW = decoded.width, srcH = decoded.height;
    // The turned box may lie at negative coordinates; its origin shifts output pixels back into
    // the transform's image space.
    const Rect box = r.applyToRect({0, 0, static_cast<double>(srcW), static_cast<double>(srcH)});
    VideoFrame out(PixelFormat::rgba, outW, outH);
    out.presentationTime = decoded.presentationTime;
    out.duration = decoded.duration;
    for (int y = 0; y < outH; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(out.row(0, y));
        for (int x = 0; x < outW; ++x) {
            // Sampling at pixel centres keeps floor() away from exact edges.
            const double px = x + 0.5 + box.x, py = y + 0.5 + box.y;
            // The inverse of an orthogonal matrix is its transpose.
            const double sx = r.a * px + r.b * py;
            const double sy = r.c * px + r.d * py;
            // Clamping keeps rounding at the borders inside the source picture.
            const int ix = std::clamp(static_cast<int>(std::floor(sx)), 0, srcW - 1);
            const int iy = std::clamp(static_cast<int>(std::floor(sy)), 0, srcH - 1);
            // An RGBA pixel is 4 bytes, so it is copied as one 32-bit word.
            dst[x] = reinterpret_cast<const std::uint32_t*>(decoded.row(0, iy))[ix];
        }
    }
    return out;
}

}  // namespace dz::media
