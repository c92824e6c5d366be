#pragma once
// Videos dropped on the main window: which drags make the window a target, the local
// video files a drop holds, the overlay shown while an accepted drag hovers, and the
// target that ties them to a widget and hands every drop to the store's import.
//
// Thread: the GUI thread.

#include <QObject>
#include <QWidget>

#include <filesystem>
#include <vector>

#include "Dozazediz/Presentation/DropImportPresentation.h"
#include "Dozazediz/Views/StoreBridge.h"

class QMimeData;

namespace dz::views {

// A local file URL, or any movie type, makes a drag acceptable; plain text does not.
bool acceptsDrop(const QMimeData& data);
// What a drop offers: each URL of its URL list, then each other offered format (texts
// as text, anything else as bytes).
std::vector<presentation::DroppedRepresentation> droppedRepresentations(const QMimeData& data);
// The local video files of a drop, each once, in drop order.
std::vector<std::filesystem::path> droppedVideoFiles(const QMimeData& data);

// The wash, dashed frame and card over the whole window while a drag hovers; it takes no
// mouse events.
class DropImportOverlay final : public QWidget {
public:
    explicit DropImportOverlay(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Makes `target` accept drops: shows `overlay` (kept over the whole target) while an
// acceptable drag hovers, and hands each drop's videos to the store's import, an empty
// list included (the store then says that nothing usable was dropped). Every drop is
// reported to the source as accepted.
class DropImportTarget final : public QObject {
public:
    DropImportTarget(StoreBridge& bridge, QWidget* target, DropImportOverlay* overlay);

    bool isDropTargeted() const { return targeted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool targeted);

    StoreBridge& bridge_;
    QWidget* target_;
    DropImportOverlay* overlay_;
    bool targeted_ = false;
};

}  // namespace dz::views
