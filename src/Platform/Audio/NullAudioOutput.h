#pragma once
// An output that plays nowhere, on the MainLoop's clock: a started stream hears
// `sampleRate` frames per second of loop time, whatever was written, so a preview
// advances exactly with virtual time in tests and with the wall clock on a machine
// without a sound server. Each stream takes frames up to a fixed lead over its clock.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioPlayback.h"

namespace dz::audio {

class NullAudioOutput final : public AudioOutput {
public:
    // `bufferSeconds`: how far a stream's writes may run ahead of its clock.
    explicit NullAudioOutput(loop::MainLoop& loop, double bufferSeconds = 0.2);

    // Any uid is accepted. Throws AudioPlaybackError for a format without frames.
    std::unique_ptr<AudioOutputStream> openStream(const PcmFormat& format,
                                                  const std::optional<std::string>& deviceUID) override;

    // The devices streams were opened on, in order (none: the default output).
    std::vector<std::optional<std::string>> openedDevices() const;

private:
    loop::MainLoop& loop_;
    double bufferSeconds_;
    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> opened_;
};

}  // namespace dz::audio
