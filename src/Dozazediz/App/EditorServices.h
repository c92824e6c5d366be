#pragma once
// What the editor's store runs on: the window's loop, the workers, the sound output, the
// waveform gate and the panels. Made after the application object; taken down in the order
// that lets nothing finish into something already gone: the store first, then the workers
// (stopped), then what they and the store's tasks left on the loop, then the gates they
// would have released.

#include <memory>

#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Views/QtMainLoop.h"
#include "Dozazediz/Views/QtProjectPanels.h"

namespace dz::audio {
class AudioOutput;
}
namespace dz::engines {
class WaveformAnalysisCoordinator;
}
namespace dz::loop {
class BackgroundExecutor;
}

namespace dz::app {

class EditorServices {
public:
    EditorServices();
    ~EditorServices();
    EditorServices(const EditorServices&) = delete;
    EditorServices& operator=(const EditorServices&) = delete;

    stores::ProjectStore& store() { return *store_; }
    views::QtProjectPanels& panels() { return panels_; }

private:
    views::QtMainLoop loop_;
    views::QtProjectPanels panels_;
    std::unique_ptr<loop::BackgroundExecutor> executor_;
    std::unique_ptr<audio::AudioOutput> output_;
    std::unique_ptr<engines::WaveformAnalysisCoordinator> waveforms_;
    std::unique_ptr<stores::ProjectStore> store_;
};

}  // namespace dz::app
