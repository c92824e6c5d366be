#pragma once
// The editor window's whole content: the project header with the demo and capture banners
// under it on top, then three panes the user can resize: the clips rail on the left, the
// centre column (Sync Mode for the open take, or the guided strip over the canvas, with the
// status bar last) and the inspector on the right while it has something to show. Behind
// everything sits the key handler; over everything the drop overlay while a drag of videos
// hovers. It also owns the phone pairing model and its hub for the life of the window, the
// pairing sheet, and the actions its header and strip call.
//
// It keeps no project data: every change comes through the bridge and is read from the
// store. Thread: the GUI thread, with the store.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Dozazediz/Presentation/DesktopIntegration.h"
#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Stores/PhonePairingViewModel.h"
#include "Dozazediz/Views/MainWindowActions.h"
#include "Dozazediz/Views/QuitQuestion.h"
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
class GuidedFirstExportStripView;
class InspectorView;
class PhoneCaptureStatusBanner;
class PhonePairingView;
class ProjectHeaderView;
class StatusBarView;
class SyncModeView;
class SyntheticDemoBanner;
class TransportKeyHandler;

class ContentView final : public QWidget, public PairingHost, public EditorEndGuard {
public:
    // What the window is made with: the pairing model (made once, with the window; it owns
    // the hub behind it) and the clock its sheet reads, and the desktop's services for the
    // actions (the file revealer serves the sheet too).
    struct Services {
        std::function<std::unique_ptr<stores::PhonePairingViewModel>()> makeModel;
        stores::PhonePairingViewModel::Clock clock = [] { return Date::now(); };
        MainWindowActions::Services desktop;
    };
    // The desktop's: a hub advertised on the network with its identity in the
    // application's folder, the screen saver held off while a session runs, the clipboard,
    // the file manager, links through the desktop, and the review request counted in the
    // settings file.
    static Services liveServices(stores::ProjectStore& store);

    // The application shell's: a bridge of its own and the desktop's services.
    explicit ContentView(stores::ProjectStore& store, QWidget* parent = nullptr);
    ContentView(StoreBridge& bridge, Services services, QWidget* parent = nullptr);
    // The child views and the sheet go before the pairing model, which is stopped.
    ~ContentView() override;

    StoreBridge& bridge() const { return bridge_; }

    // The places of the window's bands: above the panes (the header and banners, top to
    // bottom), over the canvas (the guided strip, held at its own height) and at the foot
    // of the centre column (the status bar, also under Sync Mode).
    QVBoxLayout* headerArea() const { return headerArea_; }
    QVBoxLayout* stripArea() const { return stripArea_; }
    QVBoxLayout* statusArea() const { return statusArea_; }

    // Runs each time a new last export is set (not when it is cleared, nor for the one
    // there when the window was made). At first: the review request.
    void setExportSucceededAction(std::function<void()> action) { exportSucceeded_ = std::move(action); }

    stores::PhonePairingViewModel& pairingModel() override { return *pairingModel_; }
    // The project the pairing was last prepared for (at first one that matches none) and
    // its package folder; the sheet is given both.
    const domain::ProjectID& phonePairingProjectID() const override { return phonePairingProjectID_; }
    const std::optional<std::filesystem::path>& phoneProjectPackageRoot() const { return phoneProjectPackageRoot_; }
    void setPhonePairingProject(const domain::ProjectID& projectID,
                                std::optional<std::filesystem::path> packageRoot) override;
    // Shows or hides the pairing sheet; hiding it leaves the pairing model running.
    bool isPhonePairingPresented() const { return isPhonePairingPresented_; }
    void setPhonePairingPresented(bool presented) override;

    // Asks to save unsaved work before the editor ends, naming first a phone that is
    // connected or sending a take, the videos being added and an export that runs; asks
    // about those alone too. The question waits for its answer, however long the work it
    // names takes to end. Meanwhile nothing writes the project file and a take that lands
    // stays out of the project; an answer that ends the editor leaves it so.
    bool mayEndEditor() override;
    // The same question before another project or the demo replaces the open one; the
    // answer keeps the project as it was until the replacement is done, which ends the
    // export and the imports of the project let go.
    void replaceProject(presentation::QuitQuestionPresentation::Ending how) override;
    // The question while it is on screen, else null.
    EndQuestion* endQuestion() const { return asking_; }

    // The parts, for the window's own tests.
    ProjectHeaderView* header() const { return header_; }
    SyntheticDemoBanner* demoBanner() const { return demoBanner_; }
    PhoneCaptureStatusBanner* captureBanner() const { return captureBanner_; }
    GuidedFirstExportStripView* guidedStrip() const { return strip_; }
    StatusBarView* statusBar() const { return statusBar_; }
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
    void buildHeader();
    void buildStrip();
    void storeChanged(stores::ProjectStore::Property property);
    void refreshBanners();
    void refreshStrip();
    void refreshPanes();
    void showInspector(bool shown);
    void shareWidthWithRail(int gained);
    void refreshSheetInputs();
    void projectMayHaveChanged();

    std::unique_ptr<StoreBridge> ownBridge_;
    StoreBridge& bridge_;
    Services services_;
    std::unique_ptr<stores::PhonePairingViewModel> pairingModel_;
    int pairingObserver_ = 0;
    // Goes before the pairing model.
    std::unique_ptr<MainWindowActions> actions_;

    bool isPhonePairingPresented_ = false;
    domain::ProjectID phonePairingProjectID_;
    std::optional<std::filesystem::path> phoneProjectPackageRoot_;
    // The open project's identifier as last seen, to tell another project from an edit.
    domain::ProjectID shownProjectID_;
    std::function<void()> exportSucceeded_;
    EndQuestion* asking_ = nullptr;
    bool sizedPanes_ = false;
    // The clips rail's width as the window's changes would have it, before its limits.
    double railWish_ = 0;
    int inspectorWidth_ = presentation::MainWindowPresentation::kInspectorWidth.ideal;

    QVBoxLayout* headerArea_ = nullptr;
    ProjectHeaderView* header_ = nullptr;
    SyntheticDemoBanner* demoBanner_ = nullptr;
    PhoneCaptureStatusBanner* captureBanner_ = nullptr;
    QSplitter* panes_ = nullptr;
    ClipsListView* clipsList_ = nullptr;
    QWidget* centre_ = nullptr;
    QWidget* stackPage_ = nullptr;
    QVBoxLayout* stripArea_ = nullptr;
    GuidedFirstExportStripView* strip_ = nullptr;
    CanvasPreviewView* canvas_ = nullptr;
    QVBoxLayout* syncModeArea_ = nullptr;
    SyncModeView* syncMode_ = nullptr;
    QVBoxLayout* statusArea_ = nullptr;
    StatusBarView* statusBar_ = nullptr;
    InspectorView* inspector_ = nullptr;
    TransportKeyHandler* keys_ = nullptr;
    DropImportOverlay* dropOverlay_ = nullptr;
    DropImportTarget* dropTarget_ = nullptr;
    QDialog* sheet_ = nullptr;
    PhonePairingView* pairingView_ = nullptr;
};

}  // namespace dz::views
