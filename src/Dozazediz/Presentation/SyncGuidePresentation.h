#pragma once
// What the clip inspector's Sync tab says about the shown take: its section title and help,
// the mark button's title, how far the take is from being lined up with the guide, and the
// tab's value texts (playhead readout, sync point, start offset, audio match, slate).

#include <optional>
#include <string>
#include <string_view>

#include "Dozazediz/Models/ClipModel.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"

namespace dz::presentation {

enum class SyncGuideStatus { needsGuidePoint, needsTakePoint, readyToLineUp, linedUp };

// "Needs guide point", "Needs take point", "Ready to line up", "Lined up".
std::string_view rawValue(SyncGuideStatus status);
std::optional<SyncGuideStatus> syncGuideStatusFromRawValue(std::string_view text);

struct SyncGuidePresentation {
    std::string title;
    std::string body;
    std::string markerButtonTitle;
    std::optional<SyncGuideStatus> status;  // none for the guide itself and without a guide

    // The shown take and the project's guide (null without one).
    static SyncGuidePresentation make(const models::StackClip& selectedClip, const models::StackClip* guide);

    // `status` of the take against the guide (a function of its own, as C++ gives a field and
    // a static member one namespace). Tested in order with the standard alignment options: no guide or the guide itself,
    // none; no usable guide anchor, needsGuidePoint; no usable take anchor, needsTakePoint;
    // no alignment or the aligned start 0.0001 s or more from the take's start,
    // readyToLineUp; else linedUp.
    static std::optional<SyncGuideStatus> statusFor(const models::StackClip& take, const models::StackClip* guide);

    // "0.000s / 12.500s".
    static std::string sourceTimeReadout(double currentSeconds, double durationSeconds);

    friend bool operator==(const SyncGuidePresentation&, const SyncGuidePresentation&) = default;
};

// The audio match block of a take with external sync evidence.
struct AudioMatchLabel {
    std::string_view text;
    std::string_view systemImage;
    bool isSuccess = false;  // drawn in green, else muted
    friend bool operator==(const AudioMatchLabel&, const AudioMatchLabel&) = default;
};

// The whole audio match block: its label and the summary under it.
struct AudioMatch {
    AudioMatchLabel label;
    std::string summary;
    friend bool operator==(const AudioMatch&, const AudioMatch&) = default;
};

namespace SyncTabPresentation {

inline constexpr std::string_view guideTakeCaption = "Guide take";
inline constexpr std::string_view selectedTakeCaption = "Selected take";
inline constexpr std::string_view slateFound = "Slate found";
inline constexpr std::string_view lineUpToGuide = "Line up to guide";
inline constexpr std::string_view ignore = "Ignore";
inline constexpr std::string_view syncPointLabel = "Sync point";
inline constexpr std::string_view notMarked = "Not marked";
inline constexpr std::string_view quickFineTuneHint = "If the preview feels late or early, nudge this take by ear.";
inline constexpr std::string_view fineTimingTitle = "Fine timing controls";
inline constexpr std::string_view startOffsetLabel = "Start offset";
inline constexpr std::string_view takeStartTitle = "Take start";
inline constexpr std::string_view loopMarker = "Loop marker";
inline constexpr std::string_view loopMarkerStatus = "Build preview before looping.";
inline constexpr std::string_view earlier10ms = "Earlier 10 ms";
inline constexpr std::string_view later10ms = "Later 10 ms";
inline constexpr double takeStartLowerBound = -30;
inline constexpr double takeStartUpperBound = 120;

// "Guide" above the guide's position slider, "Take" above a take's.
std::string_view positionCaption(bool isGuide);
// The position slider's upper end: the take's duration, at least 1 ms (also when the
// duration is not a number).
double positionUpperBound(double durationSeconds);
AudioMatchLabel audioMatchLabel(timemap::ExternalSyncDecision decision);
// The audio match block of a take that carries external evidence: the match's own label
// and summary while the match still decides the take, and once a match that left the take
// unplaced has been overtaken (the take lined up since), the take's own sync label with
// a summary that says so rather than asking for what was done.
AudioMatch audioMatch(const models::StackClip& take, const timemap::ExternalSyncEvidence& evidence);
// The slate suggestion's confidence as a whole percentage.
std::string slateConfidenceText(double confidence);
// "Not marked", or the marker in seconds with "%.3f s".
std::string syncPointText(const std::optional<models::CodableCMTime>& marker);
// The take's start with "%.3f s".
std::string startOffsetText(double seconds);
// The take start slider's value: two decimals, a space and the suffix ("1.50 s").
std::string timingSliderText(double value, std::string_view suffix);

}  // namespace SyncTabPresentation

}  // namespace dz::presentation
