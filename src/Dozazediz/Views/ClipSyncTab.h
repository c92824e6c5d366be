#pragma once
// The clip inspector's Sync tab: where the playhead stands in the take, how far the take is
// from being lined up with the guide, the audio match and slate suggestion, the cue
// buttons, the quick fine-tune and the fine timing controls. It holds no project data and
// sends every change through the store.

#include <functional>

#include "Dozazediz/Support/SyncGuidePresentation.h"
#include "Dozazediz/Views/ClipInspectorView.h"
#include "Dozazediz/Views/InspectorRows.h"
#include "Dozazediz/Views/StoreBridge.h"

namespace dz::views {

class ClipSyncTab : public InspectorSection {
public:
    ClipSyncTab(StoreBridge& bridge, ShownTake shownTake, std::function<bool()> isGuide, QWidget* parent = nullptr);

    void refresh();

private:
    stores::ProjectStore& store_;
    ShownTake shownTake_;
    std::function<bool()> isGuide_;
};

}  // namespace dz::views
