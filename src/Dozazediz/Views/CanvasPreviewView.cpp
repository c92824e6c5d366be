/*
 * Lays out the canvas column and keeps the player's preview built. The constructor stacks the
 * layer widgets on a rounded black Stage and puts the transport bar below it. Store and player
 * change signals lead to refresh; the one exception is the player's current time, which only moves
 * the transport's scrub position. refresh recomputes the fitted canvas, relaying out when it
 * changed, and asks the presentation for the canvas state that decides each layer's visibility. It
 * then starts a detached previewRun when the view is visible and the build key for the store's
 * revision and render size differs from the last one. Show and hide clear that key, and the
 * destructor cancels alive_ so runs still waiting leave the store alone.
 */
#include "Dozazediz/Views/CanvasPreviewView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include <cmath>

#include "Dozazediz/Presentation/ThumbnailPreviewPresentation.h"
#include "Dozazediz/Stores/TaskSlot.h"
#include "Dozazediz/Views/CanvasLayerViews.h"
#include "Dozazediz/Views/ClipSelectionOverlay.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/PlayerLayerHostView.h"
#include "Dozazediz/Views/PreviewTransportView.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace canvas = presentation::CanvasPreviewPresentation;
using Property = stores::ProjectStore::Property;
using PlayerProperty = engines::TimelinePlayer::Property;

namespace {

// Vertical gap in layoutColumn between the canvas's bottom edge and the transport bar.
constexpr int kColumnSpacing = 14;
constexpr int kMarginX = 28;
constexpr int kMarginY = 14;
// Corner radius shared by the Stage's black fill and the mask cut for the picture layers, so the
// picture's corners match the plate's.
constexpr double kPlateRadius = 12;
// The frame painted in paintEvent extends kFrameOverhang points past the canvas on every side,
// with this larger radius.
constexpr double kFrameRadius = 16;
constexpr double kFrameOverhang = 7;

// One run of the preview task: adopts the profile and, unless the player already holds
// this revision at this size, rebuilds the preview; then shows a failure on the status
// line. It checks for nothing while it waits: a newer run overtakes it in the player.
loop::Task<void> previewRun(stores::ProjectStore& store, engines::PreviewPerformanceProfile profile,
                            loop::CancellationToken viewAlive) {
    // With no takes there is nothing to build: the run ends before adopting the profile or
    // touching the player.
    if (store.project().clips().empty()) co_return;
    store.updatePreviewPerformance(profile);
    engines::TimelinePlayer& player = store.timelinePlayer();
    player.setPlaybackFrameRate(store.project().canvas.frameRate);
    player.setDuration(store.projectDuration());
    const media::Size renderSize = profile.renderSize;
    // The revision and render size read here are the ones the player is asked to hold;
    // isPreviewPrepared skips the rebuild when both already match.
    const std::int64_t revision = store.previewRevision();
    if (!player.isPreviewPrepared(revision, renderSize)) {
        auto rebuild =
            player.rebuildPreview(store.project(), renderSize, revision, profile.preferredForwardBufferDuration);
        co_await std::move(rebuild);
        // After the await the view may be gone; its destructor cancels this token, and the failure
        // report below is then skipped.
        if (viewAlive.isCancelled()) co_return;
    }
    // An error the player holds after the run goes to the store, whether or not a rebuild
    // happened.
    if (const auto& error = player.errorMessage()) store.reportFailure(*error, stores::FailureTopic::previewing);
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

// The displayed canvas: a black rounded plate under the layers.
class CanvasPreviewView::Stage final : public QWidget {
public:
    // The plate's own widget: its paintEvent fills only the rounded path, and
    // WA_NoSystemBackground keeps Qt from filling the rest of its rectangle first.
    explicit Stage(QWidget* parent) : QWidget(parent) {
        setObjectName("canvas-stage");
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedPath(QRectF(rect()), kPlateRadius), Qt::black);
    }
};

CanvasPreviewView::CanvasPreviewView(StoreBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    setObjectName("canvas-preview");
    // paintEvent fills the whole rect with the well colour, so Qt need not erase the view before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Siblings created later stack above earlier ones, so this order is the layer order: prompt,
    // unavailable message, live surface, thumbnails, status, selection, guides, caption on top.
    canvas_ = new Stage(this);
    emptyPrompt_ = new EmptyCanvasPrompt(canvas_);
    unavailable_ = new PreviewMessageView(canvas_);
    unavailable_->setObjectName("canvas-preview-unavailable");
    playerSurface_ = new PlayerLayerHostView(canvas_);
    playerSurface_->setObjectName("canvas-player-surface");
    // The surface shows the bridge's player until the destructor detaches it.
    playerSurface_->setPlayer(&bridge_.player().player());
    thumbnails_ = new ThumbnailPreviewStack(canvas_);
    status_ = new PreviewMessageView(canvas_);
    status_->setObjectName("canvas-status-overlay");
    selection_ = new ClipSelectionOverlay(
        {
            .select = [this](const crypto::Uuid& id) { bridge_.store().setSelectedClipID(id); },
            .move = [this](const crypto::Uuid& id, const models::ClipVisualLayout& origin,
                           const presentation::DisplayTranslation& t) { moveTake(id, origin, t); },
            .resize =
                [this](const crypto::Uuid& id, double scale) {
                    // A corner scale changes only the take's scale, as a deferred visual edit in
                    // the store.
                    bridge_.store().updateClipVisualDeferredPreview(
                        id, [scale](models::StackClip& clip) { clip.visualLayout.scale = scale; });
                },
        },
        canvas_);
    guides_ = new CanvasGuides(canvas_);
    caption_ = new CanvasMetadataOverlay(canvas_);
    // The transport is a child of the view, not of the plate; layoutColumn places it under the
    // canvas.
    transport_ = new PreviewTransportView(bridge_, this);

    connect(&bridge_, &StoreBridge::storeChanged, this, [this](Property) { refresh(); });
    // Time changes only move the scrub position; every other player property leads to a full
    // refresh.
    connect(&bridge_, &StoreBridge::playerChanged, this, [this](PlayerProperty p) {
        if (p == PlayerProperty::currentTime) {
            transport_->setScrubSeconds(bridge_.player().currentTime().seconds());
        } else {
            refresh();
        }
    });
    // Layout comes first so displayed_ holds the fitted size when refresh compares against it.
    layoutColumn();
    refresh();
}

CanvasPreviewView::~CanvasPreviewView() {
    // Cancelled before the player is detached: a run resuming after its await sees the
    // cancellation and skips the store.
    alive_.cancel();
    playerSurface_->setPlayer(nullptr);
}

QWidget* CanvasPreviewView::canvas() const { return canvas_; }

media::Size CanvasPreviewView::fittedCanvas() const {
    // Fitted against the whole view's size and the project's canvas frame, not the margined area.
    return canvas::fittedCanvas({static_cast<double>(width()), static_cast<double>(height())},
                                bridge_.store().project().canvas);
}

void CanvasPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A canvas held by the height keeps its size as the view narrows or widens (the
    // inspector coming, a divider dragged), but not its place: it is centred again.
    layoutColumn();
    refresh();
}

void CanvasPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen starts a run for the current build.
    buildKey_.reset();
    refresh();
}

void CanvasPreviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden views start no runs; clearing the key makes the next show start one.
    buildKey_.reset();
}

void CanvasPreviewView::layoutColumn() {
    displayed_ = fittedCanvas();
    const int w = static_cast<int>(std::lround(displayed_.width));
    const int h = static_cast<int>(std::lround(displayed_.height));
    const int transportHeight = transport_->sizeHint().height();
    const int columnHeight = h + kColumnSpacing + transportHeight;
    const QRect inner = rect().adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
    // Centred; a canvas held at its floors may overflow the view.
    const int top = inner.top() + (inner.height() - columnHeight) / 2;
    // Horizontal centring uses the full width: for 800 and 640, left = 80.
    const int left = static_cast<int>(std::lround((width() - displayed_.width) / 2));
    canvas_->setGeometry(left, top, w, h);
    transport_->setGeometry(left, top + h + kColumnSpacing, w, transportHeight);

    const QRect layer(0, 0, w, h);
    // Every layer fills the whole canvas; the caption is placed separately below.
    for (QWidget* child : {static_cast<QWidget*>(emptyPrompt_), static_cast<QWidget*>(unavailable_),
                           static_cast<QWidget*>(playerSurface_), static_cast<QWidget*>(thumbnails_),
                           static_cast<QWidget*>(status_), static_cast<QWidget*>(selection_),
                           static_cast<QWidget*>(guides_)})
        child->setGeometry(layer);
    // The picture is cut to the plate's rounded corners.
    const QRegion rounded(roundedPath(QRectF(layer), kPlateRadius).toFillPolygon().toPolygon());
    // Only the two picture layers are masked; the region is a polygon approximation of the rounded
    // path.
    playerSurface_->setMask(rounded);
    thumbnails_->setMask(rounded);
    const int captionHeight = caption_->sizeHint().height();
    // The caption sits 12 points in from each side; the width floors at 0 when the canvas is
    // narrower than 24 points.
    caption_->setGeometry(12, 12, std::max(0, w - 24), captionHeight);
    // The frame and shadow around the canvas are painted by this view, so they must follow its new
    // geometry.
    update();
}

void CanvasPreviewView::refresh() {
    stores::ProjectStore& store = bridge_.store();
    engines::TimelinePlayer& player = bridge_.player();
    const models::StackProject& project = store.project();
    // The fitted size also changes without a resize, when the project's canvas frame changes;
    // relayout then.
    if (!(fittedCanvas() == displayed_)) layoutColumn();

    // The profile depends on pending visual edits as well as the displayed size, so starting or
    // settling deferred edits can change the render size and thus the key.
    const auto profile = engines::PreviewPerformanceEngine::profile(displayed_, store.hasPendingVisualPreviewEdits());
    const presentation::PreviewBuildKey key = canvas::buildKey(store.previewRevision(), profile.renderSize);
    // One z-ordered list serves both the thumbnails and the selection overlay.
    const auto ordered = presentation::ThumbnailPreviewPresentation::orderedByZIndex(project.clips());
    const auto& error = player.errorMessage();
    const presentation::CanvasPreviewState state = canvas::state({
        .hasClips = !project.clips().empty(),
        .hasPlayerError = error.has_value(),
        .hasPendingVisualEdits = store.hasPendingVisualPreviewEdits(),
        .playerHasItem = player.hasItem(),
        .isBuildingPreview = player.isBuildingPreview(),
    });

    caption_->setHeader(canvas::header(project.canvas));
    emptyPrompt_->setVisible(state.content == presentation::CanvasContent::emptyPrompt);
    unavailable_->setVisible(state.content == presentation::CanvasContent::previewUnavailable);
    // Texts are set only when an error exists; otherwise the layer keeps its old texts.
    if (error) unavailable_->setTexts(canvas::kUnavailableTitle, QString::fromStdString(*error));
    const bool picture = state.content == presentation::CanvasContent::picture;
    thumbnails_->setVisible(picture && state.picture == presentation::CanvasPicture::thumbnails);
    // Content is updated even while hidden, so the thumbnails are current when the state switches
    // to them.
    thumbnails_->setContent(ordered, store.clipThumbnails(), displayed_);
    playerSurface_->setVisible(picture && state.picture == presentation::CanvasPicture::livePreview);
    status_->setVisible(picture && state.statusOverlay.has_value());
    if (state.statusOverlay) {
        status_->setTexts(QString::fromStdString(state.statusOverlay->title),
                          QString::fromStdString(state.statusOverlay->message));
        status_->setBackdropOpacity(state.statusOverlay->darkening);
    }
    selection_->setVisible(state.showsSelectionOverlay);
    selection_->setContent(ordered, displayed_, store.selectedClipID());

    // The key is set before the run starts: the run changes the store, which comes back here.
    if (isVisible() && buildKey_ != key) {
        buildKey_ = key;
        startPreviewRun(profile);
    }
}

void CanvasPreviewView::startPreviewRun(const engines::PreviewPerformanceProfile& profile) {
    // The task is started and not kept; nothing cancels it when a newer run starts.
    stores::startDetachedTask(previewRun(bridge_.store(), profile, alive_));
}

void CanvasPreviewView::moveTake(const crypto::Uuid& id, const models::ClipVisualLayout& origin,
                                 const presentation::DisplayTranslation& translation) {
    stores::ProjectStore& store = bridge_.store();
    const models::CanvasFrame projectCanvas = store.project().canvas;
    // The display-space drag is mapped to project coordinates from the origin layout using both
    // the project canvas and the displayed size; only x and y are written back.
    const models::ClipVisualLayout moved = canvas::movedLayout(origin, translation, projectCanvas, displayed_);
    store.updateClipVisualDeferredPreview(id, [x = moved.x, y = moved.y](models::StackClip& clip) {
        clip.visualLayout.x = x;
        clip.visualLayout.y = y;
    });
}

void CanvasPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(theme::canvasWell));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(canvas_->geometry()).adjusted(-kFrameOverhang, -kFrameOverhang, kFrameOverhang,
                                                               kFrameOverhang);
    // A soft shadow, 14 points down: rings that fade out over the blur radius.
    constexpr int kRings = 13;
    painter.setPen(Qt::NoPen);
    for (int ring = kRings; ring >= -kRings; ring -= 2) {
        const double spread = ring;
        painter.setBrush(toQColor({0, 0, 0, 0.48 / (kRings + 1)}));
        painter.drawRoundedRect(plate.translated(0, 14).adjusted(-spread, -spread, spread, spread),
                                kFrameRadius + std::max(0.0, spread), kFrameRadius + std::max(0.0, spread));
    }
    // The frame is drawn over the shadow, so only the part pushed below it by the 14-point offset
    // and the wider rings shows.
    painter.setBrush(toQColor(theme::canvasFrame));
    painter.drawRoundedRect(plate, kFrameRadius, kFrameRadius);
}

}  // namespace dz::views
