#include "Platform/Audio/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace dz::audio {

// The threaded main loop and the context: shared by the output and its streams, so
// that a stream outlives neither.
struct PulseAudioOutput::Connection {
    explicit Connection(loop::MainLoop& loop) : loop(loop) {}
    ~Connection() {
        if (mainloop != nullptr) pa_threaded_mainloop_stop(mainloop);
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (mainloop != nullptr) pa_threaded_mainloop_free(mainloop);
    }

    loop::MainLoop& loop;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    bool timedOut = false;  // under the main loop's lock
};

namespace {

using Connection = PulseAudioOutput::Connection;

class Locked {
public:
    explicit Locked(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
    ~Locked() { pa_threaded_mainloop_unlock(mainloop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

void signalMainloop(pa_threaded_mainloop* mainloop) { pa_threaded_mainloop_signal(mainloop, 0); }

// Frames written ahead of the listener: enough to ride out a busy moment of decoding,
// short enough that a level change is heard soon after it is made.
constexpr pa_usec_t kTargetLatency = 150'000;

class PulseStream final : public AudioOutputStream {
public:
    PulseStream(std::shared_ptr<Connection> connection, const PcmFormat& format, pa_stream* stream)
        : connection_(std::move(connection)), format_(format), stream_(stream) {
        pa_stream_set_write_callback(stream_, &PulseStream::onWritable, this);
    }

    ~PulseStream() override {
        Locked lock(connection_->mainloop);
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
        Locked lock(connection_->mainloop);
        return writableLocked();
    }

    std::int64_t write(const float* interleaved, std::int64_t frameCount) override {
        Locked lock(connection_->mainloop);
        const std::int64_t frames = std::min(frameCount, writableLocked());
        if (frames <= 0) return 0;
        const auto bytes = static_cast<std::size_t>(frames) * frameBytes();
        if (pa_stream_write(stream_, interleaved, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return 0;
        return frames;
    }

    void waitWritable(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(signalMutex_);
        signal_.wait_for(lock, timeout, [this] { return signalled_; });
        signalled_ = false;
    }

    void wake() override { notify(); }

    void start() override { cork(false); }
    void pause() override { cork(true); }

    void flush() override {
        Locked lock(connection_->mainloop);
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }

    std::int64_t framesPlayed() override {
        Locked lock(connection_->mainloop);
        // libpulse's own interpolation runs on from the moment the stream is uncorked, also
        // while the server still waits to start it or has run dry, and then holds the clock
        // until real playback catches up. This runs on only while the server says it plays.
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (info == nullptr) return played_;
        const double rate = format_.sampleRate;
        const double perByte = 1.0 / static_cast<double>(frameBytes());
        double frames = static_cast<double>(std::max<std::int64_t>(info->read_index, 0)) * perByte;
        if (!corked_) {
            const double latency = static_cast<double>(info->sink_usec) - static_cast<double>(info->transport_usec);
            frames -= latency * rate / 1e6;
            if (info->playing) frames += static_cast<double>(pa_timeval_age(&info->timestamp)) * rate / 1e6;
        }
        // Nothing can have been heard that was never written.
        frames = std::min(frames, static_cast<double>(std::max<std::int64_t>(info->write_index, 0)) * perByte);
        if (frames > 0) played_ = std::max(played_, static_cast<std::int64_t>(frames));
        return played_;
    }

    void whenPlayed(loop::Work done) override {
        Locked lock(connection_->mainloop);
        pa_operation* op = pa_stream_drain(stream_, &PulseStream::onDrained, this);
        if (op == nullptr) {
            connection_->loop.post(std::move(done));
            return;
        }
        drains_.emplace_back(op, std::move(done));
    }

private:
    std::size_t frameBytes() const { return sizeof(float) * static_cast<std::size_t>(format_.channelCount); }

    std::int64_t writableLocked() {
        const std::size_t bytes = pa_stream_writable_size(stream_);
        if (bytes == static_cast<std::size_t>(-1)) return 0;
        return static_cast<std::int64_t>(bytes / frameBytes());
    }

    void cork(bool paused) {
        Locked lock(connection_->mainloop);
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
        signal_.notify_all();
    }

    // On libpulse's thread, its lock held.
    static void onWritable(pa_stream*, std::size_t, void* self) { static_cast<PulseStream*>(self)->notify(); }
    static void onDrained(pa_stream*, int, void* self) {
        auto* stream = static_cast<PulseStream*>(self);
        if (stream->drains_.empty()) return;
        auto drain = std::move(stream->drains_.front());
        stream->drains_.pop_front();
        pa_operation_unref(drain.first);
        stream->connection_->loop.post(std::move(drain.second));
    }

    std::shared_ptr<Connection> connection_;
    PcmFormat format_;
    pa_stream* stream_;
    std::int64_t played_ = 0;                                   // under libpulse's lock
    bool corked_ = true;                                        // under libpulse's lock
    std::deque<std::pair<pa_operation*, loop::Work>> drains_;   // under libpulse's lock

    std::mutex signalMutex_;
    std::condition_variable signal_;
    bool signalled_ = false;
};

std::string pulseError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

}  // namespace

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::connect(loop::MainLoop& loop,
                                                            const std::string& applicationName) {
    auto connection = std::make_shared<Connection>(loop);
    connection->mainloop = pa_threaded_mainloop_new();
    if (connection->mainloop == nullptr) return nullptr;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->mainloop);
    connection->context = pa_context_new(api, applicationName.c_str());
    if (connection->context == nullptr) return nullptr;
    pa_context_set_state_callback(
        connection->context, [](pa_context*, void* mainloop) { signalMainloop(static_cast<pa_threaded_mainloop*>(mainloop)); },
        connection->mainloop);
    if (pa_context_connect(connection->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;

    // A server that accepts the connection but never answers must not hang the caller.
    timeval deadline{};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, 2'000'000);
    pa_time_event* timeout = api->time_new(
        api, &deadline,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
            auto* c = static_cast<Connection*>(userdata);
            c->timedOut = true;
            signalMainloop(c->mainloop);
        },
        connection.get());
    if (pa_threaded_mainloop_start(connection->mainloop) < 0) return nullptr;

    bool ready = false;
    {
        Locked lock(connection->mainloop);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(connection->context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || connection->timedOut) break;
            pa_threaded_mainloop_wait(connection->mainloop);
        }
        if (timeout != nullptr) api->time_free(timeout);
    }
    if (!ready) return nullptr;
    return std::unique_ptr<PulseAudioOutput>(new PulseAudioOutput(std::move(connection)));
}

PulseAudioOutput::~PulseAudioOutput() = default;

std::unique_ptr<AudioOutputStream> PulseAudioOutput::openStream(const PcmFormat& format,
                                                                const std::optional<std::string>& deviceUID) {
    const std::string device = deviceUID ? "\u201C" + *deviceUID + "\u201D" : "the default output";
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = format.sampleRate > 0 ? static_cast<std::uint32_t>(format.sampleRate) : 0;
    spec.channels = format.channelCount > 0 && format.channelCount <= static_cast<int>(PA_CHANNELS_MAX)
                        ? static_cast<std::uint8_t>(format.channelCount)
                        : 0;
    if (!pa_sample_spec_valid(&spec)) throw AudioPlaybackError("The audio output cannot play this sample format.");

    Locked lock(connection_->mainloop);
    pa_context* context = connection_->context;
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        throw AudioPlaybackError("Could not play sound on " + device + ": the sound server is gone.");
    }
    pa_stream* stream = pa_stream_new(context, "Dozazediz playback", &spec, nullptr);
    if (stream == nullptr) {
        throw AudioPlaybackError("Could not play sound on " + device + ": " + pulseError(context) + ".");
    }
    pa_stream_set_state_callback(
        stream, [](pa_stream*, void* mainloop) { signalMainloop(static_cast<pa_threaded_mainloop*>(mainloop)); },
        connection_->mainloop);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    const char* sink = deviceUID ? deviceUID->c_str() : nullptr;
    bool connected = pa_stream_connect_playback(stream, sink, &attributes, flags, nullptr, nullptr) >= 0;
    while (connected) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) connected = false;
        else pa_threaded_mainloop_wait(connection_->mainloop);
    }
    if (!connected) {
        const std::string reason = pulseError(context);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        throw AudioPlaybackError("Could not play sound on " + device + ": " + reason + ".");
    }
    return std::make_unique<PulseStream>(connection_, format, stream);
}

}  // namespace dz::audio
