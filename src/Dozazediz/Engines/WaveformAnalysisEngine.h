#pragma once
// Display waveforms: a take's first audio track cut into equal stretches of time, each
// drawn as 0.35 x its RMS + 0.65 x its peak, scaled so the loudest is 1. A take whose
// audio cannot be read gets a pattern seeded by its name instead, so every take shows
// something; a cancelled computation gives an empty list.

#include <cstdint>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/FifoGate.h"
#include "Platform/Loop/Task.h"

namespace dz::engines {

namespace WaveformAnalysisEngine {

inline constexpr std::int64_t minimumSampleCount = 240;

// max(targetSampleCount, 240) values in time order, 0.04 ... 1 (the fallback 0.06 ... 1),
// or none once `cancellation` is cancelled: cancelling stops the reader at once, from
// any thread. Blocks while decoding: run it off the main loop.
std::vector<double> samples(const models::StackClip& clip, std::int64_t targetSampleCount,
                            const loop::CancellationToken& cancellation);

// Each value over the largest, held to 0.04 ... 1; unchanged when none is above 0.
std::vector<double> normalize(std::vector<double> values);

// The same name always gives the same pattern.
std::vector<double> fallbackSamples(const models::StackClip& clip, std::int64_t count);

}  // namespace WaveformAnalysisEngine

// The application's one waveform reader gate: one reader at a time, callers admitted
// first come, first served. Lives on the loop of its executor; must outlive its tasks.
class WaveformAnalysisCoordinator {
public:
    explicit WaveformAnalysisCoordinator(loop::BackgroundExecutor& executor)
        : executor_(executor), gate_(executor.loop()) {}

    // Held until the lease is dropped. A caller cancelled while it waits keeps its place
    // and is expected to look at its cancellation once admitted.
    loop::FifoGate::AcquireAwaiter acquireReader() { return gate_.acquire(); }

    // Takes the gate, gives an empty list when cancelled meanwhile, otherwise computes the
    // waveform on the executor; releases the gate before it returns.
    loop::Task<std::vector<double>> samples(models::StackClip clip, std::int64_t targetSampleCount,
                                            loop::CancellationToken cancellation);

    const loop::FifoGate& gate() const { return gate_; }

private:
    loop::BackgroundExecutor& executor_;
    loop::FifoGate gate_;
};

}  // namespace dz::engines
