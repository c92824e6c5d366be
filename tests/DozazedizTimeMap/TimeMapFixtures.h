#pragma once
// Builders shared by the time-map tests: valid records to start from, and synthetic
// loudness series that behave like recorded music for the analyzer.

#include <cstdint>
#include <vector>

#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "DozazedizTimeMap/TimeMap.h"

namespace dz::timemap::testing {

inline dz::domain::RationalTime rt(std::int64_t value, std::int32_t timescale = 1) {
    return dz::domain::RationalTime(value, timescale);
}

inline dz::domain::ProducerVersion testProducer() { return dz::domain::ProducerVersion::current("tests", "1"); }

inline TimeMapSegment segment(dz::domain::RationalTime sourceStart, dz::domain::RationalTime sourceEnd,
                              dz::domain::RationalTime projectStart, std::int64_t num = 1, std::int64_t den = 1) {
    return TimeMapSegment{sourceStart, sourceEnd, projectStart, num, den};
}

inline TimeMap validMap(std::vector<TimeMapSegment> segments) {
    TimeMap m;
    m.schemaVersion = 1;
    m.id = dz::crypto::Uuid::random();
    m.segments = std::move(segments);
    m.quality.classification = TimeMapClass::manual;
    m.quality.predictedP50ErrorMicros = 1000;
    m.quality.predictedP95ErrorMicros = 2000;
    m.quality.ambiguityScore = 0.25f;
    m.producer = testProducer();
    return m;
}

// A deterministic, non-repeating "performance": loudness bursts at irregular intervals that
// decay, over a low noise floor. One value per fine frame (2 ms).
class LoudnessGenerator {
public:
    explicit LoudnessGenerator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    // Uniform in [0, 1), from a 64-bit xorshift* so the series is the same on every platform.
    double next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }

    std::vector<float> series(std::size_t frames) {
        std::vector<float> out(frames);
        double level = 0;
        std::size_t nextBurst = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            if (i == nextBurst) {
                level = 0.3 + 0.7 * next();
                nextBurst = i + 40 + static_cast<std::size_t>(next() * 260);  // 80 to 600 ms apart
            }
            level *= 0.985;
            out[i] = static_cast<float>(level + 0.02 * next());
        }
        return out;
    }

private:
    std::uint64_t state_;
};

}  // namespace dz::timemap::testing
