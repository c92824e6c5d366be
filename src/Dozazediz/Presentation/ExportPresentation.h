#pragma once
// The store's side of an export as the window shows it: the progress of the running
// export, the texts about a finished file, and where a new export goes (a new file in
// "Dozazediz Exports" in the user's videos folder, named after the project and the
// local time, so that exports never overwrite each other).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dz::presentation {

struct ExportProgressState {
    double fractionComplete = 0;  // 0...1
    std::string message;          // the latest progress text
    std::filesystem::path outputURL;

    // The fraction as a whole percentage, halves away from zero, then "%".
    std::string percentText() const;
    friend bool operator==(const ExportProgressState&, const ExportProgressState&) = default;
};

namespace ExportDestinationPresentation {

// Three lines of advice for a finished export.
std::string nextStepsHelp();
// "Exported <file> to <folder>."
std::string completedMessage(const std::filesystem::path& outputURL);
// One progress report as the status line and the command line show it: the fraction as a
// whole percentage truncated toward zero (0.999 reads 99), "% - " and the message.
std::string progressLine(double fraction, const std::string& message);

}  // namespace ExportDestinationPresentation

namespace ExportDestination {

inline constexpr std::string_view kFolderName = "Dozazediz Exports";

// "yyyyMMdd-HHmmss" in the local time zone.
std::string timestamp(std::chrono::system_clock::time_point date);

// <videos>/Dozazediz Exports/<safe project name>-<stamp>.mp4, with "-2", "-3", ... before
// ".mp4" while a file of that name exists. Creates the folder (with its parents). Throws
// std::runtime_error when the user has no videos folder, or when the folder cannot be
// made ("Export failed: Could not create the folder “<folder>” (<reason>).").
std::filesystem::path defaultExportURL(std::string_view projectName, std::chrono::system_clock::time_point date,
                                       const std::optional<std::filesystem::path>& videosDirectory);

}  // namespace ExportDestination

}  // namespace dz::presentation
