#pragma once
// The window's side of the phone pairing for tests of the main window's actions: its
// model, the project last prepared with its package, and how often the sheet was shown.

#include <filesystem>
#include <optional>

#include "Dozazediz/Views/MainWindowActions.h"

namespace dz::testing {

struct WindowPairing final : views::PairingHost {
    explicit WindowPairing(stores::PhonePairingViewModel& model) : model(model) {}
    stores::PhonePairingViewModel& model;
    domain::ProjectID projectID;
    std::optional<std::filesystem::path> packageRoot;
    int presented = 0;

    stores::PhonePairingViewModel& pairingModel() override { return model; }
    const domain::ProjectID& phonePairingProjectID() const override { return projectID; }
    void setPhonePairingProject(const domain::ProjectID& id, std::optional<std::filesystem::path> root) override {
        projectID = id;
        packageRoot = std::move(root);
    }
    void setPhonePairingPresented(bool shown) override { presented += shown ? 1 : 0; }
};

}  // namespace dz::testing
