#pragma once
// The rounded band above the canvas that leads to the first exported video: the step's
// caption and guidance with its one or two buttons, or the layout choice while a layout is
// still to be picked, or the after-export actions. It never calls the store: each control
// hands over to the handler the main window gives it. Also the demo project's banner.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "Dozazediz/Models/ProjectSettings.h"
#include "Dozazediz/Presentation/GuidedFirstExportPresentation.h"
#include "Dozazediz/Views/EditorControls.h"

class QMenu;

namespace dz::views {

// A menu button of the five layouts, and optionally a divider and the draft action.
class StackLayoutMenu final : public QPushButton {
public:
    StackLayoutMenu(const QString& title, const QString& accessibilityLabel,
                    std::function<void(models::LayoutPreset)> applyPreset, std::function<void()> draftAction = {},
                    std::optional<std::string> draftActionTitle = std::nullopt, QWidget* parent = nullptr);
};

class GuidedFirstExportStripView final : public QWidget {
public:
    struct Handlers {
        std::function<void(presentation::GuidedFirstExportAction)> performAction{};
        std::function<void(models::LayoutPreset)> applyPreset{};
        std::function<void()> buildDraft{};
        std::function<void()> copyCaption{};
        std::function<void()> sendExportReport{};
        std::function<void()> needHelp{};
        std::function<void(int offer)> buyOffer{};  // 1, 2 or 3
    };

    explicit GuidedFirstExportStripView(Handlers handlers, QWidget* parent = nullptr);

    // Redraws when anything differs from what is shown.
    void setInputs(const presentation::GuidedFirstExportPresentation& presentation, bool exportDisabled,
                   const std::string& draftActionTitle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QWidget* buildStepRow();
    QWidget* buildLayoutChoiceRow();
    QWidget* buildPostExportActions();
    QPushButton* actionButton(presentation::GuidedFirstExportAction action, bool prominent);

    Handlers handlers_;
    std::optional<presentation::GuidedFirstExportPresentation> presentation_;
    bool exportDisabled_ = false;
    std::string draftActionTitle_;
    QWidget* content_ = nullptr;
};

// "Demo project · Replace these clips with your own when ready." under the header.
class SyntheticDemoBanner final : public ThemeBackground {
public:
    explicit SyntheticDemoBanner(QWidget* parent = nullptr);
};

// The accessibility identifier of a guided action's button: "guided-" and the action's
// words ("guided-try-demo", "guided-export-mp4").
QString guidedActionID(presentation::GuidedFirstExportAction action);

}  // namespace dz::views
