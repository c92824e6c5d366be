/*
 * Builds the header band and keeps it in step with the store. HeaderMetricChip and
 * WorkflowStepPill are small painted widgets filled from presentation items, and ProjectHeaderView
 * lays out the title block, four chips, the action buttons and a rail of five pills. refresh
 * re-applies text and visibility from a WorkflowHeaderPresentation and ProjectHeaderRules,
 * indexing summary items and workflow steps by chip and pill position. The Project menu is rebuilt
 * from scratch before each showing. Audio outputs are re-listed when the header is shown, or when
 * the guide clip changes while it is visible.
 */
#include "Dozazediz/Views/ProjectHeaderView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Dozazediz/Stores/TaskSlot.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/MetronomeSettingsPopover.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
using presentation::WorkflowStepState;

namespace {

// Prefix plus the title in lower case with each space turned into a hyphen: "header-chip-" and
// "Sync Takes" give "header-chip-sync-takes".
QString lowerID(const std::string& prefix, const std::string& title) {
    return toQString(prefix) + toQString(title).toLower().replace(' ', '-');
}

constexpr int kChipSymbol = 11;
constexpr int kPillSymbol = 9;

}  // namespace

// ---- HeaderMetricChip

HeaderMetricChip::HeaderMetricChip(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    symbol_ = makeSymbolLabel({}, toQColor(theme::accentText), kChipSymbol, this);
    row->addWidget(symbol_);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    title_ = new QLabel(this);
    QFont small = editorFont(TextStyle::caption2, QFont::Bold);
    // Caption2 bold, shrunk to 8 pixels, for the capitalised title above the detail.
    small.setPixelSize(8);
    title_->setFont(small);
    setForeground(title_, theme::quietText);
    column->addWidget(title_);
    detail_ =
        makeElidedLabel(Qt::ElideMiddle, editorFont(TextStyle::caption2, QFont::DemiBold), theme::primaryText, this);
    // Past 160 pixels the detail is elided in the middle; setItem raises its minimum width toward
    // that cap.
    detail_->setMaximumWidth(160);
    column->addWidget(detail_);
    row->addLayout(column);
}

void HeaderMetricChip::setItem(const presentation::WorkflowHeaderSummaryItem& item) {
    setObjectName(lowerID("header-chip-", item.title));
    showSymbol(symbol_, item.systemImage, toQColor(theme::accentText), kChipSymbol);
    title_->setText(toQString(item.title).toUpper());
    detail_->setFullText(toQString(item.detail));
    const QString full = toQString(presentation::chipHelp(item));
    // The minimum width is the text's width plus 2, capped at 160 to match the maximum: a
    // 100-pixel detail asks for 102, a 300-pixel one for 160 and is elided.
    detail_->setMinimumWidth(std::min(detail_->fontMetrics().horizontalAdvance(toQString(item.detail)) + 2, 160));
    setPlainToolTip(this, full);
    setAccessibleName(full);
}

void HeaderMetricChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, toQColor(theme::controlFill));
    painter.setPen(QPen(toQColor(theme::secondarySeparator), 1));
    painter.drawPath(shape);
}

// ---- WorkflowStepPill

WorkflowStepPill::WorkflowStepPill(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(5);
    // The symbol's colour is left empty here; setStep supplies it from the step state's colours.
    symbol_ = makeSymbolLabel({}, {}, kPillSymbol, this);
    row->addWidget(symbol_);
    title_ = new QLabel(this);
    title_->setFont(editorFont(TextStyle::caption, QFont::DemiBold));
    row->addWidget(title_);
    detail_ = new QLabel(this);
    detail_->setFont(editorFont(TextStyle::caption));
    setForeground(detail_, theme::mutedText);
    row->addWidget(detail_);
    // Fixed size keeps each pill as wide as its content instead of stretching along the rail.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WorkflowStepPill::setStep(const presentation::WorkflowStepPresentation& step) {
    setObjectName(lowerID("workflow-step-", step.title));
    // The state is kept because paintEvent draws the capsule's fill and outline from it; the
    // "state" property carries the same state as its raw string.
    state_ = step.state;
    setProperty("state", toQString(presentation::rawValue(step.state)));
    const auto colours = presentation::stepColours(step.state);
    showSymbol(symbol_, presentation::stepStateImage(step.state), toQColor(colours.image), kPillSymbol);
    title_->setText(toQString(step.title));
    setForeground(title_, colours.text);
    detail_->setText(toQString(step.detail));
    detail_->setVisible(presentation::stepShowsDetail(step));
    setPlainToolTip(this, toQString(presentation::stepHelp(step)));
    setAccessibleName(toQString(presentation::stepAccessibilityLabel(step)));
    // Repaints because the capsule's colours follow the state but are drawn only in paintEvent.
    update();
}

void WorkflowStepPill::paintEvent(QPaintEvent*) {
    const auto colours = presentation::stepColours(state_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    // A corner radius of half the height turns the rounded rectangle into a capsule with round
    // ends.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, toQColor(colours.fill));
    painter.setPen(QPen(toQColor(colours.outline), 1));
    painter.drawPath(capsule);
}

// ---- ProjectHeaderView

ProjectHeaderView::ProjectHeaderView(StoreBridge& bridge, std::function<void()> recordWithPhone, QWidget* parent)
    : ThemeBackground(theme::rail, ThemeBackground::bottom, theme::separator, parent),
      bridge_(bridge),
      recordWithPhone_(std::move(recordWithPhone)) {
    setObjectName("project-header");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    title_ = new QLabel(this);
    title_->setObjectName("header-title");
    QFont titleFont = editorFont(TextStyle::body, QFont::DemiBold);
    titleFont.setPixelSize(15);
    title_->setFont(titleFont);
    setForeground(title_, theme::primaryText);
    titleBlock->addWidget(title_);
    subtitle_ = makeElidedLabel(Qt::ElideRight, editorFont(TextStyle::caption), theme::mutedText, this);
    subtitle_->setObjectName("header-subtitle");
    // Whole wherever the row has room for it (the free space beside the chips is its
    // first); shortened, down to this, only when the row is full.
    subtitle_->setMinimumWidth(180);
    subtitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleBlock->addWidget(subtitle_);
    top->addLayout(titleBlock);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    // Exactly four chips: refresh indexes summaryItems by chip position, so the presentation has
    // to supply at least four items.
    for (int i = 0; i < 4; ++i) {
        chips_.push_back(new HeaderMetricChip(this));
        chips->addWidget(chips_.back());
    }
    top->addLayout(chips);
    // The stretch after the chips pushes the action buttons to the trailing edge.
    top->addStretch(1);
    top->addSpacing(12);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    build_ = makeButton("wand.and.stars", "Build first draft", ButtonLook::bordered, this);
    build_->setObjectName("header-build-draft");
    build_->setToolTip("Arrange the current takes into an editable first draft");
    connect(build_, &QPushButton::clicked, this, [this] { bridge_.store().buildPerformance(); });
    actions->addWidget(build_);

    metronome_ = new MetronomeSettingsButton(bridge_, this);
    actions->addWidget(metronome_);
    record_ = makeButton("iphone.gen3", "Record with iPhone", ButtonLook::bordered, this);
    record_->setObjectName("header-record-iphone");
    record_->setToolTip("Pair an iPhone for local capture");
    connect(record_, &QPushButton::clicked, this, [this] {
        // The phone-recording handler may be empty, in which case the button does nothing.
        if (recordWithPhone_) recordWithPhone_();
    });
    actions->addWidget(record_);

    project_ = makeButton("folder", "Project", ButtonLook::bordered, this);
    project_->setObjectName("header-project-menu");
    project_->setToolTip("Project actions");
    projectMenu_ = new QMenu(project_);
    projectMenu_->setObjectName("project-menu");
    // Rebuilding the items just before each showing makes enabled states and device lists match
    // the store at that moment.
    connect(projectMenu_, &QMenu::aboutToShow, this, [this] { refreshProjectMenu(); });
    project_->setMenu(projectMenu_);
    actions->addWidget(project_);

    stop_ = makeButton("stop.fill", "Stop Guide Playback", ButtonLook::prominent, this);
    stop_->setObjectName("header-stop-guide-playback");
    connect(stop_, &QPushButton::clicked, this, [this] { bridge_.store().stopRecordingSlate(); });
    actions->addWidget(stop_);
    for (auto* button : {build_, record_, project_, stop_}) button->setFont(editorFont(TextStyle::caption));
    top->addLayout(actions);
    column->addLayout(top);

    rail_ = new QWidget(this);
    rail_->setObjectName("workflow-rail");
    auto* rail = new QHBoxLayout(rail_);
    rail->setContentsMargins(2, 0, 2, 0);
    rail->setSpacing(10);
    // Five pills with a chevron between each pair, four chevrons in all; refresh indexes
    // workflowSteps by pill position.
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            rail->addWidget(makeSymbolLabel("chevron.right", toQColor(theme::secondarySeparator),
                                            symbolSize(editorFont(TextStyle::caption2, QFont::DemiBold)), rail_));
        }
        pills_.push_back(new WorkflowStepPill(rail_));
        rail->addWidget(pills_.back());
    }
    rail->addStretch(1);
    column->addWidget(rail_);

    connect(&bridge_, &StoreBridge::storeChanged, this, [this](stores::ProjectStore::Property p) {
        using P = stores::ProjectStore::Property;
        // The header re-reads the store only for these three properties; a project change also
        // compares the guide clip's id.
        if (p == P::project || p == P::firstExportLayoutChosen || p == P::slateRecordingStatus) refresh();
        if (p == P::project) refreshOutputsOnGuideChange();
    });
    // Records the guide present at construction, so a later project change re-lists outputs only
    // if the guide really differs.
    shownGuideID_ = bridge_.store().guideClip() ? std::optional(bridge_.store().guideClip()->id) : std::nullopt;
    refresh();
    refreshProjectMenu();
}

void ProjectHeaderView::refresh() {
    const auto& store = bridge_.store();
    const auto& project = store.project();
    const presentation::WorkflowHeaderPresentation presentation(project);
    const auto rules = presentation::ProjectHeaderRules::make(project, store.firstExportLayoutChosen(),
                                                         store.guideClip() != nullptr,
                                                         store.slateRecordingStatus().has_value());
    title_->setText(toQString(presentation.appTitle));
    subtitle_->setFullText(toQString(presentation.subtitle));
    setPlainToolTip(subtitle_, toQString(presentation.subtitle));
    for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setItem(presentation.summaryItems[i]);
    for (std::size_t i = 0; i < pills_.size(); ++i) pills_[i]->setStep(presentation.workflowSteps[i]);

    build_->setVisible(rules.showsBuildButton);
    const auto look = rules.shouldPromoteBuild ? ButtonLook::prominent : ButtonLook::bordered;
    // Compares the button's "look" property as an int, so setButtonLook runs only when the
    // promotion changes.
    if (build_->property("look").toInt() != static_cast<int>(look)) setButtonLook(build_, look);
    metronome_->setVisible(rules.showsCaptureActions);
    record_->setVisible(rules.showsCaptureActions);
    stop_->setVisible(rules.showsStopButton);
    rail_->setVisible(rules.showsWorkflowRail);
}

void ProjectHeaderView::showEvent(QShowEvent* event) {
    ThemeBackground::showEvent(event);
    // Spontaneous shows come from the window system, such as un-minimising; only shows the
    // application causes re-list the output devices.
    if (event->spontaneous()) return;
    auto& store = bridge_.store();
    // Devices are listed only when there is a guide to play and the project is not the synthetic
    // demo.
    if (store.guideClip() && !store.project().isSyntheticDemo) store.refreshAudioOutputDevices();
}

void ProjectHeaderView::refreshOutputsOnGuideChange() {
    auto& store = bridge_.store();
    const std::optional<crypto::Uuid> guide = store.guideClip() ? std::optional(store.guideClip()->id) : std::nullopt;
    // Nothing happens if the guide's id is unchanged, including when it stays absent.
    if (guide == shownGuideID_) return;
    shownGuideID_ = guide;
    // A new guide may be played on other outputs; a guide gone asks nothing.
    if (guide && isVisible()) store.refreshAudioOutputDevices();
}

void ProjectHeaderView::refreshProjectMenu() {
    auto& store = bridge_.store();
    // clear() drops the actions; the submenus that addMenu parented to this menu are deleted by
    // hand so each opening starts empty.
    projectMenu_->clear();
    for (auto* child : projectMenu_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    const auto add = [](QMenu* menu, const char* id, std::string_view symbol, std::string_view title,
                        std::function<void()> action) {
        QAction* entry = menu->addAction(toQString(title));
        showSymbol(entry, symbol, toQColor(theme::primaryText));
        entry->setObjectName(id);
        // The connection uses the menu as its context, so it goes away with the menu.
        QObject::connect(entry, &QAction::triggered, menu, [action] { action(); });
        return entry;
    };
    add(projectMenu_, "project-import-videos", "plus", "Import Videos", [&store] { store.importPanel(); });
    add(projectMenu_, "project-open", "folder", "Open Project", [this, &store] {
        if (openProject_) {
            openProject_();
        } else {
            store.openProjectPanel();
        }
    });
    add(projectMenu_, "project-save", "square.and.arrow.down", "Save Project", [&store] { store.saveProject(); });
    projectMenu_->addSeparator();
    add(projectMenu_, "project-resync-stack", "waveform.path.ecg", "Resync Stack", [&store] {
        // The resync runs as a detached task; the item is disabled while a slate recording runs or
        // when the store says the stack cannot be resynced.
        stores::startDetachedTask(store.resyncStackFromSlate());
    })->setEnabled(store.canResyncStackFromSlate() && !store.slateRecordingStatus());

    // The slate submenu and its output pickers exist only with a guide clip in a project that is
    // not the synthetic demo.
    if (!store.guideClip() || store.project().isSyntheticDemo) return;
    projectMenu_->addSeparator();
    QMenu* slate = projectMenu_->addMenu("Local slate recording");
    showSymbol(slate->menuAction(), "record.circle", toQColor(theme::primaryText));
    slate->setObjectName("project-local-slate-recording");
    // Start is enabled by canRecordTake; the sweep test is disabled while a slate recording runs.
    add(slate, "slate-start-guide-playback", "record.circle", "Start guide playback", [&store] {
        store.startRecordingSlate();
    })->setEnabled(store.canRecordTake());
    add(slate, "slate-test-sweep", "speaker.wave.3", "Test slate sweep", [&store] {
        stores::startDetachedTask(store.testSlateSweep());
    })->setEnabled(!store.slateRecordingStatus());
    slate->addSeparator();

    // Builds one exclusive submenu of outputs. "System Output" stands for no chosen device
    // (nullopt), and each listed device for its uid; the entry equal to chosen is checked, so with
    // nothing saved the system entry is.
    const auto picker = [&](const char* id, const char* title, const std::optional<std::string>& chosen,
                            std::function<void(std::optional<std::string>)> choose) {
        QMenu* menu = slate->addMenu(title);
        menu->setObjectName(id);
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        // Each entry's lambda copies choose and uid, because the picker's arguments no longer
        // exist by the time an entry is triggered.
        const auto option = [&](const QString& name, const QString& label, std::optional<std::string> uid) {
            QAction* entry = menu->addAction(label);
            entry->setObjectName(name);
            entry->setCheckable(true);
            entry->setChecked(uid == chosen);
            group->addAction(entry);
            QObject::connect(entry, &QAction::triggered, menu, [choose, uid] { choose(uid); });
        };
        option(QString(id) + "-system", "System Output", std::nullopt);
        // Entry names append the device uid to the picker id, as in slate-guide-output-<uid>.
        for (const auto& device : store.availableOutputDevices())
            option(QString(id) + "-" + toQString(device.uid), toQString(device.name), device.uid);
    };
    // Both pickers write straight to the store; the check marks are rebuilt only when the menu
    // next opens.
    picker("slate-guide-output", "Guide sound to headphones", store.selectedGuideOutputDeviceUID(),
           [&store](std::optional<std::string> uid) { store.setSelectedGuideOutputDeviceUID(std::move(uid)); });
    picker("slate-slate-output", "Slate sound to speakers", store.selectedSlateOutputDeviceUID(),
           [&store](std::optional<std::string> uid) { store.setSelectedSlateOutputDeviceUID(std::move(uid)); });
    // Refresh Devices re-lists the outputs; the pickers show the new list the next time the menu
    // opens.
    add(slate, "slate-refresh-devices", "arrow.clockwise", "Refresh Devices", [&store] {
        store.refreshAudioOutputDevices();
    });
}

}  // namespace dz::views
