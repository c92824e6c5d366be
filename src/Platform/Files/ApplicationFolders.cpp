#include "Platform/Files/ApplicationFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace dz::files {
namespace {

std::mutex overrideMutex;
std::optional<std::filesystem::path> overrideRoot;

std::optional<std::filesystem::path> absoluteFrom(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::filesystem::path path(text);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> homeDirectory() {
    if (auto home = absoluteFrom(std::getenv("HOME"))) return home;
    // No usable $HOME (a service or a stripped environment): ask the password database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return absoluteFrom(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> userApplicationSupportDirectory() {
    {
        std::lock_guard lock(overrideMutex);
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
