/*
 * Turns a take's first audio track into display waveform values. readBuckets probes the file,
 * checks that it has a usable audio track, rate and duration, then reads mono buffers and sorts
 * each sample into one of bucketCount equal stretches of time. samples() links the outer
 * cancellation token to the reader, picks the name-seeded fallback when reading gives nothing, and
 * scales the result with normalize(). WaveformAnalysisCoordinator lets one computation in at a
 * time through a first-come gate and runs it on the executor.
 */
#include "Dozazediz/Engines/WaveformAnalysisEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Dozazediz/Engines/AudioReaderCancellation.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/Text/Text.h"

namespace dz::engines {

namespace {

// Per-bucket running peak, sum of squares and sample count, all zero at the start and indexed by
// the same bucket number.
struct Buckets {
    explicit Buckets(std::size_t count) : peak(count), sumOfSquares(count), number(count) {}
    std::vector<double> peak;
    std::vector<double> sumOfSquares;
    std::vector<std::int64_t> number;
};

// Everything between opening the file and scaling: none when the fallback is due, or
// when the computation was cancelled (the caller tells the two apart).
std::optional<std::vector<double>> readBuckets(const models::StackClip& clip, std::size_t bucketCount,
                                               const loop::CancellationToken& cancellation,
                                               AudioReaderCancellation& readerCancellation) {
    const media::AssetInfo asset = media::probeAsset(clip.filePath);
    const media::AudioTrackInfo* track = asset.firstAudioTrack();
    if (track == nullptr) return std::nullopt;
    const double rate = track->sampleRate;
    // The negated comparison also turns away a NaN rate, along with zero and negative rates.
    if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
    if (cancellation.isCancelled()) return std::nullopt;
    // A duration that is unknown or not finite cannot place samples in time.
    const double expected = std::trunc(rate * asset.duration.seconds());
    if (!std::isfinite(expected) || expected < 0) return std::nullopt;

    media::AudioReaderOptions options;
    options.mono = true;
    media::AudioReader reader(clip.filePath, options);
    InstalledReader installed(readerCancellation, reader);
    // Checked again because opening the reader can take a while.
    if (cancellation.isCancelled()) return std::nullopt;

    Buckets buckets(bucketCount);
    // At least 1, so a zero-length duration does not divide by zero.
    const double span = std::max(expected, 1.0);
    const double count = static_cast<double>(bucketCount);
    double index = 0;
    media::AudioBuffer buffer;
    for (;;) {
        if (cancellation.isCancelled()) break;
        try {
            if (!reader.read(buffer)) break;
        } catch (const std::exception&) {
            break;  // a reader that fails part way ends like the end of the track
        }
        for (float s : buffer.samples) {
            // Example: span 120000 and 240 buckets put sample 60000 in bucket 120. Sample 130000
            // gives 260, which is clamped to 239, so extra samples past the expected count pile
            // into the last bucket.
            const double position = std::trunc(index / span * count);
            const std::size_t b = static_cast<std::size_t>(std::clamp(position, 0.0, count - 1));
            // Magnitudes are capped at 1, and a NaN sample counts as full scale.
            const double v = std::isnan(s) ? 1.0 : std::min(static_cast<double>(std::fabs(s)), 1.0);
            buckets.peak[b] = std::max(buckets.peak[b], v);
            buckets.sumOfSquares[b] += v * v;
            buckets.number[b] += 1;
            index += 1;
        }
    }
    if (cancellation.isCancelled()) return std::nullopt;
    // Peaks are never negative, so this means a silent track or one with no samples read; both go
    // to the fallback.
    if (std::none_of(buckets.peak.begin(), buckets.peak.end(), [](double p) { return p > 0; })) return std::nullopt;

    std::vector<double> values(bucketCount);
    for (std::size_t b = 0; b < bucketCount; ++b) {
        // A bucket that got no samples stays 0, which happens when the track is shorter than its
        // duration says.
        if (buckets.number[b] >= 1)
            values[b] = 0.35 * std::sqrt(buckets.sumOfSquares[b] / static_cast<double>(buckets.number[b])) +
                        0.65 * buckets.peak[b];
    }
    return values;
}

}  // namespace

std::vector<double> WaveformAnalysisEngine::samples(const models::StackClip& clip, std::int64_t targetSampleCount,
                                                    const loop::CancellationToken& cancellation) {
    const auto bucketCount = static_cast<std::size_t>(std::max(targetSampleCount, minimumSampleCount));
    AudioReaderCancellation readerCancellation;
    // It is declared after readerCancellation, so it is destroyed first, before the object its
    // lambda refers to.
    const loop::CancellationRegistration stopReader = cancellation.onCancel([&] { readerCancellation.cancel(); });
    if (cancellation.isCancelled()) return {};
    std::optional<std::vector<double>> values;
    try {
        values = readBuckets(clip, bucketCount, cancellation, readerCancellation);
    } catch (const std::exception&) {
        // Unreadable media of any kind: the fallback below.
    }
    // readBuckets also returns nothing when cancelled, so this check keeps a cancellation from
    // being taken for a fallback.
    if (cancellation.isCancelled()) return {};
    if (!values) return fallbackSamples(clip, static_cast<std::int64_t>(bucketCount));
    return normalize(std::move(*values));
}

std::vector<double> WaveformAnalysisEngine::normalize(std::vector<double> values) {
    double largest = 0;
    for (double v : values) largest = std::max(largest, v);
    if (!(largest > 0)) return values;
    // Example: 0.02 against a largest value of 0.8 gives 0.025, which is raised to 0.04 so that
    // quiet stretches still show.
    for (double& v : values) v = std::min(std::max(v / largest, 0.04), 1.0);
    return values;
}

std::vector<double> WaveformAnalysisEngine::fallbackSamples(const models::StackClip& clip, std::int64_t count) {
    // Unsigned arithmetic wraps by definition; the seed is the magnitude of the hash read
    // as a signed number (2^63 for the one value whose magnitude has no signed form).
    std::uint64_t hash = 0;
    // A base-31 polynomial over the name's Unicode scalars, wrapping modulo 2^64.
    for (char32_t c : text::unicodeScalars(clip.name)) hash = hash * 31 + c;
    const std::uint64_t seed = static_cast<std::int64_t>(hash) < 0 ? 0 - hash : hash;
    // The hash is worked out first, but no count gives an empty list.
    if (count <= 0) return {};
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    // The seed sets both the phase offset (seed % 11) and the starting point (seed % 17). Each i
    // then moves further along both sines, and the values stay between 0.15 and 0.88.
    const double offset = static_cast<double>(seed % 11);
    for (std::int64_t i = 0; i < count; ++i) {
        const double b = static_cast<double>(seed % 17) + static_cast<double>(i);
        const double value = std::fabs(std::sin(0.047 * b)) * 0.45 + 0.15 + std::fabs(std::sin(0.193 * b + offset)) * 0.28;
        out.push_back(std::min(std::max(value, 0.06), 1.0));
    }
    return out;
}

loop::Task<std::vector<double>> WaveformAnalysisCoordinator::samples(models::StackClip clip,
                                                                     std::int64_t targetSampleCount,
                                                                     loop::CancellationToken cancellation) {
    // The lease lives until this coroutine finishes, after the executor's work, so computations
    // run one at a time in arrival order.
    auto lease = co_await gate_.acquire();
    // When cancelled while waiting, the result is empty and the executor is never used.
    if (cancellation.isCancelled()) co_return std::vector<double>{};
    // The references point to this coroutine's own parameters, which stay in its frame until the
    // awaited run completes.
    auto work = [&clip, targetSampleCount, &cancellation] {
        return WaveformAnalysisEngine::samples(clip, targetSampleCount, cancellation);
    };
    co_return co_await executor_.run(work);
}

}  // namespace dz::engines
