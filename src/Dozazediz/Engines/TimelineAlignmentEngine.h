#pragma once
// Lines a take up with the guide from a pair of sync points (a moment marked on the
// guide's own timeline and the same moment on the take's), checks every input first and
// names the first problem, aligns a batch of takes with a report, nudges a take's start,
// and labels offsets. Pure functions on values; the store and the views call them on the
// main loop.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::engines {

enum class TimelineAnchorSource { guideSyncPoint, takeSyncPoint, legacySyncMarker };
std::span<const std::string_view> rawNames(TimelineAnchorSource);

struct TimelineAnchor {
    media::MediaTime localTime;  // on the clip's own timeline
    TimelineAnchorSource source = TimelineAnchorSource::guideSyncPoint;
    friend bool operator==(const TimelineAnchor&, const TimelineAnchor&) = default;
};

enum class TimelineAlignmentIssue {
    missingGuideAnchor,
    missingTakeAnchor,
    invalidGuideDuration,
    invalidTakeDuration,
    invalidGuideTimelineStart,
    invalidGuideAnchor,
    invalidTakeAnchor,
    guideAnchorBeforeAllowedPreroll,
    guideAnchorAfterDuration,
    takeAnchorBeforeStart,
    takeAnchorAfterDuration,
    alignedStartNotFinite,
};
std::span<const std::string_view> rawNames(TimelineAlignmentIssue);

struct TimelineAlignmentOptions {
    std::int32_t preferredTimescale;         // computed times are converted to it (when at least 1)
    double maximumGuidePrerollSeconds;       // how far before the guide's start its anchor may lie
    double boundaryToleranceSeconds;         // slack at every boundary
    friend bool operator==(const TimelineAlignmentOptions&, const TimelineAlignmentOptions&) = default;

    // What every caller uses: timescale 60000, 30 s of preroll, one tick of tolerance.
    static TimelineAlignmentOptions standard() { return {60000, 30, 1.0 / 60000}; }
};

struct TimelineAlignment {
    TimelineAnchor guideAnchor;
    TimelineAnchor takeAnchor;
    media::MediaTime guideProjectTime;  // the guide anchor on the project timeline
    media::MediaTime alignedStart;      // the take's new timeline start
    std::optional<media::MediaTime> deltaFromCurrentStart;
    friend bool operator==(const TimelineAlignment&, const TimelineAlignment&) = default;
};

// Either an alignment and no issue, or no alignment and exactly one issue.
struct TimelineAlignmentEvaluation {
    std::optional<TimelineAlignment> alignment;
    std::vector<TimelineAlignmentIssue> issues;
    bool canAlign() const { return alignment.has_value(); }
    friend bool operator==(const TimelineAlignmentEvaluation&, const TimelineAlignmentEvaluation&) = default;
};

struct TimelineBatchAlignmentResult {
    std::vector<models::StackClip> clips;  // in the order given
    std::set<crypto::Uuid> alignedIDs;
    std::map<crypto::Uuid, TimelineAlignmentIssue> skipped;
    friend bool operator==(const TimelineBatchAlignmentResult&, const TimelineBatchAlignmentResult&) = default;
};

namespace TimelineAlignmentEngine {

// The first guide candidate (guide sync point, then sync marker) or take candidate
// (take sync point, then sync marker).
std::optional<media::MediaTime> guideAnchor(const models::StackClip& clip);
std::optional<media::MediaTime> takeAnchor(const models::StackClip& clip);
bool hasUsableGuideAnchor(const models::StackClip& clip,
                          const TimelineAlignmentOptions& options = TimelineAlignmentOptions::standard());
bool hasUsableTakeAnchor(const models::StackClip& clip,
                         const TimelineAlignmentOptions& options = TimelineAlignmentOptions::standard());

TimelineAlignmentEvaluation alignment(const models::StackClip& reference, const models::StackClip& target,
                                      const TimelineAlignmentOptions& options = TimelineAlignmentOptions::standard());
bool canAlign(const models::StackClip& reference, const models::StackClip& target,
              const TimelineAlignmentOptions& options = TimelineAlignmentOptions::standard());
std::optional<media::MediaTime> alignedStart(const models::StackClip& reference, const models::StackClip& target);

// Moves every selected take except the guide clip that can be aligned; the others are
// reported with their issue. Unknown `referenceID`: the clips come back unchanged.
TimelineBatchAlignmentResult alignWithReport(const std::vector<models::StackClip>& clips,
                                             const std::set<crypto::Uuid>& selectedIDs, const crypto::Uuid& referenceID,
                                             const TimelineAlignmentOptions& options = TimelineAlignmentOptions::standard());
std::vector<models::StackClip> align(const std::vector<models::StackClip>& clips,
                                     const std::set<crypto::Uuid>& selectedIDs, const crypto::Uuid& referenceID);

// A clip whose start or delta is not a usable time comes back unchanged.
models::StackClip nudged(const models::StackClip& clip, const media::MediaTime& delta);
models::StackClip millisecondNudge(const models::StackClip& clip, double milliseconds);
// A frame rate that is not a positive finite number counts as 30.
models::StackClip frameNudge(const models::StackClip& clip, std::int64_t frames, double frameRate);

// A media time that is numeric with a finite number of seconds.
bool isUsable(const media::MediaTime& time);

}  // namespace TimelineAlignmentEngine

namespace TimelineOffsetFormatter {
// "+0.250s", "-1.500s", and "0.000s" below half a millisecond; the same in every locale.
std::string label(double seconds);
}  // namespace TimelineOffsetFormatter

}  // namespace dz::engines
