/*
 * Builds the window's status bar from four store values read through the StoreBridge: the status
 * message, the failure, the export progress and the slate recording status. The constructor lays
 * out, top to bottom: a failure row with Details and dismiss buttons, a wrapping details text, the
 * slate recording bar, a message row with a percentage, and a thin progress bar. refresh() then
 * sets each part's visibility and text whenever one of those four properties changes. Whether
 * Details is offered depends on the failure label's width, so refreshDetails() runs from refresh()
 * and also on each resize of that label. Dismiss and Stop act only through the store.
 */
#include "Dozazediz/Views/StatusBarView.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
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

// One row holds the symbol and title, then the detail, the warning icon and warning, and a flat
// Stop button. StatusBarView connects the Stop click through stopButton().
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
    // The detail and the warning both have stretch 1, so they share the spare width and elide when
    // it runs short.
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
    // The stop symbol is sized from the button's caption font, so it matches the text beside it.
    stop_->setIconSize(QSize(symbolSize(stop_->font()), symbolSize(stop_->font())));
    showSymbol(stop_, "stop.fill", toQColor(theme::mutedText));
    stop_->setToolTip(toQString(rules::stopHelp));
    stop_->setAccessibleName(toQString(rules::stopHelp));
    setForeground(stop_, theme::mutedText);
    takeNoFocusOnClick(stop_);
    row->addWidget(stop_);
}

void RecordingSlateStatusBar::setStatus(const presentation::SlateRecordingStatus& status) {
    // The symbol is derived from the title text, so the same title always shows the same symbol.
    const std::string symbol = rules::slateSymbol(status.title);
    title_->setSymbol(symbol);
    title_->setText(toQString(status.title));
    detail_->setFullText(toQString(status.detail));
    const bool warned = status.warning.has_value();
    warningIcon_->setVisible(warned);
    warning_->setVisible(warned);
    // With no warning, the label and its tooltip are emptied, so an old warning is not left behind
    // while they are hidden.
    warning_->setFullText(warned ? toQString(*status.warning) : QString());
    setPlainToolTip(warning_, warned ? toQString(*status.warning) : QString());
}

StatusBarView::StatusBarView(StoreBridge& bridge, QWidget* parent)
    : ThemeBackground(theme::rail, ThemeBackground::top, theme::separator, parent), bridge_(bridge) {
    setObjectName("status-bar");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);

    failureRow_ = new QWidget(this);
    failureRow_->setObjectName("status-failure");
    auto* failureLine = new QHBoxLayout(failureRow_);
    failureLine->setContentsMargins(0, 0, 0, 0);
    failureLine->setSpacing(6);
    failureLine->addWidget(makeSymbolLabel(rules::failureSymbol, toQColor(theme::systemYellow), 12, failureRow_));
    failure_ = makeElidedLabel(Qt::ElideMiddle, editorFont(TextStyle::caption), theme::primaryText, failureRow_);
    failure_->setObjectName("status-failure-message");
    // Its width decides whether the whole line needs Details to be read.
    failure_->installEventFilter(this);
    failureLine->addWidget(failure_, 1);
    details_ = makeButton(toQString(rules::detailsTitle), ButtonLook::bordered, failureRow_);
    details_->setObjectName("status-failure-details");
    details_->setFont(editorFont(TextStyle::caption));
    details_->setAccessibleName(toQString(rules::detailsHelp));
    details_->setCheckable(true);
    // Toggling Details re-runs refresh(), which shows or hides the details text through
    // refreshDetails().
    connect(details_, &QPushButton::toggled, this, [this] { refresh(); });
    failureLine->addWidget(details_);
    dismiss_ = new QPushButton(failureRow_);
    dismiss_->setObjectName("status-failure-dismiss");
    dismiss_->setFlat(true);
    dismiss_->setIconSize(QSize(12, 12));
    showSymbol(dismiss_, "xmark", toQColor(theme::mutedText));
    setPlainToolTip(dismiss_, toQString(rules::dismissHelp));
    dismiss_->setAccessibleName(toQString(rules::dismissHelp));
    takeNoFocusOnClick(dismiss_);
    // The row is hidden only when the store then reports the changed failure and refresh() runs.
    connect(dismiss_, &QPushButton::clicked, this, [this] { bridge_.store().dismissFailure(); });
    failureLine->addWidget(dismiss_);
    column->addWidget(failureRow_);
    detailsText_ = new QLabel(this);
    detailsText_->setObjectName("status-failure-details-text");
    // Names come from files and phones: shown as written, never as markup.
    detailsText_->setTextFormat(Qt::PlainText);
    detailsText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is read whole, over as many lines as it needs.
    detailsText_->setWordWrap(true);
    detailsText_->setFont(editorFont(TextStyle::caption));
    detailsText_->setContentsMargins(18, 0, 0, 0);
    setForeground(detailsText_, theme::mutedText);
    column->addWidget(detailsText_);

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
    // A range of 0 to 1000 gives steps of a tenth of a percent.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    column->addWidget(progress_);

    // Only these four properties redraw the bar; every other store change is ignored here.
    connect(&bridge_, &StoreBridge::storeChanged, this, [this](stores::ProjectStore::Property p) {
        using P = stores::ProjectStore::Property;
        if (p == P::statusMessage || p == P::statusFailure || p == P::exportProgress || p == P::slateRecordingStatus) {
            refresh();
        }
    });
    // The first refresh() makes the bar match the store before any change arrives.
    refresh();
}

void StatusBarView::refresh() {
    const auto& store = bridge_.store();
    const auto& message = store.statusMessage();
    const auto& progress = store.exportProgress();
    const auto& slate = store.slateRecordingStatus();
    const auto& failure = store.statusFailure();
    const bool exporting = progress.has_value();
    setVisible(rules::shouldShow(message, exporting, slate.has_value(), failure.has_value()));

    // A failure that differs from the one shown unchecks Details, while the same failure reported
    // again keeps it open. The blocker stops the toggle from calling refresh() again in the middle
    // of this one.
    if (failure != shownFailure_) {
        shownFailure_ = failure;
        const QSignalBlocker quiet(details_);
        details_->setChecked(false);
    }
    failureRow_->setVisible(failure.has_value());
    failure_->setFullText(failure ? toQString(failure->message) : QString());
    // A failure counts as detailed only when its details text is non-empty.
    const bool detailed = failure && !failure->details.empty();
    // The whole line and what failed, also a hover away.
    const QString failureHelp =
        failure ? toQString(detailed ? failure->message + "\n" + failure->details : failure->message) : QString();
    setPlainToolTip(failure_, failureHelp);
    refreshDetails();

    slateBar_->setVisible(slate.has_value());
    if (slate) slateBar_->setStatus(*slate);
    // The failure's line is passed on, so that showsMessage can tell when the message only repeats
    // it.
    const std::optional<std::string> failureLine = failure ? std::optional(failure->message) : std::nullopt;
    messageRow_->setVisible(rules::showsMessage(message, exporting, slate.has_value(), failureLine));
    // The failure's own line is in its row already: beside a running export only the
    // percentage is left here.
    const std::string shownMessage = failureLine && message == *failureLine ? std::string() : message;
    message_->setFullText(toQString(shownMessage));
    setPlainToolTip(message_, toQString(rules::messageHelp(shownMessage)));
    setForeground(message_, rules::messageColour(exporting));
    percent_->setVisible(exporting);
    percent_->setText(exporting ? toQString(rules::exportText(*progress)) : QString());
    progress_->setVisible(exporting);
    // The fraction is clamped before scaling, so the value stays in range: 1.2 gives 1000 and -0.1
    // gives 0. Rounding turns 0.4567 into 456.7 and then 457.
    if (exporting) progress_->setValue(static_cast<int>(std::lround(std::clamp(progress->fractionComplete, 0.0, 1.0) * 1000)));

    // The vertical margin follows whether an export runs, and the minimum height follows whether a
    // slate is recording.
    const int margin = rules::verticalMargin(exporting);
    layout()->setContentsMargins(12, margin, 12, margin);
    setMinimumHeight(rules::minimumHeight(slate.has_value()));
}

// The room is the width the label would have if Details were hidden, so a visible button cannot
// keep itself shown just by taking space. For example, a 300-pixel label, an 80-pixel button and 6
// pixels of spacing give 386; a 350-pixel line then is not shortened.
bool StatusBarView::failureLineShortened() const {
    int room = failure_->contentsRect().width();
    // Visibility is checked relative to the row, so a hidden status bar does not change the
    // answer.
    if (details_->isVisibleTo(failureRow_)) room += details_->sizeHint().width() + failureRow_->layout()->spacing();
    return failure_->fullTextWidth() > room;
}

void StatusBarView::refreshDetails() {
    const auto& failure = bridge_.store().statusFailure();
    const bool detailed = failure && !failure->details.empty();
    // With details to list, the button is there anyway: the line has the room it leaves.
    const bool shortened =
        failure && (detailed ? failure_->fullTextWidth() > failure_->contentsRect().width() : failureLineShortened());
    const bool offered = failure && rules::offersDetails(detailed, shortened);
    const QString text =
        offered ? toQString(rules::detailsText(failure->message, failure->details, shortened)) : QString();
    details_->setVisible(offered);
    setPlainToolTip(details_, text);
    // The text is set even while it is hidden, so checking Details shows it without another
    // refresh.
    detailsText_->setVisible(offered && details_->isChecked());
    detailsText_->setText(text);
}

bool StatusBarView::eventFilter(QObject* watched, QEvent* event) {
    // The event is always passed on and never consumed; only resizes of the failure label are
    // acted on.
    if (watched == failure_ && event->type() == QEvent::Resize) refreshDetails();
    return ThemeBackground::eventFilter(watched, event);
}

}  // namespace dz::views
