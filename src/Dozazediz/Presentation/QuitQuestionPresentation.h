#pragma once
// The question the editor asks before it ends with unsaved work: whether to save the
// project first. A phone link that ending the editor would cut is named first, so that
// nobody drops a take on its way in without knowing.

#include <filesystem>
#include <optional>
#include <string>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"

namespace dz::presentation {

namespace QuitQuestionPresentation {

// What the pairing is doing at the moment of asking.
struct PhoneActivity {
    // The connected phone's name (empty when it gave none); none without a phone.
    std::optional<std::string> connectedPhone;
    // A take is on its way in: sending, being verified or being added to the project.
    bool receivingTake = false;
    friend bool operator==(const PhoneActivity&, const PhoneActivity&) = default;
};

// From what the pairing reports: the connected phone's name (none without a phone), whether
// its link is being recovered, the state of the last transfer, and whether a committed take
// is being added to the project. The pairing model's own reading sits beside the model.
PhoneActivity phoneActivity(const std::optional<std::string>& connectedPhone, bool isConnectionRecovering,
                            std::optional<capture::TransferState> transferState, bool isImportingTake);

// How the question names the project: its file's name once it has a file, else its own
// name ("Untitled Dozazediz" when that is blank).
std::string documentName(const std::string& projectName, const std::optional<std::filesystem::path>& projectFile);

// "Save changes to <name> before quitting?", after a sentence on the phone link when there
// is one.
std::string question(const std::string& documentName, const PhoneActivity& phone);

inline constexpr const char* kSave = "Save";
inline constexpr const char* kDontSave = "Don't Save";
inline constexpr const char* kCancel = "Cancel";

}  // namespace QuitQuestionPresentation

}  // namespace dz::presentation
