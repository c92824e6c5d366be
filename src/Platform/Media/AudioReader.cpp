/*
 * Decodes one audio track into interleaved float PCM through a pull loop: read() calls
 * Impl::produce() until enough converted frames sit in `pending`, then hands them out, averaged to
 * mono if asked. produce() moves through three stages in order: reading packets, draining the
 * decoder, then flushing the resampler. Each decoded frame goes through handleFrame, which places
 * it on the track timeline by its pts, inserts leading silence, trims to the track length and
 * feeds convert(). seekToFrame discards frames forward, reopens for targets near the start, or
 * seeks the demuxer a second early and lets handleFrame cut at `dropBefore`. The `cancelled` flag
 * is shared with the demuxer through a pointer.
 */
#include "Platform/Media/AudioReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Media/FFmpegSupport.h"

namespace dz::media {

using detail::quotedName;

// Decoding state; the demuxer, decoder and stream (`input`, `codec`, `stream`) come from
// DecodingTrack.
struct AudioReader::Impl : detail::DecodingTrack {
    std::filesystem::path path;
    AudioReaderOptions options;
    std::atomic<bool> cancelled{false};
    detail::SwrPtr swr;
    detail::PacketPtr packet = detail::makePacket();
    detail::FramePtr frame = detail::makeFrame();
    AVChannelLayout layout{};

    int sourceRate = 0;
    int sourceChannels = 0;
    // Rate of every frame in `pending` and of every count in `delivered`; seeking requires it to
    // equal sourceRate.
    int outRate = 0;
    MediaTime duration;
    std::int64_t sourceLimit = -1;  // source frames in the track, -1 unknown

    // Source frames handed to the resampler so far (track position).
    std::int64_t sourceFed = 0;
    // False until the first decoded frame of a fresh decode has fixed where the track starts; that
    // frame decides on leading silence or skipped negative-time samples.
    bool started = false;
    // After a seek: source frames before this position are dropped.
    std::int64_t dropBefore = -1;
    // The three produce() stages; each flag is set once its stage ends, and reopen() and
    // resetAfterSeek() clear all three.
    bool inputDone = false;
    bool decoderDrained = false;
    bool resamplerFlushed = false;

    std::vector<const uint8_t*> planes;  // the current frame's input, one per channel
    std::vector<float> pending;  // converted, interleaved in sourceChannels
    // Frame indices, not sample indices: frames [pendingStart, pendingEnd) are converted but not
    // yet handed out; read() consumes from the start and convert() appends at the end.
    std::int64_t pendingStart = 0, pendingEnd = 0;
    // Output position: frames handed out or skipped; a far seek sets it directly to the target.
    std::int64_t delivered = 0;
    // Taken from maxFrames; read() caps each request at limit - delivered.
    std::int64_t limit = -1;  // output frame limit
    Status status = Status::reading;

    Impl(const std::filesystem::path& p, const AudioReaderOptions& o) : path(p), options(o) {
        open(path, AVMEDIA_TYPE_AUDIO, options.audioTrack, &cancelled, 0);
        sourceRate = codec->sample_rate;
        sourceChannels = codec->ch_layout.nb_channels;
        if (sourceRate <= 0 || sourceChannels <= 0) {
            throw MediaError(MediaError::Kind::unreadableMedia,
                             fmt::format("The audio of {} has no usable format.", quotedName(path)));
        }
        // Without a requested rate the track's own rate is used, so no resampling takes place.
        outRate = options.sampleRate.value_or(sourceRate);
        if (outRate <= 0 || outRate > 768000) {
            throw MediaError(MediaError::Kind::invalidArgument,
                             fmt::format("Cannot decode {} at {} Hz.", quotedName(path), outRate));
        }
        duration = detail::streamDuration(stream);
        if (duration.isNumeric()) {
            // Example: a 2.5 s duration at 44100 Hz gives 110250 source frames.
            sourceLimit = static_cast<std::int64_t>(std::llround(duration.seconds() * sourceRate));
        }
        // A layout with unspecified order is replaced by the default one for that channel count;
        // input and output use the same layout, so the resampler never remixes channels.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, sourceChannels);
        } else {
            av_channel_layout_copy(&layout, &codec->ch_layout);
        }
        makeResampler();
        limit = options.maxFrames;
    }

    // Closed while `cancelled`, which the demuxer may still look at, lives.
    ~Impl() {
        // Base-class members are destroyed after derived ones, so without these resets the demuxer
        // would close after `cancelled` is gone.
        swr.reset();
        codec.reset();
        input.reset();
        av_channel_layout_uninit(&layout);
    }

    // Converts the decoder's sample format at sourceRate to interleaved float at outRate.
    // Replacing the resampler discards any samples it buffered, which is why reopen() and
    // resetAfterSeek() call it; failures free the half-built context and throw.
    void makeResampler() {
        SwrContext* raw = nullptr;
        // The input format is the decoder's; it is only known for sure after the first
        // frame, so the resampler is (re)configured there when it differs.
        int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, outRate, &layout, codec->sample_fmt,
                                     sourceRate, 0, nullptr);
        if (rc < 0 || raw == nullptr || swr_init(raw) < 0) {
            swr_free(&raw);
            throw MediaError(MediaError::Kind::unreadableMedia,
                             fmt::format("The audio of {} cannot be converted.", quotedName(path)));
        }
        swr.reset(raw);
    }

    // Sets status to failed before throwing, so status() reports the failure afterwards.
    [[noreturn]] void failDecode(int rc) {
        status = Status::failed;
        throw MediaError(MediaError::Kind::decodeFailed,
                         fmt::format("The audio of {} could not be decoded: {}.", quotedName(path),
                                     detail::errorText(rc)));
    }

    std::int64_t pendingFrames() const { return pendingEnd - pendingStart; }

    // Returns where `frames` more frames can be written after pendingEnd, first moving unconsumed
    // frames to the front. Example: stereo, pendingStart 100, pendingEnd 150: 50 frames move to
    // index 0, then room is ensured for 50 + frames. The buffer never shrinks; an earlier returned
    // pointer is invalid after a resize.
    float* reserveOutput(std::int64_t frames) {
        // Compact, then grow.
        if (pendingStart > 0) {
            const std::int64_t n = pendingFrames();
            std::memmove(pending.data(), pending.data() + pendingStart * sourceChannels,
                         static_cast<std::size_t>(n * sourceChannels) * sizeof(float));
            pendingStart = 0;
            pendingEnd = n;
        }
        const std::size_t need = static_cast<std::size_t>((pendingEnd + frames) * sourceChannels);
        if (pending.size() < need) pending.resize(need);
        return pending.data() + pendingEnd * sourceChannels;
    }

    void convert(const uint8_t** in, int count) {
        // Upper bound on the output for `count` input frames plus what the resampler still holds;
        // it may produce fewer and keep the rest.
        const int capacity = swr_get_out_samples(swr.get(), count);
        if (capacity < 0) failDecode(capacity);
        float* out = reserveOutput(capacity);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out)};
        const int produced = swr_convert(swr.get(), outPlanes, capacity, in, count);
        if (produced < 0) failDecode(produced);
        pendingEnd += produced;
    }

    void handleFrame(AVFrame* f) {
        if (f->ch_layout.nb_channels != sourceChannels) {
            // A stream that changes its channel count midway is not one we can mix.
            failDecode(AVERROR_INVALIDDATA);
        }
        if (f->format != codec->sample_fmt || f->sample_rate != sourceRate) {
            // Formats can change after the first frame; follow them.
            codec->sample_fmt = static_cast<AVSampleFormat>(f->format);
            if (f->sample_rate > 0 && f->sample_rate != sourceRate) {
                failDecode(AVERROR_INVALIDDATA);
            }
            makeResampler();
        }
        // Track position in source frames, taken from pts when present, otherwise continued from
        // sourceFed. Example: time_base 1/90000, pts 90000, 48000 Hz gives 48000.
        std::int64_t position = sourceFed;
        if (f->pts != AV_NOPTS_VALUE) {
            position = av_rescale_q(f->pts, stream->time_base, AVRational{1, sourceRate});
        }
        std::int64_t skip = 0;
        // First frame after a far seek. Example: dropBefore 1000, frame at 900 with 256 samples:
        // skip 100, sourceFed 1000, and 156 samples are converted. A frame ending at or before
        // 1000 is dropped whole.
        if (dropBefore >= 0) {
            // After a seek: the track position comes from the frame itself.
            sourceFed = position;
            if (position + f->nb_samples <= dropBefore) return;
            skip = std::max<std::int64_t>(0, dropBefore - position);
            sourceFed = position + skip;
            if (position > dropBefore) {
                // Landed before the track's first sample (it starts late): silence until then.
                std::int64_t silence = position - dropBefore;
                // The silence never reaches past the track's end.
                if (sourceLimit >= 0) silence = std::clamp<std::int64_t>(sourceLimit - dropBefore, 0, silence);
                swr_inject_silence(swr.get(), static_cast<int>(silence));
                sourceFed = dropBefore + silence;
            }
            dropBefore = -1;
            started = true;
        } else if (!started) {
            started = true;
            if (position > 0) {
                // The track starts late: its first frames are silence.
                std::int64_t silence = position;
                if (sourceLimit >= 0) silence = std::min(silence, sourceLimit);
                swr_inject_silence(swr.get(), static_cast<int>(silence));
                sourceFed += silence;
            } else if (position < 0) {
                // Samples at negative time are cut, at most one frame's worth; with pts -1024 on a
                // 1024-sample frame the whole frame goes and count becomes 0.
                skip = std::min<std::int64_t>(-position, f->nb_samples);
            }
        }
        std::int64_t count = f->nb_samples - skip;
        // Trims so sourceFed never passes sourceLimit; samples beyond the track's length are
        // dropped.
        if (sourceLimit >= 0) count = std::min(count, sourceLimit - sourceFed);
        if (count <= 0) return;
        // One pointer per channel: planar tracks can have more channels than an AVFrame's
        // `data` holds, and the resampler reads a plane for each.
        const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
        planes.assign(static_cast<std::size_t>(sourceChannels), nullptr);
        if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format))) {
            for (int ch = 0; ch < sourceChannels; ++ch) {
                planes[static_cast<std::size_t>(ch)] = f->extended_data[ch] + skip * bytes;
            }
        } else {
            // Interleaved formats have one plane, so the skip is counted in samples of every
            // channel.
            planes[0] = f->extended_data[0] + skip * bytes * sourceChannels;
        }
        convert(planes.data(), static_cast<int>(count));
        sourceFed += count;
    }

    // Pulls frames until the decoder needs another packet (EAGAIN) or is drained (EOF). Each frame
    // is unreferenced after use so `frame` can be refilled.
    void receiveFrames() {
        for (;;) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == AVERROR(EAGAIN)) return;
            if (rc == AVERROR_EOF) {
                decoderDrained = true;
                return;
            }
            if (rc < 0) failDecode(rc);
            handleFrame(frame.get());
            av_frame_unref(frame.get());
        }
    }

    // Decodes one more packet's worth (or drains). False when nothing more will come.
    bool produce() {
        if (!inputDone) {
            int rc = av_read_frame(input.get(), packet.get());
            // Any read error not caused by cancellation ends input; a null packet puts the decoder
            // into draining.
            if (rc == AVERROR_EOF || (rc < 0 && !cancelled.load())) {
                // A read error at the end of a truncated file counts as its end.
                inputDone = true;
                avcodec_send_packet(codec.get(), nullptr);
                receiveFrames();
                return true;
            }
            if (rc < 0) {
                // Cancelled: every further read fails the same way, so nothing more comes.
                status = Status::cancelled;
                return false;
            }
            if (packet->stream_index == stream->index) {
                rc = avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
                // Invalid data is tolerated, so a corrupt packet is skipped instead of failing the
                // read.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) failDecode(rc);
                receiveFrames();
            } else {
                av_packet_unref(packet.get());
            }
            return true;
        }
        if (!decoderDrained) {
            receiveFrames();
            // Marks the stage done even when EOF was not reported, so produce() cannot loop here
            // forever.
            if (!decoderDrained) decoderDrained = true;
            return true;
        }
        if (!resamplerFlushed) {
            for (;;) {
                // Passing no input makes the resampler emit what it buffered; this repeats until
                // it returns nothing, with 64 frames of headroom on each pass.
                const int capacity = std::max(swr_get_out_samples(swr.get(), 0), 0) + 64;
                float* out = reserveOutput(capacity);
                uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out)};
                const int produced = swr_convert(swr.get(), outPlanes, capacity, nullptr, 0);
                if (produced < 0) failDecode(produced);
                pendingEnd += produced;
                if (produced == 0) break;
            }
            resamplerFlushed = true;
            return true;
        }
        return false;
    }

    // Restarts from frame 0 with a fresh demuxer and decoder and resets every position; a failure
    // marks the reader failed and rethrows.
    void reopen() {
        try {
            DecodingTrack::reopen(path, &cancelled, 0);
        } catch (...) {
            status = Status::failed;
            throw;
        }
        makeResampler();
        pendingStart = pendingEnd = 0;
        inputDone = decoderDrained = resamplerFlushed = false;
        status = Status::reading;
        started = false;
        dropBefore = -1;
        sourceFed = 0;
        delivered = 0;
    }

    // Empties decoder and resampler state and clears the stage flags; the caller sets the new
    // positions.
    void resetAfterSeek() {
        avcodec_flush_buffers(codec.get());
        makeResampler();
        pendingStart = pendingEnd = 0;
        inputDone = decoderDrained = resamplerFlushed = false;
        status = Status::reading;
    }
};

AudioReader::AudioReader(const std::filesystem::path& path, const AudioReaderOptions& options)
    : impl_(std::make_unique<Impl>(path, options)) {}

AudioReader::~AudioReader() = default;

int AudioReader::sampleRate() const { return impl_->outRate; }
int AudioReader::channelCount() const { return impl_->options.mono ? 1 : impl_->sourceChannels; }
int AudioReader::sourceSampleRate() const { return impl_->sourceRate; }
int AudioReader::sourceChannelCount() const { return impl_->sourceChannels; }
MediaTime AudioReader::trackDuration() const { return impl_->duration; }

// Example: 2.5 s at an output rate of 48000 gives 120000 frames.
std::int64_t AudioReader::expectedFrameCount() const {
    if (!impl_->duration.isNumeric()) return -1;
    return static_cast<std::int64_t>(std::llround(impl_->duration.seconds() * impl_->outRate));
}

bool AudioReader::read(AudioBuffer& buffer) {
    Impl& d = *impl_;
    // Set before any return, so a false result always leaves an empty buffer.
    buffer.channelCount = channelCount();
    buffer.frameCount = 0;
    if (d.status != Status::reading) return false;
    std::int64_t want = std::max<std::int64_t>(d.options.framesPerBuffer, 1);
    // Once the limit is reached `want` becomes 0, n is 0 below, and the reader completes.
    if (d.limit >= 0) want = std::min(want, d.limit - d.delivered);
    while (want > 0 && d.pendingFrames() < want) {
        if (d.cancelled.load()) break;
        if (!d.produce()) break;
    }
    // Cancellation wins even over frames already pending.
    if (d.cancelled.load()) {
        d.status = Status::cancelled;
        return false;
    }
    const std::int64_t n = std::min(want, d.pendingFrames());
    if (n <= 0) {
        d.status = Status::completed;
        return false;
    }
    const int channels = d.sourceChannels;
    const float* src = d.pending.data() + d.pendingStart * channels;
    buffer.samples.resize(static_cast<std::size_t>(n * buffer.channelCount));
    if (d.options.mono && channels > 1) {
        // Example: a stereo frame of 0.2 and 0.6 becomes 0.4.
        const float scale = 1.0f / static_cast<float>(channels);
        for (std::int64_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int ch = 0; ch < channels; ++ch) sum += src[i * channels + ch];
            buffer.samples[static_cast<std::size_t>(i)] = sum * scale;
        }
    } else {
        std::memcpy(buffer.samples.data(), src, static_cast<std::size_t>(n * channels) * sizeof(float));
    }
    buffer.frameCount = n;
    d.pendingStart += n;
    d.delivered += n;
    return true;
}

void AudioReader::seekToFrame(std::int64_t target) {
    Impl& d = *impl_;
    // Frame positions after a far seek are computed in source frames, which only match output
    // frames at the same rate.
    if (d.outRate != d.sourceRate) {
        throw MediaError(MediaError::Kind::invalidArgument, "Seeking is only possible without resampling.");
    }
    if (target < 0) target = 0;
    if (d.cancelled.load()) {
        d.status = Status::cancelled;
        return;
    }
    // Close ahead: decode forward. Far or backwards: seek with a second of decoder
    // run-up, and cut by the decoded frames' own times.
    const std::int64_t position = d.delivered + d.pendingFrames();
    // Near and forward: the target lies between what was handed out and one second past what is
    // buffered. Example: 48000 Hz, delivered 1000, 500 pending: targets 1000 to 49500 are reached
    // by discarding frames.
    if (target >= d.delivered && target <= position + d.sourceRate) {
        AudioBuffer scratch;
        const std::int64_t savedLimit = d.limit;
        d.limit = -1;
        while (d.delivered < target && d.status == Status::reading) {
            const std::int64_t inPending = std::min(d.pendingFrames(), target - d.delivered);
            if (inPending > 0) {
                d.pendingStart += inPending;
                d.delivered += inPending;
                continue;
            }
            if (!d.produce()) break;
        }
        d.limit = savedLimit;
        return;
    }
    const std::int64_t runUp = d.sourceRate;
    const std::int64_t from = std::max<std::int64_t>(0, target - runUp);
    // Here target is at most one second in, so after reopen() the recursive call always takes the
    // forward path. Example: target 30000 at 48000 Hz reopens and discards 30000 frames.
    if (from == 0) {
        // Back to the start through a fresh demuxer, so that priming and a late start are
        // handled exactly as on a first read (a seek would land after the priming packet);
        // then decode forward.
        d.reopen();
        if (target > 0) seekToFrame(target);
        return;
    }
    const std::int64_t ts = av_rescale_q(from, AVRational{1, d.sourceRate}, d.stream->time_base);
    // With max_ts equal to ts the demuxer lands at or before `from`, giving the decoder run-up
    // before the target.
    int rc = avformat_seek_file(d.input.get(), d.stream->index, INT64_MIN, ts, ts, 0);
    if (rc < 0) d.failDecode(rc);
    d.resetAfterSeek();
    // handleFrame drops everything before the target and takes the exact position from the first
    // frame's pts.
    d.dropBefore = target;
    d.sourceFed = target;
    d.delivered = target;
}

// Only sets the flag; read(), seekToFrame() and the demuxer's blocking reads check it.
void AudioReader::cancelReading() { impl_->cancelled.store(true); }

AudioReader::Status AudioReader::status() const { return impl_->status; }

std::int64_t AudioReader::framesRead() const { return impl_->delivered; }

// Keeps every frame of the track in one buffer, so memory grows with the track's length.
AudioBuffer readAllAudio(const std::filesystem::path& path, const AudioReaderOptions& options) {
    AudioReader reader(path, options);
    AudioBuffer all, block;
    all.channelCount = reader.channelCount();
    while (reader.read(block)) {
        all.samples.insert(all.samples.end(), block.samples.begin(), block.samples.end());
        all.frameCount += block.frameCount;
    }
    return all;
}

}  // namespace dz::media
