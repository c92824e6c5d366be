/*
 * Builds the inspector pieces that read no store: a tab picker, a static help card and an offset
 * strip. The picker's segments come from kAllInspectorTabs, and both directions of the index
 * mapping assume a tab's enum value equals its position in that table. OffsetRelationshipView
 * keeps one OffsetRelationshipPresentation built from the clips and the selected ID. Its private
 * Strip child paints from that value on every paint event, so until setClips runs it draws the
 * empty presentation. setClips skips the repaint whenever the new presentation compares equal to
 * the old one.
 */
#include "Dozazediz/Views/InspectorPanels.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Dozazediz/Views/EditorStyle.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;

// ---- InspectorTabPicker

namespace {

// Labels and symbols are built from the same table in the same order, so segment i gets tab i's
// title and its image.
std::vector<QString> tabLabels() {
    std::vector<QString> labels;
    for (const auto tab : presentation::kAllInspectorTabs)
        labels.push_back(toQString(presentation::InspectorTabPresentation::title(tab)));
    return labels;
}

std::vector<std::string_view> tabSymbols() {
    std::vector<std::string_view> symbols;
    for (const auto tab : presentation::kAllInspectorTabs)
        symbols.push_back(presentation::InspectorTabPresentation::systemImage(tab));
    return symbols;
}

}  // namespace

InspectorTabPicker::InspectorTabPicker(QWidget* parent)
    : QWidget(parent), control_(new SegmentedControl(tabLabels(), nullptr, tabSymbols())) {
    setObjectName(toQString(presentation::InspectorTabPresentation::pickerAccessibilityID));
    setAccessibleName(toQString(presentation::InspectorTabPresentation::pickerLabel));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 12);
    layout->addWidget(control_);
    control_->setFont(editorFont(TextStyle::caption));
    connect(control_, &SegmentedControl::selectionChanged, this,
            [this](int index) { emit tabChosen(presentation::kAllInspectorTabs[static_cast<std::size_t>(index)]); });
}

// Casting the tab to int gives its segment index, which is right only while the enum's values
// follow the table's order.
void InspectorTabPicker::setSelection(presentation::InspectorTab tab) { control_->setSelectedIndex(static_cast<int>(tab)); }

presentation::InspectorTab InspectorTabPicker::selection() const {
    // A negative selected index (no segment selected) is clamped to 0, so the first tab is
    // reported instead of reading before the table.
    return presentation::kAllInspectorTabs[static_cast<std::size_t>(std::max(control_->selectedIndex(), 0))];
}

// ---- NoSelectionView

NoSelectionView::NoSelectionView(QWidget* parent)
    : InspectorSection(toQString(presentation::NoSelectionPresentation::sectionTitle),
                       toQString(presentation::NoSelectionPresentation::sectionSubtitle), nullptr, parent) {
    auto* body = new QLabel(toQString(presentation::NoSelectionPresentation::body));
    body->setWordWrap(true);
    body->setFont(editorFont(TextStyle::callout));
    setForeground(body, theme::mutedText);
    setContent(body);
}

// ---- OffsetRelationshipView

class OffsetRelationshipView::Strip : public QWidget {
public:
    explicit Strip(OffsetRelationshipView* view) : view_(view) {
        // The height is fixed from the presentation's stripHeight so that its trackCenterY and
        // markerCenterY constants fall inside the widget.
        setFixedHeight(static_cast<int>(presentation::OffsetRelationshipPresentation::stripHeight));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        using P = presentation::OffsetRelationshipPresentation;
        const P& p = view_->presentation();
        const double w = width();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(theme::secondarySeparator));
        // The track is a 4-point bar centred on trackCenterY across the whole width. The zero line
        // is 1 point wide and 34 tall, centred on zeroX(w) and running from trackCenterY − 17 to
        // trackCenterY + 17.
        painter.drawRoundedRect(QRectF(0, P::trackCenterY - 2, w, 4), 2, 2);
        painter.fillRect(QRectF(p.zeroX(w) - 0.5, P::trackCenterY - 17, 1, 34), toQColor(theme::mutedText.opacity(0.5)));

        const QFont font = editorFont(TextStyle::caption2);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        // Labels are measured with the same font used to draw them. labelLines uses those widths
        // to give each marker a line index, or nullopt when its label is not drawn.
        std::vector<double> labelWidths;
        for (const auto& marker : p.markers) labelWidths.push_back(metrics.horizontalAdvance(toQString(marker.label)));
        const std::vector<std::optional<int>> lines = p.labelLines(w, labelWidths);
        for (std::size_t i = 0; i < p.markers.size(); ++i) {
            const auto& marker = p.markers[i];
            const double x = p.markerCenterX(marker.seconds, w);
            const double dot = marker.isSelected ? 11 : 8;
            const double labelHeight = metrics.height();
            // The dot, a 3-point gap and one label line form a column centred on markerCenterY.
            // For example, an unselected dot of 8 with a label height of 14 gives a column of 25
            // and top = markerCenterY − 12.5.
            const double columnHeight = dot + 3 + labelHeight;
            const double top = P::markerCenterY - columnHeight / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(toQColor(marker.isSelected ? theme::accent : theme::mutedText));
            painter.drawEllipse(QRectF(x - dot / 2, top, dot, dot));
            // A marker whose label got no line still keeps its dot.
            if (!lines[i]) continue;
            painter.setPen(toQColor(marker.isSelected ? theme::primaryText : theme::mutedText));
            // Line n drops the label n label heights below the first line. The box is markerWidth
            // wide, centred on the marker, and longer text is elided at the right.
            const QRectF labelBox(x - P::markerWidth / 2, top + dot + 3 + *lines[i] * labelHeight, P::markerWidth,
                                  labelHeight);
            painter.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(toQString(marker.label), Qt::ElideRight, P::markerWidth));
        }
    }

private:
    OffsetRelationshipView* view_;
};

OffsetRelationshipView::OffsetRelationshipView(QWidget* parent) : QWidget(parent), strip_(new Strip(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(toQString(presentation::OffsetRelationshipPresentation::caption));
    caption->setFont(editorFont(TextStyle::caption, QFont::DemiBold));
    setForeground(caption, theme::mutedText);
    column->addWidget(caption);
    column->addWidget(strip_);
}

void OffsetRelationshipView::setClips(std::span<const models::StackClip> clips,
                                      const std::optional<crypto::Uuid>& selectedClipID) {
    presentation::OffsetRelationshipPresentation next(clips, selectedClipID);
    // An unchanged presentation leaves the strip unpainted.
    if (next == presentation_) return;
    presentation_ = std::move(next);
    strip_->update();
}

}  // namespace dz::views
