#include "Dozazediz/Views/StatusBarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Dozazediz/Presentation/StatusBarPresentation.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace rules = presentation::StatusBarPresentation;

RecordingSlateStatusBar::RecordingSlateStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName("recording-slate-bar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    title_ =
        new SymbolLabel({}, {}, editorFont(TextStyle::caption, QFont::DemiBold), toQColor(theme::accentText), this);
    title_->setObjectName("recording-slate-title");
    title_->textLabel()->setMinimumWidth(58);
    title_->textLabel()->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(title_);

    detail_ = makeElidedLabel(Qt::ElideMiddle, editorFont(TextStyle::caption), theme::mutedText, this);
    detail_->setObjectName("recording-slate-detail");
    row->addWidget(detail_, 1);

    warningIcon_ = makeSymbolLabel("exclamationmark.triangle", toQColor(theme::systemYellow), 12, this);
    row->addWidget(warningIcon_);
    warning_ = makeElidedLabel(Qt::ElideRight, editorFont(TextStyle::caption), theme::systemYellow, this);
    warning_->setObjectName("recording-slate-warning");
    row->addWidget(warning_, 1);

    stop_ = new QPushButton(toQString(rules::stopTitle), this);
    stop_->setObjectName("recording-slate-stop");
    stop_->setFlat(true);
    stop_->setFont(editorFont(TextStyle::caption));
    stop_->setIconSize(QSize(symbolSize(stop_->font()), symbolSize(stop_->font())));
    showSymbol(stop_, "stop.fill", toQColor(theme::mutedText));
    stop_->setToolTip(toQString(rules::stopHelp));
    stop_->setAccessibleName(toQString(rules::stopHelp));
    setForeground(stop_, theme::mutedText);
    takeNoFocusOnClick(stop_);
    row->addWidget(stop_);
}

void RecordingSlateStatusBar::setStatus(const presentation::SlateRecordingStatus& status) {
    const std::string symbol = rules::slateSymbol(status.title);
    title_->setSymbol(symbol);
    title_->setText(toQString(status.title));
    detail_->setFullText(toQString(status.detail));
    const bool warned = status.warning.has_value();
    warningIcon_->setVisible(warned);
    warning_->setVisible(warned);
    warning_->setFullText(warned ? toQString(*status.warning) : QString());
    setPlainToolTip(warning_, warned ? toQString(*status.warning) : QString());
}

StatusBarView::StatusBarView(StoreBridge& bridge, QWidget* parent)
    : ThemeBackground(theme::rail, ThemeBackground::top, theme::separator, parent), bridge_(bridge) {
    setObjectName("status-bar");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);

    slateBar_ = new RecordingSlateStatusBar(this);
    column->addWidget(slateBar_);
    connect(slateBar_->stopButton(), &QPushButton::clicked, this, [this] { bridge_.store().stopRecordingSlate(); });

    messageRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(messageRow_);
    row->setContentsMargins(0, 0, 0, 0);
    message_ = makeElidedLabel(Qt::ElideMiddle, editorFont(TextStyle::caption), std::nullopt, messageRow_);
    message_->setObjectName("status-message");
    row->addWidget(message_, 1);
    percent_ = new QLabel(messageRow_);
    percent_->setObjectName("status-export-percent");
    // The editor's font draws its digits at one width, so the percentage does not jiggle.
    percent_->setFont(editorFont(TextStyle::caption));
    setForeground(percent_, theme::primaryText);
    row->addWidget(percent_);
    column->addWidget(messageRow_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("status-export-progress");
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    column->addWidget(progress_);

    connect(&bridge_, &StoreBridge::storeChanged, this, [this](stores::ProjectStore::Property p) {
        using P = stores::ProjectStore::Property;
        if (p == P::statusMessage || p == P::statusIsFailure || p == P::exportProgress || p == P::slateRecordingStatus) {
            refresh();
        }
    });
    refresh();
}

void StatusBarView::refresh() {
    const auto& store = bridge_.store();
    const auto& message = store.statusMessage();
    const auto& progress = store.exportProgress();
    const auto& slate = store.slateRecordingStatus();
    const bool exporting = progress.has_value();
    setVisible(rules::shouldShow(message, exporting, slate.has_value(), store.statusIsFailure()));

    slateBar_->setVisible(slate.has_value());
    if (slate) slateBar_->setStatus(*slate);
    messageRow_->setVisible(!slate);
    message_->setFullText(toQString(message));
    setPlainToolTip(message_, toQString(rules::messageHelp(message)));
    setForeground(message_, rules::messageColour(exporting));
    percent_->setVisible(exporting);
    percent_->setText(exporting ? toQString(rules::exportText(*progress)) : QString());
    progress_->setVisible(exporting);
    if (exporting) progress_->setValue(static_cast<int>(std::lround(std::clamp(progress->fractionComplete, 0.0, 1.0) * 1000)));

    const int margin = rules::verticalMargin(exporting);
    layout()->setContentsMargins(12, margin, 12, margin);
    setMinimumHeight(rules::minimumHeight(slate.has_value()));
}

}  // namespace dz::views
