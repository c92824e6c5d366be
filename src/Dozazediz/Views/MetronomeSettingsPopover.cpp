/*
 * Builds the header's metronome button and the popover it opens. The popover keeps its own copies
 * of the switch, tempo and volume: each control handler updates its copy, redraws through
 * showValues and sends the store just the one changed field, while store changes afterwards only
 * refresh the lock state and never the copies. On hiding, the popover sends at most one whole
 * setting and closes itself, so it is deleted and the button's guarded pointer clears. The button
 * redraws its summary on every project change and, on click, either closes the open popover or
 * builds a fresh one, which rereads the project's values.
 */
#include "Dozazediz/Views/MetronomeSettingsPopover.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "Dozazediz/Presentation/MetronomePresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace metronome = presentation::MetronomePresentation;
using domain::MetronomeSettings;


// A top-level popup parented to the anchor; its three values are read from the project once, here.
MetronomeSettingsPopover::MetronomeSettingsPopover(StoreBridge& bridge, QWidget* anchor)
    : QWidget(anchor, Qt::Popup),
      bridge_(bridge),
      anchor_(anchor),
      isEnabled_(bridge.store().project().metronome.isEnabled()),
      bpm_(bridge.store().project().metronome.bpm()),
      volume_(bridge.store().project().metronome.volume()) {
    setObjectName("metronome-popover");
    // Deleted once closed, which is what clears the button's guarded pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme::railElevated));
    setPalette(palette);
    // Only the width is fixed; the height comes from adjustSize when the button opens it.
    setFixedWidth(280);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(3);
    heading->addWidget(makeLabel(metronome::heading, editorFont(TextStyle::headline, QFont::DemiBold), theme::primaryText));
    heading->addWidget(makeLabel(metronome::subheading, editorFont(TextStyle::caption), theme::mutedText));
    column->addLayout(heading);

    toggle_ = makeToggle(metronome::toggleTitle);
    toggle_->setObjectName("metronome-enabled");
    column->addWidget(toggle_);
    // Handles clicked rather than toggled, so programmatic setChecked calls do not reach here; an
    // unchanged value sends nothing.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        if (on == isEnabled_) return;
        isEnabled_ = on;
        // Only the enabled flag is set, leaving the stored tempo and volume as they are.
        bridge_.store().updateMetronomeSettings([on](MetronomeSettings& m) { m.setIsEnabled(on); });
    });

    auto* tempo = new QHBoxLayout;
    auto* tempoTitle = new SymbolLabel("gauge.with.dots.needle.67percent", "BPM", editorFont(TextStyle::body),
                                       toQColor(theme::mutedText), this);
    tempoTitle->setObjectName("metronome-bpm-title");
    tempo->addWidget(tempoTitle);
    tempo->addStretch(1);
    stepper_ = new Stepper(this);
    stepper_->setObjectName("metronome-bpm");
    stepper_->label()->setMinimumWidth(42);
    stepper_->label()->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    tempo->addWidget(stepper_);
    column->addLayout(tempo);
    connect(stepper_, &Stepper::stepped, this, [this](int delta) {
        // The step is added and then clamped: if bpm_ already equals maximumBPM, a +1 step clamps
        // back to the same value and returns early without redrawing or sending.
        const std::int64_t next =
            std::clamp<std::int64_t>(bpm_ + delta, MetronomeSettings::minimumBPM, MetronomeSettings::maximumBPM);
        if (next == bpm_) return;
        bpm_ = next;
        showValues();
        bridge_.store().updateMetronomeSettings([next](MetronomeSettings& m) { m.setBPM(next); });
    });

    auto* volumeBlock = new QVBoxLayout;
    volumeBlock->setSpacing(6);
    auto* volumeRow = new QHBoxLayout;
    auto* volumeTitle =
        new SymbolLabel("speaker.wave.2", "Volume", editorFont(TextStyle::body), toQColor(theme::mutedText), this);
    volumeTitle->setObjectName("metronome-volume-title");
    volumeRow->addWidget(volumeTitle);
    volumeRow->addStretch(1);
    volumeText_ = makeLabel("", editorFont(TextStyle::body), theme::mutedText);
    volumeText_->setObjectName("metronome-volume-text");
    volumeRow->addWidget(volumeText_);
    volumeBlock->addLayout(volumeRow);
    slider_ = new DoubleSlider(this);
    slider_->setObjectName("metronome-volume");
    // Volume runs from 0 to 1.
    slider_->setDoubleRange({0, 1});
    volumeBlock->addWidget(slider_);
    column->addLayout(volumeBlock);
    connect(slider_, &DoubleSlider::valueEdited, this, [this](double value) {
        // Exact comparison; only a different value is stored and sent.
        if (value == volume_) return;
        volume_ = value;
        showValues();
        bridge_.store().updateMetronomeSettings([value](MetronomeSettings& m) { m.setVolume(value); });
    });

    explanation_ = makeLabel("", editorFont(TextStyle::caption), theme::mutedText);
    explanation_->setObjectName("metronome-explanation");
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);

    // Fills the controls once from the copies; later project changes refresh only the lock, not
    // the values.
    showValues();
    refreshLock();
    connect(&bridge_, &StoreBridge::storeChanged, this, [this](stores::ProjectStore::Property p) {
        if (p == stores::ProjectStore::Property::project) refreshLock();
    });
}

void MetronomeSettingsPopover::showValues() {
    // Blocking the toggle and the slider keeps setChecked and setDoubleValue from re-entering the
    // handlers and sending the same value back to the store.
    const QSignalBlocker blockToggle(toggle_);
    const QSignalBlocker blockSlider(slider_);
    toggle_->setChecked(isEnabled_);
    stepper_->setText(QString::number(bpm_));
    slider_->setDoubleValue(volume_);
    volumeText_->setText(toQString(metronome::volumeText(volume_)));
}

void MetronomeSettingsPopover::refreshLock() {
    // A locked setting disables all three controls and switches the explanation text.
    const bool locked = bridge_.store().isMetronomeLocked();
    toggle_->setEnabled(!locked);
    stepper_->setEnabled(!locked);
    slider_->setEnabled(!locked);
    explanation_->setText(toQString(metronome::explanation(locked)));
}

void MetronomeSettingsPopover::mousePressEvent(QMouseEvent* event) {
    // A press on the button that opened the popover closes it; it must not open it again.
    if (anchor_ && QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size())
                       .contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    // The base handler still runs for every press, so a press outside still closes the popup as
    // usual; only the replay of a press on the anchor is suppressed.
    QWidget::mousePressEvent(event);
}

void MetronomeSettingsPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // close() below can bring the popover here again; the flag makes the final send and the close
    // happen once.
    if (closed_) return;
    closed_ = true;
    auto& store = bridge_.store();
    // An empty result means nothing is sent; otherwise the whole setting replaces the project's.
    const auto setting =
        metronome::settingOnClose(isEnabled_, bpm_, volume_, store.project().metronome, store.isMetronomeLocked());
    if (setting) store.updateMetronomeSettings([s = *setting](MetronomeSettings& m) { m = s; });
    // Closing after any hide, not only a close, so WA_DeleteOnClose deletes the popover however it
    // went away.
    close();
}

MetronomeSettingsButton::MetronomeSettingsButton(StoreBridge& bridge, QWidget* parent)
    : QPushButton(parent), bridge_(bridge) {
    setObjectName("header-metronome");
    takeNoFocusOnClick(this);
    setButtonLook(this, ButtonLook::bordered);
    setToolTip(toQString(metronome::helpText));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 3, 9, 3);
    row->setSpacing(4);
    icon_ = makeSymbolLabel({}, {}, 0, this);
    icon_->setObjectName("header-metronome-icon");
    row->addWidget(icon_);
    row->addSpacing(2);
    text_ = new QLabel(this);
    text_->setObjectName("header-metronome-text");
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(editorFont(TextStyle::caption));
    row->addWidget(text_);
    lock_ = makeSymbolLabel({}, {}, 0, this);
    lock_->setObjectName("header-metronome-lock");
    row->addWidget(lock_);
    // The labels let mouse events through so that a press on them reaches the button and clicks
    // it.
    for (auto* label : {icon_, text_, lock_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QPushButton::clicked, this, [this] { toggle(); });
    connect(&bridge_, &StoreBridge::storeChanged, this, [this](stores::ProjectStore::Property p) {
        if (p == stores::ProjectStore::Property::project) refresh();
    });
    refresh();
}

MetronomeSettingsButton::~MetronomeSettingsButton() {
    // While the button is still whole: the popover, its child, would otherwise go in the
    // base class's destructor.
    delete popover_;
}

void MetronomeSettingsButton::refresh() {
    const auto& store = bridge_.store();
    const auto& setting = store.project().metronome;
    text_->setText(toQString(metronome::buttonText(setting)));
    // The lock symbol shows only while the store reports the metronome locked.
    lock_->setVisible(store.isMetronomeLocked());
    setAccessibleName(toQString(metronome::accessibilityLabel(setting)));
    // Enabled: the accent; off: the platform's own text colour, not the window's tint.
    if (setting.isEnabled()) setForeground(text_, theme::accentText);
    else text_->setPalette(QPalette());
    // The icons take the same colours as the text: accent when enabled, the application palette's
    // button text colour when off.
    const QColor colour =
        setting.isEnabled() ? toQColor(theme::accentText) : QGuiApplication::palette().color(QPalette::ButtonText);
    showSymbol(icon_, "metronome", colour, symbolSize(text_->font()));
    // The lock symbol is drawn 2 px smaller than caption2 text's symbol size.
    showSymbol(lock_, "lock.fill", colour, symbolSize(editorFont(TextStyle::caption2)) - 2);
    // Lets the button grow to whatever the current summary text and lock need.
    setMinimumWidth(layout()->sizeHint().width());
}

void MetronomeSettingsButton::toggle() {
    // A click while the popover is open only closes it; its hide handler then sends the setting
    // and the pointer clears on deletion.
    if (popover_) {
        popover_->close();
        return;
    }
    popover_ = new MetronomeSettingsPopover(bridge_, this);
    popover_->adjustSize();
    // Placed in global coordinates 4 px below the button's bottom-left corner, since the popup is
    // a top-level window.
    popover_->move(mapToGlobal(QPoint(0, height() + 4)));
    popover_->show();
}

}  // namespace dz::views
