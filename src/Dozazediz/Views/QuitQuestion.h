#pragma once
// Ending the editor with unsaved work asks first, in the desktop's standard question:
// "Save changes to <name> before quitting?" with Save, Don't Save and Cancel.

#include <QWidget>

#include "Dozazediz/Presentation/QuitQuestionPresentation.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::views {

// What the editor window's content answers before the editor ends (its window closed,
// Project > Quit).
class EditorEndGuard {
public:
    virtual ~EditorEndGuard() = default;
    // True when the editor may end now. May ask the user, modally.
    virtual bool mayEndEditor() = 0;
};

// True at once when the store holds nothing unsaved. Otherwise asks over `parent`: Save
// goes through the store's Save Project (so an untitled project gets its save panel) and
// answers true only once the file is written; Don't Save answers true; Cancel, a cancelled
// panel and a failed save answer false, keeping the editor open. The dialog is named
// "quit-question", its buttons "quit-save", "quit-dont-save" and "quit-cancel".
bool confirmEndingEditor(QWidget* parent, stores::ProjectStore& store,
                         const presentation::QuitQuestionPresentation::PhoneActivity& phone = {});

}  // namespace dz::views
