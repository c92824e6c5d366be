#pragma once
// Which key presses Sync Mode acts on. Space plays or pauses; the arrow keys nudge the
// take by 40 ms, 250 ms with Shift, 10 ms with Option; Escape leaves Sync Mode as "Stack"
// does. Nothing is routed while Sync Mode's capture does not own the window's keys (a popup
// is open, a text field is editing) or with Command or Control held (menu shortcuts pass
// on).

#include <cstdint>
#include <optional>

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

struct SyncModeKeyboardModifiers {
    static constexpr std::uint8_t shift = 1;
    static constexpr std::uint8_t option = 2;
    static constexpr std::uint8_t command = 4;
    static constexpr std::uint8_t control = 8;

    std::uint8_t rawValue = 0;

    bool contains(std::uint8_t bits) const { return (rawValue & bits) == bits; }
    bool isEmpty() const { return rawValue == 0; }

    friend bool operator==(const SyncModeKeyboardModifiers&, const SyncModeKeyboardModifiers&) = default;
};

namespace SyncModeKeyboardRouting {

inline constexpr std::uint16_t spaceKeyCode = 49;
inline constexpr std::uint16_t escapeKeyCode = 53;
inline constexpr std::uint16_t leftArrowKeyCode = 123;
inline constexpr std::uint16_t rightArrowKeyCode = 124;

// `captureOwnsKeys`: Sync Mode's key capture owns its window's keys.
std::optional<SyncModeKeyboardCommand> command(std::uint16_t keyCode, SyncModeKeyboardModifiers modifiers,
                                               bool captureOwnsKeys);

}  // namespace SyncModeKeyboardRouting

}  // namespace dz::presentation
