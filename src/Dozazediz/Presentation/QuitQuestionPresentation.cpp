#include "Dozazediz/Presentation/QuitQuestionPresentation.h"

#include "Platform/Text/Text.h"

namespace dz::presentation::QuitQuestionPresentation {

namespace {

struct Words {
    const char* doing;   // "Quitting"
    const char* before;  // "quitting"
    const char* anyway;  // "Quit anyway?"
    const char* now;     // "Quit now?"
    const char* proceed;
};

Words words(Ending ending) {
    switch (ending) {
    case Ending::openProject:
        return {"Opening another project", "opening another project", "Open another project anyway?",
                "Open another project now?", "Open Project"};
    case Ending::openDemoProject:
        return {"Opening the demo project", "opening the demo project", "Open the demo project anyway?",
                "Open the demo project now?", "Open Demo Project"};
    case Ending::quit: break;
    }
    return {"Quitting", "quitting", "Quit anyway?", "Quit now?", "Quit"};
}

// "a.mov, b.mov and c.mov".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

PhoneActivity phoneActivity(const std::optional<std::string>& connectedPhone, bool isConnectionRecovering,
                            std::optional<capture::TransferState> transferState, bool isImportingTake) {
    PhoneActivity activity;
    activity.connectedPhone = connectedPhone;
    // A transfer left unfinished by a phone that went away is not coming in now.
    const bool linked = activity.connectedPhone || isConnectionRecovering;
    const bool unfinished = transferState && (*transferState == capture::TransferState::created ||
                                              *transferState == capture::TransferState::receiving ||
                                              *transferState == capture::TransferState::verifying);
    activity.addingTake = isImportingTake;
    // Once committed a take is no longer being sent, whatever the last report said.
    activity.receivingTake = !activity.addingTake && linked && unfinished;
    return activity;
}

bool cutsWorkShort(const Situation& situation) {
    return situation.phone.receivingTake || situation.phone.addingTake || !situation.importingVideos.empty() ||
           situation.exporting;
}

bool mustAsk(const Situation& situation) { return situation.unsaved || cutsWorkShort(situation); }

std::string documentName(const std::string& projectName, const std::optional<std::filesystem::path>& projectFile) {
    if (projectFile && !projectFile->filename().empty()) return projectFile->filename().string();
    if (text::isBlank(projectName)) return "Untitled Dozazediz";
    return std::string(text::trimmed(projectName));
}

std::string question(const std::string& documentName, const Situation& situation) {
    const Words w = words(situation.ending);
    const PhoneActivity& phone = situation.phone;
    const bool named = phone.connectedPhone && !text::isBlank(*phone.connectedPhone);
    const std::string device = named ? std::string(text::trimmed(*phone.connectedPhone)) : std::string();
    const std::string doing = w.doing;
    const std::string takeFrom = "A take from " + (named ? device : std::string("the phone"));
    std::string text;
    if (phone.receivingTake) {
        text = takeFrom + " is still being received. " + doing +
               " stops the transfer; the phone keeps the take and can send it again. ";
    } else if (phone.addingTake) {
        text = takeFrom + " has arrived but is not in the project yet. " + doing +
               " leaves it with the project's files; it is added the next time this project is opened. ";
    } else if (phone.connectedPhone) {
        text = (named ? device : std::string("The phone")) + " is still connected. " + doing +
               " ends the connection. ";
    }
    const std::vector<std::string>& videos = situation.importingVideos;
    if (videos.size() == 1) {
        text += videos.front() + " is still being added to the project. " + doing + " stops the import. ";
    } else if (!videos.empty()) {
        text += std::to_string(videos.size()) + " videos are still being added to the project: " + listed(videos) +
                ". " + doing + " stops the import. ";
    }
    if (situation.exporting) {
        text += "An export is still running. " + doing + " stops it and removes the unfinished video. ";
    }
    if (situation.unsaved) return text + "Save changes to " + documentName + " before " + w.before + "?";
    return text + (cutsWorkShort(situation) ? w.anyway : w.now);
}

std::string proceedTitle(Ending ending) { return words(ending).proceed; }

}  // namespace dz::presentation::QuitQuestionPresentation
