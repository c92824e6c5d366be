/*
 * Removes the selected take at once unless removesGuide says the removal would take away the
 * guide. In that case a modal question asks first, with Cancel as both the default and the escape
 * button, so Enter or Escape keeps the guide.
 */
#include "Dozazediz/Views/RemoveTakeQuestion.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "Dozazediz/Presentation/GuideRemovalPresentation.h"
#include "Dozazediz/Views/EditorControls.h"

namespace dz::views {

namespace texts = presentation::GuideRemovalPresentation;

void removeSelectedTakeAsking(QWidget* parent, stores::ProjectStore& store) {
    if (!texts::removesGuide(store.project(), store.selectedClipID())) {
        store.removeSelectedClip();
        return;
    }
    // Kept before exec(), because the store can change while the box waits; the check after the
    // answer compares against this id.
    const crypto::Uuid guide = *store.selectedClipID();
    QMessageBox box(QMessageBox::Question, "Dozazediz", toQString(texts::question(store.project())),
                    QMessageBox::NoButton, parent);
    box.setObjectName("remove-guide-question");
    // Take names are never markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* remove = box.addButton(QString::fromUtf8(texts::kRemove), QMessageBox::DestructiveRole);
    remove->setObjectName("remove-guide-confirm");
    QPushButton* cancel = box.addButton(QString::fromUtf8(texts::kCancel), QMessageBox::RejectRole);
    cancel->setObjectName("remove-guide-cancel");
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Cancel, or closing the box any other way, removes nothing.
    if (box.clickedButton() != remove) return;
    // The answer is about the guide it named, and nothing else.
    if (store.selectedClipID() != guide || store.project().referenceClipID() != guide) return;
    store.removeSelectedClip();
}

}  // namespace dz::views
