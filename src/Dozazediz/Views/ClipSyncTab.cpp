#include "Dozazediz/Views/ClipSyncTab.h"

#include <utility>

namespace dz::views {

ClipSyncTab::ClipSyncTab(StoreBridge& bridge, ShownTake shownTake, std::function<bool()> isGuide, QWidget* parent)
    : InspectorSection({}, {}, nullptr, parent), store_(bridge.store()), shownTake_(std::move(shownTake)),
      isGuide_(std::move(isGuide)) {}

void ClipSyncTab::refresh() {
    const models::StackClip take = shownTake_();
    const auto presentation = support::SyncGuidePresentation::make(take, store_.guideClip());
    setTitle(toQString(presentation.title));
    setSubtitle(toQString(presentation.body));
}

}  // namespace dz::views
