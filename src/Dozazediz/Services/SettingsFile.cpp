/*
 * Keeps small settings as the keys of one JSON object in a file, with no cache. Each getter parses
 * the file again. Each setter reads the current object, changes one key and rewrites the whole
 * file, so keys written by other calls survive. With no path every read is empty and every write
 * does nothing.
 */
#include "Dozazediz/Services/SettingsFile.h"

#include <exception>

#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Files/Files.h"
#include "Platform/Json/Json.h"

namespace dz::services {

namespace {

json::Value readSettings(const std::optional<std::filesystem::path>& path) {
    if (!path) return json::Value::object();
    try {
        json::Value value = json::parse(files::readFile(*path));
        // Anything that is not a JSON object, such as an array, also reads as empty, so the next
        // setter replaces it with a one-key object.
        if (value.is_object()) return value;
    } catch (const std::exception&) {
        // Missing or damaged: start again from nothing.
    }
    return json::Value::object();
}

void writeSettings(const std::optional<std::filesystem::path>& path, const json::Value& value) {
    if (!path) return;
    try {
        // The folder may not exist on first use; the object is written with sorted keys and
        // indentation.
        std::filesystem::create_directories(path->parent_path());
        files::writeFileAtomically(*path, json::write(value, json::Style::prettySorted));
    } catch (const std::exception&) {
        // The count is only a convenience; the next export tries again.
    }
}

}  // namespace

SettingsFile::SettingsFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

std::optional<std::filesystem::path> SettingsFile::defaultPath() {
    auto folder = files::userConfigurationDirectory();
    if (!folder) return std::nullopt;
    return *folder / std::string(files::kApplicationFolderName) / "settings.json";
}

std::optional<std::int64_t> SettingsFile::integer(std::string_view key) const {
    const json::Value settings = readSettings(path_);
    const auto found = settings.find(std::string(key));
    if (found == settings.end()) return std::nullopt;
    // A string or a fractional number under the key reads as none.
    if (!found->is_number_integer()) return std::nullopt;
    // An unsigned value above INT64_MAX, such as 18446744073709551615, reads as none instead of
    // wrapping to a negative number.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<std::string> SettingsFile::text(std::string_view key) const {
    const json::Value settings = readSettings(path_);
    const auto found = settings.find(std::string(key));
    if (found == settings.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void SettingsFile::setInteger(std::string_view key, std::int64_t value) {
    json::Value settings = readSettings(path_);
    settings[std::string(key)] = value;
    writeSettings(path_, settings);
}

void SettingsFile::setText(std::string_view key, std::string_view value) {
    json::Value settings = readSettings(path_);
    settings[std::string(key)] = std::string(value);
    writeSettings(path_, settings);
}

}  // namespace dz::services
