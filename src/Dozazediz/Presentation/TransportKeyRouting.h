#pragma once
// The main window's own keys: Space plays or pauses the preview, Delete and Forward Delete
// remove the selected take. They act only while the window's key handler owns its keys
// (the window is the active one, no popup is open, no text field is editing
// and the focused control has no use for the key: a button keeps Space, the menu bar
// every key while it takes them) and no
// modifier is held (menu shortcuts and Shift-Space pass on); every other key goes on to
// whoever else wants it.

#include <cstdint>
#include <optional>

#include "Dozazediz/Presentation/KeyVocabulary.h"

namespace dz::presentation {

enum class TransportKeyAction { playPause, deleteSelection };

namespace TransportKeyRouting {

// The action of a key press, or none when it passes on. `handlerOwnsKeys`: the key
// handler owns its window's keys.
std::optional<TransportKeyAction> action(std::uint16_t keyCode, const KeyModifiers& modifiers,
                                         bool handlerOwnsKeys);

// Space plays or pauses only while no take is open in Sync Mode, which has keys of its
// own; the key is consumed either way.
inline bool spaceTogglesTransport(bool hasSyncModeClipID) { return !hasSyncModeClipID; }

}  // namespace TransportKeyRouting

}  // namespace dz::presentation
