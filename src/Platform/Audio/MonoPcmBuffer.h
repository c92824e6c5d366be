#pragma once
// One channel of 32-bit float samples at a sample rate, ready to be played: what the
// slate cue hands to playback. The capacity is fixed when the buffer is made; the frame
// length says how many of those frames hold sound.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dz::audio {

class MonoPcmBuffer {
public:
    // None when the rate is not a positive finite number or the capacity is 0: no
    // output can play such a buffer.
    static std::optional<MonoPcmBuffer> make(double sampleRate, std::uint32_t frameCapacity);

    double sampleRate() const { return sampleRate_; }
    std::uint32_t frameCapacity() const { return static_cast<std::uint32_t>(samples_.size()); }
    std::uint32_t frameLength() const { return frameLength_; }
    // Throws std::out_of_range beyond the capacity.
    void setFrameLength(std::uint32_t frames);

    // All `frameCapacity()` frames, to be filled.
    std::span<float> channelData() { return samples_; }
    // The first `frameLength()` frames.
    std::span<const float> samples() const { return std::span<const float>(samples_).first(frameLength_); }

    friend bool operator==(const MonoPcmBuffer&, const MonoPcmBuffer&) = default;

private:
    MonoPcmBuffer(double sampleRate, std::uint32_t frameCapacity) : sampleRate_(sampleRate), samples_(frameCapacity) {}

    double sampleRate_;
    std::vector<float> samples_;
    std::uint32_t frameLength_ = 0;
};

}  // namespace dz::audio
