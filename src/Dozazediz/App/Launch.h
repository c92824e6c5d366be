#pragma once
// What a process is asked to do, decided on the raw arguments before any Qt object
// exists: a command-line request runs without a window and without the instance lock;
// anything else opens the editor with the files named among the arguments, which the
// import adds when they are videos and otherwise tells the user it did not add.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dz::app {

enum class LaunchMode { exportRequest, demoMediaRequest, editor };

struct LaunchPlan {
    LaunchMode mode = LaunchMode::editor;
    // For the editor: the arguments after the program that name files (not the window
    // system's options nor their values), made absolute against `workingDirectory`, in
    // argument order. Whether they exist, and whether they are videos, is the import's
    // business: it tells the user of every file it did not add.
    std::vector<std::filesystem::path> videos;
};

// Relative paths need a working folder; without one (it was deleted under the process)
// they are skipped.
LaunchPlan planLaunch(const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& workingDirectory);

// `paths`, absolute, in order (files handed over by a second instance or opened through the
// desktop), whatever their kind: the import tells the user of those it does not add.
std::vector<std::filesystem::path> pathsToImport(const std::vector<std::string>& paths,
                                                 const std::optional<std::filesystem::path>& workingDirectory);

// The process's working folder; none when it cannot be told (it has been deleted).
std::optional<std::filesystem::path> currentWorkingDirectory();

}  // namespace dz::app
