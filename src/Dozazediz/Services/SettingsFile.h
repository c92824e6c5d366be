#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dz::services {

// The application's settings: one JSON object in a file, read on every call and written
// whole (atomically) on every change, other keys kept. A missing or unreadable file reads
// as empty; a failed write is dropped (the settings are a convenience, never the project).
class SettingsFile {
public:
    // `path` none: nothing is kept.
    explicit SettingsFile(std::optional<std::filesystem::path> path);
    // "settings.json" in the "Dozazediz" folder of the user's settings folder.
    static std::optional<std::filesystem::path> defaultPath();

    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    void setInteger(std::string_view key, std::int64_t value);
    void setText(std::string_view key, std::string_view value);

    const std::optional<std::filesystem::path>& path() const { return path_; }

private:
    std::optional<std::filesystem::path> path_;
};

}  // namespace dz::services
