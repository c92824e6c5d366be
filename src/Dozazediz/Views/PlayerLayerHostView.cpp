/*
 * Receives frames as a CompositionPlayer's frame sink, keeps the latest BGRA frame as a QImage of
 * the same size, and paints it fitted and centred on black. setPlayer moves the sink from the old
 * player to the new one.
 */
#include "Dozazediz/Views/PlayerLayerHostView.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace dz::views {

PlayerLayerHostView::PlayerLayerHostView(QWidget* parent) : QWidget(parent) {
    // Every paint fills the whole widget with black first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

PlayerLayerHostView::~PlayerLayerHostView() { setPlayer(nullptr); }

void PlayerLayerHostView::setPlayer(engines::CompositionPlayer* player) {
    if (player == player_) return;
    // Detaches the old player only if it still reports this view as its sink, so a sink set by
    // someone else is left alone.
    if (player_ != nullptr && player_->frameSink() == this) player_->setFrameSink(nullptr);
    player_ = player;
    clearFrame();
    if (player_ != nullptr) player_->setFrameSink(this);
}

void PlayerLayerHostView::presentFrame(const media::VideoFrame& frame) {
    if (frame.format != media::PixelFormat::bgra || frame.empty()) {
        clearFrame();
        return;
    }
    // Packed B G R A in memory is Qt's 32-bit RGB on a little-endian machine.
    if (frame_.width() != frame.width || frame_.height() != frame.height) {
        frame_ = QImage(frame.width, frame.height, QImage::Format_RGB32);
    }
    const auto rowBytes = static_cast<std::size_t>(frame.width) * 4;
    // Copies one scan line at a time through row(), taking only the width*4 pixel bytes of each
    // source row, however far apart the frame keeps its rows.
    for (int y = 0; y < frame.height; ++y) std::memcpy(frame_.scanLine(y), frame.row(0, y), rowBytes);
    update();
}

void PlayerLayerHostView::clearFrame() {
    frame_ = QImage();
    update();
}

void PlayerLayerHostView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull() || width() <= 0 || height() <= 0) return;
    // Fit inside: a 1920x1080 frame in an 800x600 view gives min(0.4167, 0.5556) = 0.4167, an
    // 800x450 picture with 75-pixel black bands above and below.
    const double scale = std::min(static_cast<double>(width()) / frame_.width(),
                                  static_cast<double>(height()) / frame_.height());
    const QSizeF fitted(frame_.width() * scale, frame_.height() * scale);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}

}  // namespace dz::views
