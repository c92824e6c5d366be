#pragma once
// The thresholds of one external sync match. The analyzer has no defaults of its own:
// every value comes from the caller (the sync engine passes 3.0, 1.0, 0.72, 0.055, 0.72,
// 15000, 1500, 7).

#include <cstdint>

namespace dz::timemap {

struct ExternalSyncAnalysisConfiguration {
    double minimumOverlapSeconds = 0;          // least shared audio at a candidate offset
    double separatedCandidateSeconds = 0;      // least distance from the best to the runner-up
    float minimumAutomaticCorrelation = 0;
    float minimumAutomaticProminence = 0;
    float minimumAutomaticConsistency = 0;
    std::uint32_t maximumAutomaticP95Micros = 0;
    std::int32_t maximumAbsoluteRatePartsPerMillion = 0;  // also widens the window search
    std::int64_t evaluationWindowCount = 0;                // windows of the fit, at most

    friend bool operator==(const ExternalSyncAnalysisConfiguration&, const ExternalSyncAnalysisConfiguration&) = default;

    // Throws ExternalSyncAnalysisError::invalidConfiguration for a threshold out of bounds,
    // and for overlap or separation seconds so large that their frame counts would not fit
    // a signed 64-bit integer.
    void validate() const;
};

}  // namespace dz::timemap
