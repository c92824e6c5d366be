#pragma once
// The last stage of the offline mix: master gain, a "glue" compressor whose threshold
// and ratio follow one amount setting, and a peak limiter with a ceiling of -1 dBFS,
// applied frame by frame in place.
//
// One processor serves exactly one render: its smoothed compressor and limiter gains
// carry over from one block to the next, so feeding a signal in blocks of any size
// gives the same samples as feeding it in one piece.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Dozazediz/Models/ProjectSettings.h"

namespace dz::engines {

class MasterBusProcessor {
public:
    // 10^(-1/20): nothing leaves the limiter louder than -1 dBFS.
    static constexpr double kCeiling = 0.8912509381337456;

    MasterBusProcessor(const models::MasterBusSettings& settings, double sampleRate);

    // Rewrites `frameCount` frames of non-interleaved 32-bit float channels in place. With
    // no channel, no frame or a missing channel pointer, nothing changes (state included).
    void process(std::span<float* const> channels, std::size_t frameCount);

    const models::MasterBusSettings& settings() const { return settings_; }
    double sampleRate() const { return sampleRate_; }
    double compressorGainDB() const { return compressorGainDB_; }
    double limiterGainDB() const { return limiterGainDB_; }

private:
    models::MasterBusSettings settings_;
    double sampleRate_;
    double compressorAttackCoefficient_;
    double compressorReleaseCoefficient_;
    double limiterReleaseCoefficient_;
    double compressorGainDB_ = 0;
    double limiterGainDB_ = 0;
};

}  // namespace dz::engines
