#pragma once
// The player's picture inside the canvas preview: the latest frame of a
// CompositionPlayer, fitted inside the view with its proportions kept, on black.
//
// Lives on the GUI thread, which runs the MainLoop, so frames arrive where they are
// painted. The player must outlive the view, or be detached from it first.

#include <QImage>
#include <QWidget>

#include "Dozazediz/Engines/CompositionPlayer.h"
#include "Dozazediz/Engines/PreviewVideo.h"

namespace dz::views {

class PlayerLayerHostView final : public QWidget, public engines::PreviewFrameSink {
public:
    explicit PlayerLayerHostView(QWidget* parent = nullptr);
    ~PlayerLayerHostView() override;

    // Shows `player`'s picture from now on (none: black), leaving the player before it.
    void setPlayer(engines::CompositionPlayer* player);
    engines::CompositionPlayer* player() const { return player_; }

    void presentFrame(const media::VideoFrame& frame) override;
    void clearFrame() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    engines::CompositionPlayer* player_ = nullptr;
    QImage frame_;  // the latest picture, kept at its own size
};

}  // namespace dz::views
