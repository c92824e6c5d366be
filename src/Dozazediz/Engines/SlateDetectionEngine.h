#pragma once
// Finds the slate cue in the first 20 seconds of a take's audio and says how sure it is.
// Signal and cue are brought to one analysis rate of at most 12000 Hz, differenced, and
// the zero-mean cue is slid over the signal with a normalised cross-correlation: a
// coarse pass at 1 ms steps, then single-sample steps around the strongest peak. The
// strongest peak is weighed against the strongest one more than a cue length away.

#include <optional>
#include <span>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectSettings.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::engines {

struct SlateDetectionResult {
    // Start of the cue from the first sample of the take's audio, at timescale 60000.
    media::MediaTime time;
    double confidence = 0;  // 0 ... 1
    friend bool operator==(const SlateDetectionResult&, const SlateDetectionResult&) = default;
};

// acceptedResult and weakResult are never both present; the empty analysis has none.
struct SlateDetectionAnalysis {
    std::optional<SlateDetectionResult> bestCandidate;
    std::optional<SlateDetectionResult> strongestSeparatedCandidate;
    std::optional<SlateDetectionResult> acceptedResult;
    std::optional<SlateDetectionResult> weakResult;
    friend bool operator==(const SlateDetectionAnalysis&, const SlateDetectionAnalysis&) = default;
};

namespace SlateDetectionEngine {

inline constexpr double minimumConfidence = 0.28;
inline constexpr double minimumWeakConfidence = 0.16;
// Least ratio of the best score to the separated one for an accepted and a weak result.
inline constexpr double minimumAcceptedRatio = 1.6;
inline constexpr double minimumWeakRatio = 1.45;
// How much of a take is read and searched.
inline constexpr double searchSeconds = 20;

// Mono samples at `sampleRate`; the first `maxSearchSeconds` of them are searched. Pure,
// any thread. A rate that is not a whole multiple of the analysis rate is resampled to
// it by area averaging, so times stay exact for 44.1 kHz and the like.
SlateDetectionAnalysis analysis(std::span<const float> samples, double sampleRate,
                                const models::SlateCueSignature& signature, double maxSearchSeconds);
std::optional<SlateDetectionResult> detect(std::span<const float> samples, double sampleRate,
                                           const models::SlateCueSignature& signature, double maxSearchSeconds);

// Reads the first 20 s of the take's first audio track (its own rate, mixed to mono)
// and analyses it. Blocks while decoding: run it off the main loop. Any failure to read
// (no file, no audio track, no samples) gives the empty analysis, or no result.
SlateDetectionAnalysis analysis(const models::StackClip& take, const models::SlateCueSignature& signature);
std::optional<SlateDetectionResult> detect(const models::StackClip& take, const models::SlateCueSignature& signature);

// Mean of each span of source samples that one target sample covers (the last one may be
// shorter), in 64-bit precision; a target rate at or above the source rate converts the
// samples unchanged. Exposed because detection times depend on it.
std::vector<double> downsample(std::span<const float> samples, double sourceRate, double targetRate);

}  // namespace SlateDetectionEngine

}  // namespace dz::engines
