/*
 * Reads a Qt drag's MIME data into the presentation layer's dropped representations, and from them
 * decides whether a drag is acceptable and which local video files a drop holds. DropImportOverlay
 * only paints: a translucent wash, a dashed frame and a centred card. DropImportTarget is an event
 * filter on the target widget. An accepted DragEnter sets targeted_ and shows the overlay,
 * DragMove is answered only while targeted_ is set, and Resize keeps the overlay's geometry in
 * step. DragLeave and Drop hide the overlay, and each Drop sends its files, possibly none, to the
 * store's importVideos.
 */
#include "Dozazediz/Views/DropImport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>

#include "Dozazediz/Stores/TaskSlot.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace drops = presentation::DropImportPresentation;

namespace {

// Dropped files are imported, never taken: a source that proposes moving them (as a file
// manager may, and then deletes its originals) is told they were copied.
void acceptAsCopy(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

services::Url toUrl(const QUrl& url) {
    if (url.isLocalFile()) return services::Url::file(url.toLocalFile().toStdString());
    return services::Url{url.scheme().toLower().toStdString(), url.path().toStdString()};
}

// The offered MIME types as std::strings, in the order Qt lists them.
std::vector<std::string> formats(const QMimeData& data) {
    std::vector<std::string> offered;
    for (const QString& format : data.formats()) offered.push_back(format.toStdString());
    return offered;
}

}  // namespace

bool acceptsDrop(const QMimeData& data) {
    // Only whether at least one URL is local reaches acceptsDrag, along with every offered format;
    // a drop without URLs counts as holding no local file.
    const QList<QUrl> urls = data.hasUrls() ? data.urls() : QList<QUrl>{};
    const bool localFile = std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    return drops::acceptsDrag(localFile, formats(data));
}

// URLs come first, in list order, then the other formats in Qt's order, so the presentation layer
// sees the URL list ahead of any raw data.
std::vector<presentation::DroppedRepresentation> droppedRepresentations(const QMimeData& data) {
    std::vector<presentation::DroppedRepresentation> offered;
    if (data.hasUrls())
        for (const QUrl& url : data.urls()) offered.push_back(presentation::DroppedRepresentation::ofURL(toUrl(url)));
    for (const QString& format : data.formats()) {
        if (format == QLatin1String(drops::kFileURLType)) continue;  // read above, URL by URL
        // Any type starting with "text/plain" (for instance "text/plain;charset=utf-8") adds
        // data.text(), which is the same text for each such type, so two text variants give two
        // equal text entries.
        if (format.startsWith(QLatin1String("text/plain")))
            offered.push_back(presentation::DroppedRepresentation::ofText(data.text().toStdString()));
        else
            offered.push_back(presentation::DroppedRepresentation::ofBytes(data.data(format).toStdString()));
    }
    return offered;
}

std::vector<std::filesystem::path> droppedVideoFiles(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    // Which representations count as videos is decided by droppedVideoURLs; only each chosen URL's
    // path is kept.
    for (const services::Url& url : drops::droppedVideoURLs(droppedRepresentations(data))) files.emplace_back(url.path);
    return files;
}

// ---- DropImportOverlay

DropImportOverlay::DropImportOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("drop-import-overlay");
    // Mouse events go to the widgets beneath it, so the overlay never takes a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Hidden until DropImportTarget::setTargeted shows it.
    hide();
}

void DropImportOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An 11% accent wash over the whole overlay, under the frame and the card.
    painter.fillRect(rect(), toQColor(theme::accent.opacity(0.11)));

    QPen dash(toQColor(theme::accent), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dash patterns in pen widths: at width 2, {4, 3.5} draws 8-pixel dashes with
    // 7-pixel gaps.
    dash.setDashPattern({8.0 / 2, 7.0 / 2});  // in pen widths
    dash.setMiterLimit(10);
    painter.setPen(dash);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(28, 28, -28, -28), 18, 18);

    // The card: symbol, title and detail on a translucent plate.
    const QFont titleFont = editorFont(TextStyle::title3, QFont::DemiBold);
    const QFont detailFont = editorFont(TextStyle::callout);
    const QString title = drops::kOverlayTitle;
    const QString detail = drops::kOverlayDetail;
    constexpr int kSymbol = 42;
    constexpr int kSpacing = 12;
    constexpr int kInset = 24;
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);
    // The card is as wide as the widest of symbol, title and detail, plus kInset on each side, and
    // is centred: a 200-pixel title and a 260-pixel detail give a 308-pixel card.
    const int contentWidth = std::max({kSymbol, titleMetrics.horizontalAdvance(title), detailMetrics.horizontalAdvance(detail)});
    const int contentHeight = kSymbol + kSpacing + titleMetrics.height() + kSpacing + detailMetrics.height();
    const QRectF card(width() / 2.0 - contentWidth / 2.0 - kInset, height() / 2.0 - contentHeight / 2.0 - kInset,
                      contentWidth + 2 * kInset, contentHeight + 2 * kInset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(theme::railElevated.opacity(0.92)));
    painter.drawRoundedRect(card, 14, 14);

    // y walks down the card: symbol, gap, title, gap, detail, the same order contentHeight was
    // summed in.
    double y = card.top() + kInset;
    painter.drawPixmap(QPointF(card.center().x() - kSymbol / 2.0, y),
                       symbolPixmap("arrow.down.doc.fill", toQColor(theme::primaryText), kSymbol, devicePixelRatioF()));
    y += kSymbol + kSpacing;
    painter.setPen(toQColor(theme::primaryText));
    painter.setFont(titleFont);
    painter.drawText(QRectF(card.left(), y, card.width(), titleMetrics.height()), Qt::AlignCenter, title);
    y += titleMetrics.height() + kSpacing;
    painter.setPen(toQColor(theme::mutedText));
    painter.setFont(detailFont);
    painter.drawText(QRectF(card.left(), y, card.width(), detailMetrics.height()), Qt::AlignCenter, detail);
}

// ---- DropImportTarget

DropImportTarget::DropImportTarget(StoreBridge& bridge, QWidget* target, DropImportOverlay* overlay)
    : QObject(target), bridge_(bridge), target_(target), overlay_(overlay) {
    // Qt only delivers drag events to a widget that accepts drops, and the filter sees them only
    // through this widget.
    target_->setAcceptDrops(true);
    target_->installEventFilter(this);
}

void DropImportTarget::setTargeted(bool targeted) {
    targeted_ = targeted;
    // The geometry is set on every change, so the overlay covers the target even if the target was
    // resized while the overlay was hidden.
    overlay_->setGeometry(target_->rect());
    overlay_->setVisible(targeted);
    if (targeted) overlay_->raise();
}

bool DropImportTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // A rejected drag is left to the target: targeted_ stays false, so its later DragMove
        // events pass through as well.
        if (!drag->mimeData() || !acceptsDrop(*drag->mimeData())) return false;
        acceptAsCopy(drag);
        setTargeted(true);
        return true;
    }
    case QEvent::DragMove:
        // Moves are answered only after this filter accepted the enter.
        if (!targeted_) return false;
        acceptAsCopy(static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::DragLeave:
        setTargeted(false);
        // Returned as unhandled so the target's own handling still sees the leave.
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setTargeted(false);
        // Told as accepted at once, whatever the drop held.
        acceptAsCopy(drop);
        // Without MIME data the list is empty, and the import is still called with it.
        std::vector<std::filesystem::path> files = drop->mimeData() ? droppedVideoFiles(*drop->mimeData())
                                                                    : std::vector<std::filesystem::path>{};
        stores::startDetachedTask(bridge_.store().importVideos(std::move(files)));
        return true;
    }
    case QEvent::Resize:
        // Only while shown; setTargeted sets the geometry again whenever the overlay reappears.
        if (targeted_) overlay_->setGeometry(target_->rect());
        return false;
    default: return false;
    }
}

}  // namespace dz::views
