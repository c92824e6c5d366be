/*
 * Paints the canvas's layers: the take thumbnails, the preview message, the empty-project prompt,
 * the caption overlay and the dashed guides. ThumbnailPreviewStack keeps the clips and thumbnails
 * it is given. It also caches one converted QImage per clip, paired with the thumbnail it came
 * from, so a repaint converts a frame only when that thumbnail changed. Each take's rectangle,
 * rotation and opacity come from ThumbnailPreviewPresentation. The other widgets build their
 * labels once in the constructor and later only receive texts. RoundedFill and dashedPen supply
 * the shared card fill and dashed stroke.
 */
#include "Dozazediz/Views/CanvasLayerViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <set>

#include "Dozazediz/Presentation/ThumbnailPreviewPresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace canvas = presentation::CanvasPreviewPresentation;

namespace {

// The pen is 1 wide, so a pattern of 7 and 7 draws 7-pixel dashes with 7-pixel gaps. Flat caps
// keep each dash exactly its length.
QPen dashedPen(const presentation::ThemeColor& colour, double on, double off) {
    QPen pen(toQColor(colour), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({on, off});  // in units of the 1-point width
    pen.setDashOffset(0);
    return pen;
}

// A rounded card behind its children.
class RoundedFill final : public QWidget {
public:
    RoundedFill(const presentation::ThemeColor& fill, double radius, QWidget* parent)
        : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(fill_));
        // A negative radius uses half the height, giving round ends: a card 20 high gets radius
        // 10.
        const double r = radius_ < 0 ? height() / 2.0 : radius_;
        painter.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    presentation::ThemeColor fill_;
    double radius_;  // negative: a capsule
};

// The name of a take without a picture: one line, shrunk to as little as 65% before it is
// cut short.
void drawPlaceholder(QPainter& painter, const QRectF& frame, const QString& name) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toQColor(theme::white(0.22)), 1));
    painter.setBrush(toQColor(theme::white(0.08)));
    // Inset by half a pixel so the 1-pixel stroke falls inside the frame, which paintEvent sets as
    // the clip.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

    const QRectF textBox = frame.adjusted(5, 5, -5, -5);
    // With 5-pixel margins, a frame 10 pixels or less across has room only for the box, not the
    // name.
    if (textBox.width() <= 0 || textBox.height() <= 0) return;
    QFont font = editorFont(TextStyle::caption2, QFont::DemiBold);
    const double natural = QFontMetricsF(font).horizontalAdvance(name);
    if (natural > textBox.width() && natural > 0) {
        // For a text box 60 wide and a name 100 wide, 0.6 is raised to 0.65. A 16-pixel font
        // becomes 10 pixels, and the rest is cut with an ellipsis.
        const double factor = std::max(0.65, textBox.width() / natural);
        // Never below 1 pixel.
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor)));
    }
    painter.setFont(font);
    painter.setPen(toQColor(theme::white(0.72)));
    const QString shown = QFontMetricsF(font).elidedText(name, Qt::ElideRight, textBox.width());
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

}  // namespace

QImage thumbnailImage(const media::VideoFrame& frame) {
    // An empty frame or any other pixel format gives a null image, which paintEvent skips drawing.
    if (frame.empty()) return {};
    QImage::Format format;
    switch (frame.format) {
    case media::PixelFormat::rgba: format = QImage::Format_RGBA8888; break;
    case media::PixelFormat::bgra: format = QImage::Format_ARGB32; break;  // B G R A in memory, little-endian
    default: return {};
    }
    QImage image(frame.width, frame.height, format);
    // Four bytes per pixel in both formats. The copy goes row by row through scanLine and
    // frame.row, so each side's own row layout is followed.
    const auto rowBytes = static_cast<std::size_t>(frame.width) * 4;
    for (int y = 0; y < frame.height; ++y) std::memcpy(image.scanLine(y), frame.row(0, y), rowBytes);
    return image;
}

// ---- ThumbnailPreviewStack

ThumbnailPreviewStack::ThumbnailPreviewStack(QWidget* parent) : QWidget(parent) {
    setObjectName("canvas-thumbnails");
    // The whole rect is filled black on every paint, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ThumbnailPreviewStack::setContent(std::vector<models::StackClip> clips,
                                       const std::map<crypto::Uuid, stores::ClipThumbnail>& thumbnails,
                                       const media::Size& canvasSize) {
    clips_ = std::move(clips);
    thumbnails_ = thumbnails;
    canvasSize_ = canvasSize;
    // Drops cached images whose clip lost its thumbnail or whose thumbnail changed, so a new
    // picture is converted again.
    for (auto it = images_.begin(); it != images_.end();) {
        const auto current = thumbnails_.find(it->first);
        it = current == thumbnails_.end() || current->second != it->second.first ? images_.erase(it) : std::next(it);
    }
    update();
}

void ThumbnailPreviewStack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // A thumbnail entry counts only when it holds a picture; an empty one gets the placeholder.
    std::set<crypto::Uuid> withPicture;
    for (const auto& [id, picture] : thumbnails_)
        if (picture) withPicture.insert(id);
    for (const presentation::ThumbnailPreviewItem& item :
         presentation::ThumbnailPreviewPresentation::items(clips_, withPicture, canvasSize_)) {
        // The frame is centred on the origin, so the rotation below turns the take about its own
        // centre.
        const QRectF frame(-item.rect.width / 2, -item.rect.height / 2, item.rect.width, item.rect.height);
        painter.save();
        painter.translate(item.rect.x + item.rect.width / 2, item.rect.y + item.rect.height / 2);
        painter.rotate(item.rotationDegrees);
        painter.setOpacity(std::clamp(item.opacity, 0.0, 1.0));
        // The clip keeps the enlarged picture and the placeholder inside the take's frame.
        painter.setClipRect(frame);
        if (item.hasThumbnail) {
            auto& cached = images_[item.id];
            const stores::ClipThumbnail& picture = thumbnails_.at(item.id);
            // Converts again only when the thumbnail differs from the one cached with the image.
            if (cached.first != picture) cached = {picture, thumbnailImage(*picture)};
            const QImage& image = cached.second;
            if (!image.isNull()) {
                // Fills the frame, keeping the picture's proportions; the clip cuts the rest.
                const double scale =
                    std::max(frame.width() / image.width(), frame.height() / image.height());
                const QSizeF drawn(image.width() * scale, image.height() * scale);
                painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), image);
            }
        } else {
            drawPlaceholder(painter, frame, QString::fromStdString(item.name));
        }
        // Restores the translation, rotation, opacity and clip before the next take.
        painter.restore();
    }
}

// ---- PreviewMessageView

PreviewMessageView::PreviewMessageView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(makeSymbolLabel("play.rectangle", toQColor(theme::primaryText), 34, this), 0, Qt::AlignHCenter);
    title_ = makeLabel({}, editorFont(TextStyle::headline, QFont::DemiBold), theme::primaryText, this);
    title_->setObjectName("preview-message-title");
    title_->setAlignment(Qt::AlignCenter);
    // The canvas can be narrower than the title: it wraps across the column's width.
    title_->setWordWrap(true);
    column->addWidget(title_);
    message_ = makeLabel({}, editorFont(TextStyle::caption, QFont::Normal), theme::primaryText, this);
    message_->setObjectName("preview-message-text");
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // Aligned in the column, a wrapping label shrinks to its narrowest width and breaks
    // after every word; it takes the column's width and centres its text instead.
    column->addWidget(message_);
    column->addStretch(1);
}

void PreviewMessageView::setTexts(const QString& title, const QString& message) {
    title_->setText(title);
    message_->setText(message);
}

void PreviewMessageView::setBackdropOpacity(double opacity) {
    // An unchanged opacity causes no repaint.
    if (opacity == backdrop_) return;
    backdrop_ = opacity;
    update();
}

QString PreviewMessageView::title() const { return title_->text(); }
QString PreviewMessageView::message() const { return message_->text(); }

void PreviewMessageView::paintEvent(QPaintEvent*) {
    // At zero opacity nothing is painted, so the canvas behind shows through.
    if (backdrop_ <= 0) return;
    QPainter painter(this);
    painter.fillRect(rect(), toQColor({0, 0, 0, backdrop_}));
}

// ---- EmptyCanvasPrompt

EmptyCanvasPrompt::EmptyCanvasPrompt(QWidget* parent) : QWidget(parent) {
    setObjectName("canvas-empty-prompt");
    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(32, 32, 32, 32);
    centre->addStretch(1);

    // A black card at 54% opacity with 8-pixel corners.
    auto* card = new RoundedFill({0, 0, 0, 0.54}, 8, this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    column->addWidget(makeSymbolLabel("arrow.down.doc", toQColor(theme::primaryText), 30, card), 0, Qt::AlignHCenter);
    auto* title = makeLabel({}, editorFont(TextStyle::callout, QFont::DemiBold), theme::primaryText, card);
    title->setText(canvas::kEmptyTitle);
    title->setObjectName("canvas-empty-title");
    title->setAlignment(Qt::AlignCenter);
    // On a narrow canvas the title wraps within the card rather than losing its end.
    title->setWordWrap(true);
    column->addWidget(title);
    auto* message = makeLabel({}, editorFont(TextStyle::caption, QFont::Normal), theme::mutedText, card);
    message->setText(canvas::kEmptyMessage);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    // Aligned in the column, a wrapping label shrinks to its narrowest width and breaks
    // after every word; it takes the card's width and centres its text instead.
    column->addWidget(message);

    auto* steps = new QVBoxLayout();
    steps->setContentsMargins(0, 4, 0, 0);
    steps->setSpacing(6);
    for (const presentation::ClipsListQuickStartStep& step : canvas::emptySteps()) {
        auto* row = new SymbolLabel(step.systemImage, QString::fromStdString(step.title),
                                    editorFont(TextStyle::caption, QFont::DemiBold),
                                    toQColor(theme::primaryText.opacity(0.86)), card);
        row->setMaximumWidth(260);
        steps->addWidget(row, 0, Qt::AlignLeft);
    }
    // The steps layout is added only when there are steps. Otherwise it is deleted, since a layout
    // created without a parent has no owner.
    if (steps->count() > 0) {
        column->addLayout(steps);
    } else {
        delete steps;
    }

    // The card takes the width it is given, up to a readable line, and stays centred: sized
    // from its wrapping texts alone it would shrink and break them after every word.
    card->setMaximumWidth(296);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* across = new QHBoxLayout();
    across->addStretch(1);
    // Stretch 1000 against 1 on either side gives the card nearly all spare width up to its 296
    // maximum. The equal outer stretches keep it centred.
    across->addWidget(card, 1000);
    across->addStretch(1);
    centre->addLayout(across);
    centre->addStretch(1);
}

void EmptyCanvasPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(dashedPen(theme::white(0.18), 7, 7));
    painter.setBrush(Qt::NoBrush);
    // The 32-pixel inset matches the layout margins above, so the dashed outline surrounds the
    // card area. A widget too small for it draws nothing.
    const QRectF frame = QRectF(rect()).adjusted(32, 32, -32, -32);
    if (frame.width() > 0 && frame.height() > 0) painter.drawRoundedRect(frame, 8, 8);
}

// ---- CanvasMetadataOverlay

CanvasMetadataOverlay::CanvasMetadataOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("canvas-caption");
    // Passes clicks through to the canvas underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    title_ = makeLabel({}, editorFont(TextStyle::caption, QFont::DemiBold), theme::white(0.82), this);
    title_->setObjectName("canvas-caption-title");
    detail_ = makeLabel({}, editorFont(TextStyle::caption2, QFont::Normal), theme::white(0.58), this);
    detail_->setObjectName("canvas-caption-detail");
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts);
    row->addStretch(1);

    // A radius of -1 draws the pill with round ends.
    auto* pill = new RoundedFill(theme::white(0.12), -1, this);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(7, 4, 7, 4);
    // The editor's font draws every digit equally wide.
    aspect_ = makeLabel({}, editorFont(TextStyle::caption2, QFont::DemiBold), theme::white(0.68), pill);
    aspect_->setObjectName("canvas-caption-aspect");
    pillRow->addWidget(aspect_);
    row->addWidget(pill, 0, Qt::AlignVCenter);
}

void CanvasMetadataOverlay::setHeader(const presentation::CanvasPreviewHeaderPresentation& header) {
    title_->setText(QString::fromStdString(header.title));
    detail_->setText(QString::fromStdString(header.detail));
    aspect_->setText(QString::fromStdString(header.aspectLabel));
}

void CanvasMetadataOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor({0, 0, 0, 0.28}));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---- CanvasGuides

CanvasGuides::CanvasGuides(QWidget* parent) : QWidget(parent) {
    setObjectName("canvas-guides");
    // Passes clicks through to the canvas underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CanvasGuides::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(dashedPen(theme::white(0.16), 6, 6));
    painter.setBrush(Qt::NoBrush);
    const QRectF r(rect());
    QPainterPath path;
    // The centre cross and the guide rectangle go into one path, drawn with a single dashed
    // stroke.
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.center().x(), r.bottom());
    path.moveTo(r.left(), r.center().y());
    path.lineTo(r.right(), r.center().y());
    // The widget rect is handed to the presentation as a media::Rect, and the rectangle it returns
    // is drawn in widget coordinates.
    const media::Rect inner = canvas::guideRectangle({r.x(), r.y(), r.width(), r.height()});
    path.addRect(QRectF(inner.x, inner.y, inner.width, inner.height));
    painter.drawPath(path);
}

}  // namespace dz::views
