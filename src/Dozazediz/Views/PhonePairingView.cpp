/*
 * Builds the pairing sheet's widgets once and then redraws them from the model on every change.
 * The constructor lays out a header, a divider and a stacked area of four state pages, registers
 * an observer that calls refresh, and refreshes once. refresh picks the page from the model's
 * starting, code and error flags, then hands off to refreshCode for the QR code and link button
 * and to refreshConnection for the connection block. refreshConnectionBlock in turn fills the
 * transfer, import and receipt parts. Every widget pointer read by the refresh methods is set by a
 * build method, so the build calls must finish before the first refresh. The import's elapsed time
 * is a one-second timer on the loop that re-arms itself; it stops when the import row is hidden,
 * when the sheet is not visible, and in the destructor.
 */
#include "Dozazediz/Views/PhonePairingView.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/InspectorRows.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace {

namespace theme = presentation::EditorTheme;
namespace pairing = presentation::PhonePairingPresentation;
using presentation::PairingTone;

QString qs(const std::string& text) { return toQString(text); }

presentation::ThemeColor tone(PairingTone tone) { return presentation::pairingToneColor(tone); }

// Word wrap is on by default so status texts break inside the narrow instruction column instead of
// widening it.
SymbolLabel* symbolLabel(QWidget* parent, std::string_view symbol, const QString& text, TextStyle style,
                         const presentation::ThemeColor& colour, QFont::Weight weight = QFont::Normal, bool wrap = true) {
    auto* label = new SymbolLabel(symbol, text, editorFont(style, weight), toQColor(colour), parent);
    label->setWordWrap(wrap);
    return label;
}

// A fixed height of one pixel stops the layouts from stretching the line vertically.
QWidget* divider(QWidget* parent) {
    auto* line = new ThemeBackground(theme::separator, ThemeBackground::none, theme::separator, parent);
    line->setFixedHeight(1);
    return line;
}

// The object name is set on every button so it can be looked up by name.
QPushButton* button(QWidget* parent, const QString& text, ButtonLook look, const char* objectName) {
    QPushButton* b = makeButton(text, look, parent);
    b->setObjectName(objectName);
    return b;
}

// A rounded card without an outline.
EditorCard* card(const presentation::ThemeColor& fill, double radius, QWidget* parent) {
    return new EditorCard(fill, radius, parent, presentation::ThemeColor{0, 0, 0, 0});
}

// A state page: its content centred vertically in at least `minimumHeight`.
QVBoxLayout* centredPage(QWidget* page, const char* objectName, int minimumHeight) {
    page->setObjectName(objectName);
    page->setMinimumHeight(minimumHeight);
    auto* column = new QVBoxLayout(page);
    // This leading stretch works with the trailing stretch each caller adds after its content, so
    // the content is centred; a caller that forgets the closing stretch gets its content pushed to
    // the bottom.
    column->addStretch(1);
    return column;
}

// An indeterminate progress indicator.
QProgressBar* busyIndicator(QWidget* parent, QSize size) {
    auto* bar = new QProgressBar(parent);
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

QPixmap qrPixmap(const stores::PairingQRImage& image, int size, qreal devicePixelRatio) {
    // The QImage borrows the luminance buffer without copying it, with one byte per pixel and
    // bytesPerLine equal to width. The buffer must therefore hold width × height bytes, and it
    // only has to stay alive through the scaling below.
    const QImage grey(image.luminance.data(), image.width, image.height, image.width, QImage::Format_Grayscale8);
    // The target is in device pixels: 300 logical pixels at a ratio of 2 gives 600, and at 1.25
    // gives 375. Setting the ratio on the pixmap afterwards makes it occupy 300 logical pixels
    // again.
    const int pixels = static_cast<int>(std::lround(size * devicePixelRatio));
    // Nearest neighbour: a QR code's modules must stay hard-edged.
    QPixmap pixmap =
        QPixmap::fromImage(grey.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Used as the side of both the QR label and the pixmap drawn into it, so the pixmap fills the
// label exactly.
constexpr int kQRSize = 300;

}  // namespace

PhonePairingView::PhonePairingView(stores::PhonePairingViewModel& model, loop::MainLoop& loop,
                                   std::shared_ptr<presentation::FileRevealer> revealer,
                                   stores::PhonePairingViewModel::Clock clock, QWidget* parent)
    : QWidget(parent), model_(model), loop_(loop), revealer_(std::move(revealer)), clock_(std::move(clock)) {
    setFixedSize(700, 480);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(20);
    root->addWidget(buildHeader());
    root->addWidget(divider(this));

    stateArea_ = new QStackedWidget(this);
    spinnerPage_ = buildSpinnerPage();
    pairingPage_ = buildPairingPage();
    errorPage_ = buildErrorPage();
    emptyPage_ = new QWidget(stateArea_);
    emptyPage_->setObjectName("pairing-empty");
    // addWidget gives each page to the stacked widget, so switching with setCurrentWidget only
    // changes which page is shown.
    for (QWidget* page : {spinnerPage_, pairingPage_, errorPage_, emptyPage_}) stateArea_->addWidget(page);
    root->addWidget(stateArea_, 1);

    // The lambda captures this, so the key is kept for the destructor to remove it. Any property
    // change, whichever it is, triggers a full refresh.
    observerKey_ = model_.addObserver([this](stores::PhonePairingViewModel::Property) { refresh(); });
    // Draws the model's current state at once instead of waiting for its next change.
    refresh();
}

PhonePairingView::~PhonePairingView() {
    // The observer and the pending tick both capture this. Detaching them here stops either from
    // running on a destroyed view.
    model_.removeObserver(observerKey_);
    loop_.cancel(importTick_);
}

// ---- building ------------------------------------------------------------------------------

QWidget* PhonePairingView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(
        makeLabel("Record with iPhone", editorFont(TextStyle::title2, QFont::DemiBold), std::nullopt, header));
    titles->addWidget(makeLabel("Pair this Zavazu session over the local network.", editorFont(TextStyle::callout),
                                theme::mutedText, header));
    row->addLayout(titles);
    row->addStretch(1);
    auto* done = button(header, "Done", ButtonLook::standard, "pairing-done");
    done->setToolTip("Hide this window. The paired iPhone and any transfer remain active.");
    connect(done, &QPushButton::clicked, this, [this] {
        // With no dismiss action set, the click does nothing.
        if (dismiss_) dismiss_();
    });
    row->addWidget(done, 0, Qt::AlignTop);
    return header;
}

QWidget* PhonePairingView::buildSpinnerPage() {
    auto* page = new QWidget(this);
    QVBoxLayout* column = centredPage(page, "pairing-spinner", 280);
    column->addWidget(busyIndicator(page, QSize(160, 6)), 0, Qt::AlignHCenter);
    column->addWidget(makeLabel("Starting the local hub\u2026", editorFont(TextStyle::callout), std::nullopt, page), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* PhonePairingView::buildPairingPage() {
    auto* page = new QWidget(this);
    page->setObjectName("pairing-row");
    // Room for the QR card: 300 for the code plus 14 of margin on each side makes 328, just under
    // this minimum.
    page->setMinimumHeight(330);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);

    // A fixed fill rather than a theme colour, so the area around the code does not change with
    // the theme.
    auto* qrCard = card(presentation::ThemeColor{1, 1, 1}, 12, page);
    auto* cardLayout = new QVBoxLayout(qrCard);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    qrImage_ = new QLabel(qrCard);
    qrImage_->setObjectName("pairing-qr");
    qrImage_->setFixedSize(kQRSize, kQRSize);
    qrImage_->setAccessibleName("Dozazediz pairing QR code");
    qrImage_->setAccessibleDescription("Scan this one-time code in Rivazezir Ezariva on the iPhone");
    cardLayout->addWidget(qrImage_);
    row->addWidget(qrCard, 0, Qt::AlignTop);

    auto* scroll = new QScrollArea(page);
    instructionScroll_ = scroll;
    scroll->setFixedSize(260, 300);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // An always-visible scroll bar keeps the viewport width constant, so the fixed column width
    // computed below matches it whether or not the content overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    column->setObjectName("pairing-instructions");
    // The column takes the viewport's width and grows downwards: its texts wrap to that
    // width, and a word too long for it is cut off rather than widening the column.
    column->setFixedWidth(260 - scroll->verticalScrollBar()->sizeHint().width());
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(14);
    const presentation::ThemeColor muted = theme::mutedText;
    const presentation::ThemeColor primary = theme::primaryText;
    auto* title = symbolLabel(column, "qrcode.viewfinder", "Scan this code in Rivazezir Ezariva", TextStyle::headline,
                              primary, QFont::DemiBold);
    title->setObjectName("pairing-instructions-title");
    items->addWidget(title);
    QLabel* expiry = makeLabel("The code is for this Zavazu session and expires after ten minutes. The token is "
                               "not advertised over Bonjour.",
                               editorFont(TextStyle::callout), muted, column);
    expiry->setWordWrap(true);
    items->addWidget(expiry);
    items->addWidget(symbolLabel(column, "wifi", "Local Wi-Fi only", TextStyle::body, primary));
    items->addWidget(symbolLabel(column, "lock.shield", "TLS certificate pinned", TextStyle::body, primary));
    items->addWidget(symbolLabel(column, "iphone.gen3", "One iPhone per session", TextStyle::body, primary));
    metronome_ = symbolLabel(column, "metronome", {}, TextStyle::body, muted);
    metronome_->setObjectName("pairing-metronome");
    items->addWidget(metronome_);
    // Created without text; refreshCode sets its text and icon from the model's copied flag.
    copyLink_ = button(column, {}, ButtonLook::bordered, "pairing-copy-link");
    copyLink_->setToolTip("Copy the one-time link for manual entry on the iPhone if the camera cannot scan the QR code");
    // The model does the copying. The label only changes once the model reports
    // hasCopiedPairingLink and refresh runs.
    connect(copyLink_, &QPushButton::clicked, this, [this] { model_.copyPairingLink(); });
    items->addWidget(copyLink_, 0, Qt::AlignLeft);
    // Placed in the scrolled column below the instructions; bringConnectionIntoView scrolls to
    // this widget's y position.
    connectionBlock_ = buildConnectionBlock();
    items->addWidget(connectionBlock_);
    items->addStretch(1);
    scroll->setWidget(column);
    row->addWidget(scroll, 0, Qt::AlignTop);
    row->addStretch(1);
    return page;
}

QWidget* PhonePairingView::buildConnectionBlock() {
    // Parented to the view here; adding it to the column's layout later reparents it.
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const presentation::ThemeColor muted = theme::mutedText;

    connectedDivider_ = divider(block);
    column->addWidget(connectedDivider_);
    status_ = symbolLabel(block, "dot.radiowaves.left.and.right", {}, TextStyle::body, muted);
    status_->setObjectName("pairing-status");
    column->addWidget(status_);
    // The empty texts of these labels are filled in by refreshConnectionBlock.
    reconnection_ = makeLabel({}, editorFont(TextStyle::caption), muted, block);
    reconnection_->setWordWrap(true);
    reconnection_->setObjectName("pairing-reconnection");
    column->addWidget(reconnection_);
    connectedNote_ = makeLabel({}, editorFont(TextStyle::caption), muted, block);
    connectedNote_->setWordWrap(true);
    connectedNote_->setObjectName("pairing-connected-note");
    column->addWidget(connectedNote_);

    transferBlock_ = new QWidget(block);
    transferBlock_->setObjectName("pairing-transfer");
    auto* transfer = new QVBoxLayout(transferBlock_);
    transfer->setContentsMargins(0, 0, 0, 0);
    transfer->setSpacing(6);
    transferBar_ = new QProgressBar(transferBlock_);
    transferBar_->setObjectName("pairing-transfer-progress");
    // 0 to 1000 gives per-mille steps; refreshTransfer maps the completed fraction onto this
    // range.
    transferBar_->setRange(0, 1000);
    transferBar_->setTextVisible(false);
    transferBar_->setFixedHeight(6);
    transfer->addWidget(transferBar_);
    transferStatus_ = makeLabel({}, editorFont(TextStyle::caption, QFont::Medium), std::nullopt, transferBlock_);
    transferStatus_->setWordWrap(true);
    transferStatus_->setObjectName("pairing-transfer-status");
    transfer->addWidget(transferStatus_);
    transferDetail_ = makeLabel({}, editorFont(TextStyle::caption2), muted, transferBlock_);
    transferDetail_->setWordWrap(true);
    transferDetail_->setObjectName("pairing-transfer-detail");
    transfer->addWidget(transferDetail_);
    column->addWidget(transferBlock_);

    importRow_ = new QWidget(block);
    auto* importLayout = new QHBoxLayout(importRow_);
    importLayout->setContentsMargins(0, 0, 0, 0);
    importLayout->setSpacing(6);
    importLayout->addWidget(busyIndicator(importRow_, QSize(24, 6)), 0, Qt::AlignVCenter);
    importStatus_ = makeLabel({}, editorFont(TextStyle::caption), std::nullopt, importRow_);
    importStatus_->setWordWrap(true);
    importStatus_->setObjectName("pairing-import-status");
    importLayout->addWidget(importStatus_, 1);
    column->addWidget(importRow_);

    importError_ = symbolLabel(block, "exclamationmark.triangle.fill", {}, TextStyle::caption,
                               tone(PairingTone::orange));
    importError_->setObjectName("pairing-import-error");
    column->addWidget(importError_);

    column->addWidget(buildReceivedCard());
    return block;
}

QWidget* PhonePairingView::buildReceivedCard() {
    // Kept as a member because refreshConnectionBlock shows and hides the whole card.
    receivedCard_ = card(theme::railElevated, 10, this);
    receivedCard_->setObjectName("pairing-received-card");
    auto* column = new QVBoxLayout(receivedCard_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const presentation::ThemeColor muted = theme::mutedText;
    receivedTitle_ = symbolLabel(receivedCard_, "checkmark.circle.fill", {}, TextStyle::headline,
                                 tone(PairingTone::green), QFont::DemiBold);
    receivedTitle_->setObjectName("pairing-received-title");
    column->addWidget(receivedTitle_);
    timingTitle_ = makeLabel({}, editorFont(TextStyle::callout, QFont::DemiBold), std::nullopt, receivedCard_);
    timingTitle_->setWordWrap(true);
    column->addWidget(timingTitle_);
    timingDetail_ = makeLabel({}, editorFont(TextStyle::caption), muted, receivedCard_);
    timingDetail_->setWordWrap(true);
    column->addWidget(timingDetail_);
    audioSource_ = makeLabel({}, editorFont(TextStyle::caption), muted, receivedCard_);
    audioSource_->setWordWrap(true);
    column->addWidget(audioSource_);

    timingDetails_ = new DisclosureGroup("Timing details", receivedCard_);
    timingDetails_->setObjectName("pairing-timing-details");
    timingDetails_->toggle()->setFont(editorFont(TextStyle::caption));
    column->addWidget(timingDetails_);
    QWidget* details = timingDetails_->content();
    QVBoxLayout* detailRows = timingDetails_->contentLayout();
    detailRows->setSpacing(5);
    // Created without symbol or text; refreshReceipt sets both from the guide-hash flag.
    guideCheck_ = symbolLabel(details, {}, {}, TextStyle::caption, muted);
    guideCheck_->setObjectName("pairing-guide-check");
    detailRows->addWidget(guideCheck_);
    residual_ = makeLabel({}, editorFont(TextStyle::caption), theme::mutedText, details);
    residual_->setWordWrap(true);
    audioVideoSync_ = makeLabel({}, editorFont(TextStyle::caption), theme::mutedText, details);
    audioVideoSync_->setWordWrap(true);
    reviewCount_ = makeLabel({}, editorFont(TextStyle::caption), theme::mutedText, details);
    reviewCount_->setWordWrap(true);
    reviewCount_->setObjectName("pairing-review-count");
    for (QLabel* label : {residual_, audioVideoSync_, reviewCount_}) detailRows->addWidget(label);
    revealDiagnostics_ = button(details, "Reveal Diagnostics", ButtonLook::standard, "pairing-reveal-diagnostics");
    revealDiagnostics_->setFlat(true);
    revealDiagnostics_->setFont(editorFont(TextStyle::caption));
    revealDiagnostics_->setCursor(Qt::PointingHandCursor);
    setForeground(revealDiagnostics_, theme::accentText);
    connect(revealDiagnostics_, &QPushButton::clicked, this, [this] {
        // The receipt is read from the model at click time, not from when the card was filled.
        // Nothing happens without a receipt or without a revealer.
        const auto& receipt = model_.receivedTake();
        if (receipt && revealer_) revealer_->reveal(receipt->diagnosticsURL);
    });
    detailRows->addWidget(revealDiagnostics_, 0, Qt::AlignLeft);
    return receivedCard_;
}

QWidget* PhonePairingView::buildErrorPage() {
    auto* page = new QWidget(this);
    QVBoxLayout* column = centredPage(page, "pairing-error", 280);
    column->setSpacing(12);
    // The warning icon takes the large-title font's line height, so it scales with that font.
    const int size = QFontMetrics(editorFont(TextStyle::largeTitle)).height();
    column->addWidget(makeSymbolLabel("exclamationmark.triangle", toQColor(tone(PairingTone::orange)), size, page), 0,
                      Qt::AlignHCenter);
    errorMessage_ = makeLabel({}, editorFont(TextStyle::body), std::nullopt, page);
    errorMessage_->setWordWrap(true);
    errorMessage_->setObjectName("pairing-error-message");
    errorMessage_->setAlignment(Qt::AlignHCenter);
    column->addWidget(errorMessage_);
    auto* tryAgain = button(page, "Try Again", ButtonLook::prominent, "pairing-try-again");
    // Re-issues the start request with the current inputs.
    connect(tryAgain, &QPushButton::clicked, this, [this] { requestStart(); });
    column->addWidget(tryAgain, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// ---- behaviour -------------------------------------------------------------------------------

void PhonePairingView::setInputs(presentation::PhonePairingStartRequest inputs) {
    // The comparison must come before the move, since inputs is left moved-from afterwards.
    const bool projectChanged = !(inputs.projectID == inputs_.projectID);
    inputs_ = std::move(inputs);
    // Refreshing before restarting puts the new metronome settings into the summary at once.
    refresh();
    // Only a shown sheet restarts here; a hidden one gets its start request from showEvent when it
    // appears.
    if (projectChanged && isVisible()) requestStart();
}

void PhonePairingView::requestStart() { model_.start(inputs_); }

void PhonePairingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // While hidden, refresh neither scrolls nor runs the import clock, because both check
    // isVisible. This refresh, made now that the sheet is visible, restarts the clock.
    refresh();
    // The scroll runs here explicitly, because refreshConnection only scrolls when the connected
    // state turns, and it may not have turned while the sheet was hidden.
    if (model_.connectedDevice()) bringConnectionIntoView();
    // Each presentation asks; the model ignores the request while a code is up or it starts.
    if (!event->spontaneous()) requestStart();
}

void PhonePairingView::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape closes the sheet; Escape with any modifier goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepting the event keeps it from reaching the parent as well.
        event->accept();
        if (dismiss_) dismiss_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhonePairingView::refresh() {
    using pairing::StateArea;
    // The arguments are: starting, has a code, has an error. The presentation layer decides which
    // page wins when several are true.
    switch (pairing::stateArea(model_.isStarting(), model_.pairingDisplayState().has_value(),
                                    model_.errorMessage().has_value())) {
    case StateArea::spinner: stateArea_->setCurrentWidget(spinnerPage_); break;
    case StateArea::pairingRow: stateArea_->setCurrentWidget(pairingPage_); break;
    case StateArea::errorPanel: stateArea_->setCurrentWidget(errorPage_); break;
    case StateArea::empty: stateArea_->setCurrentWidget(emptyPage_); break;
    }
    // Set on every refresh, even when the error page is not current, so an old message is cleared
    // to empty.
    errorMessage_->setText(qs(model_.errorMessage().value_or("")));
    refreshCode();
    refreshConnection();
}

void PhonePairingView::refreshCode() {
    const auto& state = model_.pairingDisplayState();
    if (!state) {
        // Forgetting the shown image makes the next code be drawn again, even if it is identical.
        shownImage_.reset();
        qrImage_->clear();
    } else if (shownImage_ != state->qrImage) {
        shownImage_ = state->qrImage;
        qrImage_->setPixmap(qrPixmap(state->qrImage, kQRSize, devicePixelRatioF()));
    }
    metronome_->setText(qs(pairing::metronomeSummary(inputs_.metronome, inputs_.metronomeLocked)));
    // The accent colour is used while the metronome is enabled, and the muted colour otherwise.
    metronome_->setColour(toQColor(tone(inputs_.metronome.isEnabled() ? PairingTone::accentText : PairingTone::muted)));
    // Without a code, the button reads "Copy pairing link".
    const bool copied = state && state->hasCopiedPairingLink;
    copyLink_->setText(copied ? "Pairing link copied" : "Copy pairing link");
    // The icon is drawn in the button's text colour at 14 pixels and the widget's pixel ratio, so
    // it matches the label.
    copyLink_->setIcon(QIcon(symbolPixmap(copied ? "checkmark" : "doc.on.doc",
                                          copyLink_->palette().color(QPalette::ButtonText), 14,
                                          devicePixelRatioF())));
}

void PhonePairingView::refreshConnection() {
    const auto& device = model_.connectedDevice();
    // The divider and the note appear only while a phone is connected.
    connectedDivider_->setVisible(device.has_value());
    connectedNote_->setVisible(device.has_value());
    // true only when the connected state differs from the previous refresh. showsConnected_ is
    // updated right after so the next refresh compares against this one.
    const bool turned = device.has_value() != showsConnected_;
    showsConnected_ = device.has_value();
    refreshConnectionBlock();
    if (!model_.pairingDisplayState()) {
        // With no code there is no session to show, so the column returns to the top and its extra
        // height is dropped.
        scrollInstructionsTo(0);
    } else if (turned && isVisible()) {
        bringConnectionIntoView();
    }
}

// The connection block sits below the instructions, past the column's visible height.
// When a phone comes or goes, and when the sheet comes back with a phone connected, the
// column moves so that the block's top is its first line; a new session starts at the
// instructions again.
void PhonePairingView::bringConnectionIntoView() { scrollInstructionsTo(connectionBlock_->y()); }

void PhonePairingView::scrollInstructionsTo(int top) {
    QWidget* column = instructionScroll_->widget();
    // The block's place depends only on the instructions above it, but the column has to
    // reach a full viewport below it for the block to be able to stand at the top however
    // little it shows. Resizing now (the scroll area would do it later) updates the
    // scroll range at once.
    const int height = top + instructionScroll_->viewport()->height();
    // For example, top 400 with a 300-pixel viewport sets a minimum of 700. A top of 0 removes the
    // minimum, so the column can shrink back to its content.
    column->setMinimumHeight(top > 0 ? height : 0);
    // This only grows the column and never shrinks it.
    if (column->height() < height) column->resize(column->width(), height);
    // QScrollBar clamps the value to its range, so without the resize above the column could stop
    // short of top.
    instructionScroll_->verticalScrollBar()->setValue(top);
}

void PhonePairingView::refreshConnectionBlock() {
    const auto& device = model_.connectedDevice();
    const presentation::ThemeColor muted = theme::mutedText;
    // While waiting, the transfer, import, error and receipt parts are hidden whatever the model
    // holds.
    if (!device) {
        status_->setSymbol("dot.radiowaves.left.and.right");
        status_->setColour(toQColor(muted));
        status_->setText(qs(model_.waitingStatus()));
        reconnection_->setVisible(model_.reconnectionMessage().has_value());
        reconnection_->setText(qs(model_.reconnectionMessage().value_or("")));
        // The cast gives the initializer list one element type, since importError_ is a
        // SymbolLabel*. The call to refreshImportClock after it sees the hidden import row and
        // stops the tick.
        for (QWidget* w : {transferBlock_, importRow_, static_cast<QWidget*>(importError_), receivedCard_}) w->hide();
        refreshImportClock();
        return;
    }
    // The reconnection message is shown only while no phone is connected.
    reconnection_->hide();
    const QString name = qs(device->deviceName);
    // A recovering connection shows orange with a pause note; otherwise green with the completion
    // note.
    if (model_.isConnectionRecovering()) {
        status_->setSymbol("wifi.exclamationmark");
        status_->setColour(toQColor(tone(PairingTone::orange)));
        status_->setText("Connection recovering: " + name);
        connectedNote_->setText(
            "The transfer is paused while local Wi\u2011Fi recovers. Keep both apps open; the saved take remains "
            "safe on the iPhone.");
    } else {
        status_->setSymbol("checkmark.circle.fill");
        status_->setColour(toQColor(tone(PairingTone::green)));
        status_->setText("Connected: " + name);
        connectedNote_->setText(
            "Secure pairing is complete. You can hide this window; Capture sends the finished take back to this "
            "Zavazu.");
    }
    const auto& progress = model_.transferProgress();
    transferBlock_->setVisible(progress.has_value());
    if (progress) refreshTransfer(*progress);
    // Visibility must be set before refreshImportClock, which decides from isHidden whether to
    // tick.
    importRow_->setVisible(model_.isImportingTake());
    refreshImportClock();
    importError_->setVisible(model_.importErrorMessage().has_value());
    importError_->setText(qs(model_.importErrorMessage().value_or("")));
    const auto& receipt = model_.receivedTake();
    receivedCard_->setVisible(receipt.has_value());
    if (receipt) refreshReceipt(*receipt);
}

void PhonePairingView::refreshTransfer(const transport::TransferProgress& progress) {
    // Clamped before scaling: 1.02 becomes 1.0 and then 1000, while 0.4567 becomes 456.7 and
    // rounds to 457.
    const double fraction = std::clamp(progress.fractionCompleted(), 0.0, 1.0);
    transferBar_->setValue(static_cast<int>(std::lround(fraction * 1000)));
    transferStatus_->setText(qs(pairing::transferStatusText(progress, model_.isConnectionRecovering())));
    // One wrapping line rather than a row of pieces, so nothing is cut off in the narrow column.
    QString detail;
    for (const std::string& part : pairing::transferDetailParts(progress))
        detail += (detail.isEmpty() ? QString() : QStringLiteral(" ")) + qs(part);
    transferDetail_->setText(detail);
}

void PhonePairingView::refreshReceipt(const services::StudioCaptureReceipt& receipt) {
    receivedTitle_->setText(qs(receipt.takeName) + " is in the stack");
    timingTitle_->setText(qs(receipt.timingTitle));
    timingDetail_->setText(qs(receipt.timingDetail));
    audioSource_->setText(qs(receipt.audioSourceDetail));
    // The guide-hash flag picks both the symbol and the text, so the two always agree.
    guideCheck_->setSymbol(receipt.guideHashMatched ? "checkmark.shield" : "exclamationmark.triangle");
    guideCheck_->setText(receipt.guideHashMatched ? "Guide matched" : "Guide check unavailable");
    residual_->setText(qs(receipt.residualDetail));
    audioVideoSync_->setText(qs(receipt.audioVideoSyncDetail));
    reviewCount_->setText(qs(pairing::reviewCountText(receipt.warningCount)));
}

// The import's elapsed time ticks once a second while the import row is shown, and only then.
void PhonePairingView::refreshImportClock() {
    // isHidden reads only the import row's own flag, while isVisible on the sheet also covers its
    // parents being shown.
    const bool ticking = !importRow_->isHidden() && isVisible();
    if (!ticking) {
        loop_.cancel(importTick_);
        // Clearing the id lets a later refresh arm a new tick.
        importTick_ = loop::TimerId::none;
        return;
    }
    importStatus_->setText("Adding the take to this project\u2026 \u00B7 elapsed " +
                           qs(pairing::elapsedImportText(model_.importStartedAt(), clock_())));
    // A tick is scheduled only if none is pending, so repeated refreshes from the model never
    // stack timers.
    if (importTick_ == loop::TimerId::none) scheduleImportTick();
}

void PhonePairingView::scheduleImportTick() {
    // A one-shot timer. The callback clears the id before calling refreshImportClock, which
    // re-arms it while the row is still shown; this makes the once-a-second chain.
    importTick_ = loop_.postAfter(std::chrono::seconds(1), [this] {
        importTick_ = loop::TimerId::none;
        refreshImportClock();
    });
}

}  // namespace dz::views
