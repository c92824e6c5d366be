#pragma once
// The two requests the program runs from its command line without a window: exporting
// a set of videos as one performance video, and writing the demo project. Each prints
// plain lines on standard output, reports a failure on standard error with exit
// status 1, and ends the process. No lock is taken, no project file or package written.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"

namespace dz::app {

struct CommandLineExportRequest {
    std::filesystem::path outputURL;               // as given; relative to the working folder
    std::vector<std::filesystem::path> inputURLs;  // supported video files in argument order, never empty

    // "--export" output input...: at least four arguments in all (index 0 is the program)
    // and at least one input with a supported video extension.
    static std::optional<CommandLineExportRequest> parse(const std::vector<std::string>& arguments);
    friend bool operator==(const CommandLineExportRequest&, const CommandLineExportRequest&) = default;
};

struct CommandLineDemoMediaRequest {
    std::filesystem::path outputDirectory;

    // Exactly "--create-demo-media" folder after the program path.
    static std::optional<CommandLineDemoMediaRequest> parse(const std::vector<std::string>& arguments);
    friend bool operator==(const CommandLineDemoMediaRequest&, const CommandLineDemoMediaRequest&) = default;
};

// Whether the arguments hold either request (the window and the instance lock are skipped).
bool isCommandLineUtility(const std::vector<std::string>& arguments);

// The in-memory project of an export: the first eight inputs that have a video track
// and a positive finite duration, laid out by their count on the default canvas, the
// first of them the guide. Throws media::MediaError when an input cannot be read, and
// ExportError::noClips when none qualifies.
models::StackProject projectForExport(const std::vector<std::filesystem::path>& inputURLs, const std::string& name);

// Run a request to its end; the result is the process's exit status. While an export
// runs, SIGINT, SIGTERM and SIGHUP cancel it: it removes its partial output and its
// mixed sound, and the status is 128 + the signal's number.
int runCommandLineExport(const CommandLineExportRequest& request, std::FILE* out = stdout,
                         std::FILE* err = stderr);
int runCommandLineDemoMedia(const CommandLineDemoMediaRequest& request, std::FILE* out = stdout,
                            std::FILE* err = stderr);

// How to ask for the two requests, in lines ending with a line break.
const char* commandLineUsage();

}  // namespace dz::app
