#pragma once
// The window's file chooser, as the store uses it for opening, saving and importing: a
// modal panel set from a configuration, answering the chosen files. The window supplies a
// Qt dialog; tests a fake.

#include <filesystem>
#include <optional>
#include <vector>

#include "Dozazediz/Services/PanelConfigurations.h"

namespace dz::stores {

class ProjectPanels {
public:
    virtual ~ProjectPanels() = default;
    // The chosen files; none when the user cancelled.
    virtual std::vector<std::filesystem::path> runOpenPanel(const services::OpenPanelConfiguration& configuration) = 0;
    // The chosen file; none when the user cancelled.
    virtual std::optional<std::filesystem::path> runSavePanel(const services::SavePanelConfiguration& configuration) = 0;
};

}  // namespace dz::stores
