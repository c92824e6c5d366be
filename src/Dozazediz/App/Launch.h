#pragma once
// What a process is asked to do, decided on the raw arguments before any Qt object
// exists: a command-line request runs without a window and without the instance lock;
// anything else opens the editor with the videos named among the arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dz::app {

enum class LaunchMode { exportRequest, demoMediaRequest, editor };

struct LaunchPlan {
    LaunchMode mode = LaunchMode::editor;
    // For the editor: the arguments after the program that name supported videos, made
    // absolute against `workingDirectory`, in argument order. Whether they exist is the
    // import's business.
    std::vector<std::filesystem::path> videos;
};

// Relative paths need a working folder; without one (it was deleted under the process)
// they are skipped.
LaunchPlan planLaunch(const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& workingDirectory);

// The supported videos among `paths`, absolute, in order (for files handed over by a
// second instance or opened through the desktop).
std::vector<std::filesystem::path> supportedVideoPaths(const std::vector<std::string>& paths,
                                                       const std::optional<std::filesystem::path>& workingDirectory);

// The process's working folder; none when it cannot be told (it has been deleted).
std::optional<std::filesystem::path> currentWorkingDirectory();

}  // namespace dz::app
