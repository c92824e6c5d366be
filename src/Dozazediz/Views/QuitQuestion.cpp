#include "Dozazediz/Views/QuitQuestion.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "Dozazediz/Views/EditorControls.h"

namespace dz::views {

namespace texts = presentation::QuitQuestionPresentation;

bool confirmEndingEditor(QWidget* parent, stores::ProjectStore& store, const texts::PhoneActivity& phone) {
    if (!store.hasUnsavedChanges()) return true;
    const std::string name = texts::documentName(store.project().name, store.currentProjectURL());
    QMessageBox box(QMessageBox::Question, "Dozazediz", toQString(texts::question(name, phone)),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setObjectName("quit-question");
    // A project or phone name is never markup.
    box.setTextFormat(Qt::PlainText);
    const auto nameButton = [&box](QMessageBox::StandardButton which, const char* objectName, const char* title) {
        QAbstractButton* button = box.button(which);
        button->setObjectName(objectName);
        // The desktop's own title for Discard varies ("Discard", "Close without Saving").
        button->setText(QString::fromUtf8(title));
    };
    nameButton(QMessageBox::Save, "quit-save", texts::kSave);
    nameButton(QMessageBox::Discard, "quit-dont-save", texts::kDontSave);
    nameButton(QMessageBox::Cancel, "quit-cancel", texts::kCancel);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Save:
            return store.saveProject();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

}  // namespace dz::views
