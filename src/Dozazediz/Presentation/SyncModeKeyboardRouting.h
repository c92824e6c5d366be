#pragma once
// Which key presses Sync Mode acts on. Space plays or pauses; the arrow keys nudge the
// take by 40 ms, 250 ms with Shift, 10 ms with Option; Escape leaves Sync Mode as "Stack"
// does. Nothing is routed while Sync Mode's capture does not own the window's keys (a popup
// is open, a text field is editing, or the focused control uses the key itself: a slider
// or button its arrows) or with Command or Control held (menu shortcuts pass
// on).

#include <cstdint>
#include <optional>

#include "Dozazediz/Presentation/KeyVocabulary.h"

namespace dz::presentation {

struct SyncModeKeyboardCommand {
    enum class Kind { move, playPause, close };

    Kind kind = Kind::playPause;
    double milliseconds = 0;  // for move: negative moves the take earlier

    static SyncModeKeyboardCommand move(double milliseconds) { return {Kind::move, milliseconds}; }
    static SyncModeKeyboardCommand playPause() { return {Kind::playPause, 0}; }
    static SyncModeKeyboardCommand close() { return {Kind::close, 0}; }

    friend bool operator==(const SyncModeKeyboardCommand&, const SyncModeKeyboardCommand&) = default;
};

namespace SyncModeKeyboardRouting {

// `captureOwnsKeys`: Sync Mode's key capture owns its window's keys.
std::optional<SyncModeKeyboardCommand> command(std::uint16_t keyCode, const KeyModifiers& modifiers,
                                               bool captureOwnsKeys);

}  // namespace SyncModeKeyboardRouting

}  // namespace dz::presentation
