#include "Dozazediz/Presentation/SyncModeKeyboardRouting.h"

namespace dz::presentation {

std::optional<SyncModeKeyboardCommand> SyncModeKeyboardRouting::command(std::uint16_t keyCode,
                                                                        SyncModeKeyboardModifiers modifiers,
                                                                        bool captureOwnsKeys) {
    using M = SyncModeKeyboardModifiers;
    if (!captureOwnsKeys || modifiers.contains(M::command) || modifiers.contains(M::control)) return std::nullopt;
    if (keyCode == spaceKeyCode) {
        if (modifiers.isEmpty()) return SyncModeKeyboardCommand::playPause();
        return std::nullopt;
    }
    if (keyCode == escapeKeyCode) {
        if (modifiers.isEmpty()) return SyncModeKeyboardCommand::close();
        return std::nullopt;
    }
    if (keyCode == leftArrowKeyCode || keyCode == rightArrowKeyCode) {
        const double magnitude = modifiers.contains(M::option) ? 10 : modifiers.contains(M::shift) ? 250 : 40;
        return SyncModeKeyboardCommand::move(keyCode == leftArrowKeyCode ? -magnitude : magnitude);
    }
    return std::nullopt;
}

}  // namespace dz::presentation
