/*
 * Maps a key press to a transport action, but only while the handler owns the window's keys and no
 * modifier is held.
 */
#include "Dozazediz/Presentation/TransportKeyRouting.h"

namespace dz::presentation {

std::optional<TransportKeyAction> TransportKeyRouting::action(std::uint16_t keyCode,
                                                              const KeyModifiers& modifiers,
                                                              bool handlerOwnsKeys) {
    // This is checked before the key code, so Space or Delete with any modifier passes on.
    if (!handlerOwnsKeys || modifiers.any()) return std::nullopt;
    switch (keyCode) {
    case KeyCode::space: return TransportKeyAction::playPause;
    case KeyCode::deleteKey:
    case KeyCode::forwardDelete: return TransportKeyAction::deleteSelection;
    default: return std::nullopt;
    }
}

}  // namespace dz::presentation
