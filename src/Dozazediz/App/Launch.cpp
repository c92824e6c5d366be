#include "Dozazediz/App/Launch.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "Dozazediz/App/CommandLine.h"

namespace dz::app {

namespace fs = std::filesystem;

std::vector<fs::path> pathsToImport(const std::vector<std::string>& paths,
                                    const std::optional<fs::path>& workingDirectory) {
    std::vector<fs::path> files;
    for (const std::string& text : paths) {
        if (text.empty()) continue;
        fs::path path(text);
        if (!path.is_absolute()) {
            if (!workingDirectory) continue;
            // Made absolute without tidying "..": through a linked folder that names another file.
            path = *workingDirectory / text;
        }
        files.push_back(std::move(path));
    }
    return files;
}

namespace {

// Qt's options (QGuiApplication, QApplication, the xcb platform) that take the argument
// after them as their value: "-style fusion" names no file "fusion". Qt takes each also
// with two dashes.
bool isWindowSystemOptionWithValue(std::string_view option) {
    static constexpr std::string_view withValue[] = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry",
        "-qwindowtitle", "-title", "-qwindowicon", "-icon", "-session", "-style", "-stylesheet", "-display",
        "-name", "-visual"};
    if (option.starts_with("--")) option.remove_prefix(1);
    return std::find(std::begin(withValue), std::end(withValue), option) != std::end(withValue);
}

// The arguments after the program that name files: every option (a leading "-") is the
// window system's or unknown, and is no file, nor is the value of one of Qt's that takes
// one.
std::vector<std::string> fileArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].starts_with('-')) {
            files.push_back(arguments[i]);
        } else if (isWindowSystemOptionWithValue(arguments[i])) {
            ++i;
        }
    }
    return files;
}

}  // namespace

std::optional<fs::path> currentWorkingDirectory() {
    std::error_code error;
    fs::path here = fs::current_path(error);
    if (error) return std::nullopt;
    return here;
}

LaunchPlan planLaunch(const std::vector<std::string>& arguments, const std::optional<fs::path>& workingDirectory) {
    if (CommandLineExportRequest::parse(arguments)) return {LaunchMode::exportRequest, {}};
    if (CommandLineDemoMediaRequest::parse(arguments)) return {LaunchMode::demoMediaRequest, {}};
    return {LaunchMode::editor, pathsToImport(fileArguments(arguments), workingDirectory)};
}

}  // namespace dz::app
