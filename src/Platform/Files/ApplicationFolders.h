#pragma once
// Where the application keeps its own files. The user's "Application Support" folder
// is the XDG data home: $XDG_DATA_HOME when it holds an absolute path, otherwise
// ~/.local/share. The application's folder is "Dozazediz" inside it. Nothing here
// creates a folder.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace dz::files {

inline constexpr std::string_view kApplicationFolderName = "Dozazediz";

// The user's data folder, or nothing when neither $XDG_DATA_HOME nor a home folder
// gives an absolute path.
std::optional<std::filesystem::path> userApplicationSupportDirectory();

// Thrown by applicationSupportDirectory() when the user has no data folder.
class ApplicationSupportUnavailable : public std::runtime_error {
public:
    ApplicationSupportUnavailable() : std::runtime_error("The user's data folder is not available.") {}
};

// The application's folder, `userApplicationSupportDirectory() / "Dozazediz"`.
std::filesystem::path applicationSupportDirectory();

// The user's videos and documents folders by the XDG user-dirs rules: the entry
// XDG_VIDEOS_DIR or XDG_DOCUMENTS_DIR of "user-dirs.dirs" in $XDG_CONFIG_HOME (when
// absolute) or ~/.config, a value being "$HOME/..." or an absolute path; without a usable
// entry, "Videos" or "Documents" in the home folder. Nothing without a home folder.
std::optional<std::filesystem::path> userVideosDirectory();
std::optional<std::filesystem::path> userDocumentsDirectory();

// The user's settings folder: $XDG_CONFIG_HOME when it holds an absolute path, otherwise
// ~/.config. Nothing without either.
std::optional<std::filesystem::path> userConfigurationDirectory();

// Makes userApplicationSupportDirectory() answer `root`; std::nullopt goes back to the
// real folder. Tests point it at a temporary folder so they never touch the user's files.
void setApplicationSupportRootForTesting(std::optional<std::filesystem::path> root);

}  // namespace dz::files
