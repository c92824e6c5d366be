#include "Dozazediz/Presentation/QuitQuestionPresentation.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "Dozazediz/Models/ProjectModel.h"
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

namespace {

// How a phone is named: by the name it gave, else as "the phone".
std::string deviceName(const PhoneActivity& phone, const char* otherwise) {
    if (phone.connectedPhone && !text::isBlank(*phone.connectedPhone)) {
        return std::string(text::trimmed(*phone.connectedPhone));
    }
    return otherwise;
}

std::string phoneSentences(const PhoneActivity& asked, const PhoneActivity& phone, const Words& w) {
    const std::string doing = w.doing;
    const std::string takeFrom = "A take from " + deviceName(phone, "the phone");
    if (phone.receivingTake) {
        return takeFrom + " is still being received. " + doing +
               " stops the transfer; the phone keeps the take and can send it again. ";
    }
    if (phone.addingTake) {
        return takeFrom + " has arrived but is not in the project yet. " + doing +
               " leaves it with the project's files; it is added the next time this project is opened. ";
    }
    // A take named when asked that is neither coming nor waiting any more. It cannot have
    // joined the project: takes wait for the answer.
    std::string text;
    const std::string askedTake = "The take from " + deviceName(asked, "the phone");
    if (asked.addingTake) {
        text = askedTake + " could not be added to the project. ";
    } else if (asked.receivingTake) {
        text = askedTake + " is no longer being received; the phone keeps it and can send it again. ";
    }
    if (phone.connectedPhone) {
        text += deviceName(phone, "The phone") + " is still connected. " + doing + " ends the connection. ";
    }
    return text;
}

std::string videoSentences(const Situation& asked, const Situation& now, const Words& w) {
    // The videos named when asked that are no longer being added: in the project when a
    // take of their name is there (a video's take joins the project before its import is
    // over, often before the question is asked).
    std::vector<std::string> still = now.importingVideos;
    std::vector<std::string> takes = now.takeFiles;
    std::vector<std::string> added, notAdded;
    for (const std::string& name : asked.importingVideos) {
        if (const auto going = std::find(still.begin(), still.end(), name); going != still.end()) {
            still.erase(going);
        } else if (const auto in = std::find(takes.begin(), takes.end(), name); in != takes.end()) {
            takes.erase(in);
            added.push_back(name);
        } else {
            notAdded.push_back(name);
        }
    }
    std::string text;
    if (!added.empty()) {
        text += listed(added) + (added.size() == 1 ? " has" : " have") + " been added to the project. ";
    }
    if (!notAdded.empty()) text += listed(notAdded) + " could not be added. ";
    const std::string doing = w.doing;
    const std::vector<std::string>& videos = now.importingVideos;
    if (videos.size() == 1) {
        text += videos.front() + " is still being added to the project. " + doing + " stops the import. ";
    } else if (!videos.empty()) {
        text += std::to_string(videos.size()) + " videos are still being added to the project: " + listed(videos) +
                ". " + doing + " stops the import. ";
    }
    return text;
}

std::string exportSentences(const Situation& asked, const Situation& now, const Words& w) {
    if (now.exporting) {
        return "An export is still running. " + std::string(w.doing) + " stops it and removes the unfinished video. ";
    }
    if (!asked.exporting) return {};
    const bool madeAVideo = now.lastExport && now.lastExport != asked.lastExport;
    return madeAVideo ? "The export has finished. " : "The export has failed. ";
}

}  // namespace

std::string question(const std::string& documentName, const Situation& situation) {
    return question(documentName, situation, situation);
}

std::string question(const std::string& documentName, const Situation& asked, const Situation& now) {
    const Words w = words(asked.ending);
    const std::string text =
        phoneSentences(asked.phone, now.phone, w) + videoSentences(asked, now, w) + exportSentences(asked, now, w);
    // The buttons are those it was asked with: Save and Don't Save, or the one that goes on.
    if (asked.unsaved) return text + "Save changes to " + documentName + " before " + w.before + "?";
    if (now.unsaved) {
        return text + "Changes to " + documentName + " are not saved. " + w.doing + " loses them. " + w.anyway;
    }
    return text + (cutsWorkShort(now) ? w.anyway : w.now);
}

std::vector<std::string> possibleQuestions(const std::string& documentName, const Situation& asked) {
    // A phone linked when asked may start a take, or end the one it sends; one that was not
    // is not expected to come while the question waits.
    std::vector<PhoneActivity> phones = {asked.phone};
    if (asked.phone.connectedPhone || asked.phone.receivingTake || asked.phone.addingTake) {
        const std::pair<bool, bool> takes[] = {{false, false}, {true, false}, {false, true}};
        for (const auto& [receiving, adding] : takes) {
            for (const bool linked : {true, false}) {
                phones.push_back({linked ? asked.phone.connectedPhone : std::nullopt, receiving, adding});
            }
        }
    }
    // An export ends finished or failed.
    std::vector<Situation> exports = {asked};
    if (asked.exporting) {
        Situation finished = asked, failed = asked;
        finished.exporting = failed.exporting = false;
        finished.lastExport = asked.lastExport.value_or(std::filesystem::path()) / "finished";
        exports.push_back(finished);
        exports.push_back(failed);
    }
    std::vector<std::string> wordings;
    std::set<std::string> told;
    const std::vector<std::string>& videos = asked.importingVideos;
    for (const Situation& exporting : exports) {
        for (const PhoneActivity& phone : phones) {
            // Videos are added in the order given, each in the project or failed.
            for (std::size_t ended = 0; ended <= videos.size(); ++ended) {
                // Which of them failed: any, for as many videos as a project holds.
                std::vector<std::vector<bool>> outcomes;
                if (ended <= models::StackProject::maxClips) {
                    for (std::uint32_t mask = 0; mask < (1u << ended); ++mask) {
                        std::vector<bool> failed(ended);
                        for (std::size_t i = 0; i < ended; ++i) failed[i] = (mask >> i) & 1u;
                        outcomes.push_back(std::move(failed));
                    }
                } else {
                    outcomes = {std::vector<bool>(ended, false), std::vector<bool>(ended, true)};
                }
                for (const std::vector<bool>& failed : outcomes) {
                    Situation now = exporting;
                    now.phone = phone;
                    now.importingVideos.assign(videos.begin() + static_cast<std::ptrdiff_t>(ended), videos.end());
                    for (std::size_t i = 0; i < ended; ++i) {
                        if (failed[i]) continue;
                        now.takeFiles.push_back(videos[i]);
                        now.unsaved = true;
                    }
                    std::string wording = question(documentName, asked, now);
                    if (told.insert(wording).second) wordings.push_back(std::move(wording));
                    // A video joins the project before the import of it is over.
                    if (!now.unsaved && !videos.empty()) {
                        now.unsaved = true;
                        wording = question(documentName, asked, now);
                        if (told.insert(wording).second) wordings.push_back(std::move(wording));
                    }
                }
            }
        }
    }
    return wordings;
}

std::string proceedTitle(Ending ending) { return words(ending).proceed; }

}  // namespace dz::presentation::QuitQuestionPresentation
