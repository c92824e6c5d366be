#include "Dozazediz/Views/ContentView.h"

#include <QApplication>
#include <QDialog>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Dozazediz/Presentation/StatusBarPresentation.h"
#include "Dozazediz/Views/CanvasPreviewView.h"
#include "Dozazediz/Views/ClipsListView.h"
#include "Dozazediz/Views/DesktopServices.h"
#include "Dozazediz/Views/DropImport.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/GuidedFirstExportStripView.h"
#include "Dozazediz/Views/InspectorView.h"
#include "Dozazediz/Views/PhoneCaptureStatusBanner.h"
#include "Dozazediz/Views/PhonePairingView.h"
#include "Dozazediz/Views/ProjectHeaderView.h"
#include "Dozazediz/Views/StatusBarView.h"
#include "Dozazediz/Views/SyncModeView.h"
#include "Dozazediz/Views/TransportKeyHandler.h"
#include "DozazedizLocalHub/LocalCaptureHubCoordinator.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace frame = presentation::MainWindowPresentation;
using Property = stores::ProjectStore::Property;

namespace {

QWidget* filled(const presentation::ThemeColor& colour, QWidget* widget) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, toQColor(colour));
    widget->setPalette(palette);
    return widget;
}

QVBoxLayout* column(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// An empty place another part of the window fills; as tall as what it holds.
QVBoxLayout* slot(QVBoxLayout* into) {
    auto* area = new QWidget;
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    into->addWidget(area);
    return column(area);
}

void setWidths(QWidget* pane, const frame::PaneWidth& width) {
    pane->setMinimumWidth(width.minimum);
    pane->setMaximumWidth(width.maximum);
}

std::vector<std::string> processArguments() {
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    return arguments;
}

}  // namespace

ContentView::Services ContentView::liveServices(stores::ProjectStore& store) {
    Services services;
    auto pasteboard = std::make_shared<ClipboardPasteboard>();
    services.makeModel = [&store, pasteboard] {
        auto identity = std::make_shared<localhub::LocalTLSIdentityStore>(frame::kHubIdentityTag);
        auto hub = std::make_shared<localhub::LocalCaptureHubCoordinator>(
            crypto::Uuid::random(), frame::kHubServiceName, std::move(identity),
            localhub::LocalHubServices{store.loop(), store.executor()});
        return std::make_unique<stores::PhonePairingViewModel>(
            std::move(hub),
            stores::PhonePairingViewModel::Services{store.loop(), store.executor(), [] { return Date::now(); },
                                                     std::make_shared<ScreenSaverKeepAwake>(), pasteboard},
            std::nullopt, frame::kPairingRenewalLeadTime, frame::kPairingRefreshRetryDelay);
    };
    services.desktop.pasteboard = pasteboard;
    services.desktop.revealer = std::make_shared<FileManagerRevealer>();
    services.desktop.links = std::make_shared<DesktopLinkOpener>();
    services.desktop.review = std::make_shared<stores::ReviewPrompt>(
        store.loop(), std::make_shared<services::SettingsFile>(services::SettingsFile::defaultPath()),
        std::make_shared<stores::NoReviewRequester>(), std::string(stores::applicationVersion()),
        stores::ReviewPrompt::isUnderUITests(processArguments()));
    return services;
}

ContentView::ContentView(stores::ProjectStore& store, QWidget* parent)
    : QWidget(parent),
      ownBridge_(std::make_unique<StoreBridge>(store)),
      bridge_(*ownBridge_),
      services_(liveServices(store)) {
    build();
}

ContentView::ContentView(StoreBridge& bridge, Services services, QWidget* parent)
    : QWidget(parent), bridge_(bridge), services_(std::move(services)) {
    build();
}

ContentView::~ContentView() {
    // The children read the bridge and the pairing model, which are members and would go
    // before QWidget's own clean-up reaches them.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    actions_.reset();
    pairingModel_->removeObserver(pairingObserver_);
    pairingModel_->stop();
}

namespace {

// Holds the open project until the demo has replaced it, or failed to.
loop::Task<void> openDemoHolding(stores::ProjectStore& store, stores::ProjectStore::WriteHold hold) {
    auto demo = store.createDemoProject(std::nullopt);
    co_await std::move(demo);
}

}  // namespace

bool ContentView::mayEndEditor() {
    stores::ProjectStore& store = bridge_.store();
    stores::ProjectStore::WriteHold hold = store.holdWrites();
    const bool ends = confirmEnding(this, store, presentation::QuitQuestionPresentation::Ending::quit,
                                    [this] { return stores::phoneActivity(*pairingModel_); },
                                    &asking_);
    // What waited stays undone: the editor ends.
    if (ends) hold.endEditor();
    return ends;
}

void ContentView::replaceProject(presentation::QuitQuestionPresentation::Ending how) {
    using presentation::QuitQuestionPresentation::Ending;
    stores::ProjectStore& store = bridge_.store();
    stores::ProjectStore::WriteHold hold = store.holdWrites();
    if (!confirmEnding(this, store, how,
                       [this] { return stores::phoneActivity(*pairingModel_); },
                       &asking_)) {
        return;
    }
    if (how == Ending::openDemoProject) {
        stores::startDetachedTask(openDemoHolding(store, std::move(hold)));
        return;
    }
    store.openProjectPanel();
}

void ContentView::build() {
    setObjectName("main-window-content");
    filled(theme::workspace, this);
    setForeground(this, theme::primaryText);
    shownProjectID_ = bridge_.store().project().id;
    // Made with the window: the capture banner follows it from the start.
    pairingModel_ = services_.makeModel();
    actions_ = std::make_unique<MainWindowActions>(bridge_.store(), *this, services_.desktop);
    actions_->setOpenDemoAction([this] { replaceProject(presentation::QuitQuestionPresentation::Ending::openDemoProject); });
    actions_->setHasWindow([this] { return QApplication::activeWindow() != nullptr || window()->isVisible(); });
    exportSucceeded_ = [this] { actions_->requestReviewIfEligible(); };

    // Behind everything: the window's keys.
    keys_ = new TransportKeyHandler(bridge_, this);

    auto* stack = column(this);
    headerArea_ = slot(stack);
    buildHeader();

    panes_ = new QSplitter(Qt::Horizontal);
    panes_->setObjectName("main-window-panes");
    panes_->setChildrenCollapsible(false);
    panes_->setHandleWidth(1);
    panes_->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }").arg(cssColour(theme::separator)));
    stack->addWidget(panes_, 1);
    // A divider the user drags sets the rail's width from which the window's changes go on.
    connect(panes_, &QSplitter::splitterMoved, this, [this] { railWish_ = panes_->sizes().value(0); });

    clipsList_ = new ClipsListView(bridge_);
    setWidths(clipsList_, frame::kClipsListWidth);
    panes_->addWidget(clipsList_);

    centre_ = filled(theme::canvasWell, new QWidget);
    centre_->setObjectName("main-window-centre");
    auto* centreColumn = column(centre_);
    stackPage_ = new QWidget;
    auto* stackColumn = column(stackPage_);
    stripArea_ = slot(stackColumn);
    buildStrip();
    canvas_ = new CanvasPreviewView(bridge_);
    canvas_->setMinimumHeight(0);
    stackColumn->addWidget(canvas_, 1);
    centreColumn->addWidget(stackPage_, 1);
    auto* syncModePlace = new QWidget;
    syncModeArea_ = column(syncModePlace);
    centreColumn->addWidget(syncModePlace, 1);
    statusArea_ = slot(centreColumn);
    statusBar_ = new StatusBarView(bridge_);
    statusArea_->addWidget(statusBar_);
    panes_->addWidget(centre_);

    inspector_ = new InspectorView(bridge_);
    setWidths(inspector_, frame::kInspectorWidth);
    panes_->addWidget(inspector_);

    // The rails keep their widths as panes come and go; the centre takes the rest (and the
    // clips rail a share of what the window gains, resizeEvent).
    panes_->setStretchFactor(0, 0);
    panes_->setStretchFactor(1, 1);
    panes_->setStretchFactor(2, 0);

    // Over everything, while a drag of videos hovers.
    dropOverlay_ = new DropImportOverlay(this);
    dropTarget_ = new DropImportTarget(bridge_, this, dropOverlay_);
    keys_->lower();

    connect(&bridge_, &StoreBridge::storeChanged, this, [this](Property property) { storeChanged(property); });
    pairingObserver_ = pairingModel_->addObserver([this](stores::PhonePairingViewModel::Property) {
        refreshBanners();
        if (asking_) asking_->refresh();
    });
    refreshBanners();
    refreshStrip();
    refreshPanes();
}

void ContentView::buildHeader() {
    header_ = new ProjectHeaderView(bridge_, [this] { actions_->recordWithPhone(); });
    header_->setOpenProjectAction([this] { replaceProject(presentation::QuitQuestionPresentation::Ending::openProject); });
    headerArea_->addWidget(header_);
    demoBanner_ = new SyntheticDemoBanner;
    headerArea_->addWidget(demoBanner_);
    captureBanner_ = new PhoneCaptureStatusBanner(*pairingModel_);
    // Brings back the sheet of the project last prepared, without preparing again.
    captureBanner_->setOpenPairingAction([this] { setPhonePairingPresented(true); });
    headerArea_->addWidget(captureBanner_);
}

void ContentView::buildStrip() {
    stores::ProjectStore& store = bridge_.store();
    MainWindowActions& actions = *actions_;
    strip_ = new GuidedFirstExportStripView(GuidedFirstExportStripView::Handlers{
        [&actions](presentation::GuidedFirstExportAction action) { actions.performGuidedAction(action); },
        [&store](models::LayoutPreset preset) { store.applyPreset(preset, true); },
        [&store] { store.buildPerformance(); },
        [&actions] { actions.copyShareCaption(); },
        [&actions] { actions.sendExportReport(); },
        [&actions] { actions.needHelp(); },
        [&actions](int offer) { actions.buyOffer(offer); },
    });
    stripArea_->addWidget(strip_);
}

bool ContentView::isDropTargeted() const { return dropTarget_->isDropTargeted(); }

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    keys_->setGeometry(rect());
    // The panes have been laid out at the new width by now, the centre taking it all.
    if (sizedPanes_ && event->oldSize().width() > 0) shareWidthWithRail(event->size().width() - event->oldSize().width());
}

void ContentView::shareWidthWithRail(int gained) {
    QList<int> sizes = panes_->sizes();
    if (sizes.size() != 3 || gained == 0) return;
    // A quarter of what the window gains or loses, within the rail's own limits, so that a
    // wider window reads the takes' names whole.
    // The wish goes on past the rail's limits, so that shrinking the window back undoes
    // only what growing it did.
    railWish_ += gained / 4.0;
    const int rail = std::clamp(static_cast<int>(std::lround(railWish_)), frame::kClipsListWidth.minimum,
                                frame::kClipsListWidth.maximum);
    const int moved = std::min(rail - sizes[0], sizes[1]);
    if (moved == 0) return;
    sizes[0] += moved;
    sizes[1] -= moved;
    panes_->setSizes(sizes);
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (sizedPanes_) return;
    sizedPanes_ = true;
    // The rails start at their ideal widths; the centre gets what is left.
    const int rails = frame::kClipsListWidth.ideal + frame::kInspectorWidth.ideal;
    panes_->setSizes({frame::kClipsListWidth.ideal, std::max(0, panes_->width() - rails), frame::kInspectorWidth.ideal});
    railWish_ = frame::kClipsListWidth.ideal;
}

void ContentView::storeChanged(Property property) {
    // The question on screen says what ended meanwhile, in its words only.
    if (asking_) asking_->refresh();
    switch (property) {
    case Property::project:
        projectMayHaveChanged();
        refreshBanners();
        refreshStrip();
        refreshPanes();
        refreshSheetInputs();
        break;
    case Property::syncModeClipID: refreshPanes(); break;
    case Property::exportProgress:
    case Property::firstExportLayoutChosen: refreshStrip(); break;
    case Property::lastExportURL:
        refreshStrip();
        if (bridge_.store().lastExportURL() && exportSucceeded_) exportSucceeded_();
        break;
    default: break;
    }
}

void ContentView::projectMayHaveChanged() {
    const domain::ProjectID& id = bridge_.store().project().id;
    if (id == shownProjectID_) return;
    shownProjectID_ = id;
    // Another project: the capture link prepared for the last one ends with its sheet.
    setPhonePairingPresented(false);
    pairingModel_->stop();
}

void ContentView::refreshBanners() {
    demoBanner_->setVisible(bridge_.store().project().isSyntheticDemo);
    captureBanner_->setVisible(pairingModel_->showsCaptureStatus());
}

void ContentView::refreshStrip() {
    const stores::ProjectStore& store = bridge_.store();
    const models::StackProject& project = store.project();
    const bool layoutChosen = store.firstExportLayoutChosen();
    strip_->setInputs(
        presentation::GuidedFirstExportPresentation(project, store.exportProgress(), store.lastExportURL(), layoutChosen),
        store.exportProgress().has_value(),
        presentation::GuidedFirstExportStrip::draftActionTitle(layoutChosen, project.draftPlan.has_value()));
}

void ContentView::refreshPanes() {
    stores::ProjectStore& store = bridge_.store();
    const models::StackClip* take = store.syncModeClip();
    const models::StackClip* guide = store.guideClip();
    const frame::Panes panes = frame::panes(store.project(), take, guide);

    const bool syncMode = panes.centre == frame::CentreContent::syncMode;
    // Sync Mode follows a new take by itself; another guide starts it again.
    if (syncMode_ && (!syncMode || syncMode_->guide().id != guide->id)) {
        syncMode_->hide();
        // Possibly inside one of its own actions: it goes once that has returned.
        syncMode_->deleteLater();
        syncMode_ = nullptr;
    }
    if (syncMode && !syncMode_) {
        syncMode_ = new SyncModeView(bridge_, *take, *guide, syncModeArea_->parentWidget());
        syncModeArea_->addWidget(syncMode_);
    }
    stackPage_->setVisible(!syncMode);
    syncModeArea_->parentWidget()->setVisible(syncMode);
    // In Sync Mode the status bar's room stays while it is hidden, so its coming and going
    // never moves the nudge buttons under the pointer.
    statusArea_->parentWidget()->setMinimumHeight(syncMode ? presentation::StatusBarPresentation::minimumHeight(false) : 0);
    showInspector(panes.showsInspector);
}

void ContentView::showInspector(bool shown) {
    if (shown == !inspector_->isHidden()) return;
    QList<int> sizes = panes_->sizes();
    if (!shown) {
        // Back at the width the user left it at.
        if (sizes.value(2) > 0) inspectorWidth_ = sizes.value(2);
        inspector_->hide();
        return;
    }
    inspector_->show();
    if (!sizedPanes_ || sizes.size() != 3) return;
    // Its room comes from the centre.
    sizes[1] = std::max(0, sizes[1] - inspectorWidth_);
    sizes[2] = inspectorWidth_;
    panes_->setSizes(sizes);
}

void ContentView::setPhonePairingProject(const domain::ProjectID& projectID,
                                         std::optional<std::filesystem::path> packageRoot) {
    phonePairingProjectID_ = projectID;
    phoneProjectPackageRoot_ = std::move(packageRoot);
    refreshSheetInputs();
}

void ContentView::setPhonePairingPresented(bool presented) {
    if (presented == isPhonePairingPresented_) return;
    isPhonePairingPresented_ = presented;
    if (!presented) {
        if (sheet_) sheet_->hide();
        return;
    }
    if (!sheet_) {
        sheet_ = new QDialog(this);
        sheet_->setObjectName("phone-pairing-sheet");
        sheet_->setWindowModality(Qt::WindowModal);
        pairingView_ = new PhonePairingView(*pairingModel_, bridge_.store().loop(), services_.desktop.revealer,
                                            services_.clock, sheet_);
        column(sheet_)->addWidget(pairingView_);
        pairingView_->setDismissAction([this] { setPhonePairingPresented(false); });
        // The system's close (the title bar, Escape) only hides the sheet as well.
        connect(sheet_, &QDialog::finished, this, [this] { setPhonePairingPresented(false); });
    }
    refreshSheetInputs();
    sheet_->show();
}

void ContentView::refreshSheetInputs() {
    if (!pairingView_) return;
    const stores::ProjectStore& store = bridge_.store();
    pairingView_->setInputs(frame::pairingSheetInputs(store.project(), store.guideClip(), phonePairingProjectID_,
                                                      phoneProjectPackageRoot_, store.isMetronomeLocked()));
}

}  // namespace dz::views
