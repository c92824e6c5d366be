/*
 * Checks how PanelConfigurations turns a project name into a file-name base, how saveProject picks
 * the suggested name and starting folder, what openProject returns, and which file patterns each
 * panel content type maps to.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Dozazediz/Services/PanelConfigurations.h"

namespace dz::services {
namespace {

namespace fs = std::filesystem;

TEST(PanelConfigurations, MakeProjectNamesSafeForFiles) {
    const std::pair<const char*, const char*> table[] = {
        {"a/b:c?", "a-b-c"},        {"  My Duet \n", "My Duet"}, {" ..-- ", "Untitled Dozazediz"},
        {"", "Untitled Dozazediz"}, {"Take\t1", "Take-1"},  // a control character inside the name
        {"x\\y%z*|\"<>", "x-y-z"},  {"-.Choir.-", "Choir"},      {"Café · Quartet", "Café · Quartet"},
    };
    for (const auto& [name, safe] : table) EXPECT_EQ(PanelConfigurations::safeFilenameBase(name), safe) << name;
}

TEST(PanelConfigurations, SaveAndOpenPanels) {
    const auto fresh = PanelConfigurations::saveProject("a/b:c?", std::nullopt, std::nullopt);
    EXPECT_EQ(fresh.nameFieldStringValue, "a-b-c.dozazediz.json");
    // With no current file, the name is the safe base plus ".dozazediz.json", and a missing
    // documents folder gives no starting directory.
    EXPECT_EQ(fresh.directoryURL, std::nullopt) << "no documents folder";
    // A current file wins over both the project name and the documents folder: its file name and
    // parent folder are used.
    const auto current =
        PanelConfigurations::saveProject("Other", fs::path("/songs/Duet.dozazediz.json"), fs::path("/home/docs"));
    EXPECT_EQ(current, (SavePanelConfiguration{{PanelContentType::json}, "Duet.dozazediz.json", fs::path("/songs")}));
    EXPECT_EQ(PanelConfigurations::openProject(), (OpenPanelConfiguration{{PanelContentType::json}, false}));
    EXPECT_EQ(filePatterns(PanelContentType::json), std::vector<std::string>{"*.json"});
    EXPECT_EQ(filePatterns(PanelContentType::quickTimeMovie), (std::vector<std::string>{"*.mov", "*.qt"}));
}

}  // namespace
}  // namespace dz::services
