#pragma once
// The words every key rule of the editor is written in, defined here and nowhere else: the
// virtual key codes of the keyboard the editor was designed on, and the modifiers as flags.
// The views translate a platform key press into a `KeyPress` once (Ctrl as Command, Alt as
// Option, Meta as Control); the routing tables read nothing else.

#include <cstdint>
#include <optional>

namespace dz::presentation {

namespace KeyCode {
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t period = 47;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;      // Backspace
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t forwardDelete = 117;  // Delete
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
}  // namespace KeyCode

struct KeyModifiers {
    bool shift = false;
    bool option = false;
    bool command = false;
    bool control = false;
    // The key sits on the numeric keypad; no key is held for it.
    bool keypad = false;

    // Any flag at all, the keypad's included.
    bool any() const { return anyHeld() || keypad; }
    // A modifier key is held.
    bool anyHeld() const { return shift || option || command || control; }

    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyPress {
    std::optional<std::uint16_t> keyCode;  // none for keys the rules never name
    KeyModifiers modifiers;

    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// The control that holds the keyboard focus, by the keys it answers itself. `none`: no
// control, the window's own key capture, or one that answers none of the keys named here.
enum class FocusedControl { none, textEntry, button, slider, picker, menuBar };

// Whether a focused `control` uses the key itself, so that the window's own keys leave it
// alone: a text field every key, a button Space (it presses) and the arrows, a slider the
// arrows, a closed picker Space and the arrows, and the menu bar, while it takes the keys
// (Alt pressed), every key.
bool controlUsesKey(FocusedControl control, std::uint16_t keyCode);

}  // namespace dz::presentation
