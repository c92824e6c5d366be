#pragma once
// The sound server's outputs through libpulse (a PulseAudio server, or PipeWire's server
// for it). A stream is played on the sink whose name is the device uid, or on the
// server's default sink; its clock is the server's playback time, which counts what
// the listener has heard, latency included.
//
// libpulse runs its own event thread; every call here takes its lock, so streams may be
// used from any thread. Completions reach the caller through the MainLoop.

#include <memory>
#include <optional>
#include <string>

#include "Platform/Audio/AudioPlayback.h"

namespace dz::audio {

class PulseConnection;

class PulseAudioOutput final : public AudioOutput {
public:
    // Connects to the running server without ever starting one. None when no server
    // answers (within two seconds).
    static std::unique_ptr<PulseAudioOutput> connect(loop::MainLoop& loop,
                                                     const std::string& applicationName = "Dozazediz");
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    // Throws AudioPlaybackError when the server is gone or refuses the stream (an unknown
    // sink name among others).
    std::unique_ptr<AudioOutputStream> openStream(const PcmFormat& format,
                                                  const std::optional<std::string>& deviceUID) override;

private:
    PulseAudioOutput(loop::MainLoop& loop, std::shared_ptr<PulseConnection> connection)
        : loop_(loop), connection_(std::move(connection)) {}
    loop::MainLoop& loop_;
    // Shared with the streams, so that none outlives the connection.
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace dz::audio
