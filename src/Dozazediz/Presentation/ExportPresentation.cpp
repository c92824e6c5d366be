/*
 * Formats export progress and completion texts and picks the destination file for a new export.
 * defaultExportURL combines a safe project name with timestamp into a file stem, creates the
 * exports folder under the given videos directory, then looks for a file name not yet taken.
 * Because it creates the folder, it has a side effect even though it writes no file. It reports
 * failure by throwing std::runtime_error rather than by returning a value.
 */
#include "Dozazediz/Presentation/ExportPresentation.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "Dozazediz/Services/PanelConfigurations.h"

namespace dz::presentation {
namespace {

std::string padded(int value, std::size_t width) {
    std::string text = std::to_string(value);
    // Zero-pads on the left, so 7 at width 2 gives "07". A text already at or past the width, such
    // as a four-digit year, is kept whole.
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace

std::string ExportProgressState::percentText() const {
    const double percent = fractionComplete * 100;
    // The state holds a fraction of 0...1; anything else is shown held to 0...100.
    const double held = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    return std::to_string(std::llround(held)) + "%";
}

std::string ExportDestinationPresentation::nextStepsHelp() {
    return "Check the file: Reveal the MP4 in Finder and play it once before sharing.\n"
           "Share it: AirDrop or upload the MP4 to TikTok, Reels, or Shorts.\n"
           "Keep editing: Adjust the stack or mix, then export again.";
}

std::string ExportDestinationPresentation::completedMessage(const std::filesystem::path& outputURL) {
    return "Exported " + outputURL.filename().string() + " to " + outputURL.parent_path().filename().string() + ".";
}

std::string ExportDestinationPresentation::progressLine(double fraction, const std::string& message) {
    const double percent = fraction * 100;
    // The cast truncates toward zero, so 0.999 gives 99 and -0.5 gives -50. Non-finite values, and
    // magnitudes of 1e15 or more that would not fit a long long, read as 0.
    const long long whole = std::isfinite(percent) && std::fabs(percent) < 1e15 ? static_cast<long long>(percent) : 0;
    return std::to_string(whole) + "% - " + message;
}

std::string ExportDestination::timestamp(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted before padding; a month
    // index of 2 becomes "03".
    return padded(local.tm_year + 1900, 4) + padded(local.tm_mon + 1, 2) + padded(local.tm_mday, 2) + "-" +
           padded(local.tm_hour, 2) + padded(local.tm_min, 2) + padded(local.tm_sec, 2);
}

std::filesystem::path ExportDestination::defaultExportURL(std::string_view projectName,
                                                          std::chrono::system_clock::time_point date,
                                                          const std::optional<std::filesystem::path>& videosDirectory) {
    // With no videos folder there is no destination to fall back to, so the export is refused with
    // a message for the user.
    if (!videosDirectory) throw std::runtime_error("Dozazediz could not find your Videos folder.");
    const std::filesystem::path folder = *videosDirectory / std::string(kFolderName);
    std::error_code ec;
    // The error_code overload reports failure in ec instead of throwing. A folder that already
    // exists is not an error.
    std::filesystem::create_directories(folder, ec);
    // The library's own wording names its operation, not what the user asked for.
    if (ec) {
        throw std::runtime_error("Export failed: Could not create the folder \u201C" + folder.string() + "\u201D (" +
                                 ec.message() + ").");
    }
    // safeFilenameBase keeps the project name usable as a file name, and the second-resolution
    // stamp separates exports made at different times.
    const std::string stem = services::PanelConfigurations::safeFilenameBase(projectName) + "-" + timestamp(date);
    std::filesystem::path candidate = folder / (stem + ".mp4");
    // If stem.mp4 exists it tries stem-2.mp4, then stem-3.mp4, and so on. Starting at 2 lets the
    // first export keep the plain name.
    for (int n = 2; std::filesystem::exists(candidate); ++n)
        candidate = folder / (stem + "-" + std::to_string(n) + ".mp4");
    return candidate;
}

}  // namespace dz::presentation
