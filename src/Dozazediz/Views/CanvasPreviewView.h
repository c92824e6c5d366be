#pragma once
// The centre of the editing column: the project's canvas as large as the view allows,
// showing the player's live picture or, while that is not usable, each take's thumbnail
// where its picture will be; the selection overlay, the composition guides and the
// caption over it; the transport bar under it. With no takes, an invitation to import.
//
// It also keeps the player's preview built: whenever the store's preview revision or the
// render size for the displayed canvas changes, it asks the player to rebuild, unless the
// player already holds that preview. Moves and corner scales of takes go to the store as
// deferred visual edits.
//
// Thread: the GUI thread, with the store.

#include <QWidget>

#include <optional>

#include "Dozazediz/Engines/PreviewPerformanceEngine.h"
#include "Dozazediz/Presentation/CanvasPreviewPresentation.h"
#include "Dozazediz/Views/StoreBridge.h"
#include "Platform/Loop/Cancellation.h"

namespace dz::views {

class CanvasGuides;
class CanvasMetadataOverlay;
class ClipSelectionOverlay;
class EmptyCanvasPrompt;
class PlayerLayerHostView;
class PreviewMessageView;
class PreviewTransportView;
class ThumbnailPreviewStack;

class CanvasPreviewView final : public QWidget {
public:
    explicit CanvasPreviewView(StoreBridge& bridge, QWidget* parent = nullptr);
    ~CanvasPreviewView() override;

    // The displayed canvas size for the view's current size.
    media::Size fittedCanvas() const;
    // The build the view last started a preview run for, if it is on screen.
    const std::optional<presentation::PreviewBuildKey>& currentBuildKey() const { return buildKey_; }

    PreviewTransportView* transport() const { return transport_; }
    ClipSelectionOverlay* selectionOverlay() const { return selection_; }
    // The displayed canvas with its layers.
    QWidget* canvas() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Stage;

    void refresh();
    void layoutColumn();
    // Starts one preview run for `key` with `profile`.
    void startPreviewRun(const engines::PreviewPerformanceProfile& profile);
    void moveTake(const crypto::Uuid& id, const models::ClipVisualLayout& origin,
                  const presentation::DisplayTranslation& translation);

    StoreBridge& bridge_;
    Stage* canvas_;
    EmptyCanvasPrompt* emptyPrompt_;
    PreviewMessageView* unavailable_;
    ThumbnailPreviewStack* thumbnails_;
    PlayerLayerHostView* playerSurface_;
    PreviewMessageView* status_;
    ClipSelectionOverlay* selection_;
    CanvasGuides* guides_;
    CanvasMetadataOverlay* caption_;
    PreviewTransportView* transport_;

    media::Size displayed_;
    std::optional<presentation::PreviewBuildKey> buildKey_;
    // Cancelled when the view goes: a run that resumes afterwards leaves the store alone.
    loop::CancellationToken alive_;
};

}  // namespace dz::views
