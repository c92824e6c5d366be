/*
 * Generates the slate cue: a sine sweep whose frequency moves linearly from start to end, with a
 * 12 ms fade at each end. The cue is given as float samples, as a mono PCM buffer, or as a 16-bit
 * mono WAV file in memory, and every form is built from samples(). guideSlateTime places the cue
 * before time zero by its duration plus the output latency compensation.
 */
#include "Dozazediz/Engines/SlateCueEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dz::engines {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMaximumSampleCount = 4294967295.0;

// Rates below 1, and NaN, become 1.
double clampedRate(double sampleRate) { return sampleRate >= 1 ? sampleRate : 1.0; }

std::size_t sampleCount(const models::SlateCueSignature& signature, double rate) {
    const double n = std::round(signature.durationSeconds * rate);
    // Durations that round below one sample, NaN, or counts past the 32-bit limit give a single
    // sample, so the output is never empty. For example, 0.15 s at 48000 Hz gives 7200 samples.
    if (!(n >= 1) || n > kMaximumSampleCount) return 1;
    return static_cast<std::size_t>(n);
}

void putLittleEndian(crypto::Bytes& out, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(crypto::Bytes& out, const char (&text)[5]) { out.insert(out.end(), text, text + 4); }

}  // namespace

models::SlateCueSignature SlateCueEngine::standardSignature() { return {1, 48000, 0.15, 2200, 3400, 0.82}; }

std::vector<float> SlateCueEngine::samples(const models::SlateCueSignature& signature) {
    const double r = clampedRate(signature.sampleRate);
    const std::size_t count = sampleCount(signature, r);
    const double n = static_cast<double>(count);
    // 12 ms of samples.
    const double fadeSamples = std::trunc(r * 0.012);
    // At 48000 Hz the fade is 576 samples. Below about 83.3 Hz it would truncate to 0, so it is
    // held at 1 to avoid dividing by zero.
    const double fade = fadeSamples >= 1 ? fadeSamples : 1.0;
    // With a single sample the denominator is 1 and i is 0, so the frequency is just the start
    // frequency.
    const double sweepDenominator = std::max(n - 1, 1.0);

    std::vector<float> out;
    out.reserve(count);
    double phase = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const double i = static_cast<double>(index);
        const double frequency =
            signature.startFrequency + (signature.endFrequency - signature.startFrequency) * (i / sweepDenominator);
        // Advanced before the sine is taken: the first sample already has one step of phase.
        phase = phase + frequency * kTwoPi / r;
        // The envelope rises over the first fade samples and falls over the last, capped at 1 and
        // never negative. With 576-sample fades, sample 288 is at 0.5.
        const double envelope = std::max(std::min(std::min(i / fade, 1.0), std::min((n - 1 - i) / fade, 1.0)), 0.0);
        out.push_back(static_cast<float>(signature.amplitude * std::sin(phase) * envelope));
    }
    return out;
}

std::optional<audio::MonoPcmBuffer> SlateCueEngine::pcmBuffer(const models::SlateCueSignature& signature) {
    const std::vector<float> cue = samples(signature);
    // The buffer is made with the signature's own rate, not the clamped one; a failed make gives
    // nullopt.
    auto buffer = audio::MonoPcmBuffer::make(signature.sampleRate, static_cast<std::uint32_t>(cue.size()));
    if (!buffer) return std::nullopt;
    std::copy(cue.begin(), cue.end(), buffer->channelData().begin());
    buffer->setFrameLength(static_cast<std::uint32_t>(cue.size()));
    return buffer;
}

std::int16_t SlateCueEngine::wavSample(float x) {
    // Written as !(x < 1.0f) so that NaN and anything at or above 1 map to 32767. Smaller values
    // are clamped at -1 and scaled, so -1 gives -32767.
    if (!(x < 1.0f)) return 32767;
    return static_cast<std::int16_t>(std::lround(std::max(x, -1.0f) * 32767.0f));
}

std::optional<crypto::Bytes> SlateCueEngine::wavData(const models::SlateCueSignature& signature) {
    if (!std::isfinite(signature.sampleRate) || signature.sampleRate <= 0) return std::nullopt;
    const std::vector<float> cue = samples(signature);
    const double rate = std::round(signature.sampleRate);
    const std::uint64_t dataBytes = 2 * static_cast<std::uint64_t>(cue.size());
    // The RIFF size field holds 36 + data bytes in 32 bits, and rates of 2^31 or more are refused.
    // For example, 7200 samples give 14400 data bytes and a RIFF size of 14436.
    if (cue.empty() || rate >= 2147483648.0 || dataBytes + 36 > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const auto r = static_cast<std::uint32_t>(rate);

    crypto::Bytes out;
    out.reserve(44 + dataBytes);
    putText(out, "RIFF");
    putLittleEndian(out, static_cast<std::uint32_t>(36 + dataBytes), 4);
    putText(out, "WAVE");
    putText(out, "fmt ");
    // A 16-byte fmt chunk: the byte rate is 2 × rate and the block align is 2, since each mono
    // frame is one 16-bit sample.
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);  // integer PCM
    putLittleEndian(out, 1, 2);  // one channel
    putLittleEndian(out, r, 4);
    putLittleEndian(out, 2 * r, 4);
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, 16, 2);
    putText(out, "data");
    putLittleEndian(out, static_cast<std::uint32_t>(dataBytes), 4);
    // Each sample's two's-complement bits are written low byte first.
    for (float x : cue) putLittleEndian(out, static_cast<std::uint16_t>(wavSample(x)), 2);
    return out;
}

media::MediaTime SlateAlignmentDefaults::guideSlateTime(const models::SlateCueSignature& signature) {
    // A cue that starts at this time ends at minus the compensation. With duration d and
    // compensation c, the result is −(d + c) s on a 60000 timescale.
    return media::MediaTime::fromSeconds(-(signature.durationSeconds + guideOutputLatencyCompensationSeconds), 60000);
}

}  // namespace dz::engines
