/*
 * Applies master gain, a soft-knee compressor and a peak limiter to each frame in turn. Each
 * frame's level is the largest absolute sample across its channels, so every channel of a frame
 * gets the same gain. The compressor and limiter gains are kept in members and smoothed one-pole
 * toward a target worked out for each frame, which is what lets process run on consecutive blocks
 * of one render. The three coefficients are computed once, from the sample rate, in the
 * constructor.
 */
#include "Dozazediz/Engines/MasterBusEngine.h"

#include <algorithm>
#include <cmath>

namespace dz::engines {

namespace {

constexpr double kLevelFloor = 1e-6;
constexpr double kSilenceDB = -96.0;
constexpr double kKneeHalfWidthDB = 3.0;  // a 6 dB soft knee around the threshold

// One-pole coefficient exp(-1/(rate·seconds)). The product is held at least 1, so a zero or tiny
// rate gives exp(-1) instead of dividing by zero. At 48000 Hz and 0.03 s this is exp(-1/1440) ≈
// 0.99931.
double smoothingCoefficient(double sampleRate, double seconds) {
    return std::exp(-1.0 / std::max(sampleRate * seconds, 1.0));
}

// At or below -96 dB the gain is exactly zero, not a tiny positive factor.
double linear(double dB) { return dB <= kSilenceDB ? 0.0 : std::pow(10.0, dB / 20.0); }

}  // namespace

MasterBusProcessor::MasterBusProcessor(const models::MasterBusSettings& settings, double sampleRate)
    : settings_(settings),
      sampleRate_(sampleRate),
      compressorAttackCoefficient_(smoothingCoefficient(sampleRate, 0.03)),
      compressorReleaseCoefficient_(smoothingCoefficient(sampleRate, 0.18)),
      limiterReleaseCoefficient_(smoothingCoefficient(sampleRate, 0.06)) {}

void MasterBusProcessor::process(std::span<float* const> channels, std::size_t frameCount) {
    if (channels.empty() || frameCount == 0) return;
    for (float* channel : channels)
        if (!channel) return;

    const double amount = settings_.glueCompressionAmount;
    // A negative or NaN amount turns the compressor off, makeup included.
    const bool compressing = settings_.compressorEnabled && amount >= 0.0;
    // The amount is capped at 100 and mapped to 0...1. At 50, a = 0.5 gives a threshold of -19 dB
    // and a ratio of 3.1; at 100 it gives -30 dB and 5:1.
    const double a = std::min(amount, 100.0) / 100.0;
    const double threshold = -8.0 - 22.0 * a;
    const double ratio = 1.2 + 3.8 * a;
    const bool limiting = settings_.limiterEnabled;

    for (std::size_t i = 0; i < frameCount; ++i) {
        double peak = 0.0;
        for (float* channel : channels) peak = std::max(peak, std::fabs(static_cast<double>(channel[i])));

        double gainDB = settings_.gainDB;
        // At amount 0 this whole block is skipped, so no makeup gain is applied and
        // compressorGainDB_ keeps whatever value it had.
        if (compressing && a > 0.0) {
            const double level = 20.0 * std::log10(std::max(peak, kLevelFloor));
            const double overshoot = level - threshold;
            double reduction;
            if (overshoot <= -kKneeHalfWidthDB) {
                reduction = 0.0;
            } else if (overshoot >= kKneeHalfWidthDB) {
                reduction = overshoot / ratio - overshoot;
            } else {
                // Quadratic knee across 6 dB: x runs 0...6 and the reduction starts at 0. At x = 6
                // it reaches (1/ratio−1)·36/12 = 3(1/ratio−1), which is the straight part's
                // overshoot/ratio − overshoot at overshoot 3, so the curve joins without a step.
                const double x = overshoot + kKneeHalfWidthDB;
                reduction = (1.0 / ratio - 1.0) * (x * x) / 12.0;
            }
            const double target = reduction + settings_.glueCompressionMakeupDB;
            // A falling target, meaning more reduction, uses the faster 30 ms attack; a rising one
            // uses the 180 ms release.
            const double k = target < compressorGainDB_ ? compressorAttackCoefficient_ : compressorReleaseCoefficient_;
            compressorGainDB_ = compressorGainDB_ * k + target * (1.0 - k);
            gainDB = settings_.gainDB + compressorGainDB_;
        }

        double gain = linear(gainDB);
        if (limiting) {
            const double after = peak * gain;
            // Wanted is the dB gain that brings the frame's peak down to kCeiling, or 0 dB when
            // the peak is already at or under it. A lower target is taken at once; recovery
            // follows the 60 ms release.
            const double wanted = after > kCeiling ? 20.0 * std::log10(std::max(kCeiling / after, kLevelFloor)) : 0.0;
            if (wanted < limiterGainDB_) {
                limiterGainDB_ = wanted;
            } else {
                limiterGainDB_ = limiterGainDB_ * limiterReleaseCoefficient_ + wanted * (1.0 - limiterReleaseCoefficient_);
            }
            gain *= linear(limiterGainDB_);
        }

        for (float* channel : channels) {
            double s = static_cast<double>(channel[i]) * gain;
            // The clamp keeps every sample within ±kCeiling even where the wanted gain was floored
            // at -120 dB by kLevelFloor.
            if (limiting) s = std::clamp(s, -kCeiling, kCeiling);
            channel[i] = static_cast<float>(s);
        }
    }
}

}  // namespace dz::engines
