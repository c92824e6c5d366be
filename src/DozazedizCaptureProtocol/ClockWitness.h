#pragma once
// The phone's clock samples during a take, the clock model and clock evidence fitted
// from them, the Mac's exact re-check of that evidence, and the witness that does the
// fitting on the phone.

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/TimeMap.h"

namespace dz::capture {

class CaptureClockWitnessError : public std::exception {
public:
    enum class Case {
        insufficientObservations,
        invalidObservation,
        nonMonotonicHostTime,
        nonMonotonicCaptureTime,
        nonMonotonicGuideTime,
        invalidDuration,
        invalidFit,
    };

    explicit CaptureClockWitnessError(Case c) : case_(c) {}
    static CaptureClockWitnessError insufficientObservations() { return CaptureClockWitnessError(Case::insufficientObservations); }
    static CaptureClockWitnessError invalidObservation() { return CaptureClockWitnessError(Case::invalidObservation); }
    static CaptureClockWitnessError nonMonotonicHostTime() { return CaptureClockWitnessError(Case::nonMonotonicHostTime); }
    static CaptureClockWitnessError nonMonotonicCaptureTime() { return CaptureClockWitnessError(Case::nonMonotonicCaptureTime); }
    static CaptureClockWitnessError nonMonotonicGuideTime() { return CaptureClockWitnessError(Case::nonMonotonicGuideTime); }
    static CaptureClockWitnessError invalidDuration() { return CaptureClockWitnessError(Case::invalidDuration); }
    static CaptureClockWitnessError invalidFit() { return CaptureClockWitnessError(Case::invalidFit); }

    Case errorCase() const { return case_; }
    const char* errorDescription() const noexcept { return what(); }
    const char* what() const noexcept override;

    friend bool operator==(const CaptureClockWitnessError& a, const CaptureClockWitnessError& b) {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

struct CaptureClockObservation {
    dz::domain::RationalTime hostTime;
    dz::domain::RationalTime captureTime;
    dz::domain::RationalTime captureClockTime;
    std::optional<dz::domain::RationalTime> audioCaptureTime;
    std::int64_t guideSampleFrame = 0;
    std::int64_t guideSampleRate = 1;

    // Throws invalidObservation for a negative frame or a rate below 1.
    void validate() const;
    // Reading does not validate.
    static CaptureClockObservation fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureClockObservation&, const CaptureClockObservation&) = default;
};

struct CaptureClockModel {
    dz::domain::RationalTime hostStart;
    dz::domain::RationalTime captureStart;
    dz::domain::RationalTime audioStart;
    std::int64_t slopeNumerator = 0;
    std::int64_t slopeDenominator = 1;
    std::vector<dz::timemap::TimeAnchor> anchors;

    // Throws CaptureProtocolValidationError::invalidCapture.
    void validate() const;
    // Reading validates.
    static CaptureClockModel fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureClockModel&, const CaptureClockModel&) = default;
};

struct CaptureClockEvidence {
    std::vector<CaptureClockObservation> observations;
    CaptureClockModel clockModel;
    dz::timemap::TimeMap timeMap;
    std::vector<std::uint32_t> residualsMicros;
    std::vector<std::int64_t> discontinuityIndices;

    std::uint32_t residualP50Micros() const;
    std::uint32_t residualP95Micros() const;

    // The Mac's check: recomputes from the observations everything that can be
    // recomputed exactly and requires model, map and residuals to agree. Throws
    // CaptureClockWitnessError, CaptureProtocolValidationError,
    // dz::timemap::TimeMapValidationError or dz::domain::RationalTimeError.
    void validate() const;

    // Reading does not run validate(); the model and the map validate themselves.
    static CaptureClockEvidence fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureClockEvidence&, const CaptureClockEvidence&) = default;
};

namespace CaptureClockWitness {

inline constexpr double observationIntervalSeconds = 0.25;
inline constexpr double discontinuityThresholdSeconds = 0.05;

// Throws nonMonotonicHostTime, nonMonotonicCaptureTime or nonMonotonicGuideTime.
void validateObservationOrder(const std::vector<CaptureClockObservation>& observations);

// Fits guide time against capture time and builds the take's clock evidence with a
// one-segment time map. `performanceStartFrame` is the guide frame at project time zero.
CaptureClockEvidence analyze(const std::vector<CaptureClockObservation>& observations,
                             const dz::domain::RationalTime& duration, const dz::domain::CaptureID& captureID,
                             const dz::domain::ProjectID& projectID, std::int64_t performanceStartFrame);

}  // namespace CaptureClockWitness

namespace detail {
// Least squares y = intercept + slope x x, summed strictly in index order; throws
// insufficientObservations or invalidFit. Returns (slope, intercept).
std::pair<double, double> affineFit(const std::vector<double>& x, const std::vector<double>& y);
// Nearest rank: index ceil(fraction x n) - 1 of the sorted values, 0 for none.
std::uint32_t percentile(const std::vector<std::uint32_t>& values, double fraction);
// A residual in seconds as whole microseconds, saturating at the largest 32-bit count;
// 0 for zero, negative, infinite and not-a-number residuals.
std::uint32_t residualMicros(double seconds);
// A double number of seconds as a time in whole microseconds; throws invalidFit when it
// is not finite or too large.
dz::domain::RationalTime rationalSeconds(double seconds);
// p95 over 50 ms, as a float, at most 1.
float ambiguityScore(std::uint32_t p95Micros);
}  // namespace detail

}  // namespace dz::capture

// An error hashes as its case, the only thing its equality looks at.
template <>
struct std::hash<dz::capture::CaptureClockWitnessError> {
    std::size_t operator()(const dz::capture::CaptureClockWitnessError& e) const noexcept {
        return std::hash<int>{}(static_cast<int>(e.errorCase()));
    }
};

DZ_CAPTURE_DECLARE_HASH(CaptureClockObservation)
DZ_CAPTURE_DECLARE_HASH(CaptureClockModel)
DZ_CAPTURE_DECLARE_HASH(CaptureClockEvidence)
