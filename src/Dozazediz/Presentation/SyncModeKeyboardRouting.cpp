/*
 * Maps one key press to a Sync Mode command, or to none when the key should pass on.
 */
#include "Dozazediz/Presentation/SyncModeKeyboardRouting.h"

namespace dz::presentation {

std::optional<SyncModeKeyboardCommand> SyncModeKeyboardRouting::command(std::uint16_t keyCode,
                                                                        const KeyModifiers& modifiers,
                                                                        bool captureOwnsKeys) {
    // The keypad flag is no key held: an arrow on the keypad nudges like any other.
    if (!captureOwnsKeys || modifiers.command || modifiers.control) return std::nullopt;
    if (keyCode == KeyCode::space) {
        // Space and Escape act only when anyHeld reports no modifier, so Shift+Space passes on.
        if (!modifiers.anyHeld()) return SyncModeKeyboardCommand::playPause();
        return std::nullopt;
    }
    if (keyCode == KeyCode::escape) {
        if (!modifiers.anyHeld()) return SyncModeKeyboardCommand::close();
        return std::nullopt;
    }
    if (keyCode == KeyCode::leftArrow || keyCode == KeyCode::rightArrow) {
        // Option wins over Shift: Option+Shift+Left gives -10 ms, and a plain Right gives +40 ms.
        const double magnitude = modifiers.option ? 10 : modifiers.shift ? 250 : 40;
        return SyncModeKeyboardCommand::move(keyCode == KeyCode::leftArrow ? -magnitude : magnitude);
    }
    // Every other key gives none.
    return std::nullopt;
}

}  // namespace dz::presentation
