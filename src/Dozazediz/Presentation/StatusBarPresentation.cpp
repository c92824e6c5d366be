/*
 * Holds the status bar's rules as free functions: when it shows, whether the message row appears,
 * what Details offers and opens, and the help, colour and symbols. They keep no state, so each
 * call depends only on its arguments.
 */
#include "Dozazediz/Presentation/StatusBarPresentation.h"

#include "Platform/Text/Text.h"

namespace dz::presentation::StatusBarPresentation {

bool containsAttentionWord(std::string_view message) {
    // The message and each word are case folded before a plain substring search, so "Import
    // Failed" matches "failed".
    const std::string folded = text::caseFolded(message);
    for (const auto word : attentionWords)
        if (folded.find(text::caseFolded(word)) != std::string::npos) return true;
    return false;
}

bool shouldShow(std::string_view message, bool exportRunning, bool slateRecording, bool failure) {
    return exportRunning || slateRecording || failure || containsAttentionWord(message);
}

bool showsMessage(std::string_view message, bool exportRunning, bool slateRecording,
                  const std::optional<std::string>& failure) {
    // The slate bar takes the message row's place, so recording is tested first and hides even an
    // export's text.
    if (slateRecording) return false;
    if (exportRunning) return true;
    // A message equal to the standing failure is already shown in the failure's own row, so it is
    // not repeated.
    return containsAttentionWord(message) && !(failure && message == *failure);
}

bool offersDetails(bool hasDetails, bool lineShortened) { return hasDetails || lineShortened; }

std::string detailsText(const std::string& message, const std::string& details, bool lineShortened) {
    if (!lineShortened) return details;
    // With a shortened line and empty details only the message is shown; otherwise the message, a
    // newline, then the details.
    return details.empty() ? message : message + "\n" + details;
}

std::string messageHelp(const std::string& message) {
    if (message.starts_with("Exported ")) return ExportDestinationPresentation::nextStepsHelp();
    return message;
}

std::string exportText(const ExportProgressState& progress) { return progress.percentText() + " export"; }

ThemeColor messageColour(bool exportRunning) {
    return exportRunning ? EditorTheme::primaryText : EditorTheme::mutedText;
}

std::string slateSymbol(std::string_view title) {
    if (title == "Recording") return "record.circle";
    if (title == "Beep") return "waveform";
    return "timer";
}

}  // namespace dz::presentation::StatusBarPresentation
