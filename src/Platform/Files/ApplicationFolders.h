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

// Makes userApplicationSupportDirectory() answer `root`; std::nullopt goes back to the
// real folder. Tests point it at a temporary folder so they never touch the user's files.
void setApplicationSupportRootForTesting(std::optional<std::filesystem::path> root);

}  // namespace dz::files
