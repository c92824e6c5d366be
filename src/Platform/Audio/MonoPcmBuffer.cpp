/*
 * Guards the two ways a mono buffer's shape is set: when it is made, and when the number of frames
 * holding sound changes.
 */
#include "Platform/Audio/MonoPcmBuffer.h"

#include <cmath>
#include <stdexcept>

namespace dz::audio {

std::optional<MonoPcmBuffer> MonoPcmBuffer::make(double sampleRate, std::uint32_t frameCapacity) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || frameCapacity == 0) return std::nullopt;
    return MonoPcmBuffer(sampleRate, frameCapacity);
}

void MonoPcmBuffer::setFrameLength(std::uint32_t frames) {
    // A length equal to the capacity is allowed; when this throws, the old length stays.
    if (frames > frameCapacity()) throw std::out_of_range("frame length beyond the buffer's capacity");
    frameLength_ = frames;
}

}  // namespace dz::audio
