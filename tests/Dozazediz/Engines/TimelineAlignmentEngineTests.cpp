/*
 * Checks the functions that place a take on the timeline from sync points. alignment returns
 * either an alignment or issues, alignWithReport and align apply it to a list of clips, and the
 * nudge functions shift one clip's start. Times are built at a 60000 timescale through s and
 * ticks, so one-tick tolerances and exact tick results can be checked. The last tests check that
 * issue and source names round-trip through the JSON raw value helpers and that offset labels
 * ignore the locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Platform/Json/Json.h"

using namespace dz::engines;
using dz::media::MediaTime;
using dz::models::CodableCMTime;
using dz::models::StackClip;
using Issue = TimelineAlignmentIssue;
namespace Engine = TimelineAlignmentEngine;

namespace {

// Seconds at timescale 60000, so s(1) is 60000 ticks.
MediaTime s(double seconds) { return MediaTime::fromSeconds(seconds, 60000); }
MediaTime ticks(std::int64_t value) { return MediaTime::make(value, 60000); }

// By default a 60 s clip at the timeline start, with no sync points and no marker.
StackClip clip(double durationSeconds = 60, double startSeconds = 0) {
    StackClip::Parameters p;
    p.name = "clip";
    p.filePath = "/media/clip.mov";
    p.duration = s(durationSeconds);
    p.timelineStart = s(startSeconds);
    return StackClip::make(p);
}

// A guide clip at 0 with an optional sync point and an optional legacy marker.
StackClip guideWith(std::optional<MediaTime> guidePoint, std::optional<MediaTime> marker = std::nullopt) {
    StackClip c = clip();
    if (guidePoint) c.guideSyncPoint = CodableCMTime(*guidePoint);
    if (marker) c.syncMarker = CodableCMTime(*marker);
    return c;
}

// A take clip with an optional take sync point, placed at startSeconds.
StackClip takeWith(std::optional<MediaTime> takePoint, double startSeconds = 0) {
    StackClip c = clip(60, startSeconds);
    if (takePoint) c.takeSyncPoint = CodableCMTime(*takePoint);
    return c;
}

// Returns the single issue of a failed alignment, or nullopt on success. It also asserts that a
// success carries no issues and a failure exactly one.
std::optional<Issue> issueOf(const StackClip& guide, const StackClip& take,
                             const TimelineAlignmentOptions& options = TimelineAlignmentOptions::standard()) {
    const auto evaluation = Engine::alignment(guide, take, options);
    if (evaluation.alignment) {
        EXPECT_TRUE(evaluation.issues.empty());
        return std::nullopt;
    }
    EXPECT_EQ(evaluation.issues.size(), 1u);
    return evaluation.issues.front();
}

}  // namespace

TEST(TimelineAlignmentEngine, SyncPointsGiveTheTakesStartAndItsMove) {
    const StackClip guide = guideWith(s(12.5));
    const StackClip take = takeWith(s(3.25), 2);
    const auto evaluation = Engine::alignment(guide, take);
    ASSERT_TRUE(evaluation.canAlign());
    const TimelineAlignment& a = *evaluation.alignment;
    EXPECT_EQ(a.guideAnchor, (TimelineAnchor{s(12.5), TimelineAnchorSource::guideSyncPoint}));
    EXPECT_EQ(a.takeAnchor, (TimelineAnchor{s(3.25), TimelineAnchorSource::takeSyncPoint}));
    // The guide starts at 0, so its sync point at 12.5 s is project time 750000 ticks.
    EXPECT_TRUE(a.guideProjectTime.identical(ticks(750000)));
    // The take starts where its own sync point meets that time: 12.5 − 3.25 = 9.25 s, which is
    // 555000 ticks.
    EXPECT_TRUE(a.alignedStart.identical(ticks(555000)));
    ASSERT_TRUE(a.deltaFromCurrentStart);
    // The delta is the new start minus the current 2 s: 7.25 s, which is 435000 ticks.
    EXPECT_TRUE(a.deltaFromCurrentStart->identical(ticks(435000)));
    EXPECT_EQ(Engine::alignedStart(guide, take), s(9.25));

    // A take that started before the project's time zero is still a valid result.
    EXPECT_EQ(Engine::alignedStart(guideWith(s(1)), takeWith(s(3))), s(-2));
    // Without a usable current start there is no delta.
    StackClip unplaced = take;
    unplaced.timelineStart = CodableCMTime(MediaTime::invalid());
    EXPECT_FALSE(Engine::alignment(guide, unplaced).alignment->deltaFromCurrentStart);
}

TEST(TimelineAlignmentEngine, AnchorLimitsUnderTheStandardOptions) {
    struct Case {
        MediaTime guidePoint;
        MediaTime takePoint;
        std::optional<Issue> issue;
    };
    // Each limit allows one tick past it: ticks(-1) and duration + 1 tick pass, while two ticks
    // fail. The guide anchor may sit up to 30 s before its clip. -30.00001 s is 0.6 tick beyond
    // that and passes; -30.00002 s is 1.2 ticks beyond and fails.
    const Case cases[] = {
        {s(-30), s(1), std::nullopt},
        {MediaTime::make(-3000001, 100000), s(1), std::nullopt},
        {MediaTime::make(-3000002, 100000), s(1), Issue::guideAnchorBeforeAllowedPreroll},
        {s(1), ticks(-1), std::nullopt},
        {s(1), ticks(-2), Issue::takeAnchorBeforeStart},
        {ticks(60 * 60000 + 1), s(1), std::nullopt},
        {ticks(60 * 60000 + 2), s(1), Issue::guideAnchorAfterDuration},
        {s(1), ticks(60 * 60000 + 1), std::nullopt},
        {s(1), ticks(60 * 60000 + 2), Issue::takeAnchorAfterDuration},
        {MediaTime::invalid(), s(1), Issue::invalidGuideAnchor},
        {s(1), MediaTime::positiveInfinity(), Issue::invalidTakeAnchor},
        // Both anchors wrong: only the guide's problem is named.
        {s(61), s(-1), Issue::guideAnchorAfterDuration},
    };
    for (const Case& c : cases)
        EXPECT_EQ(issueOf(guideWith(c.guidePoint), takeWith(c.takePoint)), c.issue)
            << c.guidePoint << " / " << c.takePoint;
}

TEST(TimelineAlignmentEngine, TheFirstProblemOfTheClipsIsNamed) {
    const StackClip guide = guideWith(s(1));
    const StackClip take = takeWith(s(1));
    // When neither clip is anchored, the guide's missing anchor is named first.
    EXPECT_EQ(issueOf(clip(), clip()), Issue::missingGuideAnchor);
    EXPECT_EQ(issueOf(guide, clip()), Issue::missingTakeAnchor);

    StackClip badStart = guide;
    // An indefinite start is not usable for the guide.
    badStart.timelineStart = CodableCMTime(MediaTime::indefinite());
    EXPECT_EQ(issueOf(badStart, take), Issue::invalidGuideTimelineStart);

    StackClip noGuideDuration = guide;
    // A zero duration counts as invalid, just like an invalid time.
    noGuideDuration.duration = CodableCMTime(MediaTime::zero());
    EXPECT_EQ(issueOf(noGuideDuration, take), Issue::invalidGuideDuration);
    StackClip noTakeDuration = take;
    noTakeDuration.duration = CodableCMTime(MediaTime::invalid());
    EXPECT_EQ(issueOf(guide, noTakeDuration), Issue::invalidTakeDuration);

    // A start at the very end of the time range cannot hold the take's new start.
    StackClip farGuide = guideWith(MediaTime::make(std::numeric_limits<std::int64_t>::max() - 10, 1));
    // With the start and the anchor both near the int64 maximum, their sum cannot be represented,
    // so the aligned start is reported as not finite.
    farGuide.duration = CodableCMTime(MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1));
    farGuide.timelineStart = CodableCMTime(MediaTime::make(std::numeric_limits<std::int64_t>::max() - 10, 1));
    EXPECT_EQ(issueOf(farGuide, take), Issue::alignedStartNotFinite);
}

TEST(TimelineAlignmentEngine, CandidatesAndTheLegacyMarker) {
    // Equal instants at different timescales are one candidate.
    StackClip same = guideWith(MediaTime::make(1, 2), ticks(30000));
    // 1/2 s and 30000/60000 are the same instant, so the sync point and the marker agree; the sync
    // point's own 1/2 form is the one returned.
    EXPECT_TRUE(Engine::hasUsableGuideAnchor(same));
    EXPECT_TRUE(Engine::guideAnchor(same)->identical(MediaTime::make(1, 2)));

    // An unusable sync point falls back to the marker...
    const StackClip fallback = guideWith(MediaTime::invalid(), s(2));
    const auto viaMarker = Engine::alignment(fallback, takeWith(s(1)));
    ASSERT_TRUE(viaMarker.alignment);
    EXPECT_EQ(viaMarker.alignment->guideAnchor.source, TimelineAnchorSource::legacySyncMarker);
    // ...and when both fail the sync point's problem is the one named.
    EXPECT_EQ(issueOf(guideWith(MediaTime::invalid(), s(-99)), takeWith(s(1))), Issue::invalidGuideAnchor);

    StackClip markerOnly = clip();
    markerOnly.syncMarker = CodableCMTime(s(4));
    // With no take sync point, the take falls back to its marker.
    EXPECT_EQ(Engine::takeAnchor(markerOnly), s(4));
    EXPECT_TRUE(Engine::hasUsableTakeAnchor(markerOnly));
    EXPECT_FALSE(Engine::hasUsableTakeAnchor(clip()));
    // A take anchor before the clip's start is unusable even though it exists.
    EXPECT_FALSE(Engine::hasUsableTakeAnchor(takeWith(s(-1))));
    EXPECT_FALSE(Engine::takeAnchor(clip()));
}

TEST(TimelineAlignmentEngine, OptionsOutsideTheirRange) {
    // Negative limits act like zero: one tick below zero is already rejected, for the guide and
    // for the take.
    const TimelineAlignmentOptions negative{60000, -5, -1};
    EXPECT_EQ(issueOf(guideWith(ticks(-1)), takeWith(s(1)), negative), Issue::guideAnchorBeforeAllowedPreroll);
    EXPECT_EQ(issueOf(guideWith(s(0)), takeWith(ticks(-1)), negative), Issue::takeAnchorBeforeStart);

    // Timescale 0: the sums keep the timescale they were computed at.
    const TimelineAlignmentOptions raw{0, 30, 0};
    StackClip guide = guideWith(MediaTime::make(1, 3));
    guide.timelineStart = CodableCMTime(MediaTime::zero());
    const auto a = Engine::alignment(guide, takeWith(MediaTime::make(1, 7)), raw);
    ASSERT_TRUE(a.alignment);
    EXPECT_TRUE(a.alignment->guideProjectTime.identical(MediaTime::make(1, 3)));
    // 1/3 − 1/7 = 7/21 − 3/21 = 4/21, kept exact instead of being rounded to a timescale.
    EXPECT_TRUE(a.alignment->alignedStart.identical(MediaTime::make(4, 21)));
}

TEST(TimelineAlignmentEngine, BatchMovesSelectedTakesAndReportsTheRest) {
    StackClip guide = guideWith(s(10));
    guide.takeSyncPoint = CodableCMTime(s(1));  // never moved, even when selected
    const StackClip good = takeWith(s(4), 1);
    const StackClip bad = takeWith(s(-5), 1);
    const StackClip unselected = takeWith(s(2), 1);
    // Results come back in this order; the guide is also among the selected IDs.
    const std::vector<StackClip> clips{good, guide, bad, unselected};

    const auto result = Engine::alignWithReport(clips, {guide.id, good.id, bad.id}, guide.id);
    ASSERT_EQ(result.clips.size(), 4u);
    // The good take's start becomes 10 − 4 = 6 s.
    EXPECT_EQ(result.clips[0].timelineStart.time(), s(6));
    EXPECT_EQ(result.clips[1], guide);
    // The bad take, anchored at -5 s, keeps its clip unchanged and is reported as skipped.
    EXPECT_EQ(result.clips[2], bad);
    EXPECT_EQ(result.clips[3], unselected);
    EXPECT_EQ(result.alignedIDs, (std::set<dz::crypto::Uuid>{good.id}));
    EXPECT_EQ(result.skipped, (std::map<dz::crypto::Uuid, Issue>{{bad.id, Issue::takeAnchorBeforeStart}}));
    EXPECT_EQ(Engine::align(clips, {good.id}, guide.id)[0].timelineStart.time(), s(6));

    // A guide ID that is not in the list leaves every clip as it is and reports nothing.
    const auto unknown = Engine::alignWithReport(clips, {good.id}, dz::crypto::Uuid::random());
    EXPECT_EQ(unknown.clips, clips);
    EXPECT_TRUE(unknown.alignedIDs.empty());
    EXPECT_TRUE(unknown.skipped.empty());
}

TEST(TimelineAlignmentEngine, Nudges) {
    const StackClip c = clip(60, 1);
    // The start of 1 s is 60000 ticks. A frame rate of 0 behaves like 30 fps here, so one frame is
    // 2000 ticks.
    EXPECT_TRUE(Engine::frameNudge(c, 1, 0).timelineStart.time().identical(ticks(62000)));
    // Two frames at 25 fps are 0.08 s, which is 4800 ticks back.
    EXPECT_TRUE(Engine::frameNudge(c, -2, 25).timelineStart.time().identical(ticks(55200)));
    // 1.5 ms is 90 ticks.
    EXPECT_TRUE(Engine::millisecondNudge(c, 1.5).timelineStart.time().identical(ticks(60090)));
    // 1/3 s is 20000 ticks.
    EXPECT_TRUE(Engine::nudged(c, MediaTime::make(1, 3)).timelineStart.time().identical(ticks(80000)));
    // A NaN nudge leaves the clip equal to the original.
    EXPECT_EQ(Engine::millisecondNudge(c, std::nan("")), c);

    StackClip unplaced = c;
    unplaced.timelineStart = CodableCMTime(MediaTime::invalid());
    // Every nudge returns an unplaced clip unchanged.
    EXPECT_EQ(Engine::frameNudge(unplaced, 1, 30), unplaced);
    EXPECT_EQ(Engine::millisecondNudge(unplaced, 10), unplaced);
    EXPECT_EQ(Engine::nudged(unplaced, s(1)), unplaced);
}

TEST(TimelineAlignmentEngine, RawValuesAreTheCaseNames) {
    EXPECT_EQ(dz::json::rawValue(Issue::guideAnchorBeforeAllowedPreroll), "guideAnchorBeforeAllowedPreroll");
    EXPECT_EQ(dz::json::fromRawValue<Issue>("alignedStartNotFinite"), Issue::alignedStartNotFinite);
    EXPECT_EQ(dz::json::fromRawValue<TimelineAnchorSource>("legacySyncMarker"), TimelineAnchorSource::legacySyncMarker);
    // An unknown name yields an empty optional rather than a fallback case.
    EXPECT_FALSE(dz::json::fromRawValue<TimelineAnchorSource>("marker"));
}

TEST(TimelineOffsetFormatter, SignedMillisecondsInEveryLocale) {
    struct Case {
        double seconds;
        const char* label;
    };
    // Values round to milliseconds. A label that rounds to zero has no sign, so ±0.0004 both read
    // 0.000s, while 0.0005 rounds up to +0.001s.
    const Case cases[] = {{0.0004, "0.000s"}, {-0.0004, "0.000s"}, {0.25, "+0.250s"}, {-1.5, "-1.500s"}, {0.0005, "+0.001s"}};
    for (const Case& c : cases) EXPECT_EQ(TimelineOffsetFormatter::label(c.seconds), c.label);

    // Under a locale that writes a decimal comma, where one is installed.
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Installs a global C++ locale whose decimal point is a comma; the label must still use a
    // period.
    const std::locale previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(TimelineOffsetFormatter::label(0.25), "+0.250s");
    std::locale::global(previousGlobal);
    // Saves the C locale so the loop can try others and restore it afterwards.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        // Locales that are not installed are skipped.
        if (!std::setlocale(LC_ALL, locale)) continue;
        EXPECT_EQ(TimelineOffsetFormatter::label(0.25), "+0.250s") << locale;
    }
    std::setlocale(LC_ALL, previous.c_str());
}
