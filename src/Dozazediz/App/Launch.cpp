#include "Dozazediz/App/Launch.h"

#include "Dozazediz/App/CommandLine.h"
#include "Dozazediz/Services/VideoFileFilter.h"

namespace dz::app {

namespace fs = std::filesystem;

std::vector<fs::path> pathsToImport(const std::vector<std::string>& paths,
                                    const std::optional<fs::path>& workingDirectory) {
    std::vector<fs::path> videos;
    for (const std::string& text : paths) {
        if (text.empty()) continue;
        fs::path path(text);
        if (!path.is_absolute()) {
            if (!workingDirectory) continue;
            // Made absolute without tidying "..": through a linked folder that names another file.
            path = *workingDirectory / text;
        }
        // A project file handed over ("Open with") goes to the import too, which says that
        // it was not added and how a project is opened, rather than nothing at all.
        const services::Url url = services::Url::file(path.string());
        if (services::VideoFileFilter::isSupportedVideoURL(url) || services::VideoFileFilter::isProjectFileURL(url)) {
            videos.push_back(path);
        }
    }
    return videos;
}

std::optional<fs::path> currentWorkingDirectory() {
    std::error_code error;
    fs::path here = fs::current_path(error);
    if (error) return std::nullopt;
    return here;
}

LaunchPlan planLaunch(const std::vector<std::string>& arguments, const std::optional<fs::path>& workingDirectory) {
    if (CommandLineExportRequest::parse(arguments)) return {LaunchMode::exportRequest, {}};
    if (CommandLineDemoMediaRequest::parse(arguments)) return {LaunchMode::demoMediaRequest, {}};
    const std::vector<std::string> rest(arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());
    return {LaunchMode::editor, pathsToImport(rest, workingDirectory)};
}

}  // namespace dz::app
