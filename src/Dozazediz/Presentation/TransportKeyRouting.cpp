#include "Dozazediz/Presentation/TransportKeyRouting.h"

namespace dz::presentation {

std::optional<TransportKeyAction> TransportKeyRouting::action(std::uint16_t keyCode,
                                                              const TransportKeyModifiers& modifiers,
                                                              bool handlerOwnsKeys) {
    if (!handlerOwnsKeys || modifiers.any()) return std::nullopt;
    switch (keyCode) {
    case spaceKeyCode: return TransportKeyAction::playPause;
    case deleteKeyCode:
    case forwardDeleteKeyCode: return TransportKeyAction::deleteSelection;
    default: return std::nullopt;
    }
}

}  // namespace dz::presentation
