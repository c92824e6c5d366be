#pragma once
// The inspector's pieces that need no store: the clip inspector's tab picker, the help card
// shown while no take is selected, and the offset strip of the Sync tab.

#include <QWidget>

#include <optional>
#include <span>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/InspectorPanelPresentation.h"
#include "Dozazediz/Presentation/OffsetRelationshipPresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/InspectorRows.h"

namespace dz::views {

// "Adjust": one segment per tab, in tab order; objectName "inspector-tab-picker".
class InspectorTabPicker : public QWidget {
    Q_OBJECT
public:
    explicit InspectorTabPicker(QWidget* parent = nullptr);

    // A refresh: does not emit tabChosen.
    void setSelection(presentation::InspectorTab tab);
    presentation::InspectorTab selection() const;
    SegmentedControl* control() const { return control_; }

signals:
    void tabChosen(presentation::InspectorTab tab);

private:
    SegmentedControl* control_;
};

// "Select a Take" and what to do once one is selected.
class NoSelectionView : public InspectorSection {
public:
    explicit NoSelectionView(QWidget* parent = nullptr);
};

// "Offset relationship": every take's start as a marker on a strip that holds zero, the
// selected take's marker larger and in the accent. No interaction.
class OffsetRelationshipView : public QWidget {
public:
    explicit OffsetRelationshipView(QWidget* parent = nullptr);

    void setClips(std::span<const models::StackClip> clips, const std::optional<crypto::Uuid>& selectedClipID);
    const presentation::OffsetRelationshipPresentation& presentation() const { return presentation_; }
    QWidget* strip() const { return strip_; }

private:
    class Strip;
    presentation::OffsetRelationshipPresentation presentation_{{}, std::nullopt};
    QWidget* strip_;
};

}  // namespace dz::views
