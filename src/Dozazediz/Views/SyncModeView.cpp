#include "Dozazediz/Views/SyncModeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/FlowLayout.h"
#include "Dozazediz/Views/SyncModeLanes.h"
#include "Platform/Loop/Task.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace view = presentation::SyncModeViewPresentation;
using Property = stores::ProjectStore::Property;

namespace {

const models::StackClip* clipWithID(const models::StackProject& project, const crypto::Uuid& id) {
    for (const auto& clip : project.clips())
        if (clip.id == id) return &clip;
    return nullptr;
}

QWidget* verticalDivider(int height) {
    auto* line = new ThemeBackground(theme::separator);
    line->setFixedSize(1, height);
    return line;
}

}  // namespace

// The lanes block: the guide lane above the take lane, 12 apart and centred as a pair on a
// band 312 points tall, with the sync line drawn down that band. Lanes taller together than
// the band stand out of it evenly above and below: the block grows to hold them rather than
// cut them off. Short of height (the smallest window with the precision controls open) the
// band gives up its room around the lanes before the lanes have to scroll.
class SyncModeView::LanesBlock : public QWidget {
public:
    LanesBlock()
        : guide_(new WaveformLane(WaveformLane::Kind::guide, this)),
          take_(new WaveformLane(WaveformLane::Kind::take, this)), overlay_(new SyncLineOverlay(this)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumHeight(guide_->minimumSizeHint().height() + static_cast<int>(view::laneSpacing) +
                         take_->minimumSizeHint().height());
    }

    QSize sizeHint() const override {
        return {QWidget::sizeHint().width(), std::max(static_cast<int>(view::lanesHeight), lanesHeight())};
    }

    WaveformLane* guide() const { return guide_; }
    WaveformLane* take() const { return take_; }
    SyncLineOverlay* overlay() const { return overlay_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        const int spacing = static_cast<int>(view::laneSpacing);
        int g = guide_->sizeHint().height();
        int t = take_->sizeHint().height();
        // Short of height both lanes give way alike, their boxes down to their least.
        if (height() < lanesHeight()) g = t = std::max(0, (height() - spacing) / 2);
        const int top = std::max(0, (height() - (g + spacing + t)) / 2);
        guide_->setGeometry(0, top, w, g);
        take_->setGeometry(0, top + g + spacing, w, t);
        const int band = std::min(static_cast<int>(view::lanesHeight), height());
        overlay_->setGeometry(0, (height() - band) / 2, w, band);
    }

private:
    int lanesHeight() const {
        return guide_->sizeHint().height() + static_cast<int>(view::laneSpacing) + take_->sizeHint().height();
    }

    WaveformLane* guide_;
    WaveformLane* take_;
    SyncLineOverlay* overlay_;
};

// What the workbench's scroll area holds: the steps above the lanes. The scroll area asks
// it for its height at a width, which its layout answers with everything at its preferred
// height; the lanes block gives way to its least first, so only what is left scrolls.
class SyncModeView::Bench final : public ThemeBackground {
public:
    explicit Bench(QWidget* lanes) : ThemeBackground(theme::canvasWell), lanes_(lanes) {}

    int heightForWidth(int width) const override {
        const int preferred = ThemeBackground::heightForWidth(width);
        if (preferred < 0) return preferred;
        return preferred - std::max(0, lanes_->sizeHint().height() - lanes_->minimumHeight());
    }

private:
    QWidget* lanes_;
};

SyncModeView::SyncModeView(StoreBridge& bridge, const models::StackClip& take, const models::StackClip& guide,
                           QWidget* parent)
    : QWidget(parent), bridge_(bridge), store_(bridge.store()), initialTake_(take), initialGuide_(guide) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme::workspace));
    setPalette(palette);
    setForeground(this, theme::primaryText);

    // Behind the whole screen: the key capture.
    capture_ = new SyncModeKeyCaptureView(this);
    capture_->setOnCommand([this](const presentation::SyncModeKeyboardCommand& command) {
        using Kind = presentation::SyncModeKeyboardCommand::Kind;
        switch (command.kind) {
        case Kind::playPause: toggleLoopPlayback(); break;
        case Kind::move: fineTune(command.milliseconds); break;
        case Kind::close: closeToStack(); break;
        }
    });

    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    screen->addWidget(makeHeader());
    // At the window's smallest height, with the precision controls open, the steps and the
    // lanes need more height than the controls leave: they scroll rather than slide under
    // the controls. The scroll area never takes the keyboard, which belongs to the nudges.
    auto* workbench = new QScrollArea;
    workbench->setObjectName("sync-mode-workbench");
    workbench->setFrameShape(QFrame::NoFrame);
    workbench->setWidgetResizable(true);
    workbench->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    workbench->setFocusPolicy(Qt::NoFocus);
    workbench->setWidget(makeWorkbench());
    screen->addWidget(workbench, 1);
    screen->addWidget(makeControls());
    capture_->lower();

    followTimer_ = new QTimer(this);
    followTimer_->setInterval(static_cast<int>(std::lround(view::followIntervalSeconds * 1000)));
    followTimer_->setTimerType(Qt::PreciseTimer);
    connect(followTimer_, &QTimer::timeout, this, [this] { followPlaybackIfNeeded(); });
    connect(&bridge_, &StoreBridge::storeChanged, this, [this](Property p) { storeChanged(p); });
    resetViewWindow();
}

SyncModeView::~SyncModeView() = default;

models::StackClip SyncModeView::take() const {
    const models::StackClip* clip = clipWithID(store_.project(), initialTake_.id);
    return clip ? *clip : initialTake_;
}

models::StackClip SyncModeView::guide() const {
    const models::StackClip* clip = clipWithID(store_.project(), initialGuide_.id);
    return clip ? *clip : initialGuide_;
}

media::MediaTime SyncModeView::syncLineTime() const {
    return media::MediaTime::fromSeconds(window_.syncLineSeconds, models::kEditingTimescale);
}

QPushButton* SyncModeView::button(std::string_view title) const {
    const QString name = toQString(title);
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

// ---- layout

QPushButton* SyncModeView::addButton(QLayout* row, std::string_view title, std::string_view symbol, ButtonLook look,
                                     void (SyncModeView::*action)()) {
    QPushButton* b = symbol.empty() ? makeButton(toQString(title), look) : makeButton(symbol, toQString(title), look);
    b->setAccessibleName(toQString(title));
    connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    row->addWidget(b);
    return b;
}

QWidget* SyncModeView::makeHeader() {
    auto* bar = new ThemeBackground(theme::rail, ThemeBackground::bottom);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(12);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(makeLabel(toQString(view::eyebrow).toUpper().toStdString(),
                              editorFont(TextStyle::caption, QFont::DemiBold), theme::mutedText));
    text->addWidget(makeLabel(view::title, systemFont(22, QFont::DemiBold), theme::primaryText));
    // Names come from files and phones and can be of any length: shortened, never widening
    // the window.
    takeName_ = makeElidedLabel(Qt::ElideRight, editorFont(TextStyle::callout), theme::mutedText);
    text->addWidget(takeName_);
    QLabel* subtitle = makeLabel(view::subtitle, editorFont(TextStyle::caption), theme::mutedText);
    limitToLines(subtitle, 2);
    text->addWidget(subtitle);
    row->addLayout(text, 1);

    addButton(row, "Stack", "rectangle.stack", ButtonLook::standard, &SyncModeView::closeToStack);
    addButton(row, "Done", "checkmark.circle", ButtonLook::prominent, &SyncModeView::done);
    return bar;
}

QWidget* SyncModeView::makeWorkbench() {
    auto* lanes = new LanesBlock;
    auto* bench = new Bench(lanes);
    auto* column = new QVBoxLayout(bench);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);
    column->addWidget(new SyncModeStepGuide(view::steps));

    lanesBlock_ = lanes;
    guideLane_ = lanes->guide();
    takeLane_ = lanes->take();
    overlay_ = lanes->overlay();
    column->addWidget(lanesBlock_);
    column->addStretch(1);

    connect(guideLane_, &WaveformLane::dragTranslationChanged, this,
            [this](double points) { guideDragTranslation_ = points; });
    connect(takeLane_, &WaveformLane::dragTranslationChanged, this, [this](double points) { dragTranslation_ = points; });
    connect(guideLane_, &WaveformLane::syncLineClicked, this, [this](double seconds) { setSyncLine(seconds); });
    connect(guideLane_, &WaveformLane::dragEnded, this,
            [this](double points, double width) { slideGuideSyncLine(points, width); });
    connect(takeLane_, &WaveformLane::dragEnded, this, [this](double points, double width) { slideTake(points, width); });
    return bench;
}

QWidget* SyncModeView::makeControls() {
    auto* bar = new ThemeBackground(theme::rail, ThemeBackground::top);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    auto* playback = new QHBoxLayout;
    playback->setSpacing(8);
    std::vector<QString> modes;
    for (const auto mode : engines::kAllSyncAuditionModes) modes.push_back(toQString(engines::rawValue(mode)));
    audition_ = new SegmentedControl(modes);
    audition_->setFixedWidth(280);
    audition_->setAccessibleName(toQString(view::auditionLabel));
    connect(audition_, &SegmentedControl::selectionChanged, this,
            [this](int index) { auditionMode_ = engines::kAllSyncAuditionModes[static_cast<std::size_t>(index)]; });
    playback->addWidget(audition_);
    addButton(playback, "Play", "play.circle", ButtonLook::standard, &SyncModeView::play);
    addButton(playback, "Stop", "stop.circle", ButtonLook::standard, &SyncModeView::stop);
    playback->addStretch(1);
    addButton(playback, "Next take", "arrow.right.circle", ButtonLook::standard, &SyncModeView::nextTake);
    column->addLayout(playback);

    column->addWidget(makeLabel(view::nudgeHint, editorFont(TextStyle::caption), theme::mutedText));

    auto* nudges = new QHBoxLayout;
    nudges->setSpacing(8);
    addButton(nudges, "Earlier 40 ms", "backward.end", ButtonLook::bordered, &SyncModeView::earlier40);
    addButton(nudges, "Later 40 ms", "forward.end", ButtonLook::bordered, &SyncModeView::later40);
    precision_ = new DisclosureGroup(toQString(view::precisionControlsTitle));
    // Wraps beside the nudges rather than widening Sync Mode, which would squeeze the
    // clips rail and cut its own last buttons off.
    auto* precise = new FlowLayout(8, 8);
    addButton(precise, "-10 ms", {}, ButtonLook::bordered, &SyncModeView::earlier10);
    addButton(precise, "+10 ms", {}, ButtonLook::bordered, &SyncModeView::later10);
    addButton(precise, "-1 frame", {}, ButtonLook::bordered, &SyncModeView::frameEarlier);
    addButton(precise, "+1 frame", {}, ButtonLook::bordered, &SyncModeView::frameLater);
    precise->addWidget(verticalDivider(18));
    addButton(precise, "Zoom In", {}, ButtonLook::bordered, &SyncModeView::zoomIn);
    addButton(precise, "Zoom Out", {}, ButtonLook::bordered, &SyncModeView::zoomOut);
    addButton(precise, "Fit", {}, ButtonLook::bordered, &SyncModeView::fit);
    addButton(precise, "Center on Sync Line", {}, ButtonLook::bordered, &SyncModeView::centerOnSyncLine);
    precision_->contentLayout()->addLayout(precise);
    nudges->addWidget(precision_, 1, Qt::AlignTop);
    column->addLayout(nudges);
    return bar;
}

// ---- state

void SyncModeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followTimer_->start();
    refresh();
}

void SyncModeView::hideEvent(QHideEvent* event) {
    followTimer_->stop();
    QWidget::hideEvent(event);
}

void SyncModeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    capture_->setGeometry(rect());
    refresh();
}

void SyncModeView::storeChanged(Property property) {
    if (property == Property::syncModeClipID) {
        // The store opened another take ("Next take"): start again on it.
        const auto& id = store_.syncModeClipID();
        if (id && *id != initialTake_.id) {
            if (const models::StackClip* clip = clipWithID(store_.project(), *id)) {
                initialTake_ = *clip;
                resetViewWindow();
            }
        }
        return;
    }
    if (property == Property::project || property == Property::clipWaveforms) refresh();
}

void SyncModeView::resetViewWindow() {
    const models::StackClip currentTake = take();
    const models::StackClip currentGuide = guide();
    window_.reset(store_.preferredSyncLineProjectTime(currentTake, currentGuide).seconds());
    refresh();
    store_.prepareWaveform(currentGuide);
    store_.prepareWaveform(currentTake);
}

void SyncModeView::refresh() {
    const models::StackClip currentTake = take();
    const models::StackClip currentGuide = guide();
    takeName_->setFullText(toQString(currentTake.name));
    const auto samples = [this](const crypto::Uuid& id) {
        const auto& waveforms = store_.clipWaveforms();
        const auto found = waveforms.find(id);
        return found == waveforms.end() ? std::vector<double>{} : found->second;
    };
    const double start = window_.visibleStartSeconds();
    guideLane_->setContent(currentGuide, samples(currentGuide.id), start, window_.visibleDurationSeconds,
                           guideDragTranslation_);
    takeLane_->setContent(currentTake, samples(currentTake.id), start, window_.visibleDurationSeconds,
                          dragTranslation_);
}

void SyncModeView::followPlaybackIfNeeded() {
    const engines::TimelinePlayer& player = bridge_.player();
    const presentation::SyncModeViewWindow before = window_;
    window_.followPlayback(player.isPlaying(), player.currentTime().seconds());
    if (window_ != before) refresh();
}

// ---- actions

void SyncModeView::setSyncLine(double seconds) {
    if (!window_.setSyncLine(seconds)) return;
    refresh();
    store_.setGuideSyncLine(syncLineTime());
}

void SyncModeView::slideGuideSyncLine(double points, double laneWidth) {
    if (!window_.slideGuideSyncLine(points, laneWidth)) return;
    guideDragTranslation_ = 0;
    refresh();
    store_.setGuideSyncLine(syncLineTime());
}

void SyncModeView::slideTake(double points, double laneWidth) {
    const std::optional<double> seconds = window_.takeSlideSeconds(points, laneWidth);
    if (!seconds) return;  // the drag offset stays
    // Reset before the store's change comes back, so the take is drawn where it was dropped.
    dragTranslation_ = 0;
    store_.slideSyncTake(take().id, *seconds);
    refresh();
}

void SyncModeView::closeToStack() {
    stores::ProjectStore& store = store_;  // the view may be on its way out once Sync Mode closes
    store.setSyncModeClipID(std::nullopt);
    store.setStatusMessage(std::string(view::closedSyncMode));
}

void SyncModeView::done() {
    stores::ProjectStore& store = store_;
    // "Closed Sync Mode." replaces whatever the commit reported, refusals too.
    store.commitSyncTake(take().id, syncLineTime());
    store.setSyncModeClipID(std::nullopt);
    store.setStatusMessage(std::string(view::closedSyncMode));
}

void SyncModeView::playLoop(bool restartAtSyncLine) {
    // Each press starts its own playback request; nothing cancels an earlier one.
    loop::startDetached(store_.playSyncPlayback(syncLineTime(), auditionMode_, restartAtSyncLine),
                        [](loop::Outcome<void>) {});
}

void SyncModeView::toggleLoopPlayback() {
    engines::TimelinePlayer& player = bridge_.player();
    if (player.isPlaying()) {
        // The audition mix stays in place until "Stop".
        player.pause();
        store_.setStatusMessage(std::string(view::playbackPaused));
        return;
    }
    // A playhead at zero (after "Stop", or before anything played) starts from the sync line;
    // a paused one resumes where it stands.
    const double current = player.currentTime().seconds();
    playLoop(!(std::isfinite(current) && current > 0));
}

void SyncModeView::stop() {
    engines::TimelinePlayer& player = bridge_.player();
    player.stop();
    player.applyLiveAudioMix(store_.project());
    store_.setStatusMessage(std::string(view::playbackStopped));
}

void SyncModeView::nextTake() {
    store_.commitSyncTake(take().id, syncLineTime());
    store_.openNextUnsyncedTake();
}

void SyncModeView::fineTune(double milliseconds) { store_.fineTuneSyncTake(take().id, milliseconds); }

void SyncModeView::frameEarlier() { fineTune(view::frameNudgeMilliseconds(-1, store_.project().canvas.frameRate)); }

void SyncModeView::frameLater() { fineTune(view::frameNudgeMilliseconds(1, store_.project().canvas.frameRate)); }

void SyncModeView::zoomIn() {
    window_.zoomIn();
    refresh();
}

void SyncModeView::zoomOut() {
    window_.zoomOut();
    refresh();
}

void SyncModeView::fit() {
    window_.fitToClips(take(), guide());
    refresh();
}

void SyncModeView::centerOnSyncLine() {
    window_.centerOnSyncLine();
    refresh();
}

}  // namespace dz::views
