#include "Dozazediz/App/EditorServices.h"

#include "Dozazediz/Engines/WaveformAnalysisEngine.h"
#include "Platform/Audio/AudioPlayback.h"
#include "Platform/Audio/OutputDevices.h"
#include "Platform/Loop/BackgroundExecutor.h"

namespace dz::app {

EditorServices::EditorServices() {
    executor_ = std::make_unique<loop::BackgroundExecutor>(loop_);
    output_ = audio::makeAudioOutput(loop_);
    waveforms_ = std::make_unique<engines::WaveformAnalysisCoordinator>(*executor_);
    store_ = std::make_unique<stores::ProjectStore>(stores::ProjectStoreEnvironment{
        .loop = loop_,
        .executor = *executor_,
        .audioOutput = *output_,
        .outputDevices = audio::OutputDeviceBackend::system(),
        .waveforms = *waveforms_,
        .panels = panels_,
    });
}

EditorServices::~EditorServices() {
    store_.reset();
    // Running jobs see their tokens and end (an export removes its unfinished file); their
    // answers, and the cancellations of the jobs still queued, go to the loop.
    executor_->stop();
    // Qt's event loop has returned and turns no more: the tasks waiting for those answers,
    // or for a turn of the loop, run to their end here, or they would never be freed.
    loop_.runOut();
    executor_.reset();
    waveforms_.reset();
    output_.reset();
}

}  // namespace dz::app
