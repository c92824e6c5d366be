#pragma once
// The clip inspector's Sync tab: where the playhead stands in the take, how far the take is
// from being lined up with the guide, the audio match and the slate suggestion, the cue
// buttons, the quick fine-tune and the fine timing controls. It holds no project data and
// sends every change through the store: the playhead, the marks, "Line up to guide" and the
// timing edits act on the store's selected take; the quick fine-tune and the slate buttons
// on the shown take.

#include <QWidget>

#include <functional>
#include <vector>

#include "Dozazediz/Presentation/SyncGuidePresentation.h"
#include "Dozazediz/Views/ClipInspectorView.h"
#include "Dozazediz/Views/InspectorPanels.h"
#include "Dozazediz/Views/InspectorRows.h"
#include "Dozazediz/Views/StoreBridge.h"

class QLabel;
class QPushButton;

namespace dz::views {

class SymbolLabel;

class ClipSyncTab : public InspectorSection {
public:
    ClipSyncTab(StoreBridge& bridge, ShownTake shownTake, std::function<bool()> isGuide, QWidget* parent = nullptr);

    void refresh();

    QLabel* positionCaption() const { return positionCaption_; }
    QLabel* positionReadout() const { return positionReadout_; }
    DoubleSlider* positionSlider() const { return position_; }
    SymbolLabel* statusLabel() const { return status_; }
    QWidget* audioMatch() const { return audioMatch_; }
    SymbolLabel* audioMatchLabel() const { return audioMatchLabel_; }
    QLabel* audioMatchSummary() const { return audioMatchSummary_; }
    QWidget* slate() const { return slate_; }
    QLabel* slateConfidence() const { return slateConfidence_; }
    QPushButton* slateLineUp() const { return slateLineUp_; }
    QPushButton* slateIgnore() const { return slateIgnore_; }
    ValueRow* syncPoint() const { return syncPoint_; }
    QWidget* quickFineTune() const { return quickFineTune_; }
    DisclosureGroup* fineTiming() const { return fineTiming_; }
    ValueRow* startOffset() const { return startOffset_; }
    InspectorSliderRow* takeStart() const { return takeStart_; }
    OffsetRelationshipView* offsets() const { return offsets_; }

private:
    // A timing edit of the store's selected take (refreshed later, corrections recorded).
    void nudge(double milliseconds);
    void frameNudge(std::int64_t frames);

    stores::ProjectStore& store_;
    ShownTake shownTake_;
    std::function<bool()> isGuide_;
    QLabel* positionCaption_;
    QLabel* positionReadout_;
    DoubleSlider* position_;
    SymbolLabel* status_;
    QWidget* audioMatch_;
    SymbolLabel* audioMatchLabel_;
    QLabel* audioMatchSummary_;
    QWidget* slate_;
    QLabel* slateConfidence_;
    QPushButton* slateLineUp_;
    QPushButton* slateIgnore_;
    QPushButton* mark_;
    QPushButton* lineUp_;
    ValueRow* syncPoint_;
    QWidget* quickFineTune_;
    DisclosureGroup* fineTiming_;
    ValueRow* startOffset_;
    InspectorSliderRow* takeStart_;
    OffsetRelationshipView* offsets_;
};

}  // namespace dz::views
