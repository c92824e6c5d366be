#pragma once
// The editor window's whole content: a place for the header and banners on top, then three
// panes the user can resize: the clips rail on the left, the centre column (Sync Mode for
// the open take, or the guided strip over the canvas, with the status bar last) and the
// inspector on the right while it has something to show. Behind everything sits the key
// handler; over everything the drop overlay while a drag of videos hovers. It also owns
// the phone pairing model and its hub for the life of the window, and the pairing sheet.
//
// It keeps no project data: every change comes through the bridge and is read from the
// store. Thread: the GUI thread, with the store.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Dozazediz/Support/DesktopIntegration.h"
#include "Dozazediz/Support/MainWindowPresentation.h"
#include "Dozazediz/Support/PhonePairingViewModel.h"
#include "Dozazediz/Views/StoreBridge.h"
#include "DozazedizDomain/IDs.h"

class QDialog;
class QSplitter;
class QVBoxLayout;

namespace dz::views {

class CanvasPreviewView;
class ClipsListView;
class DropImportOverlay;
class DropImportTarget;
class InspectorView;
class PhonePairingView;
class SyncModeView;
class TransportKeyHandler;

class ContentView final : public QWidget {
public:
    // What the pairing model and its sheet are made with. The model is made on first use,
    // once; it owns the hub behind it.
    struct PairingServices {
        std::function<std::unique_ptr<support::PhonePairingViewModel>()> makeModel;
        std::shared_ptr<support::FileRevealer> revealer;
        support::PhonePairingViewModel::Clock clock = [] { return Date::now(); };
    };
    // The desktop's: a hub advertised on the network with its identity in the
    // application's folder, the screen saver held off while a session runs, the clipboard,
    // and the file manager.
    static PairingServices livePairingServices(stores::ProjectStore& store);

    // The application shell's: a bridge of its own and the desktop's pairing services.
    explicit ContentView(stores::ProjectStore& store, QWidget* parent = nullptr);
    ContentView(StoreBridge& bridge, PairingServices pairing, QWidget* parent = nullptr);
    // The child views and the sheet go before the pairing model, which is stopped.
    ~ContentView() override;

    StoreBridge& bridge() const { return bridge_; }

    // Places for the window's other parts: above the panes (the header and banners, top to
    // bottom), over the canvas (the guided strip, held at its own height) and at the foot
    // of the centre column (the status bar, also under Sync Mode).
    QVBoxLayout* headerArea() const { return headerArea_; }
    QVBoxLayout* stripArea() const { return stripArea_; }
    QVBoxLayout* statusArea() const { return statusArea_; }

    // Runs each time a new last export is set (not when it is cleared, nor for the one
    // there when the window was made).
    void setExportSucceededAction(std::function<void()> action) { exportSucceeded_ = std::move(action); }

    // The pairing model, made now if it is not yet.
    support::PhonePairingViewModel& pairingModel();
    bool hasPairingModel() const { return pairingModel_ != nullptr; }
    // The project the pairing was last prepared for (at first one that matches none) and
    // its package folder; the sheet is given both.
    const domain::ProjectID& phonePairingProjectID() const { return phonePairingProjectID_; }
    const std::optional<std::filesystem::path>& phoneProjectPackageRoot() const { return phoneProjectPackageRoot_; }
    void setPhonePairingProject(const domain::ProjectID& projectID, std::optional<std::filesystem::path> packageRoot);
    // Shows or hides the pairing sheet; hiding it leaves the pairing model running.
    bool isPhonePairingPresented() const { return isPhonePairingPresented_; }
    void setPhonePairingPresented(bool presented);

    // The parts, for the window's own tests.
    QSplitter* panes() const { return panes_; }
    ClipsListView* clipsList() const { return clipsList_; }
    CanvasPreviewView* canvasPreview() const { return canvas_; }
    InspectorView* inspector() const { return inspector_; }
    // Null outside Sync Mode.
    SyncModeView* syncMode() const { return syncMode_; }
    TransportKeyHandler* keyHandler() const { return keys_; }
    DropImportOverlay* dropOverlay() const { return dropOverlay_; }
    bool isDropTargeted() const;
    // Null until the sheet was first shown.
    QDialog* pairingSheet() const { return sheet_; }
    PhonePairingView* pairingView() const { return pairingView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void storeChanged(stores::ProjectStore::Property property);
    void refreshPanes();
    void showInspector(bool shown);
    void refreshSheetInputs();
    void projectMayHaveChanged();

    std::unique_ptr<StoreBridge> ownBridge_;
    StoreBridge& bridge_;
    PairingServices pairingServices_;
    std::unique_ptr<support::PhonePairingViewModel> pairingModel_;

    bool isPhonePairingPresented_ = false;
    domain::ProjectID phonePairingProjectID_;
    std::optional<std::filesystem::path> phoneProjectPackageRoot_;
    // The open project's identifier as last seen, to tell another project from an edit.
    domain::ProjectID shownProjectID_;
    std::function<void()> exportSucceeded_;
    bool sizedPanes_ = false;
    int inspectorWidth_ = support::MainWindowPresentation::kInspectorWidth.ideal;

    QVBoxLayout* headerArea_ = nullptr;
    QSplitter* panes_ = nullptr;
    ClipsListView* clipsList_ = nullptr;
    QWidget* centre_ = nullptr;
    QWidget* stackPage_ = nullptr;
    QVBoxLayout* stripArea_ = nullptr;
    CanvasPreviewView* canvas_ = nullptr;
    QVBoxLayout* syncModeArea_ = nullptr;
    SyncModeView* syncMode_ = nullptr;
    QVBoxLayout* statusArea_ = nullptr;
    InspectorView* inspector_ = nullptr;
    TransportKeyHandler* keys_ = nullptr;
    DropImportOverlay* dropOverlay_ = nullptr;
    DropImportTarget* dropTarget_ = nullptr;
    QDialog* sheet_ = nullptr;
    PhonePairingView* pairingView_ = nullptr;
};

}  // namespace dz::views
