// The demo command: the synthetic four-take project written into a folder and opened.

#include <exception>

#include "Dozazediz/Services/DemoMediaGenerator.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::stores {

std::filesystem::path ProjectStore::defaultDemoProjectDirectory() const {
    const auto folders = fileManager_.applicationSupportDirectories();
    const std::filesystem::path base = folders.empty() ? std::filesystem::temp_directory_path() : folders.front();
    return base / std::string(files::kApplicationFolderName) / "Demo Project";
}

loop::Task<void> ProjectStore::createDemoProject(std::optional<std::filesystem::path> folder) {
    const loop::CancellationToken life = lifetime_;
    // The default folder keeps an earlier demo project file (the user may have edited it)
    // and gets a new numbered one beside it.
    const bool preservingExistingProject = !folder;
    const std::filesystem::path target = folder ? *folder : defaultDemoProjectDirectory();
    setStatusMessage("Creating demo project...");
    std::exception_ptr failure;
    std::filesystem::path projectURL;
    try {
        auto work = [target, preservingExistingProject] {
            return services::DemoMediaGenerator::create(target, preservingExistingProject).projectURL;
        };
        projectURL = co_await executor_.run(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (life.isCancelled()) co_return;
    if (failure) {
        reportFailure("Could not create demo project: " +
                      loop::errorDescription(failure, "The demo media could not be written."));
        co_return;
    }
    try {
        load(projectURL);
    } catch (const ProjectOpeningError& error) {
        // The demo was written, but its file reads as no project: as any such file would.
        reportFailure(error.what(), FailureTopic::opening, error.details());
        co_return;
    } catch (const std::exception& error) {
        reportFailure(std::string("Could not create demo project: ") + error.what());
        co_return;
    }
    setFirstExportLayoutChosen(false);
    setLastExportURL(std::nullopt);
    setStatusMessage("Demo loaded. Synthetic preview only — import a real guide and takes to record with iPhone.");
}

}  // namespace dz::stores
