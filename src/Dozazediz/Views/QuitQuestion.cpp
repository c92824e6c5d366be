#include "Dozazediz/Views/QuitQuestion.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

#include "Dozazediz/Views/EditorControls.h"

namespace dz::views {

namespace texts = presentation::QuitQuestionPresentation;

EndQuestion::EndQuestion(QWidget* parent, stores::ProjectStore& store, texts::Ending ending, PhoneActivity phone)
    : store_(store), ending_(ending), phone_(std::move(phone)), box_(new QMessageBox(parent)) {
    box_->setIcon(QMessageBox::Question);
    box_->setWindowTitle("Dozazediz");
    box_->setObjectName("quit-question");
    // A project or phone name is never markup.
    box_->setTextFormat(Qt::PlainText);
    const auto add = [this](const char* objectName, const std::string& title, QMessageBox::ButtonRole role) {
        QAbstractButton* button = box_->addButton(toQString(title), role);
        button->setObjectName(objectName);
        return button;
    };
    save_ = add("quit-save", texts::kSave, QMessageBox::AcceptRole);
    dontSave_ = add("quit-dont-save", texts::kDontSave, QMessageBox::DestructiveRole);
    proceed_ = add("quit-proceed", texts::proceedTitle(ending_), QMessageBox::DestructiveRole);
    cancel_ = add("quit-cancel", texts::kCancel, QMessageBox::RejectRole);
    box_->setEscapeButton(cancel_);
    refresh();
}

EndQuestion::~EndQuestion() { delete box_.data(); }

texts::Situation EndQuestion::situation() const {
    return {ending_, store_.hasUnsavedChanges(), phone_ ? phone_() : texts::PhoneActivity{},
            store_.exportProgress().has_value(), store_.importingVideoNames()};
}

void EndQuestion::refresh() {
    if (!box_ || answeredItself_) return;
    const texts::Situation now = situation();
    // What it asked about ended meanwhile and nothing is unsaved: nothing is left to ask,
    // and the user's request goes on as it would have without the question.
    if (box_->isVisible() && !texts::mustAsk(now)) {
        answeredItself_ = true;
        box_->done(QMessageBox::Accepted);
        return;
    }
    const std::string name = texts::documentName(store_.project().name, store_.currentProjectURL());
    box_->setText(toQString(texts::question(name, now)));
    save_->setVisible(now.unsaved);
    dontSave_->setVisible(now.unsaved);
    proceed_->setVisible(!now.unsaved);
    // Enter saves; with nothing to save it keeps the work under way.
    box_->setDefaultButton(qobject_cast<QPushButton*>(now.unsaved ? save_ : cancel_));
}

EndQuestion::Answer EndQuestion::exec() {
    box_->exec();
    if (answeredItself_) return Answer::proceed;
    if (!box_) return Answer::cancel;
    const QAbstractButton* clicked = box_->clickedButton();
    if (clicked == save_) return Answer::save;
    if (clicked == dontSave_) return Answer::dontSave;
    if (clicked == proceed_) return Answer::proceed;
    return Answer::cancel;
}

bool confirmEnding(QWidget* parent, stores::ProjectStore& store, texts::Ending ending,
                   const EndQuestion::PhoneActivity& phone, EndQuestion** showing) {
    EndQuestion question(parent, store, ending, phone);
    if (!texts::mustAsk(question.situation())) return true;
    if (showing) *showing = &question;
    const EndQuestion::Answer answer = question.exec();
    if (showing) *showing = nullptr;
    switch (answer) {
    case EndQuestion::Answer::save: return store.saveProject();
    case EndQuestion::Answer::dontSave:
    case EndQuestion::Answer::proceed: return true;
    case EndQuestion::Answer::cancel: break;
    }
    return false;
}

}  // namespace dz::views
