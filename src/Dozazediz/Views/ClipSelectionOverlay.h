#pragma once
// The transparent layer over the displayed canvas through which the user picks a take,
// drags it and scales it by its corners: one outline per take, the selected take's four
// handles, and the pointer gesture that turns presses and drags into select, move and
// resize requests (CanvasSelectionGesture). It changes nothing itself: the canvas preview
// gives it the three actions that reach the store.
//
// Each outline is an accessible element of its own: "<name> take", its value, its
// selected state and a press action that selects it.

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/CanvasSelectionHitTester.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Media/AffineTransform.h"

namespace dz::views {

class AccessibleElement;

class ClipSelectionOverlay final : public QWidget {
public:
    struct Actions {
        std::function<void(const crypto::Uuid&)> select;
        // The take's layout when the drag began and the pointer's travel since, in points.
        std::function<void(const crypto::Uuid&, const models::ClipVisualLayout&, const presentation::DisplayTranslation&)>
            move;
        std::function<void(const crypto::Uuid&, double scale)> resize;
    };

    explicit ClipSelectionOverlay(Actions actions, QWidget* parent = nullptr);

    // `clips` in drawing order; `canvasSize`: the displayed canvas in points (the layer's
    // size, before rounding to whole pixels).
    void setContent(std::vector<models::StackClip> clips, const media::Size& canvasSize,
                    const std::optional<crypto::Uuid>& selectedClipID);

    // The accessible outline of a take (its objectName is "canvas-take-" + its id).
    AccessibleElement* outline(const crypto::Uuid& id) const;
    bool isDragging() const { return gesture_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void perform(const presentation::CanvasSelectionGesture::Requests& requests);
    void placeOutlines();

    Actions actions_;
    std::vector<models::StackClip> clips_;
    media::Size canvasSize_;
    std::optional<crypto::Uuid> selectedClipID_;
    presentation::CanvasSelectionGesture gesture_;
    std::map<crypto::Uuid, AccessibleElement*> outlines_;
};

}  // namespace dz::views
