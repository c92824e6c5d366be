/*
 * Writes movies and audio files with FFmpeg. A MovieWriter encodes appended pictures with libx264
 * and interleaved float samples with AAC. remuxVideoWithAudio copies one video track and one audio
 * track into a new movie without re-encoding, cut to a given length. Both write through Output,
 * which fills a hidden temporary file beside the destination, renames it into place only on
 * commit, and removes it otherwise. A writer's calls run in order: the constructor opens the
 * encoders, then the file, then writes the header; appends feed the encoders, whose packets go
 * straight to the muxer; finish flushes and commits, while cancel or the destructor discards.
 */
#include "Platform/Media/MovieWriter.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "Platform/Files/Files.h"
#include "Platform/Media/FFmpegSupport.h"
#include "Platform/Media/PixelConversion.h"

namespace dz::media {
namespace {

using detail::errorText;
using detail::quotedName;

// Lower-cases the extension with its dot, so “Take.MOV” gives “.mov”; the cast to unsigned char
// keeps std::tolower defined for bytes above 127.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// FFmpeg muxer short names; the return after the switch covers a value outside the enumeration,
// which falls back to mp4.
const char* muxerName(ContainerType type) {
    switch (type) {
    case ContainerType::quickTimeMovie: return "mov";
    case ContainerType::mpeg4: return "mp4";
    case ContainerType::mpeg4Audio: return "ipod";
    }
    return "mp4";
}

// The destination by its full path: where a file cannot be made, its name alone does not
// tell the user which folder refused it.
std::string quotedPath(const std::filesystem::path& destination) {
    // When the path cannot be made absolute, the path as given is quoted instead, so the message
    // is still built.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(destination, ec);
    return "\u201C" + (ec ? destination : full).string() + "\u201D";
}

// Every write failure reads “Could not write “/full/path”: what (library error text).”; `rc` is an
// FFmpeg error code, including AVERROR(errno) values from the folder checks.
[[noreturn]] void fail(MediaError::Kind kind, const std::filesystem::path& destination, const std::string& what,
                       int rc) {
    throw MediaError(kind, fmt::format("Could not write {}: {} ({}).", quotedPath(destination), what,
                                       errorText(rc)));
}

// Shared by open() and requireWritableDestination, so a refused folder and a failed create read
// the same to the user.
constexpr const char* kCannotCreate = "the file could not be created";

// An output file being written: the muxer, its temporary file, removal unless committed.
struct Output {
    std::filesystem::path destination;
    std::filesystem::path temporary;
    // Owned here: discard() frees it and sets it back to null.
    AVFormatContext* context = nullptr;
    bool headerWritten = false;
    // Set only after the rename has succeeded; until then discard() deletes the temporary file.
    bool committed = false;

    Output(const std::filesystem::path& dest, ContainerType type) : destination(dest) {
        detail::quietLibraryLogs();
        // Hidden beside the target, so the final rename stays on one volume.
        temporary = files::temporaryPathBeside(destination, ".partial");
        // The format is chosen by muxer name rather than guessed from the destination's extension,
        // so the container type alone decides the layout.
        const AVOutputFormat* format = av_guess_format(muxerName(type), nullptr, nullptr);
        int rc = avformat_alloc_output_context2(&context, format, nullptr, nullptr);
        if (rc < 0 || context == nullptr) fail(MediaError::Kind::writeFailed, destination, "no muxer", rc);
    }

    void open() {
        // An absolute “file:” URL with only the file protocol allowed, so a path containing a
        // colon or reading like another protocol's URL is still opened as a local file.
        const std::string url = "file:" + std::filesystem::absolute(temporary).string();
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int rc = avio_open2(&context->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        // The options are freed before the result is checked, so they are not leaked when opening
        // fails.
        av_dict_free(&options);
        if (rc < 0) fail(MediaError::Kind::writeFailed, destination, kCannotCreate, rc);
    }

    void writeHeader() {
        // Must follow every avformat_new_stream call; the muxer may also change each stream's
        // time_base here.
        int rc = avformat_write_header(context, nullptr);
        if (rc < 0) fail(MediaError::Kind::writeFailed, destination, "the header could not be written", rc);
        headerWritten = true;
    }

    void write(AVPacket* packet) {
        // The muxer orders packets of all tracks by time before writing, so the two encoders may
        // deliver in any order between them.
        int rc = av_interleaved_write_frame(context, packet);
        if (rc < 0) fail(MediaError::Kind::writeFailed, destination, "a packet could not be written", rc);
    }

    void commit() {
        // The trailer completes the file's index; only after the file is closed is it renamed over
        // the destination, so the destination never holds a partial file.
        int rc = av_write_trailer(context);
        if (rc < 0) fail(MediaError::Kind::writeFailed, destination, "the file could not be completed", rc);
        avio_flush(context->pb);
        rc = avio_closep(&context->pb);
        if (rc < 0) fail(MediaError::Kind::writeFailed, destination, "the file could not be closed", rc);
        std::error_code ec;
        std::filesystem::rename(temporary, destination, ec);
        if (ec) {
            throw MediaError(MediaError::Kind::writeFailed,
                             fmt::format("Could not write {}: {}.", quotedPath(destination), ec.message()));
        }
        committed = true;
    }

    // Repeatable: the context is nulled after freeing and the removal ignores a missing file, so
    // cancel() followed by the destructor does no harm.
    void discard() {
        if (context != nullptr) {
            // The output file is closed first, since avformat_free_context does not close pb.
            if (context->pb != nullptr) avio_closep(&context->pb);
            avformat_free_context(context);
            context = nullptr;
        }
        if (!committed) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
        }
    }

    ~Output() { discard(); }
};

}  // namespace

// Checks up front what the writer will need: the containing folder exists, is a folder, and the
// effective user may add entries to it and enter it; an existing destination must not itself be a
// folder. A missing destination is accepted. Each refusal throws writeFailed with the system
// error, such as ENOENT for a folder that is not there.
void requireWritableDestination(const std::filesystem::path& destination) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(destination, ec);
    const std::filesystem::path folder = (ec ? destination : full).parent_path();
    auto refuse = [&](int error) { fail(MediaError::Kind::writeFailed, destination, kCannotCreate, AVERROR(error)); };
    struct stat status {};
    // The folder is empty only when absolute() failed and the name has no folder part, as with
    // “out.mov”; then the current directory is checked.
    if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0) refuse(errno);
    if (!S_ISDIR(status.st_mode)) refuse(ENOTDIR);
    // The writer creates its file under another name and renames it: the folder must take
    // new entries, whatever the destination's own permissions.
    if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) refuse(errno);
    // A failing stat here means nothing is at the destination yet, which is allowed.
    if (::stat(destination.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) refuse(EISDIR);
}

// Only the extensions a movie may have, compared case-insensitively, so “.MP4” counts.
std::optional<ContainerType> movieContainerTypeForPath(const std::filesystem::path& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".mov") return ContainerType::quickTimeMovie;
    if (ext == ".mp4" || ext == ".m4v") return ContainerType::mpeg4;
    return std::nullopt;
}

// Adds .qt and .m4a to the movie extensions; remuxVideoWithAudio uses the narrower movie list.
std::optional<ContainerType> containerTypeForPath(const std::filesystem::path& path) {
    if (const auto movie = movieContainerTypeForPath(path)) return movie;
    const std::string ext = lowerExtension(path);
    if (ext == ".qt") return ContainerType::quickTimeMovie;
    if (ext == ".m4a") return ContainerType::mpeg4Audio;
    return std::nullopt;
}

struct MovieWriter::Impl {
    Output output;
    // video
    detail::CodecContextPtr videoCodec;
    AVStream* videoStream = nullptr;
    detail::FramePtr videoFrame;
    detail::PixelConverter converter;
    // AV_NOPTS_VALUE until the first picture, then the last picture's pts in the codec time base.
    std::int64_t lastVideoTicks = AV_NOPTS_VALUE;
    std::int64_t videoFrames = 0;
    // audio
    detail::CodecContextPtr audioCodec;
    AVStream* audioStream = nullptr;
    detail::FramePtr audioFrame;
    // Planar, one vector per channel, all of the same length; between calls it holds less than one
    // encoder frame, since a full one is sent at once.
    std::vector<std::vector<float>> pending;  // per channel, not yet encoded
    // pts of the next audio frame, counted in samples because the audio time base is 1/sampleRate.
    std::int64_t audioSamplesSent = 0;
    // Samples per channel accepted by appendAudio, including those still waiting in `pending`.
    std::int64_t audioFramesIn = 0;
    detail::PacketPtr packet = detail::makePacket();
    bool finished = false;

    Impl(const std::filesystem::path& dest, ContainerType type) : output(dest, type) {}

    // Pulls every packet the encoder has ready: EAGAIN means it needs more input, EOF that it is
    // fully flushed. Timestamps move from the codec's time base to the stream's, which the muxer
    // may have changed when writing the header.
    void drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            int rc = avcodec_receive_packet(codec, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) fail(MediaError::Kind::encodeFailed, output.destination, "encoding failed", rc);
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            output.write(packet.get());
        }
    }

    // A null frame starts the flush; AVERROR_EOF from a repeated flush is passed over so that
    // drain still runs.
    void send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        int rc = avcodec_send_frame(codec, frame);
        if (rc < 0 && rc != AVERROR_EOF) {
            fail(MediaError::Kind::encodeFailed, output.destination, "encoding failed", rc);
        }
        drain(codec, stream);
    }

    // Moves `samples` per channel from the front of `pending` into the encoder frame; only the
    // last call, from finish, passes fewer than the frame size. pts counts samples: after three
    // 1024-sample frames the next has pts 3072.
    void sendAudioFrame(int samples) {
        // The encoder may still reference the previous frame's buffers; this gives a buffer that
        // can be written into.
        int rc = av_frame_make_writable(audioFrame.get());
        if (rc < 0) fail(MediaError::Kind::encodeFailed, output.destination, "no audio buffer", rc);
        audioFrame->nb_samples = samples;
        for (std::size_t ch = 0; ch < pending.size(); ++ch) {
            auto* dst = reinterpret_cast<float*>(audioFrame->data[ch]);
            std::copy_n(pending[ch].begin(), samples, dst);
            pending[ch].erase(pending[ch].begin(), pending[ch].begin() + samples);
        }
        audioFrame->pts = audioSamplesSent;
        audioSamplesSent += samples;
        send(audioCodec.get(), audioStream, audioFrame.get());
    }

    // The H.264 encoder, its track and its picture buffer. Throws MediaError.
    void openVideo(const VideoEncodingSettings& v) {
        // yuv420p halves both chroma dimensions, so odd sizes are refused here before the encoder
        // is opened.
        if (v.width <= 0 || v.height <= 0 || v.width % 2 != 0 || v.height % 2 != 0) {
            throw MediaError(MediaError::Kind::invalidArgument,
                             fmt::format("Could not write {}: H.264 video needs an even width and height "
                                         "above 0, not {} x {}.",
                                         quotedName(output.destination), v.width, v.height));
        }
        if (v.frameRateNumerator <= 0 || v.frameRateDenominator <= 0 || v.timescale < 0) {
            throw MediaError(MediaError::Kind::invalidArgument,
                             fmt::format("Could not write {}: the frame rate must be above 0.",
                                         quotedName(output.destination)));
        }
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            throw MediaError(MediaError::Kind::encodeFailed, "The H.264 encoder (libx264) is not available.");
        }
        videoCodec.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = videoCodec.get();
        c->width = v.width;
        c->height = v.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->framerate = AVRational{v.frameRateNumerator, v.frameRateDenominator};
        // A timescale gives ticks of 1/timescale; without one, one tick per frame, so 30000/1001
        // fps gives a time base of 1001/30000.
        c->time_base = v.timescale > 0 ? AVRational{1, v.timescale}
                                       : AVRational{v.frameRateDenominator, v.frameRateNumerator};
        c->sample_aspect_ratio = AVRational{1, 1};
        // Frames are tagged BT.709 video range, the format FrameCompositor draws in.
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        // 0 lets FFmpeg choose the thread count.
        c->thread_count = v.threads;
        // When the muxer keeps codec setup in its header, the encoder must put it in extradata
        // instead of only in the stream.
        if (output.context->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", v.preset.c_str(), 0);
        av_dict_set_int(&options, "crf", v.crf, 0);
        av_dict_set(&options, "profile", "high", 0);
        int rc = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        if (rc < 0) fail(MediaError::Kind::encodeFailed, output.destination, "the H.264 encoder could not start", rc);
        videoStream = avformat_new_stream(output.context, nullptr);
        if (videoStream == nullptr) throw std::bad_alloc();
        avcodec_parameters_from_context(videoStream->codecpar, c);
        // A request only: the muxer may pick another time base in writeHeader, and drain's
        // rescaling follows whatever it chose.
        videoStream->time_base = c->time_base;
        videoStream->avg_frame_rate = c->framerate;
        // A display matrix is added only for a non-identity transform, so plain movies carry no
        // rotation side data.
        if (!v.transform.isIdentity()) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (matrix == nullptr) throw std::bad_alloc();
            detail::fillDisplayMatrix(v.transform, matrix);
        }
        videoFrame = detail::makeFrame();
        AVFrame* f = videoFrame.get();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = v.width;
        f->height = v.height;
        f->colorspace = AVCOL_SPC_BT709;
        f->color_range = AVCOL_RANGE_MPEG;
        // Allocated once; appendVideo reuses this buffer for every picture.
        rc = av_frame_get_buffer(f, 0);
        if (rc < 0) throw std::bad_alloc();
    }

    // The AAC encoder, its track and its sample buffer. Throws MediaError.
    void openAudio(const AudioEncodingSettings& a) {
        if (a.sampleRate <= 0 || a.channelCount <= 0 || a.channelCount > 8) {
            throw MediaError(MediaError::Kind::invalidArgument,
                             fmt::format("Could not write {}: unsupported audio format ({} Hz, {} channels).",
                                         quotedName(output.destination), a.sampleRate, a.channelCount));
        }
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) throw MediaError(MediaError::Kind::encodeFailed, "The AAC encoder is not available.");
        audioCodec.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = audioCodec.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = a.sampleRate;
        av_channel_layout_default(&c->ch_layout, a.channelCount);
        // Default bit rate of 96 kb/s per channel, capped at 320 kb/s: stereo gets 192000, six
        // channels 320000 instead of 576000.
        c->bit_rate = a.bitRate > 0 ? a.bitRate : std::min(96000 * a.channelCount, 320000);
        c->time_base = AVRational{1, a.sampleRate};
        if (output.context->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(c, codec, nullptr);
        if (rc < 0) fail(MediaError::Kind::encodeFailed, output.destination, "the AAC encoder could not start", rc);
        audioStream = avformat_new_stream(output.context, nullptr);
        if (audioStream == nullptr) throw std::bad_alloc();
        avcodec_parameters_from_context(audioStream->codecpar, c);
        audioStream->time_base = c->time_base;
        audioFrame = detail::makeFrame();
        AVFrame* f = audioFrame.get();
        f->format = AV_SAMPLE_FMT_FLTP;
        f->sample_rate = a.sampleRate;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        // An encoder reporting no fixed frame size gets 1024-sample frames; appendAudio fills
        // frames to this size.
        f->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        rc = av_frame_get_buffer(f, 0);
        if (rc < 0) throw std::bad_alloc();
        pending.assign(static_cast<std::size_t>(a.channelCount), {});
    }
};

// Requests are refused before Impl exists, so a refused one creates no file. Encoders open before
// the file because each adds its stream and the header must see all of them; if a later step
// throws, destroying impl_ runs Output's discard and removes any temporary.
MovieWriter::MovieWriter(std::filesystem::path destination, const MovieWriterSettings& settings)
    : destination_(std::move(destination)) {
    if (!settings.video && !settings.audio) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: a movie needs a video or an audio track.",
                                     quotedName(destination_)));
    }
    if (settings.video && settings.container == ContainerType::mpeg4Audio) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: an audio file cannot hold video.",
                                     quotedName(destination_)));
    }
    impl_ = std::make_unique<Impl>(destination_, settings.container);
    if (settings.video) impl_->openVideo(*settings.video);
    if (settings.audio) impl_->openAudio(*settings.audio);
    impl_->output.open();
    impl_->output.writeHeader();
}

// An unfinished writer is cancelled, so dropping it removes its temporary file; a finished one has
// already renamed or removed it.
MovieWriter::~MovieWriter() {
    if (impl_ && !impl_->finished) cancel();
}

void MovieWriter::appendVideo(const VideoFrame& frame, const MediaTime& presentationTime) {
    if (!impl_ || impl_->finished || !impl_->videoCodec) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: no video track is open.", quotedName(destination_)));
    }
    if (frame.empty() || !presentationTime.isNumeric()) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: an empty picture or an invalid time.",
                                     quotedName(destination_)));
    }
    AVCodecContext* c = impl_->videoCodec.get();
    // Times are compared after rounding to ticks: with a 1/30 time base, 0.01 s and 0.015 s both
    // give tick 0, so the second picture is refused as not increasing.
    const std::int64_t ticks = detail::ticksFromTime(presentationTime, c->time_base);
    if (impl_->lastVideoTicks != AV_NOPTS_VALUE && ticks <= impl_->lastVideoTicks) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: picture times must increase ({}).",
                                     quotedName(destination_), presentationTime.description()));
    }
    AVFrame* f = impl_->videoFrame.get();
    int rc = av_frame_make_writable(f);
    if (rc < 0) fail(MediaError::Kind::encodeFailed, destination_, "no picture buffer", rc);
    // A picture already in the encoder's layout and size is copied plane by plane; any other goes
    // through the converter into the encoder's frame.
    if (frame.format == PixelFormat::yuv420p && frame.width == f->width && frame.height == f->height) {
        const uint8_t* src[4] = {frame.data[0], frame.data[1], frame.data[2], nullptr};
        const int strides[4] = {frame.stride[0], frame.stride[1], frame.stride[2], 0};
        av_image_copy(f->data, f->linesize, src, strides, AV_PIX_FMT_YUV420P, f->width, f->height);
    } else {
        impl_->converter.convert(frame, f);
    }
    f->pts = ticks;
    // One frame at the nominal rate; the muxer takes the last picture's length from it.
    f->pkt_duration = av_rescale_q(1, av_inv_q(c->framerate), c->time_base);
    impl_->lastVideoTicks = ticks;
    impl_->send(c, impl_->videoStream, f);
    // Counts pictures given to the encoder, not packets written.
    ++impl_->videoFrames;
}

// Deinterleaves `frameCount` frames of `channels` floats into `pending`, sending an encoder frame
// each time the buffer is full. With 1024-sample frames, 300 pending and 2000 appended: 724
// complete a frame, 1024 fill another, and 252 stay pending. Zero frames changes nothing but
// leaves the counter as it is.
void MovieWriter::appendAudio(const float* interleaved, std::size_t frameCount) {
    if (!impl_ || impl_->finished || !impl_->audioCodec) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: no audio track is open.", quotedName(destination_)));
    }
    const std::size_t channels = impl_->pending.size();
    const int frameSize = impl_->audioFrame->nb_samples;
    std::size_t done = 0;
    while (done < frameCount) {
        // All channel vectors grow together, so channel 0's size stands for every channel.
        const std::size_t room = static_cast<std::size_t>(frameSize) - impl_->pending[0].size();
        const std::size_t take = std::min(room, frameCount - done);
        for (std::size_t ch = 0; ch < channels; ++ch) {
            auto& dst = impl_->pending[ch];
            // Sample i of this chunk for channel ch sits at (done + i) * channels + ch in the
            // interleaved input.
            const float* src = interleaved + done * channels + ch;
            for (std::size_t i = 0; i < take; ++i) dst.push_back(src[i * channels]);
        }
        done += take;
        if (impl_->pending[0].size() == static_cast<std::size_t>(frameSize)) impl_->sendAudioFrame(frameSize);
    }
    impl_->audioFramesIn += static_cast<std::int64_t>(frameCount);
}

// Flushes the video encoder, sends the last partial audio frame, flushes the audio encoder, then
// commits. Any failure cancels, removing the temporary file, and rethrows; a second call throws
// invalidArgument.
void MovieWriter::finish() {
    if (!impl_ || impl_->finished) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the writer is closed.", quotedName(destination_)));
    }
    try {
        if (impl_->videoCodec) impl_->send(impl_->videoCodec.get(), impl_->videoStream, nullptr);
        if (impl_->audioCodec) {
            if (!impl_->pending[0].empty()) impl_->sendAudioFrame(static_cast<int>(impl_->pending[0].size()));
            impl_->send(impl_->audioCodec.get(), impl_->audioStream, nullptr);
        }
        impl_->output.commit();
    } catch (...) {
        cancel();
        throw;
    }
    // Set only after a successful commit, so the destructor does not discard a completed file.
    impl_->finished = true;
}

// Marks the writer finished, so later appends and finish throw, and deletes the temporary file
// unless it was already renamed.
void MovieWriter::cancel() {
    if (!impl_) return;
    impl_->finished = true;
    impl_->output.discard();
}

std::int64_t MovieWriter::videoFramesWritten() const { return impl_ ? impl_->videoFrames : 0; }
std::int64_t MovieWriter::audioFramesWritten() const { return impl_ ? impl_->audioFramesIn : 0; }

// Copies the best video track of one file and the best audio track of another into a new movie
// without re-encoding, each track cut at `duration`.
void remuxVideoWithAudio(const std::filesystem::path& videoSource, const std::filesystem::path& audioSource,
                         const std::filesystem::path& destination, const MediaTime& duration) {
    const auto type = movieContainerTypeForPath(destination);
    if (!type) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: a movie must end in .mov, .mp4 or .m4v.",
                                     quotedName(destination)));
    }
    if (!duration.isNumeric() || duration <= MediaTime::zero()) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the length must be above 0.", quotedName(destination)));
    }
    auto videoInput = detail::openInput(videoSource);
    auto audioInput = detail::openInput(audioSource);
    const int videoIndex = av_find_best_stream(videoInput.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) {
        throw MediaError(MediaError::Kind::noSuchTrack,
                         fmt::format("{} has no video track.", quotedName(videoSource)));
    }
    const int audioIndex = av_find_best_stream(audioInput.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex < 0) {
        throw MediaError(MediaError::Kind::noSuchTrack,
                         fmt::format("{} has no audio track.", quotedName(audioSource)));
    }

    // On any throw below, destroying Output discards it, so a failed remux leaves no temporary
    // file behind.
    Output output(destination, *type);
    struct Source {
        AVFormatContext* input;
        AVStream* in;
        AVStream* out = nullptr;
        std::int64_t endTicks = 0;
        bool done = false;
        detail::PacketPtr packet = detail::makePacket();
        bool hasPacket = false;
    };
    Source sources[2] = {{videoInput.get(), videoInput->streams[videoIndex]},
                         {audioInput.get(), audioInput->streams[audioIndex]}};
    for (auto& s : sources) {
        s.out = avformat_new_stream(output.context, nullptr);
        if (s.out == nullptr) throw std::bad_alloc();
        int rc = avcodec_parameters_copy(s.out->codecpar, s.in->codecpar);
        if (rc < 0) fail(MediaError::Kind::writeFailed, destination, "a track could not be copied", rc);
        // A zero tag lets the destination muxer pick its own, since the source container's codec
        // tag may not be valid in the new container.
        s.out->codecpar->codec_tag = 0;
        // Only a request: the muxer may change out->time_base in writeHeader, which is why packets
        // are rescaled to it as they are written.
        s.out->time_base = s.in->time_base;
        s.out->avg_frame_rate = s.in->avg_frame_rate;
        size_t size = 0;
        const uint8_t* matrix = av_stream_get_side_data(s.in, AV_PKT_DATA_DISPLAYMATRIX, &size);
        // The display matrix is copied only when it is whole, nine 32-bit values.
        if (matrix != nullptr && size >= 9 * sizeof(int32_t)) {
            uint8_t* copy = av_stream_new_side_data(s.out, AV_PKT_DATA_DISPLAYMATRIX, size);
            if (copy == nullptr) throw std::bad_alloc();
            std::memcpy(copy, matrix, size);
        }
    }
    output.open();
    output.writeHeader();
    // The end in each input's own ticks: 10 s is 6000 ticks at 1/600 and 480000 at 1/48000.
    for (auto& s : sources) s.endTicks = detail::ticksFromTime(duration, s.in->time_base);

    // Leaves one packet of the chosen stream in `s.packet`, or marks the source done at end of
    // file or at the first packet at or past the end; packets of other streams are dropped.
    // Packets without a pts are kept as they are.
    auto refill = [&](Source& s) {
        while (!s.done && !s.hasPacket) {
            int rc = av_read_frame(s.input, s.packet.get());
            if (rc == AVERROR_EOF) {
                s.done = true;
                break;
            }
            if (rc < 0) {
                throw MediaError(MediaError::Kind::unreadableMedia,
                                 fmt::format("Could not read {}: {}.", quotedName(s.input->url), errorText(rc)));
            }
            if (s.packet->stream_index != s.in->index) {
                av_packet_unref(s.packet.get());
                continue;
            }
            if (s.packet->pts != AV_NOPTS_VALUE && s.packet->pts >= s.endTicks) {
                // The first picture past the end ends the track: pictures after it in decode
                // order may refer to it, and without it they would decode wrongly.
                av_packet_unref(s.packet.get());
                s.done = true;
                break;
            }
            // A packet straddling the end is shortened: endTicks 3000, pts 2900 and duration 200
            // give duration 100.
            if (s.packet->pts != AV_NOPTS_VALUE && s.packet->duration > 0 &&
                s.packet->pts + s.packet->duration > s.endTicks) {
                s.packet->duration = s.endTicks - s.packet->pts;
            }
            s.hasPacket = true;
        }
    };
    // Merges the two inputs by decode time: each round the source whose waiting packet has the
    // earlier dts is written, video on a tie; the loop ends once neither source has a packet.
    for (;;) {
        refill(sources[0]);
        refill(sources[1]);
        Source* next = nullptr;
        for (auto& s : sources) {
            if (!s.hasPacket) continue;
            if (next == nullptr ||
                av_compare_ts(s.packet->dts, s.in->time_base, next->packet->dts, next->in->time_base) < 0) {
                next = &s;
            }
        }
        if (next == nullptr) break;
        av_packet_rescale_ts(next->packet.get(), next->in->time_base, next->out->time_base);
        next->packet->stream_index = next->out->index;
        // The input byte position means nothing in the new file, so the muxer is told none is
        // known.
        next->packet->pos = -1;
        output.write(next->packet.get());
        next->hasPacket = false;
    }
    // Writes the trailer and renames the temporary file over the destination; a failure here
    // throws, and Output's destructor then removes the temporary.
    output.commit();
}

}  // namespace dz::media
