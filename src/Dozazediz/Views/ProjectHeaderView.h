#pragma once
// The band across the top of the main window: the title with the next thing to do, four
// summary chips, the action row (build the first draft, the metronome and recording with
// the phone, the Project menu, stopping a running slate playback) and, while the project
// still needs setting up or syncing, the rail of the five workflow steps. Everything is
// read from the store through the bridge and redrawn on each change; the actions call the
// store, recording with the phone goes to the window's handler.

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "Dozazediz/Presentation/WorkflowStatusPresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/StoreBridge.h"

class QHBoxLayout;
class QLabel;
class QMenu;

namespace dz::views {

class MetronomeSettingsButton;

// One summary chip: symbol, the title in capitals over the detail.
class HeaderMetricChip final : public QWidget {
public:
    explicit HeaderMetricChip(QWidget* parent = nullptr);
    void setItem(const presentation::WorkflowHeaderSummaryItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    ElidedLabel* detail_ = nullptr;
};

// One workflow step as a capsule in its state's colours.
class WorkflowStepPill final : public QWidget {
public:
    explicit WorkflowStepPill(QWidget* parent = nullptr);
    void setStep(const presentation::WorkflowStepPresentation& step);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    presentation::WorkflowStepState state_ = presentation::WorkflowStepState::pending;
};

class ProjectHeaderView final : public ThemeBackground {
public:
    ProjectHeaderView(StoreBridge& bridge, std::function<void()> recordWithPhone, QWidget* parent = nullptr);

    QMenu* projectMenu() const { return projectMenu_; }
    // What "Open Project" does; at first the store's open panel straight away.
    void setOpenProjectAction(std::function<void()> openProject) { openProject_ = std::move(openProject); }
    // Rebuilds the Project menu's items from the store. Done each time it opens, never while
    // one of its items may still be reporting its click.
    void refreshProjectMenu();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshOutputsOnGuideChange();

    StoreBridge& bridge_;
    std::function<void()> recordWithPhone_;
    std::function<void()> openProject_;
    std::optional<crypto::Uuid> shownGuideID_;

    QLabel* title_ = nullptr;
    ElidedLabel* subtitle_ = nullptr;
    std::vector<HeaderMetricChip*> chips_;
    QPushButton* build_ = nullptr;
    MetronomeSettingsButton* metronome_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* project_ = nullptr;
    QMenu* projectMenu_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* rail_ = nullptr;
    std::vector<WorkflowStepPill*> pills_;
};

}  // namespace dz::views
