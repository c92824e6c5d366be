#pragma once
// The store's open, save and import panels as Qt file dialogs, modal over the window.

#include <QWidget>

#include <QPointer>

#include "Dozazediz/Stores/ProjectPanels.h"

class QFileDialog;

namespace dz::views {

class QtProjectPanels final : public stores::ProjectPanels {
public:
    // The dialogs open over the window that `parent` names (none: on their own).
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    std::vector<std::filesystem::path> runOpenPanel(const services::OpenPanelConfiguration& configuration) override;
    std::optional<std::filesystem::path> runSavePanel(const services::SavePanelConfiguration& configuration) override;

    // How each panel is set up before it runs (apart, so that tests can read it back).
    static void configure(QFileDialog& dialog, const services::OpenPanelConfiguration& configuration);
    static void configure(QFileDialog& dialog, const services::SavePanelConfiguration& configuration);

private:
    QPointer<QWidget> parent_;
};

}  // namespace dz::views
