/*
 * Plays float PCM on the sound server: openStream checks the format, creates a stream that starts
 * corked and waits under the connection's lock until the server reports it ready, then wraps it in
 * a PulseStream. PulseStream takes that lock around every libpulse call, turns write callbacks
 * into a condition-variable wake-up for waitWritable, estimates the played position from the
 * server's timing info, and queues drain operations whose completions it posts to the MainLoop.
 * Each stream holds a share of the connection, so the connection lives at least as long as the
 * stream.
 */
#include "Platform/Audio/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "Platform/Audio/PulseConnection.h"

namespace dz::audio {

namespace {

// Frames written ahead of the listener: enough to ride out a busy moment of decoding,
// short enough that a level change is heard soon after it is made.
constexpr pa_usec_t kTargetLatency = 150'000;

class PulseStream final : public AudioOutputStream {
public:
    // Takes over the reference to a stream that is already ready; the write callback keeps this
    // pointer until the destructor clears it.
    PulseStream(loop::MainLoop& loop, std::shared_ptr<PulseConnection> connection, const PcmFormat& format,
                pa_stream* stream)
        : loop_(loop), connection_(std::move(connection)), format_(format), stream_(stream) {
        pa_stream_set_write_callback(stream_, &PulseStream::onWritable, this);
    }

    // Pending drains are cancelled and their work is dropped, never posted; the callbacks are
    // cleared before disconnecting so none can reach a destroyed object.
    ~PulseStream() override {
        PulseConnection::Lock lock(*connection_);
        for (auto& drain : drains_) {
            pa_operation_cancel(drain.first);
            pa_operation_unref(drain.first);
        }
        drains_.clear();
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    const PcmFormat& format() const override { return format_; }

    std::int64_t writableFrames() override {
        PulseConnection::Lock lock(*connection_);
        return writableLocked();
    }

    std::int64_t write(const float* interleaved, std::int64_t frameCount) override {
        PulseConnection::Lock lock(*connection_);
        // Writes no more than the server takes now, so the result may be short: stereo has 8-byte
        // frames, and 4096 writable bytes allow 512 frames. A failed write reports 0 frames.
        const std::int64_t frames = std::min(frameCount, writableLocked());
        if (frames <= 0) return 0;
        const auto bytes = static_cast<std::size_t>(frames) * frameBytes();
        if (pa_stream_write(stream_, interleaved, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return 0;
        return frames;
    }

    void waitWritable(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(signalMutex_);
        // Returns on a write callback, a wake() or the timeout; the flag is cleared in every case,
        // so one signal satisfies one wait.
        signal_.wait_for(lock, timeout, [this] { return signalled_; });
        signalled_ = false;
    }

    void wake() override { notify(); }

    void start() override { cork(false); }
    void pause() override { cork(true); }

    // Discards what the server holds but has not yet played; the operation's result is not
    // awaited.
    void flush() override {
        PulseConnection::Lock lock(*connection_);
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }

    std::int64_t framesPlayed() override {
        PulseConnection::Lock lock(*connection_);
        // libpulse's own interpolation runs on from the moment the stream is uncorked, also
        // while the server still waits to start it or has run dry, and then holds the clock
        // until real playback catches up. This runs on only while the server says it plays.
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (info == nullptr) return played_;
        const double rate = format_.sampleRate;
        const double perByte = 1.0 / static_cast<double>(frameBytes());
        // read_index counts bytes the server has taken from the stream. At 48000 Hz stereo, 384000
        // bytes read give 48000 frames; a 50 ms sink latency with no transport time takes 2400
        // off, and 10 ms since the timestamp while playing adds 480, giving 46080.
        double frames = static_cast<double>(std::max<std::int64_t>(info->read_index, 0)) * perByte;
        if (!corked_) {
            const double latency = static_cast<double>(info->sink_usec) - static_cast<double>(info->transport_usec);
            frames -= latency * rate / 1e6;
            if (info->playing) frames += static_cast<double>(pa_timeval_age(&info->timestamp)) * rate / 1e6;
        }
        // Nothing can have been heard that was never written.
        frames = std::min(frames, static_cast<double>(std::max<std::int64_t>(info->write_index, 0)) * perByte);
        // The reported value never goes backwards, and stays 0 until the estimate turns positive.
        if (frames > 0) played_ = std::max(played_, static_cast<std::int64_t>(frames));
        return played_;
    }

    void whenPlayed(loop::Work done) override {
        PulseConnection::Lock lock(*connection_);
        // The drain callback resolves the oldest queued drain; when libpulse gives no operation
        // the work is still posted, so done runs on the loop either way.
        pa_operation* op = pa_stream_drain(stream_, &PulseStream::onDrained, this);
        if (op == nullptr) {
            loop_.post(std::move(done));
            return;
        }
        drains_.emplace_back(op, std::move(done));
    }

private:
    std::size_t frameBytes() const { return sizeof(float) * static_cast<std::size_t>(format_.channelCount); }

    std::int64_t writableLocked() {
        const std::size_t bytes = pa_stream_writable_size(stream_);
        // pa_stream_writable_size answers (size_t)-1 on error, counted here as nothing writable;
        // the integer division drops any partial frame.
        if (bytes == static_cast<std::size_t>(-1)) return 0;
        return static_cast<std::int64_t>(bytes / frameBytes());
    }

    void cork(bool paused) {
        PulseConnection::Lock lock(*connection_);
        // corked_ changes before the server confirms, so framesPlayed stops adding latency and
        // elapsed time at once.
        corked_ = paused;
        if (pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
        // Ask for the server's view at once rather than at the next automatic update.
        if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }

    void notify() {
        {
            std::lock_guard lock(signalMutex_);
            signalled_ = true;
        }
        // Notified after the mutex is released, so the woken thread can take it straight away.
        signal_.notify_all();
    }

    // On libpulse's thread, its lock held.
    static void onWritable(pa_stream*, std::size_t, void* self) { static_cast<PulseStream*>(self)->notify(); }
    static void onDrained(pa_stream*, int, void* self) {
        auto* stream = static_cast<PulseStream*>(self);
        // A drain completion with nothing queued is ignored.
        if (stream->drains_.empty()) return;
        auto drain = std::move(stream->drains_.front());
        stream->drains_.pop_front();
        pa_operation_unref(drain.first);
        stream->loop_.post(std::move(drain.second));
    }

    loop::MainLoop& loop_;
    std::shared_ptr<PulseConnection> connection_;
    PcmFormat format_;
    pa_stream* stream_;
    std::int64_t played_ = 0;                                   // under libpulse's lock
    bool corked_ = true;                                        // under libpulse's lock
    std::deque<std::pair<pa_operation*, loop::Work>> drains_;   // under libpulse's lock

    std::mutex signalMutex_;
    std::condition_variable signal_;
    bool signalled_ = false;
};

// Turns the context's last error code into libpulse's message text.
std::string pulseError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

}  // namespace

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::connect(loop::MainLoop& loop,
                                                            const std::string& applicationName) {
    // Made shared here so that every stream can keep the connection alive.
    std::shared_ptr<PulseConnection> connection = PulseConnection::open(applicationName.c_str());
    if (!connection) return nullptr;
    return std::unique_ptr<PulseAudioOutput>(new PulseAudioOutput(loop, std::move(connection)));
}

PulseAudioOutput::~PulseAudioOutput() = default;

std::unique_ptr<AudioOutputStream> PulseAudioOutput::openStream(const PcmFormat& format,
                                                                const std::optional<std::string>& deviceUID) {
    // The quoted sink name, or a general phrase, used only in error messages.
    const std::string device = deviceUID ? "\u201C" + *deviceUID + "\u201D" : "the default output";
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    // Rates and channel counts that the sample spec cannot hold become 0, which
    // pa_sample_spec_valid rejects, so such formats fail before the server is touched.
    sampleFormat.rate = format.sampleRate > 0 ? static_cast<std::uint32_t>(format.sampleRate) : 0;
    sampleFormat.channels = format.channelCount > 0 && format.channelCount <= static_cast<int>(PA_CHANNELS_MAX)
                        ? static_cast<std::uint8_t>(format.channelCount)
                        : 0;
    if (!pa_sample_spec_valid(&sampleFormat)) throw AudioPlaybackError("The audio output cannot play this sample format.");

    PulseConnection::Lock lock(*connection_);
    pa_context* context = connection_->context();
    // A connection whose server has gone away cannot create streams, so this fails early with a
    // clear message.
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        throw AudioPlaybackError("Could not play sound on " + device + ": the sound server is gone.");
    }
    pa_stream* stream = pa_stream_new(context, "Dozazediz playback", &sampleFormat, nullptr);
    if (stream == nullptr) {
        throw AudioPlaybackError("Could not play sound on " + device + ": " + pulseError(context) + ".");
    }
    // Lets the wait below wake on each stream state change; the callback is removed again on
    // failure.
    pa_stream_set_state_callback(
        stream, [](pa_stream*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); },
        connection_.get());

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // Fields set to -1 are left to the server. Example: 150 ms at 48000 Hz stereo float is 7200
    // frames, or 57600 bytes.
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &sampleFormat));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // Starting corked matches corked_'s initial true; automatic timing updates keep current the
    // info that framesPlayed reads.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    // A null sink name lets the server pick its default sink.
    const char* sink = deviceUID ? deviceUID->c_str() : nullptr;
    bool connected = pa_stream_connect_playback(stream, sink, &attributes, flags, nullptr, nullptr) >= 0;
    // Re-checks the state after each wake-up: ready ends the wait, and any state outside the good
    // ones ends it as a failure.
    while (connected) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) connected = false;
        else connection_->waitForSignal();
    }
    if (!connected) {
        // The error text is read before the stream is released; the reference is dropped here,
        // never handed to a PulseStream.
        const std::string reason = pulseError(context);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        throw AudioPlaybackError("Could not play sound on " + device + ": " + reason + ".");
    }
    return std::make_unique<PulseStream>(loop_, connection_, format, stream);
}

}  // namespace dz::audio
