/*
 * Finds the user's data, settings, videos and documents folders from XDG environment variables,
 * the home folder and the user-dirs file. Each variable is used only when it holds an absolute
 * path. The home folder comes from $HOME, or else from the password database. A test override of
 * the data folder, guarded by a mutex, is checked before anything else.
 */
#include "Platform/Files/ApplicationFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace dz::files {
namespace {

std::mutex overrideMutex;
// Set and read only while holding overrideMutex.
std::optional<std::filesystem::path> overrideRoot;

std::optional<std::filesystem::path> absoluteFrom(const char* text) {
    // A null, empty or relative value counts as unset, so callers fall through to their next
    // source.
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::filesystem::path path(text);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> homeDirectory() {
    if (auto home = absoluteFrom(std::getenv("HOME"))) return home;
    // No usable $HOME (a service or a stripped environment): ask the password database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit, and 16384 bytes are then used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return absoluteFrom(found->pw_dir);
}

// The value of `key` in the user-dirs file, as the file's shell syntax gives it:
// KEY="$HOME/Videos" or KEY="/absolute/path". Other forms are ignored, as xdg-user-dirs does.
std::filesystem::path configurationHome(const std::filesystem::path& home) {
    if (auto configHome = absoluteFrom(std::getenv("XDG_CONFIG_HOME"))) return *configHome;
    return home / ".config";
}

// Reads the file line by line and skips blank lines and '#' lines. A line counts only when the key
// is followed at once by =" and there is a closing quote. A missing file gives no lines, so the
// result is nothing.
std::optional<std::filesystem::path> userDirsEntry(const std::filesystem::path& home, std::string_view key) {
    std::ifstream file(configurationHome(home) / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    std::string line;
    while (std::getline(file, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::string_view rest(line);
        rest.remove_prefix(start);
        if (rest.substr(0, key.size()) != key || rest.substr(key.size(), 2) != "=\"") continue;
        rest.remove_prefix(key.size() + 2);
        const auto close = rest.find('"');
        if (close == std::string_view::npos) continue;
        const std::string_view value = rest.substr(0, close);
        constexpr std::string_view homePrefix = "$HOME";
        if (value.substr(0, homePrefix.size()) == homePrefix &&
            (value.size() == homePrefix.size() || value[homePrefix.size()] == '/')) {
            std::string relative(value.substr(homePrefix.size()));
            while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
            found = relative.empty() ? home : home / relative;
        } else if (!value.empty() && value.front() == '/') {
            found = std::filesystem::path(std::string(value));
        }
        // A later line overrides an earlier one, as sourcing the file would.
    }
    return found;
}

std::optional<std::filesystem::path> userDirectory(std::string_view key, std::string_view fallbackName) {
    const auto home = homeDirectory();
    if (!home) return std::nullopt;
    if (auto entry = userDirsEntry(*home, key)) return entry;
    // Without an entry, for videos the answer is home/Videos, even if that folder does not exist.
    return *home / std::string(fallbackName);
}

}  // namespace

std::optional<std::filesystem::path> userVideosDirectory() { return userDirectory("XDG_VIDEOS_DIR", "Videos"); }

std::optional<std::filesystem::path> userDocumentsDirectory() {
    return userDirectory("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<std::filesystem::path> userConfigurationDirectory() {
    if (auto configHome = absoluteFrom(std::getenv("XDG_CONFIG_HOME"))) return configHome;
    if (auto home = homeDirectory()) return configurationHome(*home);
    return std::nullopt;
}

std::optional<std::filesystem::path> userApplicationSupportDirectory() {
    {
        std::lock_guard lock(overrideMutex);
        // The lock is released before the environment is read, because only the override needs it.
        if (overrideRoot) return overrideRoot;
    }
    // The XDG rules say a relative $XDG_DATA_HOME is invalid and must be ignored.
    if (auto dataHome = absoluteFrom(std::getenv("XDG_DATA_HOME"))) return dataHome;
    if (auto home = homeDirectory()) return *home / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path applicationSupportDirectory() {
    auto root = userApplicationSupportDirectory();
    if (!root) throw ApplicationSupportUnavailable();
    return *root / std::string(kApplicationFolderName);
}

void setApplicationSupportRootForTesting(std::optional<std::filesystem::path> root) {
    std::lock_guard lock(overrideMutex);
    overrideRoot = std::move(root);
}

}  // namespace dz::files
