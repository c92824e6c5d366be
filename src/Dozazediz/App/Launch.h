#pragma once
// What a process is asked to do, decided on the raw arguments before any Qt object
// exists: a command-line request runs without a window and without the instance lock;
// anything else opens the editor with the videos named among the arguments (and the
// project files, which the import tells the user it did not add).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dz::app {

enum class LaunchMode { exportRequest, demoMediaRequest, editor };

struct LaunchPlan {
    LaunchMode mode = LaunchMode::editor;
    // For the editor: the arguments after the program that name supported videos or
    // project files, made absolute against `workingDirectory`, in argument order. Whether
    // they exist is the import's business, and so is telling that a project file is no
    // video.
    std::vector<std::filesystem::path> videos;
};

// Relative paths need a working folder; without one (it was deleted under the process)
// they are skipped.
LaunchPlan planLaunch(const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& workingDirectory);

// The supported videos and the project files among `paths`, absolute, in order (for files
// handed over by a second instance or opened through the desktop). Other files are left
// out: the arguments also carry the window system's own options.
std::vector<std::filesystem::path> pathsToImport(const std::vector<std::string>& paths,
                                                 const std::optional<std::filesystem::path>& workingDirectory);

// The process's working folder; none when it cannot be told (it has been deleted).
std::optional<std::filesystem::path> currentWorkingDirectory();

}  // namespace dz::app
