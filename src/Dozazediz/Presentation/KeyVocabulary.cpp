/*
 * Decides which keys a focused control keeps for itself, treating the four arrow key codes as one
 * group.
 */
#include "Dozazediz/Presentation/KeyVocabulary.h"

namespace dz::presentation {

namespace {

bool isArrow(std::uint16_t keyCode) {
    return keyCode == KeyCode::leftArrow || keyCode == KeyCode::rightArrow || keyCode == KeyCode::upArrow ||
           keyCode == KeyCode::downArrow;
}

}  // namespace

bool controlUsesKey(FocusedControl control, std::uint16_t keyCode) {
    switch (control) {
    case FocusedControl::none: return false;
    case FocusedControl::textEntry:
    case FocusedControl::menuBar: return true;
    case FocusedControl::button:
    case FocusedControl::picker: return keyCode == KeyCode::space || isArrow(keyCode);
    case FocusedControl::slider: return isArrow(keyCode);
    }
    // Reached only for a value outside the enum's named cases, which then leaves every key to the
    // window.
    return false;
}

}  // namespace dz::presentation
