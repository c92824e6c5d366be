#include <gtest/gtest.h>

#include <iostream>

#include "DozazedizTimeMap/ExternalSyncAnalyzer.h"
#include "DozazedizTimeMap/ExternalSyncAnalyzerSteps.h"
#include "DozazedizTimeMap/TimeMapFixtures.h"

namespace dz::timemap {
namespace {

using dz::domain::RationalTime;
using namespace dz::timemap::testing;

ExternalSyncAnalysisConfiguration callerConfiguration() {
    return {3.0, 1.0, 0.72f, 0.055f, 0.72f, 15000, 1500, 7};
}

// The guide, and a take that is the guide shifted by `offset` fine frames: take frame t
// is guide frame t + offset. Frames of the take outside the guide are unrelated noise.
struct ShiftedPair {
    ExternalSyncAnalysisSignal guide;
    ExternalSyncAnalysisSignal take;
    std::size_t takeFrames;
};

ShiftedPair shiftedPair(std::int64_t offset, std::size_t guideFrames, std::size_t takeFrames) {
    LoudnessGenerator guideSource(7);
    LoudnessGenerator otherSource(99);
    const std::vector<float> guide = guideSource.series(guideFrames);
    const std::vector<float> other = otherSource.series(takeFrames);
    std::vector<float> take(takeFrames);
    for (std::size_t t = 0; t < takeFrames; ++t) {
        const std::int64_t g = static_cast<std::int64_t>(t) + offset;
        take[t] = g >= 0 && g < static_cast<std::int64_t>(guideFrames) ? guide[static_cast<std::size_t>(g)] : other[t];
    }
    return {ExternalSyncSignalBuilder::make(guide, 2000), ExternalSyncSignalBuilder::make(take, 2000), takeFrames};
}

TEST(ExternalSyncAnalyzer, Experiment) {
    for (std::int64_t offset : {1234, -777}) {
        auto pair = shiftedPair(offset, 12000, 9000);
        ExternalSyncAnalysisContext context;
        context.guideTimelineStart = rt(3, 2);
        context.takeDuration = rt(18);
        auto e = ExternalSyncAnalyzer::analyze(pair.guide, pair.take, context, callerConfiguration());
        std::cout << dz::json::encodeText(e, dz::json::Style::prettySorted) << "\n";
    }
}

}  // namespace
}  // namespace dz::timemap
