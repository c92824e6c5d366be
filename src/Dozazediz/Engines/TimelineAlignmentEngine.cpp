/*
 * Works out where a take must start on the project timeline so that its sync moment lands on the
 * guide's. Each clip gives an ordered list of distinct anchor candidates (its own side's sync
 * point, then the legacy marker). `resolve` takes the first candidate that passes the range
 * checks, and otherwise keeps the first candidate's issue. `alignment` adds the guide anchor to
 * the guide's timeline start, subtracts the take anchor, and converts each result to the preferred
 * timescale. Batch alignment and nudges apply this to copies of the clips and never change the
 * inputs.
 */
#include "Dozazediz/Engines/TimelineAlignmentEngine.h"

#include <algorithm>
#include <cmath>

#include "Dozazediz/Models/CodableCMTime.h"
#include "Platform/Text/Text.h"

namespace dz::engines {

// The entries follow the enumerators' declaration order, as do those of the issue table below.
std::span<const std::string_view> rawNames(TimelineAnchorSource) {
    static constexpr std::string_view names[] = {"guideSyncPoint", "takeSyncPoint", "legacySyncMarker"};
    return names;
}

std::span<const std::string_view> rawNames(TimelineAlignmentIssue) {
    static constexpr std::string_view names[] = {
        "missingGuideAnchor",       "missingTakeAnchor",      "invalidGuideDuration",
        "invalidTakeDuration",      "invalidGuideTimelineStart", "invalidGuideAnchor",
        "invalidTakeAnchor",        "guideAnchorBeforeAllowedPreroll", "guideAnchorAfterDuration",
        "takeAnchorBeforeStart",    "takeAnchorAfterDuration", "alignedStartNotFinite"};
    return names;
}

namespace {

using Issue = TimelineAlignmentIssue;
using Source = TimelineAnchorSource;
using TimelineAlignmentEngine::isUsable;

// Chooses which sync point field is read and which range checks apply to it.
enum class Side { guide, take };

// Equal instants (1/2 and 30000/60000) are one candidate.
void appendDistinct(const std::optional<models::CodableCMTime>& time, Source source,
                    std::vector<TimelineAnchor>& candidates) {
    if (!time) return;
    const media::MediaTime t = time->time();
    // The earlier source wins, so a legacy marker at the same instant as the sync point is
    // reported as the sync point.
    for (const TimelineAnchor& c : candidates)
        if (c.localTime == t) return;
    candidates.push_back({t, source});
}

// The sync point comes before the marker, and `resolve` tries them in this order, so a valid sync
// point always shadows the marker.
std::vector<TimelineAnchor> candidates(const models::StackClip& clip, Side side) {
    std::vector<TimelineAnchor> out;
    if (side == Side::guide) {
        appendDistinct(clip.guideSyncPoint, Source::guideSyncPoint, out);
    } else {
        appendDistinct(clip.takeSyncPoint, Source::takeSyncPoint, out);
    }
    appendDistinct(clip.syncMarker, Source::legacySyncMarker, out);
    return out;
}

// A negative preroll or tolerance counts as 0 rather than shrinking the allowed range below the
// clip's bounds.
double nonNegative(double seconds) { return seconds >= 0 ? seconds : 0; }

std::optional<Issue> checkCandidate(const TimelineAnchor& candidate, const models::StackClip& clip, Side side,
                                    const TimelineAlignmentOptions& options) {
    const bool guide = side == Side::guide;
    const double preroll = nonNegative(options.maximumGuidePrerollSeconds);
    const double tolerance = nonNegative(options.boundaryToleranceSeconds);
    // The anchor is checked before the duration, so a clip with both faults reports the anchor.
    if (!isUsable(candidate.localTime)) return guide ? Issue::invalidGuideAnchor : Issue::invalidTakeAnchor;
    const media::MediaTime duration = clip.duration.time();
    if (!isUsable(duration) || !(duration.seconds() > 0))
        return guide ? Issue::invalidGuideDuration : Issue::invalidTakeDuration;
    const double a = candidate.localTime.seconds();
    const double d = duration.seconds();
    if (guide) {
        // A guide anchor may lie before the guide's start by up to the preroll. With the standard
        // options, -10 s passes, while -31 s fails because 31 > 30 + 1/60000.
        if (a < -tolerance && std::fabs(a) > preroll + tolerance) return Issue::guideAnchorBeforeAllowedPreroll;
        if (a > d + tolerance) return Issue::guideAnchorAfterDuration;
    } else {
        // A take anchor must lie within [-tolerance, duration + tolerance]. For a 5 s take,
        // 5.00001 s passes and 5.0001 s fails at the standard one-tick tolerance.
        if (a < -tolerance) return Issue::takeAnchorBeforeStart;
        if (a > d + tolerance) return Issue::takeAnchorAfterDuration;
    }
    return std::nullopt;
}

struct Resolved {
    std::optional<TimelineAnchor> anchor;
    std::optional<Issue> issue;  // of the first candidate, when none passes
};

// An empty list yields neither an anchor nor an issue, which is why `alignment` rejects empty
// lists before it dereferences `issue`.
Resolved resolve(const std::vector<TimelineAnchor>& list, const models::StackClip& clip, Side side,
                 const TimelineAlignmentOptions& options) {
    Resolved resolved;
    for (const TimelineAnchor& candidate : list) {
        const std::optional<Issue> issue = checkCandidate(candidate, clip, side, options);
        if (!issue) return {candidate, std::nullopt};
        if (!resolved.issue) resolved.issue = issue;
    }
    return resolved;
}

// A timescale below 1, or an unusable time, passes through unconverted.
media::MediaTime converted(const media::MediaTime& time, const TimelineAlignmentOptions& options) {
    if (isUsable(time) && options.preferredTimescale >= 1) return time.convertScale(options.preferredTimescale);
    return time;
}

// Carries exactly one issue, keeping the evaluation's one-issue-on-failure rule.
TimelineAlignmentEvaluation failure(Issue issue) { return {std::nullopt, {issue}}; }

}  // namespace

// Rejects non-numeric times and those whose seconds are infinite or NaN.
bool TimelineAlignmentEngine::isUsable(const media::MediaTime& time) {
    return time.isNumeric() && std::isfinite(time.seconds());
}

// Returns the first candidate even when it fails the range checks; `hasUsableGuideAnchor` is the
// function that validates.
std::optional<media::MediaTime> TimelineAlignmentEngine::guideAnchor(const models::StackClip& clip) {
    const auto list = candidates(clip, Side::guide);
    if (list.empty()) return std::nullopt;
    return list.front().localTime;
}

std::optional<media::MediaTime> TimelineAlignmentEngine::takeAnchor(const models::StackClip& clip) {
    const auto list = candidates(clip, Side::take);
    if (list.empty()) return std::nullopt;
    return list.front().localTime;
}

bool TimelineAlignmentEngine::hasUsableGuideAnchor(const models::StackClip& clip, const TimelineAlignmentOptions& options) {
    return resolve(candidates(clip, Side::guide), clip, Side::guide, options).anchor.has_value();
}

bool TimelineAlignmentEngine::hasUsableTakeAnchor(const models::StackClip& clip, const TimelineAlignmentOptions& options) {
    return resolve(candidates(clip, Side::take), clip, Side::take, options).anchor.has_value();
}

TimelineAlignmentEvaluation TimelineAlignmentEngine::alignment(const models::StackClip& reference,
                                                               const models::StackClip& target,
                                                               const TimelineAlignmentOptions& options) {
    const auto guideCandidates = candidates(reference, Side::guide);
    if (guideCandidates.empty()) return failure(Issue::missingGuideAnchor);
    const auto takeCandidates = candidates(target, Side::take);
    if (takeCandidates.empty()) return failure(Issue::missingTakeAnchor);
    // A missing anchor on either side is reported before a bad guide start, and both are reported
    // before any candidate check.
    const media::MediaTime guideStart = reference.timelineStart.time();
    if (!isUsable(guideStart)) return failure(Issue::invalidGuideTimelineStart);

    const Resolved guide = resolve(guideCandidates, reference, Side::guide, options);
    const Resolved take = resolve(takeCandidates, target, Side::take, options);
    // Both sides are resolved, but the guide's issue takes precedence when both fail.
    if (!guide.anchor) return failure(*guide.issue);
    if (!take.anchor) return failure(*take.issue);

    TimelineAlignment result;
    result.guideAnchor = *guide.anchor;
    result.takeAnchor = *take.anchor;
    // Example: guide start 10 s and guide anchor 2 s give 12 s; a take anchor of 3 s then gives an
    // aligned start of 9 s, so the take's 3 s mark plays at 12 s.
    result.guideProjectTime = converted(guideStart + guide.anchor->localTime, options);
    result.alignedStart = converted(result.guideProjectTime - take.anchor->localTime, options);
    if (!isUsable(result.alignedStart)) return failure(Issue::alignedStartNotFinite);
    const media::MediaTime currentStart = target.timelineStart.time();
    // A take with an unusable current start still aligns; only the delta is left empty.
    if (isUsable(currentStart)) result.deltaFromCurrentStart = converted(result.alignedStart - currentStart, options);
    return {result, {}};
}

bool TimelineAlignmentEngine::canAlign(const models::StackClip& reference, const models::StackClip& target,
                                       const TimelineAlignmentOptions& options) {
    return alignment(reference, target, options).canAlign();
}

std::optional<media::MediaTime> TimelineAlignmentEngine::alignedStart(const models::StackClip& reference,
                                                                      const models::StackClip& target) {
    // Always uses the standard options.
    const auto evaluation = alignment(reference, target);
    if (!evaluation.alignment) return std::nullopt;
    return evaluation.alignment->alignedStart;
}

TimelineBatchAlignmentResult TimelineAlignmentEngine::alignWithReport(const std::vector<models::StackClip>& clips,
                                                                      const std::set<crypto::Uuid>& selectedIDs,
                                                                      const crypto::Uuid& referenceID,
                                                                      const TimelineAlignmentOptions& options) {
    // Starts from a copy of every clip, so unselected clips come back exactly as given.
    TimelineBatchAlignmentResult result{clips, {}, {}};
    const auto guide = std::find_if(clips.begin(), clips.end(),
                                    [&](const models::StackClip& c) { return c.id == referenceID; });
    if (guide == clips.end()) return result;
    for (models::StackClip& clip : result.clips) {
        // The guide clip and unselected clips appear in neither `alignedIDs` nor `skipped`.
        if (!selectedIDs.contains(clip.id) || clip.id == guide->id) continue;
        const TimelineAlignmentEvaluation evaluation = alignment(*guide, clip, options);
        if (evaluation.alignment) {
            clip.timelineStart = models::CodableCMTime(evaluation.alignment->alignedStart);
            result.alignedIDs.insert(clip.id);
        } else {
            // Records the first issue, or `alignedStartNotFinite` when the issue list is empty.
            result.skipped[clip.id] =
                evaluation.issues.empty() ? Issue::alignedStartNotFinite : evaluation.issues.front();
        }
    }
    return result;
}

std::vector<models::StackClip> TimelineAlignmentEngine::align(const std::vector<models::StackClip>& clips,
                                                              const std::set<crypto::Uuid>& selectedIDs,
                                                              const crypto::Uuid& referenceID) {
    return alignWithReport(clips, selectedIDs, referenceID).clips;
}

models::StackClip TimelineAlignmentEngine::nudged(const models::StackClip& clip, const media::MediaTime& delta) {
    const media::MediaTime start = clip.timelineStart.time();
    if (!isUsable(delta) || !isUsable(start)) return clip;
    media::MediaTime sum = start + delta;
    // Only a usable sum is converted to the editing timescale; any other sum is stored as
    // computed.
    if (isUsable(sum)) sum = sum.convertScale(models::kEditingTimescale);
    models::StackClip out = clip;
    out.timelineStart = models::CodableCMTime(sum);
    return out;
}

models::StackClip TimelineAlignmentEngine::millisecondNudge(const models::StackClip& clip, double milliseconds) {
    return nudged(clip, models::milliseconds(milliseconds));
}

models::StackClip TimelineAlignmentEngine::frameNudge(const models::StackClip& clip, std::int64_t frames,
                                                      double frameRate) {
    // A frame rate of 0, a negative rate, or NaN falls back to 30 fps.
    const double rate = std::isfinite(frameRate) && frameRate > 0 ? frameRate : 30.0;
    return nudged(clip, models::frames(frames, rate));
}

std::string TimelineOffsetFormatter::label(double seconds) {
    // Any magnitude below half a millisecond would show as zero at three decimals, so both signs
    // return the same unsigned label.
    if (std::fabs(seconds) < 0.0005) return "0.000s";
    return text::formatSigned(seconds, 3) + "s";
}

}  // namespace dz::engines
