/*
 * Builds the Sync tab's texts for a take. make picks guide or take wording and asks statusFor,
 * which checks the anchors through the timeline alignment engine and compares the aligned start
 * with the take's start. SyncTabPresentation formats values and chooses the audio match block.
 * audioMatch weighs the external sync decision against the take's current label from
 * SyncModePresentation. The status enum's raw values come from one text table indexed by
 * enumerator order.
 */
#include "Dozazediz/Presentation/SyncGuidePresentation.h"

#include <array>
#include <cmath>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Presentation/InspectorValueTexts.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"
#include "Dozazediz/Services/ExternalSyncImportService.h"
#include "Platform/Text/Text.h"

namespace dz::presentation {

namespace {

// The order must follow SyncGuideStatus's enumerators, since rawValue and the reverse lookup both
// use the enumerator's number as the index.
constexpr std::array<std::string_view, 4> kStatusTexts = {"Needs guide point", "Needs take point",
                                                          "Ready to line up", "Lined up"};

}  // namespace

std::string_view rawValue(SyncGuideStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

std::optional<SyncGuideStatus> syncGuideStatusFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kStatusTexts.size(); ++i)
        if (kStatusTexts[i] == text) return static_cast<SyncGuideStatus>(i);
    return std::nullopt;
}

SyncGuidePresentation SyncGuidePresentation::make(const models::StackClip& selectedClip,
                                                  const models::StackClip* guide) {
    SyncGuidePresentation p;
    // IDs are compared, so selecting the guide gives guide wording, and a null guide gives take
    // wording.
    if (guide && guide->id == selectedClip.id) {
        p.title = "Guide";
        p.body = "Mark the cue everyone followed, such as a clap, count-in, lyric, or first note.";
        p.markerButtonTitle = "Mark guide cue";
    } else {
        p.title = "Sync";
        p.body = "Mark the same cue in this take, then line it up to the guide.";
        p.markerButtonTitle = "Mark take cue";
    }
    p.status = statusFor(selectedClip, guide);
    return p;
}

std::optional<SyncGuideStatus> SyncGuidePresentation::statusFor(const models::StackClip& take,
                                                             const models::StackClip* guide) {
    namespace align = engines::TimelineAlignmentEngine;
    const auto options = engines::TimelineAlignmentOptions::standard();
    // Without a guide, or when the shown clip is the guide, there is nothing to line up, so there
    // is no status.
    if (!guide || guide->id == take.id) return std::nullopt;
    if (!align::hasUsableGuideAnchor(*guide, options)) return SyncGuideStatus::needsGuidePoint;
    if (!align::hasUsableTakeAnchor(take, options)) return SyncGuideStatus::needsTakePoint;
    const auto evaluation = align::alignment(*guide, take, options);
    // Both anchors can be usable and still give no alignment; the take is then still offered for
    // lining up.
    if (!evaluation.alignment) return SyncGuideStatus::readyToLineUp;
    const double difference =
        std::fabs(evaluation.alignment->alignedStart.seconds() - take.timelineStart.time().seconds());
    // The 0.0001 s tolerance absorbs rounding: an aligned start of 2.00004 s against a take start
    // of 2.0 s counts as lined up.
    return difference < 0.0001 ? SyncGuideStatus::linedUp : SyncGuideStatus::readyToLineUp;
}

std::string SyncGuidePresentation::sourceTimeReadout(double currentSeconds, double durationSeconds) {
    return text::formatFixed(currentSeconds, 3) + "s / " + text::formatFixed(durationSeconds, 3) + "s";
}

std::string_view SyncTabPresentation::positionCaption(bool isGuide) { return isGuide ? "Guide" : "Take"; }

double SyncTabPresentation::positionUpperBound(double durationSeconds) {
    // NaN fails the comparison and also gives 0.001, so the slider range is never empty.
    return durationSeconds > 0.001 ? durationSeconds : 0.001;
}

AudioMatchLabel SyncTabPresentation::audioMatchLabel(timemap::ExternalSyncDecision decision) {
    switch (decision) {
    case timemap::ExternalSyncDecision::automatic: return {"Auto-synced", "waveform.badge.checkmark", true};
    case timemap::ExternalSyncDecision::review: return {"Review sync", "waveform.badge.exclamationmark", false};
    case timemap::ExternalSyncDecision::insufficientEvidence:
        return {"Needs sync", "waveform.badge.exclamationmark", false};
    }
    return {};
}

AudioMatch SyncTabPresentation::audioMatch(const models::StackClip& take,
                                           const timemap::ExternalSyncEvidence& evidence) {
    using timemap::ExternalSyncDecision;
    const AudioMatchLabel own = audioMatchLabel(evidence.decision);
    const std::string label = SyncModePresentation::statusLabel(take, /*isGuide=*/false);
    // Automatic evidence, or a take whose label still equals the evidence's label (for example
    // "Review sync"), keeps the match's own label and the summary from ExternalSyncPresentation.
    if (evidence.decision == ExternalSyncDecision::automatic || label == own.text)
        return {own, services::ExternalSyncPresentation::inspectorSummary(evidence)};
    // Otherwise the take has been lined up since. It reads "Fine-tuned" when its label says so,
    // else "Synced", with a check symbol but drawn muted.
    const std::string_view text = label == "Fine-tuned" ? "Fine-tuned" : "Synced";
    const std::string_view found = evidence.decision == ExternalSyncDecision::review
                                       ? "More than one plausible audio match was found."
                                       : "No reliable common audio match was found.";
    return {{text, "waveform.badge.checkmark", false}, std::string(found) + " This take has since been lined up."};
}

std::string SyncTabPresentation::slateConfidenceText(double confidence) {
    return InspectorValueTexts::percent(confidence);
}

std::string SyncTabPresentation::syncPointText(const std::optional<models::CodableCMTime>& marker) {
    if (!marker) return std::string(notMarked);
    return InspectorValueTexts::fixed(marker->time().seconds(), 3, " s");
}

std::string SyncTabPresentation::startOffsetText(double seconds) {
    return InspectorValueTexts::fixed(seconds, 3, " s");
}

std::string SyncTabPresentation::timingSliderText(double value, std::string_view suffix) {
    return text::formatFixed(value, 2) + " " + std::string(suffix);
}

}  // namespace dz::presentation
