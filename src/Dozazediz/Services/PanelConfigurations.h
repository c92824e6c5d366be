#pragma once
// What the store's open and save panels show: the kinds of file they accept, the name a
// save panel proposes and the folder it opens in. The panels themselves are the window's
// (a file chooser); these are the values the store hands it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz::services {

enum class PanelContentType { json, movie, quickTimeMovie, mpeg4Movie };

// The file-name patterns a chooser filters by: "*.json" for JSON, the movie extensions
// (lower case) for the movie kinds.
std::vector<std::string> filePatterns(PanelContentType type);

struct OpenPanelConfiguration {
    std::vector<PanelContentType> allowedContentTypes;
    bool allowsMultipleSelection = false;
    friend bool operator==(const OpenPanelConfiguration&, const OpenPanelConfiguration&) = default;
};

struct SavePanelConfiguration {
    std::vector<PanelContentType> allowedContentTypes;
    std::string nameFieldStringValue;
    std::optional<std::filesystem::path> directoryURL;
    friend bool operator==(const SavePanelConfiguration&, const SavePanelConfiguration&) = default;
};

namespace PanelConfigurations {

// JSON only; the current file's name and folder when there is one, else the project's
// safe name + ".dozazediz.json" in the user's documents folder (none when there is none).
SavePanelConfiguration saveProject(std::string_view projectName,
                                   const std::optional<std::filesystem::path>& currentProjectURL,
                                   const std::optional<std::filesystem::path>& documentsDirectory);

// One JSON file.
OpenPanelConfiguration openProject();

// Any number of movies (movie, QuickTime movie and MPEG-4 movie files).
OpenPanelConfiguration importVideos();

// A project name made safe for a file name: trimmed of white space, each of / \ : ? % * | " < >
// and each control character replaced by "-", then trimmed of spaces, full stops and
// hyphens; "Untitled Dozazediz" when nothing is left. The project file and the export
// file take their names from it.
std::string safeFilenameBase(std::string_view name);

}  // namespace PanelConfigurations

}  // namespace dz::services
