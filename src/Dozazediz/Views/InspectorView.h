#pragma once
// The inspector column and the panels it shows while no take is selected: the starting
// layouts, the help card and the master bus. With a take selected the column shows the
// clip inspector instead (ClipInspectorView.h).
//
// Each panel refreshes itself from the store through the bridge, setting its controls under
// QSignalBlocker, and sends only the user's own moves to the store.

#include <QWidget>

#include <array>
#include <functional>

#include "Dozazediz/Models/ProjectSettings.h"
#include "Dozazediz/Views/InspectorPanels.h"
#include "Dozazediz/Views/InspectorRows.h"
#include "Dozazediz/Views/StoreBridge.h"

class QCheckBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dz::views {

class ClipInspectorView;

// "Stack style": one button per starting layout (objectName "layout-" + the preset's raw
// value), each laying every take out afresh. The buttons do not show which layout is current.
class LayoutPresetView : public InspectorSection {
public:
    explicit LayoutPresetView(StoreBridge& bridge, QWidget* parent = nullptr);

    // In the order of the presets' table.
    const std::array<QPushButton*, 5>& buttons() const { return buttons_; }

private:
    std::array<QPushButton*, 5> buttons_{};
};

// "Full mix": the project's master bus. Each user edit writes one field into the project,
// then asks for a preview refresh when the bus was or is rendered offline, else for a live
// mix push. The edit is not saved and sets no status.
class MasterBusView : public InspectorSection {
public:
    explicit MasterBusView(StoreBridge& bridge, QWidget* parent = nullptr);

    MasterBusSliderRow* volume() const { return volume_; }
    QCheckBox* blendTakes() const { return blendTakes_; }
    MasterBusSliderRow* blend() const { return blend_; }
    MasterBusSliderRow* outputGain() const { return outputGain_; }
    QCheckBox* protect() const { return protect_; }

private:
    void refresh();
    void edit(const std::function<void(models::MasterBusSettings&)>& change);

    stores::ProjectStore& store_;
    MasterBusSliderRow* volume_;
    QCheckBox* blendTakes_;
    MasterBusSliderRow* blend_;
    MasterBusSliderRow* outputGain_;
    QCheckBox* protect_;
};

// The right-hand column, scrolling on the rail's background: "Stack style", "Select a Take"
// and "Full mix" while no take is selected; the clip inspector while one is. The clip
// inspector lives as long as some take stays selected, so its tab survives a change of
// take; it opens on the tab the project suggests (Sync before the first draft, Video after).
class InspectorView : public QWidget {
public:
    explicit InspectorView(StoreBridge& bridge, QWidget* parent = nullptr);

    // Null while no take is selected.
    ClipInspectorView* clipInspector() const { return clipInspector_; }
    LayoutPresetView* layoutPresets() const { return layoutPresets_; }
    NoSelectionView* noSelection() const { return noSelection_; }
    MasterBusView* masterBus() const { return masterBus_; }
    QScrollArea* scrollArea() const { return scrollArea_; }

private:
    void refresh();

    StoreBridge& bridge_;
    QScrollArea* scrollArea_;
    QVBoxLayout* column_;
    LayoutPresetView* layoutPresets_;
    NoSelectionView* noSelection_;
    MasterBusView* masterBus_;
    ClipInspectorView* clipInspector_ = nullptr;
};

}  // namespace dz::views
