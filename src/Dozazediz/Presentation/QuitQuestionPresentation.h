#pragma once
// The question the editor asks before it ends, or before another project (or the demo)
// replaces the open one: whether to save unsaved work first, and, before that, what the
// answer would cut short (a take on its way in from the phone, videos being added, an
// export), so that nobody drops work under way without knowing. With nothing unsaved it
// asks only while something is under way, and offers to go on or to cancel.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"

namespace dz::presentation {

namespace QuitQuestionPresentation {

// What the pairing is doing at the moment of asking.
struct PhoneActivity {
    // The connected phone's name (empty when it gave none); none without a phone.
    std::optional<std::string> connectedPhone;
    // A take is on its way in: being sent or verified.
    bool receivingTake = false;
    // A received take is being added to the project (or waits for the answer to be).
    bool addingTake = false;
    friend bool operator==(const PhoneActivity&, const PhoneActivity&) = default;
};

// From what the pairing reports: the connected phone's name (none without a phone), whether
// its link is being recovered, the state of the last transfer, and whether a committed take
// is being added to the project. The pairing model's own reading sits beside the model.
PhoneActivity phoneActivity(const std::optional<std::string>& connectedPhone, bool isConnectionRecovering,
                            std::optional<capture::TransferState> transferState, bool isImportingTake);

// What the answer would let go of.
enum class Ending {
    quit,
    openProject,
    openDemoProject,
};

// Everything the question depends on: what it is first asked over, and what it is worded
// over again while it waits whenever one of these changes.
struct Situation {
    Ending ending = Ending::quit;
    bool unsaved = true;
    PhoneActivity phone;
    // An export runs; quitting and replacing the project both stop it.
    bool exporting = false;
    // The names of the video files still being added to the project, in the order given.
    std::vector<std::string> importingVideos;
    // The file names of the project's takes: a video no longer being added is in the project
    // when a take of its name is there.
    std::vector<std::string> takeFiles;
    // The video the last export made: an export that ended made a new one only if it finished.
    std::optional<std::filesystem::path> lastExport;
    friend bool operator==(const Situation&, const Situation&) = default;
};

// Whether the answer would cut something short: a take on its way in, videos being
// added, an export.
bool cutsWorkShort(const Situation& situation);
// Whether to ask at all: unsaved work, or work the answer would cut short.
bool mustAsk(const Situation& situation);

// How the question names the project: its file's name once it has a file, else its own
// name ("Untitled Dozazediz" when that is blank).
std::string documentName(const std::string& projectName, const std::optional<std::filesystem::path>& projectFile);

// "Save changes to <name> before quitting?" (before opening another project, before
// opening the demo project) after a sentence on each thing the answer would cut short
// and on a phone still linked; "Quit anyway?" and the like when nothing is unsaved.
std::string question(const std::string& documentName, const Situation& situation);

// The question asked over `asked`, worded over `now` while it waits for its answer. Its
// buttons stay those it was asked with, so its last sentence keeps asking what they answer:
// whether to save, when it was asked over unsaved work; else whether to go on, saying what
// going on now loses (changes made meanwhile, such as a video that has come in, are not
// saved by going on). Work that ended meanwhile is told: the export has finished or
// failed, a video has been added or could not be, a take has arrived, stopped arriving or
// could not be added.
std::string question(const std::string& documentName, const Situation& asked, const Situation& now);

// Every wording the question asked over `asked` may come to while the work it names ends,
// a piece at a time, and a linked phone starts or ends a take: its box is made large enough
// for all of them when it is first shown, and keeps that size whatever it says after.
std::vector<std::string> possibleQuestions(const std::string& documentName, const Situation& asked);

// The button that goes on without saving when nothing is unsaved: "Quit", "Open Project",
// "Open Demo Project".
std::string proceedTitle(Ending ending);

inline constexpr const char* kSave = "Save";
inline constexpr const char* kDontSave = "Don't Save";
inline constexpr const char* kCancel = "Cancel";

}  // namespace QuitQuestionPresentation

}  // namespace dz::presentation
