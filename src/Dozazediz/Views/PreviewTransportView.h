#pragma once
// The bar under the canvas preview: Refresh, Play/Pause, Stop and Loop, the hint, and the
// scrubber between the position and the duration. It reads the store and its player,
// calls their operations, and shows the scrub position, which the canvas preview sets
// from the player's playhead and the scrubber sets while the user drags it.

#include <QWidget>

#include "Dozazediz/Views/StoreBridge.h"

class QLabel;
class QPushButton;

namespace dz::views {

class DoubleSlider;

class PreviewTransportView final : public QWidget {
public:
    explicit PreviewTransportView(StoreBridge& bridge, QWidget* parent = nullptr);

    double scrubSeconds() const { return scrubSeconds_; }
    // Shows a new position; seeks nothing.
    void setScrubSeconds(double seconds);

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stop();
    void loop();
    void scrubTo(double seconds);

    StoreBridge& bridge_;
    double scrubSeconds_ = 0;
    double durationSeconds_ = 0;
    QPushButton* refresh_;
    QPushButton* playPause_;
    QPushButton* stop_;
    QPushButton* loop_;
    QLabel* hint_;
    QLabel* position_;
    DoubleSlider* scrubber_;
    QLabel* duration_;
    QString playPauseSymbol_;
};

}  // namespace dz::views
