#include "Dozazediz/Presentation/QuitQuestionPresentation.h"

#include "Platform/Text/Text.h"

namespace dz::presentation::QuitQuestionPresentation {

PhoneActivity phoneActivity(const std::optional<std::string>& connectedPhone, bool isConnectionRecovering,
                            std::optional<capture::TransferState> transferState, bool isImportingTake) {
    PhoneActivity activity;
    activity.connectedPhone = connectedPhone;
    // A transfer left unfinished by a phone that went away is not coming in now.
    const bool linked = activity.connectedPhone || isConnectionRecovering;
    const bool unfinished = transferState && (*transferState == capture::TransferState::created ||
                                              *transferState == capture::TransferState::receiving ||
                                              *transferState == capture::TransferState::verifying);
    activity.receivingTake = isImportingTake || (linked && unfinished);
    return activity;
}

std::string documentName(const std::string& projectName, const std::optional<std::filesystem::path>& projectFile) {
    if (projectFile && !projectFile->filename().empty()) return projectFile->filename().string();
    if (text::isBlank(projectName)) return "Untitled Dozazediz";
    return std::string(text::trimmed(projectName));
}

std::string question(const std::string& documentName, const PhoneActivity& phone) {
    const bool named = phone.connectedPhone && !text::isBlank(*phone.connectedPhone);
    const std::string device = named ? std::string(text::trimmed(*phone.connectedPhone)) : std::string();
    std::string first;
    if (phone.receivingTake) {
        first = "A take from " + (named ? device : std::string("the phone")) +
                " is still being received. Quitting stops the transfer; the phone keeps the take and can send it "
                "again. ";
    } else if (phone.connectedPhone) {
        first = (named ? device : std::string("The phone")) + " is still connected. Quitting ends the connection. ";
    }
    return first + "Save changes to " + documentName + " before quitting?";
}

}  // namespace dz::presentation::QuitQuestionPresentation
