#include "Dozazediz/Views/QuitQuestion.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "Dozazediz/Views/EditorControls.h"

namespace dz::views {

namespace texts = presentation::QuitQuestionPresentation;

// The desktop's question box, which sizes itself to its words whenever they change. This
// one is sized once, as it is first shown, for the longest wordings it may come to while it
// waits; after that its words change inside the same box, so that nothing moves under the
// pointer.
class EndQuestion::Box final : public QMessageBox {
public:
    Box(QWidget* parent, std::function<std::vector<std::string>()> wordings)
        : QMessageBox(parent), wordings_(std::move(wordings)) {}

    void say(const std::string& words) {
        const QString text = toQString(words);
        // The box's own label, once sized: the box's setText would size it again.
        if (QLabel* label = kept_ ? findChild<QLabel*>("qt_msgbox_label") : nullptr) {
            label->setText(text);
            return;
        }
        setText(text);
        keepSize();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (!kept_) {
            // Shown but not yet on the screen: the longest wordings size the box as each
            // would alone (the box wraps its words at one width, so the longest needs the most).
            const QString now = text();
            QSize room = size();
            std::vector<std::string> wordings = wordings_();
            const std::size_t measured = std::min<std::size_t>(wordings.size(), 4);
            std::partial_sort(
                wordings.begin(), wordings.begin() + static_cast<std::ptrdiff_t>(measured), wordings.end(),
                [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
            wordings.resize(measured);
            for (const std::string& wording : wordings) {
                setText(toQString(wording));
                room = room.expandedTo(size());
            }
            setText(now);
            kept_ = room;
        }
        keepSize();
    }
    bool event(QEvent* event) override {
        // The box sizes itself again whenever its layout asks (its words changed); once
        // sized, its layout is laid out again only within it.
        if (kept_ && event->type() == QEvent::LayoutRequest) return QDialog::event(event);
        return QMessageBox::event(event);
    }
    void changeEvent(QEvent* event) override {
        // A change of font or style sizes the box again.
        QMessageBox::changeEvent(event);
        keepSize();
    }

private:
    void keepSize() {
        if (!kept_) return;
        setFixedSize(*kept_);
        // Wider than some wordings need: they wrap within it rather than run out of it.
        if (auto* label = findChild<QLabel*>("qt_msgbox_label")) label->setWordWrap(true);
    }

    std::function<std::vector<std::string>()> wordings_;
    std::optional<QSize> kept_;
};

EndQuestion::EndQuestion(QWidget* parent, stores::ProjectStore& store, texts::Ending ending, PhoneActivity phone)
    : store_(store), ending_(ending), phone_(std::move(phone)), asked_(situation()),
      box_(new Box(parent, [this] { return texts::possibleQuestions(documentName(), asked_); })) {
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
    // The buttons answer what it was asked over, for as long as it waits.
    save_->setVisible(asked_.unsaved);
    dontSave_->setVisible(asked_.unsaved);
    proceed_->setVisible(!asked_.unsaved);
    box_->setEscapeButton(cancel_);
    // Enter saves; with nothing to save it keeps the work under way.
    box_->setDefaultButton(qobject_cast<QPushButton*>(asked_.unsaved ? save_ : cancel_));
    box_->say(texts::question(documentName(), asked_));
}

EndQuestion::~EndQuestion() { delete box_.data(); }

texts::Situation EndQuestion::situation() const {
    std::vector<std::string> takeFiles;
    for (const auto& clip : store_.project().clips()) {
        takeFiles.push_back(std::filesystem::path(clip.filePath).filename().string());
    }
    return {ending_,
            store_.hasUnsavedChanges(),
            phone_ ? phone_() : texts::PhoneActivity{},
            store_.exportProgress().has_value(),
            store_.importingVideoNames(),
            std::move(takeFiles),
            store_.lastExportURL()};
}

std::string EndQuestion::documentName() const {
    return texts::documentName(store_.project().name, store_.currentProjectURL());
}

void EndQuestion::refresh() {
    if (box_) box_->say(texts::question(documentName(), asked_, situation()));
}

EndQuestion::Answer EndQuestion::exec() {
    box_->exec();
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
