/*
 * Locates the slate cue in mono audio by normalised cross-correlation. The span overload of
 * analysis takes a window of the signal and the cue from SlateCueEngine::samples, brings both to
 * one rate with downsample, and first-differences both. It centres the cue and hands both to a
 * Correlator, which scores offsets during a coarse scan and then a fine scan around the coarse
 * peak. The best score, and the strongest score far from it, decide between an accepted result, a
 * weak result or none. The take overloads feed readMonoSamples into that analysis, and detect
 * keeps only the accepted result.
 */
#include "Dozazediz/Engines/SlateDetectionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "Dozazediz/Engines/SlateCueEngine.h"
#include "Platform/Media/AudioReader.h"

namespace dz::engines {

namespace {

// Higher-rate input is brought down to this rate; input at or below it is analysed at its own
// rate.
constexpr double kMaximumAnalysisRate = 12000;
// Caps the up-front reservation in readMonoSamples so a large read limit is not allocated before
// any audio arrives; the vector still grows past it when needed.
constexpr std::size_t kReservedSamples = 960000;

// Same length as the input, so an index means the same time before and after; the first element
// stays 0, and empty input gives empty output.
std::vector<double> preemphasized(const std::vector<double>& input) {
    std::vector<double> out(input.size());
    for (std::size_t i = 1; i < input.size(); ++i) out[i] = input[i] - input[i - 1];
    return out;
}

// The Correlator relies on the template summing to zero, which makes its dot product with a window
// equal to its dot product with that window's centred values.
std::vector<double> zeroMean(const std::vector<double>& input) {
    if (input.empty()) return {};
    double sum = 0;
    for (double v : input) sum += v;
    const double mean = sum / static_cast<double>(input.size());
    std::vector<double> out;
    out.reserve(input.size());
    for (double v : input) out.push_back(v - mean);
    return out;
}

// Has n + 1 entries with a leading 0, so the sum of input[i..j) is out[j] - out[i].
std::vector<double> prefixSums(const std::vector<double>& input) {
    std::vector<double> out(input.size() + 1);
    for (std::size_t i = 0; i < input.size(); ++i) out[i + 1] = out[i] + input[i];
    return out;
}

// Block means over runs of `factor` samples, the last run over its own length.
std::vector<double> blockMeans(std::span<const float> samples, std::size_t factor) {
    // With 10 samples and factor 4, the means are of samples 0-3, 4-7 and 8-9. The factor must be
    // at least 1, which downsample ensures.
    std::vector<double> out;
    out.reserve(samples.size() / factor + 1);
    for (std::size_t start = 0; start < samples.size(); start += factor) {
        const std::size_t end = std::min(start + factor, samples.size());
        double sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += samples[i];
        out.push_back(sum / static_cast<double>(end - start));
    }
    return out;
}

// Means over spans of `ratio` source samples (not a whole number), each source sample
// weighted by how much of it the span covers.
std::vector<double> areaMeans(std::span<const float> samples, double ratio) {
    // With ratio 3.675 (44100 to 12000 Hz), output 0 weights samples 0-2 by 1 and sample 3 by
    // 0.675. Output 1 weights sample 3 by 0.325, samples 4-6 by 1 and sample 7 by 0.35. The last
    // span is cut at the end of the input.
    const double total = static_cast<double>(samples.size());
    const auto count = static_cast<std::size_t>(std::ceil(total / ratio));
    std::vector<double> out;
    out.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        const double low = static_cast<double>(j) * ratio;
        const double high = std::min(static_cast<double>(j + 1) * ratio, total);
        const auto first = static_cast<std::size_t>(std::floor(low));
        const auto last = std::min(static_cast<std::size_t>(std::ceil(high)), samples.size());
        double sum = 0;
        double weight = 0;
        for (std::size_t k = first; k < last; ++k) {
            const double w = std::min(static_cast<double>(k + 1), high) - std::max(static_cast<double>(k), low);
            // Edge samples that the span does not reach get zero or negative width and add
            // nothing.
            if (w <= 0) continue;
            sum += w * samples[k];
            weight += w;
        }
        out.push_back(weight > 0 ? sum / weight : 0.0);
    }
    return out;
}

// Detection times are kept at timescale 60000, the same as the times in SlateDetectionResult.
media::MediaTime secondsTime(double seconds) { return media::MediaTime::fromSeconds(seconds, 60000); }

// Prefix sums of the signal and of its squares give each window's sum and energy in constant time,
// so only the dot product costs a pass over the template. It holds references to the signal and
// the template, which must outlive it.
class Correlator {
public:
    Correlator(const std::vector<double>& signal, const std::vector<double>& templateCentred, double templateEnergy)
        : x_(signal),
          z_(templateCentred),
          ez_(templateEnergy),
          t_(static_cast<double>(templateCentred.size())),
          p1_(prefixSums(signal)),
          p2_(prefixSums(squares(signal))) {}

    // None when the window has no centred energy.
    std::optional<double> score(std::size_t p) const {
        // Requires p + template length ≤ signal length. v is the window's energy about its own
        // mean; dividing by sqrt(template energy × v) bounds the score to -1 ... 1. A constant
        // window gives v of 0, or a rounding negative, and !(v > 0) also rejects NaN.
        const std::size_t t = z_.size();
        const double a = p1_[p + t] - p1_[p];
        const double v = (p2_[p + t] - p2_[p]) - a * a / t_;
        if (!(v > 0)) return std::nullopt;
        double dot = 0;
        for (std::size_t k = 0; k < t; ++k) dot += z_[k] * x_[p + k];
        return dot / std::sqrt(ez_ * v);
    }

private:
    static std::vector<double> squares(const std::vector<double>& v) {
        std::vector<double> out;
        out.reserve(v.size());
        for (double x : v) out.push_back(x * x);
        return out;
    }

    const std::vector<double>& x_;
    const std::vector<double>& z_;
    double ez_;
    double t_;
    std::vector<double> p1_;
    std::vector<double> p2_;
};

// Sets sampleRate before reading; a rate that is not positive gives no samples. At least one
// sample is asked for, and each buffer is cut to what is left, so the result never exceeds the
// limit.
std::vector<float> readMonoSamples(const std::filesystem::path& path, double& sampleRate, double maximumSeconds) {
    media::AudioReaderOptions options;
    options.mono = true;
    media::AudioReader reader(path, options);
    sampleRate = reader.sampleRate();
    if (!(sampleRate > 0)) return {};
    const double limitSeconds = std::trunc(sampleRate * maximumSeconds);
    const std::size_t limit = limitSeconds >= 1 ? static_cast<std::size_t>(limitSeconds) : 1;
    std::vector<float> samples;
    samples.reserve(std::min(limit, kReservedSamples));
    media::AudioBuffer buffer;
    while (samples.size() < limit && reader.read(buffer)) {
        const auto available = static_cast<std::size_t>(buffer.frameCount);
        const std::size_t take = std::min(available, limit - samples.size());
        samples.insert(samples.end(), buffer.samples.begin(), buffer.samples.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return samples;
}

}  // namespace

std::vector<double> SlateDetectionEngine::downsample(std::span<const float> samples, double sourceRate,
                                                     double targetRate) {
    // A NaN rate fails this test, and its samples pass through unchanged.
    if (sourceRate > targetRate) {
        const double ratio = sourceRate / targetRate;
        // From 48000 to 12000 the ratio is exactly 4, so block means are used; from 44100 to 12000
        // it is 3.675, which goes to areaMeans.
        const double factor = std::max(std::round(ratio), 1.0);
        if (factor == ratio) return blockMeans(samples, static_cast<std::size_t>(factor));
        // Blocks of round(ratio) samples would run at another rate than the template's
        // (44.1 kHz in blocks of 4 is 11.025 kHz) and misplace every time found.
        return areaMeans(samples, ratio);
    }
    return std::vector<double>(samples.begin(), samples.end());
}

SlateDetectionAnalysis SlateDetectionEngine::analysis(std::span<const float> samples, double sampleRate,
                                                      const models::SlateCueSignature& signature,
                                                      double maxSearchSeconds) {
    if (!(sampleRate > 0) || samples.empty()) return {};
    const double windowLength = std::trunc(sampleRate * maxSearchSeconds);
    std::size_t window = 1;
    // The window is clamped to 1 ... samples.size(). For example, 20 s at 44100 Hz is 882000
    // samples, or the whole of a shorter input.
    if (windowLength >= 1) window = windowLength < static_cast<double>(samples.size()) ? static_cast<std::size_t>(windowLength) : samples.size();
    const double rate = sampleRate <= kMaximumAnalysisRate ? sampleRate : kMaximumAnalysisRate;

    const std::vector<double> x = preemphasized(downsample(samples.first(window), sampleRate, rate));
    const std::vector<float> cue = SlateCueEngine::samples(signature);
    // The store's cue is 7200 samples at 48000 Hz, which block means of 4 turn into 1800.
    const std::vector<double> y = preemphasized(downsample(cue, signature.sampleRate, rate));
    const std::size_t s = x.size();
    const std::size_t t = y.size();
    // Requiring t < s makes last at least 1, so there are always at least two offsets.
    if (!(t > 24 && t < s)) return {};
    const std::vector<double> z = zeroMean(y);
    double energy = 0;
    for (double v : z) energy += v * v;
    if (!(energy > 0)) return {};

    const Correlator correlator(x, z, energy);
    // The hop is 1 ms in analysis samples: 12 at 12000 Hz, and 1 below 1000 Hz.
    const double hopSamples = std::trunc(rate * 0.001);
    const std::size_t hop = hopSamples >= 1 ? static_cast<std::size_t>(hopSamples) : 1;
    const std::size_t last = s - t;

    // Both records start at 0, so a score that is negative or 0 never becomes a candidate.
    double best = 0;
    std::size_t bestIndex = 0;
    double separated = 0;
    std::size_t separatedIndex = 0;
    for (std::size_t p = 0; p <= last; p += hop) {
        const auto c = correlator.score(p);
        if (!c) continue;
        const bool isNewBest = *c > best;
        // Distance is measured from the best so far, before this offset can replace it. A new best
        // more than t away therefore moves the old best into the separated place.
        const std::size_t distance = p > bestIndex ? p - bestIndex : bestIndex - p;
        if (distance > t) {
            // The weaker of the two competes for the separated place; ties replace it.
            const double weaker = isNewBest ? best : *c;
            const std::size_t weakerIndex = isNewBest ? bestIndex : p;
            if (weaker >= separated) {
                separated = weaker;
                separatedIndex = weakerIndex;
            }
        }
        if (isNewBest) {
            best = *c;
            bestIndex = p;
        }
    }

    std::size_t refined = bestIndex;
    // If last is 0 there is only one offset and nothing to refine; if best is 0 there is no peak.
    if (best > 0 && last > 0) {
        // At 12000 Hz three hops make 36, so the radius is 48 samples on each side, clamped to 0
        // ... last.
        const std::size_t radius = std::max<std::size_t>(48, 3 * hop);
        const std::size_t from = bestIndex > radius ? bestIndex - radius : 0;
        const std::size_t to = std::min(bestIndex + radius, last);
        double refinedScore = best;
        for (std::size_t p = from; p <= to; ++p) {
            const auto c = correlator.score(p);
            // Only a strictly higher score moves the time, and the reported confidence stays the
            // coarse best.
            if (c && *c > refinedScore) {
                refinedScore = *c;
                refined = p;
            }
        }
    }

    SlateDetectionAnalysis result;
    // The time is the index divided by the rate. Index 2400 at 12000 Hz is 0.2 s, which is 12000
    // at timescale 60000.
    if (best > 0)
        result.bestCandidate = SlateDetectionResult{secondsTime(static_cast<double>(refined) / rate), std::min(best, 1.0)};
    // With no separated candidate the ratio is infinite and never blocks a result.
    double ratio = std::numeric_limits<double>::infinity();
    if (separated > 0) {
        result.strongestSeparatedCandidate =
            SlateDetectionResult{secondsTime(static_cast<double>(separatedIndex) / rate), std::min(separated, 1.0)};
        // The ratio uses the unclamped scores.
        ratio = best / separated;
    }
    // Best 0.30 with separated 0.20 gives ratio 1.5: this is below 1.6, so the result is not
    // accepted, but it meets 0.16 and 1.45, so it is weak. Best 0.20 with no separated peak is
    // also weak.
    if (best >= minimumConfidence && ratio >= minimumAcceptedRatio) {
        result.acceptedResult = result.bestCandidate;
    } else if (best >= minimumWeakConfidence && ratio >= minimumWeakRatio) {
        result.weakResult = result.bestCandidate;
    }
    return result;
}

std::optional<SlateDetectionResult> SlateDetectionEngine::detect(std::span<const float> samples, double sampleRate,
                                                                 const models::SlateCueSignature& signature,
                                                                 double maxSearchSeconds) {
    return analysis(samples, sampleRate, signature, maxSearchSeconds).acceptedResult;
}

SlateDetectionAnalysis SlateDetectionEngine::analysis(const models::StackClip& take,
                                                      const models::SlateCueSignature& signature) {
    try {
        double sampleRate = 0;
        // searchSeconds bounds both the read and the search; the reader's rate comes back through
        // sampleRate.
        const std::vector<float> samples = readMonoSamples(take.filePath, sampleRate, searchSeconds);
        if (samples.empty()) return {};
        return analysis(samples, sampleRate, signature, searchSeconds);
    } catch (const std::exception&) {
        // Detection only suggests: a take whose audio cannot be read simply has no slate.
        return {};
    }
}

std::optional<SlateDetectionResult> SlateDetectionEngine::detect(const models::StackClip& take,
                                                                 const models::SlateCueSignature& signature) {
    // Each call reads and decodes the take again; nothing is kept between calls.
    return analysis(take, signature).acceptedResult;
}

}  // namespace dz::engines
