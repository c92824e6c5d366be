#pragma once
// The layers the canvas preview stacks on its displayed canvas: the takes' thumbnails
// that stand in for the live picture, the message for the preview's states and failure,
// the empty-canvas prompt, the caption naming the canvas and the dashed composition
// guides. Each fills the canvas it is given, draws from its inputs only and calls nothing.

#include <QImage>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/CanvasPreviewPresentation.h"
#include "Dozazediz/Stores/ProjectStore.h"

class QLabel;

namespace dz::views {

// Each take's picture where it will be on the canvas, on black: its thumbnail stretched
// to fill its rectangle keeping its proportions, or a placeholder with its name.
class ThumbnailPreviewStack final : public QWidget {
public:
    explicit ThumbnailPreviewStack(QWidget* parent = nullptr);

    // `clips` back to front; `canvasSize`: the displayed canvas in points.
    void setContent(std::vector<models::StackClip> clips,
                    const std::map<crypto::Uuid, stores::ClipThumbnail>& thumbnails, const media::Size& canvasSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<models::StackClip> clips_;
    std::map<crypto::Uuid, stores::ClipThumbnail> thumbnails_;
    // Converted once per thumbnail: kept while the store holds the same picture.
    std::map<crypto::Uuid, std::pair<stores::ClipThumbnail, QImage>> images_;
    media::Size canvasSize_;
};

// A symbol, a title and a message, centred; with a backdrop, on black at that opacity.
class PreviewMessageView final : public QWidget {
public:
    explicit PreviewMessageView(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& message);
    // 0 draws no backdrop.
    void setBackdropOpacity(double opacity);

    QString title() const;
    QString message() const;
    double backdropOpacity() const { return backdrop_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* message_;
    double backdrop_ = 0;
};

// The invitation to import videos, shown on a canvas without takes.
class EmptyCanvasPrompt final : public QWidget {
public:
    explicit EmptyCanvasPrompt(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The caption along the top of the canvas: title and detail, and the aspect label.
class CanvasMetadataOverlay final : public QWidget {
public:
    explicit CanvasMetadataOverlay(QWidget* parent = nullptr);

    void setHeader(const presentation::CanvasPreviewHeaderPresentation& header);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* detail_;
    QLabel* aspect_;
};

// The dashed centre lines and inner frame over the canvas.
class CanvasGuides final : public QWidget {
public:
    explicit CanvasGuides(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A still picture of a take as Qt draws it (RGBA or BGRA frames; anything else is empty).
QImage thumbnailImage(const media::VideoFrame& frame);

}  // namespace dz::views
