#pragma once
// Ending the editor, or replacing its project with another one or the demo, asks first
// in the desktop's standard question when that would lose something: "Save changes to
// <name> before quitting?" with Save, Don't Save and Cancel for unsaved work; and, when
// nothing is unsaved but a take is on its way in from the phone, videos are being added or
// an export runs, whether to go on anyway, with a button that does and Cancel.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "Dozazediz/Presentation/QuitQuestionPresentation.h"
#include "Dozazediz/Stores/ProjectStore.h"

class QAbstractButton;
class QMessageBox;

namespace dz::views {

// What the editor window's content answers before the editor ends (its window closed,
// Project > Quit) and what the menus go through to put another project in its place.
class EditorEndGuard {
public:
    virtual ~EditorEndGuard() = default;
    // True when the editor may end now. May ask the user, modally.
    virtual bool mayEndEditor() = 0;
    // Opens another project through the open panel, or the demo project, asking first as
    // mayEndEditor() does; Cancel keeps everything as it is.
    virtual void replaceProject(presentation::QuitQuestionPresentation::Ending how) = 0;
};

// The question while it is on screen. Its words and buttons follow the store and the
// phone's activity whenever refresh() is called: a take that lands or an export that
// finishes meanwhile is no longer named, and once nothing is left to ask about (nothing
// unsaved, nothing under way) the question closes itself with the go-on answer. The
// dialog is named "quit-question", its buttons "quit-save", "quit-dont-save",
// "quit-proceed" (Quit, Open Project, Open Demo Project: shown instead of the first two
// while nothing is unsaved) and "quit-cancel".
class EndQuestion {
public:
    enum class Answer { save, dontSave, proceed, cancel };
    using PhoneActivity = std::function<presentation::QuitQuestionPresentation::PhoneActivity()>;

    EndQuestion(QWidget* parent, stores::ProjectStore& store, presentation::QuitQuestionPresentation::Ending ending,
                PhoneActivity phone);
    ~EndQuestion();
    EndQuestion(const EndQuestion&) = delete;
    EndQuestion& operator=(const EndQuestion&) = delete;

    presentation::QuitQuestionPresentation::Situation situation() const;
    void refresh();
    // Runs the question modally; closing it any other way is Cancel.
    Answer exec();

private:
    stores::ProjectStore& store_;
    presentation::QuitQuestionPresentation::Ending ending_;
    PhoneActivity phone_;
    QPointer<QMessageBox> box_;
    QAbstractButton* save_ = nullptr;
    QAbstractButton* dontSave_ = nullptr;
    QAbstractButton* proceed_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    bool answeredItself_ = false;
};

// Asks over `parent` when the situation calls for it (see QuitQuestionPresentation), and
// answers whether the caller may go on with `ending`: Save goes through the store's Save
// Project (so an untitled project gets its save panel) and answers true only once the
// file is written; Don't Save and the go-on button answer true; Cancel, a cancelled panel
// and a failed save answer false. `showing` points at the question while it is on screen.
bool confirmEnding(QWidget* parent, stores::ProjectStore& store, presentation::QuitQuestionPresentation::Ending ending,
                   const EndQuestion::PhoneActivity& phone, EndQuestion** showing = nullptr);

}  // namespace dz::views
