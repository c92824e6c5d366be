#pragma once
// The rules of the status bar at the foot of the centre column. It shows only what is
// worth a glance: a running export, the slate playback of a phone recording, or a status
// line that speaks of work under way or of a problem; ordinary confirmations never show.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Dozazediz/Presentation/EditorTheme.h"
#include "Dozazediz/Presentation/ExportPresentation.h"
#include "Dozazediz/Presentation/SlateRecordingStatus.h"

namespace dz::presentation {

namespace StatusBarPresentation {

// Work under way, a problem, or a take that waits for the user in Sync Mode ("Audio match
// for ... needs review in Sync Mode.", "No reliable audio match for ...").
inline constexpr std::array<std::string_view, 13> attentionWords = {
    "importing", "analyzing", "preparing", "syncing",     "receiving", "could not",    "failed",
    "missing",   "skipped",   "unavailable", "warning",   "needs review", "no reliable",
};

// Whether one of the attention words occurs anywhere in the message, letter case ignored
// by Unicode case folding (also inside a longer word).
bool containsAttentionWord(std::string_view message);

// An export runs, a slate recording runs, a failure stands (whatever its words), or the
// message holds an attention word.
bool shouldShow(std::string_view message, bool exportRunning, bool slateRecording, bool failure);

// The message row, under the standing failure's own row: while an export runs, or while the
// message holds an attention word and is not the failure's line itself (shown once, above).
// The slate bar takes its place while a recording runs.
bool showsMessage(std::string_view message, bool exportRunning, bool slateRecording,
                  const std::optional<std::string>& failure);

// The failure's Details button is offered when it lists what failed, or when its line is
// too long for its row and is shortened in the middle (where a file or folder is named).
bool offersDetails(bool hasDetails, bool lineShortened);
// What Details opens: the whole line first when the row shortened it, then what failed.
std::string detailsText(const std::string& message, const std::string& details, bool lineShortened);

// The standing failure's row: its symbol, its buttons' titles and help tags.
inline constexpr std::string_view failureSymbol = "exclamationmark.triangle";
inline constexpr std::string_view detailsTitle = "Details";
inline constexpr std::string_view detailsHelp = "Show what failed";
inline constexpr std::string_view dismissHelp = "Dismiss";

// The message's help tag: the three next-step lines for a message that begins with
// "Exported " (exactly so), the message itself otherwise.
std::string messageHelp(const std::string& message);

// "43% export".
std::string exportText(const ExportProgressState& progress);

// The message's colour: primary while an export runs, muted otherwise.
ThemeColor messageColour(bool exportRunning);

// The slate bar's symbol, by exact title: "Recording" "record.circle", "Beep" "waveform",
// anything else "timer".
std::string slateSymbol(std::string_view title);

// The bar's minimum height (40 with the slate bar, 28 otherwise) and its top and bottom
// margin (7 while an export runs, 5 otherwise).
inline int minimumHeight(bool slateRecording) { return slateRecording ? 40 : 28; }
inline int verticalMargin(bool exportRunning) { return exportRunning ? 7 : 5; }

inline constexpr std::string_view stopTitle = "Stop";
inline constexpr std::string_view stopHelp = "Cancel guide playback";

}  // namespace StatusBarPresentation

}  // namespace dz::presentation
