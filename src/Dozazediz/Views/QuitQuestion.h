#pragma once
// Ending the editor, or replacing its project with another one or the demo, asks first
// in the desktop's standard question when that would lose something: "Save changes to
// <name> before quitting?" with Save, Don't Save and Cancel for unsaved work; and, when
// nothing is unsaved but a take is on its way in from the phone, videos are being added or
// an export runs, whether to go on anyway, with a button that does and Cancel. Only the
// user's answer quits, opens or discards anything.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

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

// The question while it is on screen. It waits for its answer: it keeps the buttons it was
// first asked with (Save, Don't Save and Cancel over unsaved work; else the button that goes
// on, and Cancel), their order and meanings, its size and its place, whatever happens
// meanwhile. refresh() words it again over the store and the phone's activity: work it
// named that ended meanwhile is told (the export has finished, a video has been added, a
// take has arrived), and so is what going on would now lose; nothing is answered for the
// user. The dialog is named "quit-question", its buttons "quit-save", "quit-dont-save",
// "quit-proceed" (Quit, Open Project, Open Demo Project: shown instead of the first two
// when asked with nothing unsaved) and "quit-cancel".
class EndQuestion {
public:
    enum class Answer { save, dontSave, proceed, cancel };
    using PhoneActivity = std::function<presentation::QuitQuestionPresentation::PhoneActivity()>;

    EndQuestion(QWidget* parent, stores::ProjectStore& store, presentation::QuitQuestionPresentation::Ending ending,
                PhoneActivity phone);
    ~EndQuestion();
    EndQuestion(const EndQuestion&) = delete;
    EndQuestion& operator=(const EndQuestion&) = delete;

    // What it was asked over, and what is the case now.
    const presentation::QuitQuestionPresentation::Situation& asked() const { return asked_; }
    presentation::QuitQuestionPresentation::Situation situation() const;
    void refresh();
    // Runs the question modally until it is answered; closing it any other way is Cancel.
    Answer exec();

private:
    class Box;
    std::string documentName() const;

    stores::ProjectStore& store_;
    presentation::QuitQuestionPresentation::Ending ending_;
    PhoneActivity phone_;
    presentation::QuitQuestionPresentation::Situation asked_;
    QPointer<Box> box_;
    QAbstractButton* save_ = nullptr;
    QAbstractButton* dontSave_ = nullptr;
    QAbstractButton* proceed_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

// Asks over `parent` when the situation calls for it (see QuitQuestionPresentation), and
// answers whether the caller may go on with `ending`: Save goes through the store's Save
// Project (so an untitled project gets its save panel) and answers true only once the
// file is written; Don't Save and the go-on button answer true; Cancel, a cancelled panel
// and a failed save answer false. `showing` points at the question while it is on screen.
bool confirmEnding(QWidget* parent, stores::ProjectStore& store, presentation::QuitQuestionPresentation::Ending ending,
                   const EndQuestion::PhoneActivity& phone, EndQuestion** showing = nullptr);

}  // namespace dz::views
