/*
 * Turns a failed project write into status line text. couldNotSave wraps a reason, and reason maps
 * common errno values to plain advice that names the project file and folder. Any other error
 * falls back to the system's message.
 */
#include "Dozazediz/Presentation/SaveFailurePresentation.h"

#include <cerrno>

namespace dz::presentation::SaveFailurePresentation {

namespace {

constexpr std::string_view kElsewhere = " Choose another folder with Save Project As.";

std::string capitalised(std::string text) {
    // Only an ASCII lowercase first byte is raised, so "the project" becomes "The project"; any
    // other first character is left unchanged.
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

}  // namespace

std::string couldNotSave(std::string_view projectName, std::string_view reason) {
    return "Could not save " + std::string(projectName) + ": " + std::string(reason);
}

std::string reason(std::error_code error, const std::optional<std::string>& projectFile,
                   const std::optional<std::string>& folder, const std::optional<std::string>& failedPath) {
    const std::string file = projectFile ? *projectFile : "the project";
    const std::string there = folder ? *folder : "that folder";
    // Values are compared with errno constants only in the generic and system categories; any
    // other category goes straight to the fallback.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        switch (error.value()) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return "There is no room left on the disk for " + file + ". Free some space, then save again.";
        case EACCES:
        case EPERM: return "You may not write " + file + " into " + there + "." + std::string(kElsewhere);
        case EROFS:
            return capitalised(file) + " cannot be written: " + there + " is on a disk that only allows reading." +
                   std::string(kElsewhere);
        case ENOENT:
        case ENOTDIR:
            // Without a folder the sentence becomes "The folder for the project does not exist."
            return (folder ? "There is no folder " + *folder + " to hold " + file
                           : "The folder for " + file + " does not exist") +
                   "." + std::string(kElsewhere);
        case ENAMETOOLONG:
            return "The name " + file + " is too long for that disk. Choose a shorter one with Save Project As.";
        case EIO: return "The disk failed while " + file + " was written. Check the disk, then save again.";
        default: break;
        }
    }
    // The refused path wins over the project file, so failedPath "/tmp/x" gives "/tmp/x could not
    // be written: " followed by the system message.
    return capitalised(failedPath ? *failedPath : file) + " could not be written: " + error.message() + ".";
}

}  // namespace dz::presentation::SaveFailurePresentation
