/*
 * Keeps small settings in a JSON file in the user's configuration folder, and uses them to decide
 * when to ask for a review after exports. Every SettingsFile read and write parses the whole file
 * again; nothing is cached. A missing, damaged or non-object file reads as empty, and writes
 * replace the file atomically with sorted, indented JSON. ReviewPrompt counts exports under
 * countKey and records the last prompted version under versionKey before posting the delayed
 * request.
 */
#include "Dozazediz/Support/ReviewPrompt.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Files/Files.h"
#include "Platform/Json/Json.h"

#ifndef DZ_APPLICATION_VERSION
#define DZ_APPLICATION_VERSION ""
#endif

namespace dz::support {

namespace {

// Without a path every read finds nothing, and writeSettings drops every write.
json::Value readSettings(const std::optional<std::filesystem::path>& path) {
    if (!path) return json::Value::object();
    try {
        json::Value value = json::parse(files::readFile(*path));
        // Valid JSON that is not an object, such as an array, also falls back to an empty object.
        if (value.is_object()) return value;
    } catch (const std::exception&) {
        // Missing or damaged: start again from nothing.
    }
    return json::Value::object();
}

void writeSettings(const std::optional<std::filesystem::path>& path, const json::Value& value) {
    if (!path) return;
    try {
        // Creates the folder on the first write.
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
    // No path at all when the platform gives no configuration folder.
    return *folder / std::string(files::kApplicationFolderName) / "settings.json";
}

std::optional<std::int64_t> SettingsFile::integer(std::string_view key) const {
    const json::Value settings = readSettings(path_);
    const auto found = settings.find(std::string(key));
    if (found == settings.end()) return std::nullopt;
    // Floats, strings and other non-integers read as absent.
    if (!found->is_number_integer()) return std::nullopt;
    // An unsigned value above INT64_MAX, such as 2^63, reads as absent rather than wrapping to a
    // negative number.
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
    // Read, modify, write: the other keys in the file survive.
    settings[std::string(key)] = value;
    writeSettings(path_, settings);
}

void SettingsFile::setText(std::string_view key, std::string_view value) {
    json::Value settings = readSettings(path_);
    settings[std::string(key)] = std::string(value);
    writeSettings(path_, settings);
}

std::string_view applicationVersion() { return DZ_APPLICATION_VERSION; }

ReviewPrompt::ReviewPrompt(loop::MainLoop& loop, std::shared_ptr<SettingsFile> settings,
                           std::shared_ptr<ReviewRequester> requester, std::string version, bool suppressed)
    : loop_(loop),
      settings_(std::move(settings)),
      requester_(std::move(requester)),
      version_(std::move(version)),
      suppressed_(suppressed) {}

bool ReviewPrompt::isUnderUITests(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments)
        if (argument == "-ui-testing") return true;
    return std::getenv("XCTestConfigurationFilePath") != nullptr;
}

void ReviewPrompt::requestReviewIfEligible(bool hasWindow) {
    if (suppressed_) return;
    const std::int64_t previous = settings_->integer(countKey).value_or(0);
    // Saturates at INT64_MAX instead of overflowing.
    const std::int64_t count = previous < INT64_MAX ? previous + 1 : previous;
    settings_->setInteger(countKey, count);

    const auto lastPrompted = settings_->text(versionKey);
    // Count 1 returns. Count 2 goes on only if the stored version differs and the version is not
    // empty.
    if (count < 2 || version_.empty() || lastPrompted == version_) return;
    // The count is already saved and the version is not, so a later export with a window can ask.
    if (!hasWindow) return;
    settings_->setText(versionKey, version_);
    // The copied shared pointer keeps the requester alive until the posted call runs.
    loop_.postAfter(std::chrono::milliseconds(500), [requester = requester_] {
        if (requester) requester->requestReview();
    });
}

}  // namespace dz::support
