/*
 * Builds the transport bar: four icon buttons and a wrapping hint in one row, then the position
 * label, scrubber and duration label. Clicks call the store or player directly. refresh re-derives
 * the enabled states, the hint, the play/pause symbol and the scrubber range from the store and
 * player. It runs once at construction and again on the store and player changes the constructor
 * subscribes to. The shown position lives in scrubSeconds_: setScrubSeconds updates label and
 * slider without seeking, while scrubTo also schedules a seek.
 */
#include "Dozazediz/Views/PreviewTransportView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Dozazediz/Presentation/PreviewTransportPresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace transport = presentation::PreviewTransportPresentation;
using Property = stores::ProjectStore::Property;
using PlayerProperty = engines::TimelinePlayer::Property;

namespace {

constexpr int kIconSize = 15;

// Makes a text-less button of the given look, with the help text as both tooltip and accessible
// name; the fixed size keeps the row steady when icons change.
QPushButton* iconButton(QWidget* parent, const char* objectName, const char* help, QSize size, ButtonLook look) {
    QPushButton* button = makeButton({}, look, parent);
    button->setObjectName(objectName);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFixedSize(size);
    button->setIconSize(QSize(kIconSize, kIconSize));
    return button;
}

QLabel* timeLabel(QWidget* parent, const char* objectName, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    // The editor's font draws every digit equally wide.
    label->setFont(editorFont(TextStyle::caption));
    setForeground(label, theme::mutedText);
    // A fixed width keeps the scrubber from shifting as the time text changes length.
    label->setFixedWidth(58);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

}  // namespace

PreviewTransportView::PreviewTransportView(StoreBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    setObjectName("preview-transport");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // Play/Pause is larger (44x30) and prominent, while the other three share 34x28. Its symbol is
    // set in refresh because it depends on whether the player is playing.
    refresh_ = iconButton(this, "transport-refresh", transport::kRefreshHelp, {34, 28}, ButtonLook::bordered);
    showSymbol(refresh_, "arrow.clockwise", toQColor(theme::primaryText));
    playPause_ = iconButton(this, "transport-play-pause", transport::kPlayPauseHelp, {44, 30}, ButtonLook::prominent);
    stop_ = iconButton(this, "transport-stop", transport::kStopHelp, {34, 28}, ButtonLook::bordered);
    showSymbol(stop_, "stop.fill", toQColor(theme::primaryText));
    loop_ = iconButton(this, "transport-loop", transport::kLoopHelp, {34, 28}, ButtonLook::bordered);
    showSymbol(loop_, "repeat", toQColor(theme::primaryText));
    hint_ = new QLabel(this);
    hint_->setObjectName("transport-hint");
    hint_->setFont(editorFont(TextStyle::caption));
    setForeground(hint_, theme::mutedText);
    // The bar is only as wide as the canvas: the hint takes the flexible room itself, at the
    // trailing edge, and wraps there rather than being cut off.
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    for (QWidget* w : {static_cast<QWidget*>(refresh_), static_cast<QWidget*>(playPause_),
                       static_cast<QWidget*>(stop_), static_cast<QWidget*>(loop_)})
        buttons->addWidget(w, 0, Qt::AlignVCenter);
    // Keeps the buttons at the leading edge while the hint is hidden; the hint, stretched,
    // takes all of the room while it shows.
    buttons->addStretch(0);
    buttons->addWidget(hint_, 1);
    column->addLayout(buttons);

    auto* scrubRow = new QHBoxLayout();
    position_ = timeLabel(this, "transport-position", Qt::AlignLeft);
    scrubber_ = new DoubleSlider(this);
    scrubber_->setObjectName("transport-scrubber");
    duration_ = timeLabel(this, "transport-duration", Qt::AlignRight);
    scrubRow->addWidget(position_);
    scrubRow->addWidget(scrubber_, 1);
    scrubRow->addWidget(duration_);
    column->addLayout(scrubRow);

    stores::ProjectStore& store = bridge_.store();
    // The lambdas hold the store by reference, so the store must outlive this view; Refresh only
    // marks the preview dirty.
    connect(refresh_, &QPushButton::clicked, this, [&store] { store.markPreviewDirty(); });
    connect(playPause_, &QPushButton::clicked, this, [&store] { store.toggleTransport(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    connect(loop_, &QPushButton::clicked, this, [this] { loop(); });
    connect(scrubber_, &DoubleSlider::valueEdited, this, [this](double seconds) { scrubTo(seconds); });
    connect(&bridge_, &StoreBridge::storeChanged, this, [this](Property p) {
        // From the store side, only project and selection changes trigger a refresh; other store
        // properties are ignored here.
        if (p == Property::project || p == Property::selectedClipID) refresh();
    });
    connect(&bridge_, &StoreBridge::playerChanged, this, [this](PlayerProperty p) {
        // Playhead ticks are skipped: the position reaches this view through setScrubSeconds
        // instead, so ticks do not rebuild the controls.
        if (p != PlayerProperty::currentTime) refresh();
    });
    refresh();
}

void PreviewTransportView::refresh() {
    stores::ProjectStore& store = bridge_.store();
    engines::TimelinePlayer& player = bridge_.player();
    // The presentation decides every control's state from these six facts; the view only applies
    // the result.
    const auto controls = transport::controls({
        .hasTakes = !store.project().clips().empty(),
        .isBuilding = player.isBuildingPreview(),
        .hasPreview = player.hasItem(),
        .hasGuidePoint = store.referenceMarkerTime().has_value(),
        .hasSelectedTake = store.selectedClipID().has_value(),
        .isPlaying = player.isPlaying(),
    });
    refresh_->setEnabled(controls.refreshEnabled);
    playPause_->setEnabled(controls.playbackEnabled);
    stop_->setEnabled(controls.playbackEnabled);
    scrubber_->setEnabled(controls.playbackEnabled);
    loop_->setEnabled(controls.loopEnabled);
    hint_->setVisible(controls.hint.has_value());
    // The text is replaced only when there is a hint; a hidden hint keeps its last text.
    if (controls.hint) hint_->setText(QString::fromStdString(*controls.hint));
    const QString symbol = QString::fromStdString(controls.playPauseSystemImage);
    // Re-renders the play/pause icon only when its symbol name changes, so repeated refreshes with
    // the same state leave it alone.
    if (symbol != playPauseSymbol_) {
        playPauseSymbol_ = symbol;
        showSymbol(playPause_, controls.playPauseSystemImage, toQColor(theme::white(1)));
    }

    durationSeconds_ = player.duration().seconds();
    duration_->setText(QString::fromStdString(transport::timeText(durationSeconds_)));
    // The range and duration label follow the player's current duration. The kept position is then
    // re-applied, so its label is formatted against the new duration.
    scrubber_->setDoubleRange({0, transport::scrubberUpperBound(durationSeconds_)});
    setScrubSeconds(scrubSeconds_);
}

void PreviewTransportView::setScrubSeconds(double seconds) {
    scrubSeconds_ = seconds;
    position_->setText(QString::fromStdString(transport::positionText(seconds, durationSeconds_)));
    // A refresh: the slider reports only the user's own moves.
    scrubber_->setDoubleValue(seconds);
}

void PreviewTransportView::stop() {
    stores::ProjectStore& store = bridge_.store();
    // With no takes, Stop only reports why nothing happened; either way the shown position goes
    // back to zero.
    if (!store.project().clips().empty()) {
        bridge_.player().stop();
        store.setStatusMessage(transport::kStoppedStatus);
    } else {
        store.setStatusMessage(transport::kStopWithoutTakesStatus);
    }
    setScrubSeconds(0);
}

void PreviewTransportView::loop() {
    // The shown position moves to the loop's start only when playReferenceLoop returns one;
    // otherwise it stays where it was.
    if (const auto start = bridge_.store().playReferenceLoop()) setScrubSeconds(start->seconds());
}

void PreviewTransportView::scrubTo(double seconds) {
    setScrubSeconds(seconds);
    // The label and slider move at once; the player is only asked to schedule the seek.
    bridge_.player().scheduleSeek(media::MediaTime::fromSeconds(seconds, 600));
}

void PreviewTransportView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toQColor(theme::separator), 1));
    painter.setBrush(toQColor(theme::railElevated.opacity(0.88)));
    // Insetting by half a pixel puts the 1-pixel border on whole pixels so it is not clipped at
    // the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace dz::views
