#pragma once
// The clip inspector: the selected take's header, the Sync / Video / Audio tab picker and
// the active tab. It holds no project data: every refresh reads the shown take afresh from
// the store (the store's selected take, else the take it was made for), and every control
// sends the user's own change through a store operation.

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/ClipMixControlPresentation.h"
#include "Dozazediz/Presentation/InspectorPanelPresentation.h"
#include "Dozazediz/Presentation/VisualControlPresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/InspectorPanels.h"
#include "Dozazediz/Views/InspectorRows.h"
#include "Dozazediz/Views/StoreBridge.h"

class QCheckBox;
class QLabel;

namespace dz::views {

class ClipSyncTab;
class MasterBusView;

// Which take the tabs show and act on for the clip inspector: asked on every refresh and
// every user action.
using ShownTake = std::function<models::StackClip()>;

// "Video placement": where the take's picture sits on the canvas. Every edit goes to the
// store's selected take; without one the controls change nothing.
class ClipVideoTab : public InspectorSection {
public:
    ClipVideoTab(stores::ProjectStore& store, ShownTake shownTake, QWidget* parent = nullptr);

    void refresh();
    InspectorSliderRow* slider(presentation::VisualSliderControlID id) const {
        return sliders_[static_cast<std::size_t>(id)];
    }
    DisclosureGroup* advanced() const { return advanced_; }
    Stepper* layer() const { return layer_; }

private:
    void editSelected(const stores::ProjectStore::ClipEdit& edit);

    stores::ProjectStore& store_;
    ShownTake shownTake_;
    std::array<InspectorSliderRow*, presentation::VisualControlPresentation::sliders.size()> sliders_{};
    DisclosureGroup* advanced_;
    Stepper* layer_;
};

// "Take sound" with the master bus below it: mute, hear-only solo, level and pan.
class ClipAudioTab : public QWidget {
public:
    ClipAudioTab(StoreBridge& bridge, ShownTake shownTake, QWidget* parent = nullptr);

    void refresh();
    InspectorSection* section() const { return section_; }
    QCheckBox* mute() const { return mute_; }
    QCheckBox* solo() const { return solo_; }
    InspectorSliderRow* volume() const { return volume_; }
    InspectorSliderRow* pan() const { return pan_; }
    DisclosureGroup* moreSound() const { return moreSound_; }
    MasterBusView* masterBus() const { return masterBus_; }

private:
    stores::ProjectStore& store_;
    ShownTake shownTake_;
    InspectorSection* section_;
    QCheckBox* mute_;
    QCheckBox* solo_;
    InspectorSliderRow* volume_;
    InspectorSliderRow* pan_;
    DisclosureGroup* moreSound_;
    MasterBusView* masterBus_;
};

class ClipInspectorView : public QWidget {
public:
    // `clip` is the selected take as it is now; `initialTab` the tab to open on.
    ClipInspectorView(StoreBridge& bridge, const models::StackClip& clip, presentation::InspectorTab initialTab,
                      QWidget* parent = nullptr);
    ~ClipInspectorView() override;

    presentation::InspectorTab activeTab() const { return activeTab_; }
    // The store's selected take, or the take this inspector was made for when there is none.
    models::StackClip shownTake() const;
    // Whether the inspector's own take is the project's guide.
    bool isGuide() const;

    QLabel* headerSymbol() const { return headerSymbol_; }
    QLabel* headerCaption() const { return headerCaption_; }
    ElidedLabel* nameLabel() const { return name_; }
    InspectorTabPicker* tabPicker() const { return picker_; }
    ClipSyncTab* syncTab() const { return sync_; }
    ClipVideoTab* videoTab() const { return video_; }
    ClipAudioTab* audioTab() const { return audio_; }

private:
    void setActiveTab(presentation::InspectorTab tab);
    void storeChanged(stores::ProjectStore::Property property);
    void refresh();

    stores::ProjectStore& store_;
    models::StackClip clip_;
    presentation::InspectorTab activeTab_;
    bool hadDraftPlan_;
    QLabel* headerSymbol_;
    QLabel* headerCaption_;
    ElidedLabel* name_;
    InspectorTabPicker* picker_;
    ClipSyncTab* sync_;
    ClipVideoTab* video_;
    ClipAudioTab* audio_;
};

}  // namespace dz::views
