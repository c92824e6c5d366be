/*
 * Builds the Sync tab of the clip inspector as one column of sections: the playhead's place in the
 * take, the lined-up status, the automatic audio match, a slate suggestion, the cue buttons, the
 * take's cue, quick nudges and a collapsible fine-timing group. The constructor wires each control
 * straight to a store operation. Seeking, marking, aligning and timing edits act on the store's
 * selected take, while the slate and quick fine-tune buttons pass the id of the take that
 * shownTake_ returns at click time. refresh reads the shown take, the guide state and store values
 * afresh and sets texts, ranges, values and visibility. Sections that apply only to a take being
 * lined up are hidden while the shown take is the guide.
 */
#include "Dozazediz/Views/ClipSyncTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <span>
#include <tuple>
#include <string>
#include <utility>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Presentation/TimingNudgePresentation.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/FlowLayout.h"
#include "Dozazediz/Views/SyncModeLanes.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace tab = presentation::SyncTabPresentation;
namespace nudges = presentation::TimingNudgePresentation;

namespace {

double seconds(const models::CodableCMTime& time) { return time.time().seconds(); }

// Returns a bare widget with a margin-free vertical layout and hands that layout back through the
// out-parameter, so the caller can fill it.
QWidget* column(int spacing, QVBoxLayout** layout) {
    auto* widget = new QWidget;
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

// The layout has no parent; it is owned by whichever layout it is later added to.
QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// A row of buttons that wraps within the inspector's column instead of widening it (the
// column has no sideways scrolling).
FlowLayout* buttonRow(int spacing) { return new FlowLayout(spacing, spacing); }

// The small control size of the cue and fine-tune rows.
QPushButton* smallButton(std::string_view symbol, const QString& text, ButtonLook look,
                         const char* objectName = nullptr) {
    QPushButton* button = makeButton(symbol, text, look);
    button->setFont(editorFont(TextStyle::subheadline));
    if (objectName) button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

// A callout line whose symbol and colour follow the take's state.
SymbolLabel* stateLabel() {
    return new SymbolLabel({}, {}, editorFont(TextStyle::callout, QFont::DemiBold), toQColor(theme::mutedText));
}

}  // namespace

// The section starts with an empty title and subtitle; refresh fills both from the sync guide
// presentation.
ClipSyncTab::ClipSyncTab(StoreBridge& bridge, ShownTake shownTake, std::function<bool()> isGuide, QWidget* parent)
    : InspectorSection({}, {}, nullptr, parent), store_(bridge.store()), shownTake_(std::move(shownTake)),
      isGuide_(std::move(isGuide)) {
    QVBoxLayout* items = nullptr;
    QWidget* body = column(10, &items);
    body->setFont(editorFont(TextStyle::callout));

    // 1. Where the playhead stands in the take.
    QVBoxLayout* positionColumn = nullptr;
    QWidget* position = column(8, &positionColumn);
    QHBoxLayout* positionRow = row(6);
    positionCaption_ = makeLabel({}, editorFont(TextStyle::caption, QFont::DemiBold), theme::mutedText);
    positionReadout_ = makeLabel({}, editorFont(TextStyle::caption), theme::mutedText);
    positionRow->addWidget(positionCaption_);
    positionRow->addStretch(1);
    positionRow->addWidget(positionReadout_);
    positionColumn->addLayout(positionRow);
    position_ = new DoubleSlider;
    positionColumn->addWidget(position_);
    items->addWidget(position);
    // The slider's value, in seconds of source time, goes straight to the store's seek on the
    // selected take.
    connect(position_, &DoubleSlider::valueEdited, this, [this](double s) { store_.seekSelectedClip(s); });

    // 2. How far the take is from being lined up.
    status_ = stateLabel();
    items->addWidget(status_);

    // 3. The automatic audio match.
    QVBoxLayout* matchColumn = nullptr;
    audioMatch_ = column(4, &matchColumn);
    audioMatchLabel_ = stateLabel();
    audioMatchSummary_ = makeLabel({}, editorFont(TextStyle::caption), theme::mutedText);
    audioMatchSummary_->setWordWrap(true);
    matchColumn->addWidget(audioMatchLabel_);
    matchColumn->addWidget(audioMatchSummary_);
    items->addWidget(audioMatch_);

    // 4. A slate found in the take.
    QVBoxLayout* slateColumn = nullptr;
    slate_ = column(8, &slateColumn);
    QHBoxLayout* slateRow = row(6);
    slateRow->addWidget(new SymbolLabel("waveform.badge.magnifyingglass", toQString(tab::slateFound),
                                        editorFont(TextStyle::callout, QFont::DemiBold), toQColor(theme::primaryText)));
    slateRow->addStretch(1);
    slateConfidence_ = makeLabel({}, editorFont(TextStyle::caption), theme::mutedText);
    slateRow->addWidget(slateConfidence_);
    slateColumn->addLayout(slateRow);
    FlowLayout* slateButtons = buttonRow(8);
    slateLineUp_ = makeButton("arrow.left.and.right", toQString(tab::lineUpToGuide), ButtonLook::bordered);
    slateIgnore_ = makeButton("xmark", toQString(tab::ignore), ButtonLook::bordered);
    slateButtons->addWidget(slateLineUp_);
    slateButtons->addWidget(slateIgnore_);
    slateColumn->addLayout(slateButtons);
    items->addWidget(slate_);
    // The id is read when the button is clicked, so the buttons follow whichever take is shown at
    // that moment.
    connect(slateLineUp_, &QPushButton::clicked, this, [this] { store_.confirmSlateSuggestion(shownTake_().id); });
    connect(slateIgnore_, &QPushButton::clicked, this, [this] { store_.rejectSlateSuggestion(shownTake_().id); });

    // 5. The cue buttons.
    FlowLayout* cueRow = buttonRow(6);
    mark_ = smallButton("mappin.and.ellipse", {}, ButtonLook::pill, "sync-set-marker");
    lineUp_ = smallButton("arrow.left.and.right", toQString(tab::lineUpToGuide), ButtonLook::prominent,
                          "sync-align-to-guide");
    cueRow->addWidget(mark_);
    cueRow->addWidget(lineUp_);
    items->addLayout(cueRow);
    connect(mark_, &QPushButton::clicked, this, [this] { store_.setSelectedMarkerAtPlayhead(); });
    connect(lineUp_, &QPushButton::clicked, this, [this] { store_.alignSelectedToReference(); });

    // 6. The take's cue.
    syncPoint_ = new ValueRow(toQString(tab::syncPointLabel), {});
    items->addWidget(syncPoint_);

    // 7. Nudging by ear.
    QVBoxLayout* quickColumn = nullptr;
    quickFineTune_ = column(8, &quickColumn);
    QLabel* hint = makeLabel(tab::quickFineTuneHint, editorFont(TextStyle::caption), theme::mutedText);
    hint->setWordWrap(true);
    quickColumn->addWidget(hint);
    FlowLayout* quickRow = buttonRow(8);
    // The icon follows the sign: a negative amount points backward. These buttons call
    // fineTuneSyncTake with the shown take's id, unlike the ±10 ms buttons below, which edit the
    // selected take's timing.
    for (const auto& control : nudges::quickFineTuneControls) {
        QPushButton* button = smallButton(control.milliseconds < 0 ? "backward.end.fill" : "forward.end.fill",
                                          toQString(control.label), ButtonLook::pill);
        button->setObjectName(toQString(nudges::quickFineTuneAccessibilityID(control)));
        const double ms = control.milliseconds;
        connect(button, &QPushButton::clicked, this, [this, ms] { store_.fineTuneSyncTake(shownTake_().id, ms); });
        quickRow->addWidget(button);
    }
    quickColumn->addLayout(quickRow);
    FlowLayout* tenRow = buttonRow(8);
    // The two fixed ±10 ms buttons take the same path as the advanced millisecond rows, through
    // nudge.
    for (const auto& [title, symbol, name, ms] :
         {std::tuple{tab::earlier10ms, "backward.end", "sync-nudge-earlier-10ms", -10.0},
          std::tuple{tab::later10ms, "forward.end", "sync-nudge-later-10ms", 10.0}}) {
        QPushButton* button = smallButton(symbol, toQString(title), ButtonLook::pill, name);
        // The amount is copied into the lambda, so each button keeps its own value after the
        // loop's temporary list is gone.
        connect(button, &QPushButton::clicked, this, [this, ms = ms] { nudge(ms); });
        tenRow->addWidget(button);
    }
    quickColumn->addLayout(tenRow);
    items->addWidget(quickFineTune_);

    // 8. Fine timing.
    fineTiming_ = new DisclosureGroup(toQString(tab::fineTimingTitle));
    QVBoxLayout* fine = fineTiming_->contentLayout();
    fine->setSpacing(8);
    startOffset_ = new ValueRow(toQString(tab::startOffsetLabel), {});
    fine->addWidget(startOffset_);
    // The slider's range is fixed at construction from the tab's take-start bounds; refresh
    // changes only its value and text.
    takeStart_ = new InspectorSliderRow(toQString(tab::takeStartTitle),
                                        {tab::takeStartLowerBound, tab::takeStartUpperBound});
    takeStart_->setValueWidth(74);
    fine->addWidget(takeStart_);
    connect(takeStart_, &InspectorSliderRow::valueEdited, this, [this](double value) {
        // The edited seconds are turned into a media time on the editing timescale before being
        // written as the take's timelineStart.
        const media::MediaTime start = media::MediaTime::fromSeconds(value, models::kEditingTimescale);
        store_.updateSelectedTimingDeferredPreview(
            [start](models::StackClip& clip) { clip.timelineStart = models::CodableCMTime(start); });
    });
    offsets_ = new OffsetRelationshipView;
    fine->addWidget(offsets_);
    // Shared builder for the coarse and millisecond rows. Each row is appended to the fine-timing
    // layout in call order, so the rows appear as coarse, then millisecond, then frame.
    const auto nudgeRow = [this, fine](std::span<const presentation::MillisecondNudgeControl> controls) {
        FlowLayout* r = buttonRow(8);
        for (const auto& control : controls) {
            QPushButton* button = makeButton(toQString(control.label), ButtonLook::standard);
            button->setObjectName(toQString(nudges::advancedNudgeAccessibilityID(control)));
            const double ms = control.milliseconds;
            connect(button, &QPushButton::clicked, this, [this, ms] { nudge(ms); });
            r->addWidget(button);
        }
        fine->addLayout(r);
    };
    nudgeRow(nudges::coarseControls);
    nudgeRow(nudges::millisecondControls);
    FlowLayout* frameRow = buttonRow(8);
    for (const auto& control : nudges::frameControls) {
        QPushButton* button = makeButton(toQString(control.label), ButtonLook::standard);
        button->setObjectName(toQString(nudges::frameNudgeAccessibilityID(control)));
        // Each button captures its own frame count, which may be negative for a backward step.
        const std::int64_t frames = control.frames;
        connect(button, &QPushButton::clicked, this, [this, frames] { frameNudge(frames); });
        frameRow->addWidget(button);
    }
    QPushButton* loopMarker = makeButton("repeat", toQString(tab::loopMarker), ButtonLook::standard);
    loopMarker->setObjectName(QStringLiteral("sync-loop-marker-help"));
    // This button edits nothing; it only puts the loop-marker help text in the store's status
    // message.
    connect(loopMarker, &QPushButton::clicked, this,
            [this] { store_.setStatusMessage(std::string(tab::loopMarkerStatus)); });
    frameRow->addWidget(loopMarker);
    fine->addLayout(frameRow);
    items->addWidget(fineTiming_);

    setContent(body);
}

// The engine returns a whole new take, which replaces the selected take inside the store's
// deferred-preview timing update.
void ClipSyncTab::nudge(double milliseconds) {
    store_.updateSelectedTimingDeferredPreview([milliseconds](models::StackClip& clip) {
        clip = engines::TimelineAlignmentEngine::millisecondNudge(clip, milliseconds);
    });
}

// The canvas rate is read at click time, so a rate change made after the tab was built is used.
void ClipSyncTab::frameNudge(std::int64_t frames) {
    // An unusable canvas rate counts as 30 frames per second.
    const double rate = store_.project().canvas.frameRate;
    store_.updateSelectedTimingDeferredPreview([frames, rate](models::StackClip& clip) {
        clip = engines::TimelineAlignmentEngine::frameNudge(clip, frames, rate);
    });
}

void ClipSyncTab::refresh() {
    // Every value below is read afresh; the tab caches nothing between refreshes.
    const models::StackClip take = shownTake_();
    const bool guide = isGuide_();
    // The presentation is built from the shown take and the store's guide clip. It supplies the
    // title, body, optional status and marker button title used below.
    const auto presentation = presentation::SyncGuidePresentation::make(take, store_.guideClip());
    setTitle(toQString(presentation.title));
    setSubtitle(toQString(presentation.body));

    const double duration = seconds(take.duration);
    const double current = store_.selectedClipSourceTimeSeconds();
    positionCaption_->setText(toQString(tab::positionCaption(guide)));
    positionReadout_->setText(toQString(presentation::SyncGuidePresentation::sourceTimeReadout(current, duration)));
    // The slider spans from 0 up to the bound that positionUpperBound derives from the take's
    // duration, and is set to the store's current source time for the selected take.
    position_->setDoubleRange({0, tab::positionUpperBound(duration)});
    position_->setDoubleValue(current);

    // The status line is hidden when the presentation has no status; its colour is green only for
    // the lined-up state.
    status_->setVisible(presentation.status.has_value());
    if (presentation.status) {
        status_->setSymbol("mappin.and.ellipse");
        status_->setText(toQString(presentation::rawValue(*presentation.status)));
        status_->setColour(toQColor(*presentation.status == presentation::SyncGuideStatus::linedUp ? kSystemGreen
                                                                                                : theme::mutedText));
    }

    // The audio match appears only for a take with external sync evidence that is not the guide.
    // Its labels are updated only while it is shown, so hidden labels keep their earlier text.
    const bool showsMatch = take.externalSyncEvidence.has_value() && !guide;
    audioMatch_->setVisible(showsMatch);
    if (showsMatch) {
        const presentation::AudioMatch match = tab::audioMatch(take, *take.externalSyncEvidence);
        audioMatchLabel_->setSymbol(match.label.systemImage);
        audioMatchLabel_->setText(toQString(match.label.text));
        audioMatchLabel_->setColour(toQColor(match.label.isSuccess ? kSystemGreen : theme::mutedText));
        audioMatchSummary_->setText(toQString(match.summary));
    }

    const bool showsSlate = take.slateSuggestion.has_value() && !guide;
    slate_->setVisible(showsSlate);
    if (showsSlate) slateConfidence_->setText(toQString(tab::slateConfidenceText(take.slateSuggestion->confidence)));

    mark_->setText(toQString(presentation.markerButtonTitle));
    // The line-up button is hidden for the guide and is otherwise enabled only when the store
    // reports that the selected take can be aligned to the reference.
    lineUp_->setVisible(!guide);
    lineUp_->setEnabled(store_.canAlignSelectedToReference());
    syncPoint_->setValue(toQString(tab::syncPointText(take.syncMarker)));
    quickFineTune_->setVisible(!guide);

    // The take's timeline start feeds both the read-only offset row and the take-start slider,
    // whose text carries an "s" unit.
    const double start = seconds(take.timelineStart);
    startOffset_->setValue(toQString(tab::startOffsetText(start)));
    takeStart_->setValue(start);
    takeStart_->setValueText(toQString(tab::timingSliderText(start, "s")));
    // The offset view receives every clip in the project plus the selected id, not only the shown
    // take.
    offsets_->setClips(store_.project().clips(), store_.selectedClipID());
}

}  // namespace dz::views
