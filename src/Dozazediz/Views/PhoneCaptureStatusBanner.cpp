/*
 * Shows the pairing model's capture status as a strip with an icon, an elided title, a wrapped
 * detail, a transfer progress bar and an "Open pairing" button. The constructor registers an
 * observer on the model and the destructor removes it by the returned key; every property change
 * of the model redraws the whole strip through refresh, from the model's current capture status.
 * The button calls the openPairing_ callback and does nothing while none is set.
 */
#include "Dozazediz/Views/PhoneCaptureStatusBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace {

namespace theme = presentation::EditorTheme;
namespace banner = presentation::CaptureStatusPresentation;

// Width in pixels of the icon column; the symbol is drawn at 16 inside it.
constexpr int kIconSlot = 20;

}  // namespace

PhoneCaptureStatusBanner::PhoneCaptureStatusBanner(stores::PhonePairingViewModel& model, QWidget* parent)
    : ThemeBackground(theme::railElevated.opacity(0.82), ThemeBackground::bottom, theme::separator, parent),
      model_(model) {
    setObjectName("capture-banner");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);

    icon_ = new QLabel(this);
    icon_->setObjectName("capture-banner-icon");
    icon_->setFixedWidth(kIconSlot);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    titleLabel_ = makeElidedLabel(Qt::ElideRight, editorFont(TextStyle::caption, QFont::DemiBold), std::nullopt, this);
    titleLabel_->setObjectName("capture-banner-title");
    // The detail carries a take's name and import errors: plain text, as every label.
    detailLabel_ = makeLabel({}, editorFont(TextStyle::caption2, QFont::Normal), theme::mutedText, this);
    detailLabel_->setObjectName("capture-banner-detail");
    detailLabel_->setWordWrap(true);
    // The ignored horizontal size hint lets a long detail wrap inside the width it is given
    // instead of widening the banner.
    detailLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detailLabel_->setMaximumHeight(2 * QFontMetrics(detailLabel_->font()).lineSpacing());  // at most two lines
    texts->addWidget(titleLabel_);
    texts->addWidget(detailLabel_);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("capture-banner-progress");
    // The 0 to 1000 range gives per-mille steps: a fraction of 0.4567 becomes lround(456.7) = 457.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedSize(120, 6);
    QPalette tint = progress_->palette();
    tint.setColor(QPalette::Highlight, toQColor(theme::accent));
    progress_->setPalette(tint);
    row->addWidget(progress_);

    open_ = makeButton("Open pairing", ButtonLook::bordered, this);
    open_->setObjectName("capture-banner-open");
    open_->setToolTip("Show the iPhone pairing window and transfer details");
    open_->setFont(editorFont(TextStyle::caption));
    connect(open_, &QPushButton::clicked, this, [this] {
        if (openPairing_) openPairing_();
    });
    row->addWidget(open_);

    // Any property change, whichever it is, triggers a full refresh.
    observerKey_ = model_.addObserver([this](stores::PhonePairingViewModel::Property) { refresh(); });
    refresh();
}

PhoneCaptureStatusBanner::~PhoneCaptureStatusBanner() { model_.removeObserver(observerKey_); }

void PhoneCaptureStatusBanner::refresh() {
    const presentation::CaptureStatus status = model_.captureStatus();
    const std::string_view symbol = banner::statusIcon(status);
    const QColor colour = toQColor(presentation::pairingToneColor(banner::statusColor(status)));
    showSymbol(icon_, symbol, colour, 16);
    // The current tint is also kept as a dynamic property, so it can be read back from the widget.
    icon_->setProperty("colour", colour);
    titleLabel_->setFullText(QString::fromStdString(banner::statusTitle(status)));
    detailLabel_->setText(QString::fromStdString(banner::statusDetail(status)));
    // Visibility is decided separately from the value; with no transfer progress the bar keeps its
    // last value.
    progress_->setVisible(banner::showsProgressBar(status));
    if (status.transferProgress) {
        // Fractions outside 0 to 1 are clamped before scaling, so the bar stays within its range.
        const double fraction = std::clamp(status.transferProgress->fractionCompleted(), 0.0, 1.0);
        progress_->setValue(static_cast<int>(std::lround(fraction * 1000)));
    }
    setAccessibleName(QString::fromStdString(banner::accessibilityLabel(status)));
}

}  // namespace dz::views
