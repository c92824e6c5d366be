/*
 * Exercises ProjectStore's sync editing against a harness and loop clock: manual nudges and slides
 * with the timing correction they leave, marking points at the playhead, lining takes up to the
 * guide, applying or rejecting audio-match evidence with its review line, Sync Mode navigation,
 * the sync line, and audition playback. StoreSync finds takes by name and edits one clip by
 * copying the project, changing it and setting the project back. StoreEvidence ties a guide and a
 * take to asset IDs and builds a one-segment time map plus matching evidence, which each case
 * bends in one way. Times come from at() on a 60000 timescale.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Presentation/SyncGuidePresentation.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"
#include "Dozazediz/Presentation/ViewPresentationFixtures.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "DozazedizTimeMap/TimeMapFixtures.h"
#include "fixtures/StoreHarness.h"

namespace dz::stores {
namespace {

using namespace std::chrono_literals;
using domain::RationalTime;
using media::MediaTime;
using models::ClipSyncStatus;
using models::CodableCMTime;
using models::StackClip;
using models::StackProject;
using testing::projectWith;
using testing::takeAt;
using timemap::ExternalSyncDecision;
using timemap::ExternalSyncEvidence;
using timemap::TimeMap;

// Seconds on a 60000 timescale; at(0.25) is 15000/60000.
MediaTime at(double seconds) { return MediaTime::fromSeconds(seconds, 60000); }
// The Sync Mode status label for a clip, always asked with false as its second argument here.
std::string label(const StackClip& clip) { return presentation::SyncModePresentation::statusLabel(clip, false); }

class StoreSync : public testing::StoreTest {
protected:
    // Bound while the fixture is built; the base class's store already exists then, because base
    // members are constructed before derived ones.
    engines::TimelinePlayer& player = store.timelinePlayer();

    // Linear search over the current project's clips by name; throws runtime_error naming the take
    // when none matches, so a misspelt name fails the test.
    const StackClip& clipNamed(const std::string& name) {
        for (const auto& c : store.project().clips())
            if (c.name == name) return c;
        throw std::runtime_error("no take named " + name);
    }
    crypto::Uuid id(const std::string& name) { return clipNamed(name).id; }
    // Copies the project, changes the named clip and sets the project back, so the store sees an
    // ordinary project change.
    void edit(const std::string& name, const std::function<void(StackClip&)>& change) {
        StackProject p = store.project();
        p.updateClip(id(name), change);
        store.setProject(p);
    }
    // Gives the player a 100 s duration, longer than any project here, before seeking to the
    // wanted time.
    void playheadAt(double seconds) {
        player.setDuration(at(100));
        player.seek(at(seconds));
    }
};

// ---- manual sync

TEST_F(StoreSync, NudgingThereAndBackLeavesAZeroCorrectionFromTheFirstStart) {
    // Alto starts at 0.5 s = 30000/60000.
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 10, 0.5)}));
    const auto revision = store.previewRevision();
    // +10 ms: 30000/60000 becomes 30600/60000 = 0.51 s; identical() is used rather than ==, so the
    // timescale is compared as well.
    store.fineTuneSyncTake(id("Alto"), 10);
    EXPECT_TRUE(clipNamed("Alto").timelineStart.time().identical(MediaTime::make(30600, 60000)));
    store.fineTuneSyncTake(id("Alto"), -10);
    const StackClip& alto = clipNamed("Alto");
    EXPECT_TRUE(alto.timelineStart.time().identical(MediaTime::make(30000, 60000)));
    ASSERT_TRUE(alto.manualTimingCorrection);
    const auto& correction = *alto.manualTimingCorrection;
    // Both starts are 1/2 s: the correction keeps the start from before the first nudge, and the
    // round trip nets zero.
    EXPECT_EQ(correction.previousTimelineStart, RationalTime(1, 2));
    EXPECT_EQ(correction.correctedTimelineStart, RationalTime(1, 2));
    EXPECT_EQ(correction.correction, RationalTime::zero());
    EXPECT_FALSE(correction.baseTimeMapID);
    EXPECT_EQ(correction.producer, domain::ProducerVersion::current("manual-sync-correction", "1.0.0"));
    EXPECT_NO_THROW(correction.validate());
    EXPECT_EQ(alto.syncStatus, ClipSyncStatus::fineTuned) << "a take that never had a status";
    EXPECT_EQ(label(alto), "Fine-tuned");
    // One preview revision per nudge.
    EXPECT_EQ(store.previewRevision(), revision + 2);
    EXPECT_EQ(store.statusMessage(), ProjectStore::kInitialStatus);

    // A take that needs sync keeps saying so.
    edit("Alto", [](StackClip& c) { c.syncStatus = ClipSyncStatus::needsSync; });
    // A take marked needsSync keeps that status through a nudge, and the correction still starts
    // from the first 1/2 s.
    store.fineTuneSyncTake(id("Alto"), 5);
    EXPECT_EQ(clipNamed("Alto").syncStatus, ClipSyncStatus::needsSync);
    EXPECT_EQ(label(clipNamed("Alto")), "Needs sync");
    EXPECT_EQ(clipNamed("Alto").manualTimingCorrection->previousTimelineStart, RationalTime(1, 2));
}

TEST_F(StoreSync, SlidesMoveByTheSecondAndKeepAnAbsentStatus) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 10), takeAt("Bass", 10)}));
    edit("Bass", [](StackClip& c) { c.syncStatus = ClipSyncStatus::synced; });
    // Slides are in seconds: 0.25 s moves Alto to at(0.25) with a correction of 1/4.
    store.slideSyncTake(id("Alto"), 0.25);
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(0.25));
    EXPECT_FALSE(clipNamed("Alto").syncStatus);
    EXPECT_EQ(clipNamed("Alto").manualTimingCorrection->correction, RationalTime(1, 4));
    // A synced take becomes fineTuned once slid.
    store.slideSyncTake(id("Bass"), -1);
    EXPECT_EQ(clipNamed("Bass").syncStatus, ClipSyncStatus::fineTuned);

    const StackProject before = store.project();
    const auto revision = store.previewRevision();
    // NaN and infinite amounts, and unknown IDs for slide or fine-tune, are ignored: the project
    // stays equal and no revision is added.
    for (double amount : {std::nan(""), std::numeric_limits<double>::infinity()}) store.slideSyncTake(id("Alto"), amount);
    store.slideSyncTake(crypto::Uuid::random(), 1);
    store.fineTuneSyncTake(crypto::Uuid::random(), 1);
    EXPECT_EQ(store.project(), before);
    EXPECT_EQ(store.previewRevision(), revision);
}

TEST_F(StoreSync, MarkingAtThePlayheadTellsWhatWasMarked) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 4, 2)}));
    // With nothing selected, marking only explains what is needed.
    store.setSelectedMarkerAtPlayhead();
    EXPECT_EQ(store.statusMessage(), "Select a take before marking this moment.");

    store.setSelectedClipID(id("Alto"));
    // Alto spans 2 s to 6 s, so 1.5 s lies before it.
    playheadAt(1.5);
    store.setSelectedMarkerAtPlayhead();
    EXPECT_EQ(store.statusMessage(), "Move the playhead over the selected take before marking this moment.");
    EXPECT_FALSE(clipNamed("Alto").takeSyncPoint);

    // Without a guide point nothing lines up; the take is synced all the same.
    playheadAt(3.25);
    {
        // A comma-decimal locale is active while marking; the message must still print 1.250 with
        // a point.
        testing::CommaDecimalLocale comma;
        store.setSelectedMarkerAtPlayhead();
    }
    // 3.25 - 2 = 1.25 s into Alto.
    EXPECT_EQ(store.statusMessage(), "Marked take point on Alto at 1.250s.");
    EXPECT_EQ(clipNamed("Alto").takeSyncPoint, CodableCMTime(at(1.25)));
    EXPECT_EQ(clipNamed("Alto").syncMarker, CodableCMTime(at(1.25)));
    // With no guide point nothing moves, so the take is synced without a correction.
    EXPECT_EQ(clipNamed("Alto").syncStatus, ClipSyncStatus::synced);
    EXPECT_FALSE(clipNamed("Alto").manualTimingCorrection);

    // The take's last instant is still on it.
    playheadAt(6);
    // 6 s is Alto's end, 2 + 4, and still counts as on the take: 4.000 s in.
    store.setSelectedMarkerAtPlayhead();
    EXPECT_EQ(store.statusMessage(), "Marked take point on Alto at 4.000s.");

    // Marking the guide lines the marked take up.
    store.setSelectedClipID(id("Guide"));
    playheadAt(5);
    // Guide point at 5 s; Alto's latest point 4 s in puts its start at 5 - 4 = 1 s, a correction
    // of 1 - 2 = -1 s.
    store.setSelectedMarkerAtPlayhead();
    EXPECT_EQ(store.statusMessage(), "All takes are lined up. Play the preview and fine-tune by ear.");
    EXPECT_EQ(store.guideClip()->guideSyncPoint, CodableCMTime(at(5)));
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(1)) << "its point 4 s in now lies at 5 s";
    ASSERT_TRUE(clipNamed("Alto").manualTimingCorrection);
    EXPECT_EQ(clipNamed("Alto").manualTimingCorrection->correction, RationalTime(-1, 1));
}

TEST_F(StoreSync, MarkingTheLastTakeLinesUpEveryMarkedTake) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 10), takeAt("Bass", 10)}));
    // Guide point 2 s and Alto point 1 s are set directly, before Bass is marked.
    edit("Guide", [](StackClip& c) { c.guideSyncPoint = CodableCMTime(at(2)); });
    edit("Alto", [](StackClip& c) { c.takeSyncPoint = CodableCMTime(at(1)); });
    store.setSelectedClipID(id("Bass"));
    playheadAt(0.5);
    // Bass starts at 0, so its point is 0.5 s; every take now has a point, so all are lined up:
    // Alto at 2 - 1 = 1 s, Bass at 2 - 0.5 = 1.5 s.
    store.setSelectedMarkerAtPlayhead();
    EXPECT_EQ(store.statusMessage(), "All takes are lined up. Play the preview and fine-tune by ear.");
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(1));
    EXPECT_EQ(clipNamed("Bass").timelineStart.time(), at(1.5));
    EXPECT_EQ(clipNamed("Alto").syncStatus, ClipSyncStatus::synced);
    EXPECT_EQ(clipNamed("Bass").syncStatus, ClipSyncStatus::synced);
    EXPECT_TRUE(clipNamed("Bass").manualTimingCorrection);
}

TEST_F(StoreSync, LiningTheSelectedTakeUpSaysWhatItNeeds) {
    // No project: the store names both missing things.
    store.alignSelectedToReference();
    EXPECT_EQ(store.statusMessage(), "Select a take and guide before lining up.");
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 10), takeAt("Bass", 10)}));
    store.setSelectedClipID(id("Guide"));
    store.alignSelectedToReference();
    EXPECT_EQ(store.statusMessage(), "Select a non-guide take to line up.");
    store.setSelectedClipID(id("Alto"));
    // Without points the check is false, and lining up says which points are missing.
    EXPECT_FALSE(store.canAlignSelectedToReference());
    store.alignSelectedToReference();
    EXPECT_EQ(store.statusMessage(), "Mark a guide point and take point before lining up.");

    // A guide point 30 s before the guide's first frame still counts.
    edit("Guide", [](StackClip& c) { c.guideSyncPoint = CodableCMTime(at(-30)); });
    edit("Alto", [](StackClip& c) { c.takeSyncPoint = CodableCMTime(at(1)); });
    ASSERT_TRUE(store.canAlignSelectedToReference());
    // -30 - 1 = -31 s; Alto started at 0, so the correction is -31 s; the single-take message
    // shows that Bass, which has no point, was left out.
    store.alignSelectedToReference();
    EXPECT_EQ(store.statusMessage(), "Take lined up to the guide.") << "Bass has no point yet";
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(-31));
    EXPECT_EQ(clipNamed("Alto").manualTimingCorrection->correction, RationalTime(-31, 1));

    // Already lined up: nothing moves, nothing is rebuilt, the take is still synced.
    edit("Alto", [](StackClip& c) { c.syncStatus = ClipSyncStatus::fineTuned; });
    const auto revision = store.previewRevision();
    // Already in place, so no rebuild.
    store.alignSelectedToReference();
    EXPECT_EQ(store.previewRevision(), revision);
    EXPECT_EQ(clipNamed("Alto").syncStatus, ClipSyncStatus::synced);
}

TEST_F(StoreSync, TheInspectorsTimingEditsAndThePlayheadWithinTheTake) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 4, 2)}));
    // With nothing selected the closure is never applied.
    store.updateSelectedTimingDeferredPreview([](StackClip& c) { c.name = "x"; });
    EXPECT_EQ(clipNamed("Alto").name, "Alto") << "nothing selected";

    store.setSelectedClipID(id("Alto"));
    const auto revision = store.previewRevision();
    // Three +0.1 s edits 50 ms apart take Alto from 2 s to 2.3 s; each one restarts the preview's
    // wait, so no rebuild happens yet.
    for (int i = 0; i < 3; ++i) {
        store.updateSelectedTimingDeferredPreview(
            [](StackClip& c) { c.timelineStart = CodableCMTime(c.timelineStart.time() + at(0.1)); });
        loop.advance(50ms);
    }
    EXPECT_EQ(store.previewRevision(), revision);
    // 50 + 130 = 180 ms after the last edit, the single rebuild fires.
    loop.advance(130ms);
    EXPECT_EQ(store.previewRevision(), revision + 1) << "once, 180 ms after the last edit";
    ASSERT_TRUE(clipNamed("Alto").manualTimingCorrection);
    EXPECT_EQ(clipNamed("Alto").manualTimingCorrection->previousTimelineStart, RationalTime(2, 1));
    EXPECT_EQ(clipNamed("Alto").manualTimingCorrection->correctedTimelineStart, RationalTime(23, 10));

    edit("Alto", [](StackClip& c) { c.timelineStart = CodableCMTime(at(2)); });
    // Alto at 2 s lasting 4 s: playhead 3 s is 1 s in, 9 s clamps to the take's length of 4 s, and
    // 0 s clamps to 0.
    playheadAt(3);
    EXPECT_DOUBLE_EQ(store.selectedClipSourceTimeSeconds(), 1);
    playheadAt(9);
    EXPECT_DOUBLE_EQ(store.selectedClipSourceTimeSeconds(), 4);
    playheadAt(0);
    EXPECT_DOUBLE_EQ(store.selectedClipSourceTimeSeconds(), 0);
    // Seeks take seconds into the take: 1.5 lands at 3.5 s, -1 clamps to the start at 2 s, and 99
    // clamps to the end at 6 s.
    store.seekSelectedClip(1.5);
    EXPECT_EQ(player.currentTime(), at(3.5));
    store.seekSelectedClip(-1);
    EXPECT_EQ(player.currentTime(), at(2));
    store.seekSelectedClip(99);
    EXPECT_EQ(player.currentTime(), at(6));
    // With Alto starting at -3 s, 1 s in is -2 s of project time, which clamps to zero.
    edit("Alto", [](StackClip& c) { c.timelineStart = CodableCMTime(at(-3)); });
    store.seekSelectedClip(1);
    EXPECT_EQ(player.currentTime(), MediaTime::zero()) << "a moment before project zero";
}

// ---- audio match evidence

class StoreEvidence : public StoreSync {
protected:
    // The evidence's guide and take asset IDs must equal these, as the mismatch test shows.
    domain::AssetID guideAsset;
    domain::AssetID takeAsset;

    // Guide of 20 s at 0; Alto of 10 s at 0.5 s, so a placed take visibly moves.
    StoreEvidence() {
        StackClip guide = takeAt("Guide", 20);
        guide.assetID = guideAsset;
        StackClip alto = takeAt("Alto", 10, 0.5);
        alto.assetID = takeAsset;
        store.setProject(projectWith({guide, alto}));
    }

    // A map that starts the take at 1.234567 s, at the given rate.
    TimeMap map(std::int64_t numerator = 1000000, std::uint32_t p95 = 15000) const {
        using timemap::testing::rt;
        // One segment over source 0 to 10 s starting at 1234567/1000000 s with rate
        // numerator/1000000, so the default numerator gives a rate of exactly 1; quality is
        // highConfidenceExternal with P50 1000 µs and the given P95.
        TimeMap m = timemap::testing::validMap(
            {timemap::testing::segment(rt(0), rt(10), rt(1234567, 1000000), numerator, 1000000)});
        m.projectID = store.project().id;
        m.assetID = takeAsset;
        m.quality.classification = timemap::TimeMapClass::highConfidenceExternal;
        m.quality.predictedP50ErrorMicros = 1000;
        m.quality.predictedP95ErrorMicros = p95;
        return m;
    }
    ExternalSyncEvidence evidence(const TimeMap& m) const {
        ExternalSyncEvidence e;
        e.projectID = store.project().id;
        e.guideAssetID = guideAsset;
        e.takeAssetID = takeAsset;
        // A single candidate at the map's own offset; the confidence copies the map's predicted
        // P95 so the two agree.
        e.candidates = {{timemap::testing::rt(1234567, 1000000), 0.95f, 400}};
        e.confidence = {0.9f, 0.95f, std::nullopt, 0.8f, 1.0f, 1000, m.quality.predictedP95ErrorMicros, 0, 6, 6};
        // The evidence asks for automatic placement; the store may still store it as review.
        e.decision = ExternalSyncDecision::automatic;
        e.proposedTimeMap = m;
        e.analyzedAt = dz::Date{800000000};
        e.producer = timemap::testing::testProducer();
        return e;
    }
};

TEST_F(StoreEvidence, OnlyAnAccurateSingleRateMatchPlacesTheTake) {
    struct Case {
        const char* name;
        std::function<void(TimeMap&)> change;
        bool applied;
    };
    // Cases at the limits: a P95 of 15000 µs passes and 15001 fails; -1500 and +1499 ppm pass
    // while +1500 (1001500/1000000 comes out just above in double) and +1501 fail; a second
    // segment, any hard failure or the assisted class fail; warnings alone and the exact-match
    // class pass.
    const Case cases[] = {
        {"15000 us at +1499 ppm", [](TimeMap& m) { m.segments[0].rateNumerator = 1001499; }, true},
        {"-1500 ppm", [](TimeMap& m) { m.segments[0].rateNumerator = 998500; }, true},
        {"warnings only", [](TimeMap& m) { m.quality.warnings = {{"noise", "Noisy room."}}; }, true},
        {"exact match class", [](TimeMap& m) { m.quality.classification = timemap::TimeMapClass::exactExternalMatch; },
         true},
        {"15001 us", [](TimeMap& m) { m.quality.predictedP95ErrorMicros = 15001; }, false},
        {"+1501 ppm", [](TimeMap& m) { m.segments[0].rateNumerator = 1001501; }, false},
        {"+1500 ppm, a hair above in double precision", [](TimeMap& m) { m.segments[0].rateNumerator = 1001500; },
         false},
        {"two segments",
         [](TimeMap& m) {
             using timemap::testing::rt;
             m.segments[0].sourceEnd = rt(5);
             m.segments.push_back(timemap::testing::segment(rt(5), rt(10), rt(6234567, 1000000), 1, 1));
         },
         false},
        {"a hard failure", [](TimeMap& m) { m.quality.hardFailures = {{"gap", "Audio gap."}}; }, false},
        {"assisted class", [](TimeMap& m) { m.quality.classification = timemap::TimeMapClass::assistedExternal; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each time with a manual correction that any new evidence removes.
        store.slideSyncTake(id("Alto"), 0.25);
        const MediaTime startBefore = clipNamed("Alto").timelineStart.time();
        ASSERT_TRUE(clipNamed("Alto").manualTimingCorrection);
        TimeMap m = map();
        c.change(m);
        const ExternalSyncEvidence e = evidence(m);
        // The evidence is valid, so a false result is the store's own judgement.
        ASSERT_NO_THROW(e.validate());
        EXPECT_EQ(store.applyExternalSyncEvidence(e, id("Alto")), c.applied);
        const StackClip& alto = clipNamed("Alto");
        // Placed or not, new evidence clears the manual correction and is stored on the take.
        EXPECT_FALSE(alto.manualTimingCorrection);
        ASSERT_TRUE(alto.externalSyncEvidence);
        if (c.applied) {
            EXPECT_EQ(alto.externalSyncEvidence, e);
            EXPECT_EQ(alto.timeMap, m);
            // The start is 1234567/1000000 in the map's own timescale, not converted to 60000.
            EXPECT_TRUE(alto.timelineStart.time().identical(MediaTime::make(1234567, 1000000)))
                << "the map's own timescale";
            EXPECT_EQ(alto.syncStatus, ClipSyncStatus::synced);
            EXPECT_EQ(label(alto), "Auto-synced");
        } else {
            // A rejected automatic match is stored with its decision turned to review; the map is
            // dropped and the take keeps its start, needing sync.
            ExternalSyncEvidence asReview = e;
            asReview.decision = ExternalSyncDecision::review;
            EXPECT_EQ(alto.externalSyncEvidence, asReview);
            EXPECT_FALSE(alto.timeMap);
            EXPECT_TRUE(alto.timelineStart.time().identical(startBefore));
            EXPECT_EQ(alto.syncStatus, ClipSyncStatus::needsSync);
            EXPECT_EQ(label(alto), "Review sync");
        }
    }
    // Evidence that asks for review is stored as it is.
    ExternalSyncEvidence insufficient = evidence(map());
    // Insufficient evidence carries no proposed map and is stored unchanged.
    insufficient.decision = ExternalSyncDecision::insufficientEvidence;
    insufficient.proposedTimeMap.reset();
    EXPECT_FALSE(store.applyExternalSyncEvidence(insufficient, id("Alto")));
    EXPECT_EQ(clipNamed("Alto").externalSyncEvidence, insufficient);
    EXPECT_EQ(label(clipNamed("Alto")), "Needs sync");
}

TEST_F(StoreEvidence, EvidenceForAnotherTakeProjectOrGuideChangesNothing) {
    const StackProject before = store.project();
    // A valid piece of evidence that would apply; each case breaks one thing or aims at the wrong
    // clip.
    const ExternalSyncEvidence good = evidence(map());
    struct Case {
        const char* name;
        std::function<void(ExternalSyncEvidence&)> change;
        std::function<crypto::Uuid()> target;
    };
    // Invalid evidence, another project or guide, the guide as target, or an unknown ID all return
    // false and leave the project equal to before.
    const Case cases[] = {
        {"invalid", [](ExternalSyncEvidence& e) { e.proposedTimeMap.reset(); }, [&] { return id("Alto"); }},
        {"another project", [](ExternalSyncEvidence& e) { e.projectID = domain::ProjectID(); },
         [&] { return id("Alto"); }},
        {"another guide", [](ExternalSyncEvidence& e) { e.guideAssetID = domain::AssetID(); },
         [&] { return id("Alto"); }},
        {"the guide itself", [](ExternalSyncEvidence&) {}, [&] { return id("Guide"); }},
        {"no such take", [](ExternalSyncEvidence&) {}, [] { return crypto::Uuid::random(); }},
    };
    for (const Case& c : cases) {
        ExternalSyncEvidence e = good;
        c.change(e);
        EXPECT_FALSE(store.applyExternalSyncEvidence(e, c.target())) << c.name;
        EXPECT_EQ(store.project(), before) << c.name;
    }
    // Once Alto's asset no longer matches the evidence's take asset, the same good evidence is
    // refused.
    edit("Alto", [](StackClip& c) { c.assetID = domain::AssetID(); });
    const StackProject otherAsset = store.project();
    EXPECT_FALSE(store.applyExternalSyncEvidence(good, id("Alto")));
    EXPECT_EQ(store.project(), otherAsset);
}

TEST_F(StoreEvidence, AReviewOpensTheTakeInSyncModeWithItsWaveforms) {
    const auto status = store.statusMessage();
    // Neither the guide nor an unknown ID opens a review: no message, no Sync Mode.
    store.activateExternalSyncReview(id("Guide"), ExternalSyncDecision::review);
    store.activateExternalSyncReview(crypto::Uuid::random(), ExternalSyncDecision::review);
    EXPECT_EQ(store.statusMessage(), status);
    EXPECT_FALSE(store.syncModeClipID());

    // A review sets its line, selects the take and opens it in Sync Mode.
    store.activateExternalSyncReview(id("Alto"), ExternalSyncDecision::review);
    EXPECT_EQ(store.statusMessage(), "Audio match for Alto needs review in Sync Mode.");
    EXPECT_EQ(store.selectedClipID(), id("Alto"));
    EXPECT_EQ(store.syncModeClipID(), id("Alto"));
    // With an automatic decision the line speaks of no reliable match instead.
    store.activateExternalSyncReview(id("Alto"), ExternalSyncDecision::automatic);
    EXPECT_EQ(store.statusMessage(), "No reliable audio match for Alto. Line it up in Sync Mode.");
    // Waveforms load on the loop: one for the guide and one for Alto.
    loop.runUntilIdle();
    EXPECT_EQ(store.clipWaveforms().size(), 2u);
}

TEST_F(StoreEvidence, TheLineAboutATakeUnderReviewGoesWhenTheTakeIsLinedUpOrRemoved) {
    const StackProject opened = store.project();
    const std::string review = "Audio match for Alto needs review in Sync Mode.";
    struct Case {
        const char* name;
        std::function<void()> action;
        bool lineStays;
    };
    const Case cases[] = {
        {"fine-tuned in Sync Mode", [&] { store.fineTuneSyncTake(id("Alto"), 10); }, false},
        {"slid in Sync Mode", [&] { store.slideSyncTake(id("Alto"), 0.25); }, false},
        {"matched by its audio after all", [&] { store.applyExternalSyncEvidence(evidence(map()), id("Alto")); }, false},
        {"marked synced", [&] { edit("Alto", [](StackClip& c) { c.syncStatus = ClipSyncStatus::synced; }); }, false},
        {"removed", [&] { store.setProject(projectWith({opened.clips()[0]})); }, false},
        {"louder", [&] { store.updateSelectedMix([](StackClip& c) { c.audioSettings.volumeDB = -3; }); }, true},
        {"renamed", [&] { edit("Alto", [](StackClip& c) { c.name = "Viola"; }); }, true},
        {"the guide moved", [&] { edit("Guide", [](StackClip& c) { c.timelineStart = CodableCMTime(at(1)); }); },
         true},
        {"a take added", [&] {
             StackProject p = store.project();
             p.addClip(takeAt("Tenor", 10));
             store.setProject(p);
         },
         true},
    };
    // Each case starts from the opened project with a review line: evidence with a P95 of 15001 µs
    // is stored as review, and the review is then activated.
    for (const Case& c : cases) {
        store.setProject(opened);
        store.applyExternalSyncEvidence(evidence(map(1000000, 15001)), id("Alto"));
        store.activateExternalSyncReview(id("Alto"), ExternalSyncDecision::review);
        ASSERT_EQ(store.statusMessage(), review) << c.name;
        c.action();
        // Lining Alto up in any way, or removing it, clears the line to an empty message; a mix
        // change, a rename, a guide move or a new take keep it.
        EXPECT_EQ(store.statusMessage(), c.lineStays ? review : "") << c.name;
    }

    // A line of its own replaces it for good: the take's lineup no longer takes it away.
    store.setProject(opened);
    store.activateExternalSyncReview(id("Alto"), ExternalSyncDecision::review);
    // Once the user's own line replaces the review line, lining Alto up leaves it alone.
    store.setStatusMessage("Playing");
    store.fineTuneSyncTake(id("Alto"), 10);
    EXPECT_EQ(store.statusMessage(), "Playing");
}

// ---- Sync Mode

TEST_F(StoreSync, OpeningSyncModeAndTheNextTakeThatNeedsIt) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("A", 10), takeAt("B", 10), takeAt("C", 10)}));
    // The guide and an unknown ID are refused with the same message, and Sync Mode stays closed.
    store.openSyncMode(id("Guide"));
    EXPECT_EQ(store.statusMessage(), "Choose a non-guide take to sync.");
    store.openSyncMode(crypto::Uuid::random());
    EXPECT_EQ(store.statusMessage(), "Choose a non-guide take to sync.");
    EXPECT_FALSE(store.syncModeClipID());

    store.openSyncMode(id("B"));
    EXPECT_EQ(store.statusMessage(), "Syncing B to the guide.");
    EXPECT_EQ(store.selectedClipID(), id("B"));
    EXPECT_EQ(store.syncModeClipID(), id("B"));
    // Sync Mode loads waveforms for the take and the guide.
    loop.runUntilIdle();
    EXPECT_EQ(store.clipWaveforms().count(id("B")), 1u);
    EXPECT_EQ(store.clipWaveforms().count(id("Guide")), 1u);

    // From the last take the search wraps to the first; the take asked about comes last.
    EXPECT_EQ(store.nextUnsyncedTake(id("C"))->name, "A");
    EXPECT_EQ(store.nextUnsyncedTake(id("B"))->name, "C");
    // With no take given, the search also returns A.
    EXPECT_EQ(store.nextUnsyncedTake(std::nullopt)->name, "A");
    edit("A", [](StackClip& c) { c.syncStatus = ClipSyncStatus::synced; });
    edit("C", [](StackClip& c) {
        timemap::ExternalSyncEvidence review;
        review.decision = ExternalSyncDecision::review;
        c.externalSyncEvidence = review;
    });
    // A is synced and C waits for review, so only B is left, and B comes back although it is the
    // take asked about.
    EXPECT_EQ(store.nextUnsyncedTake(id("B"))->name, "B") << "C awaits review, A is synced";
    store.openNextUnsyncedTake();
    EXPECT_EQ(store.syncModeClipID(), id("B"));
    // A take sync point alone counts as synced, so no take is left.
    edit("B", [](StackClip& c) { c.takeSyncPoint = CodableCMTime(at(1)); });
    store.openNextUnsyncedTake();
    EXPECT_EQ(store.statusMessage(), "All takes are synced.");
    EXPECT_FALSE(store.nextUnsyncedTake(std::nullopt));
}

TEST_F(StoreSync, TheSyncLineStartsAtTheBestKnownMoment) {
    StackClip guide = takeAt("Guide", 10, -1);
    StackClip take = takeAt("Alto", 10, 2);
    // Guide starting at -1 s gives zero.
    EXPECT_EQ(store.preferredSyncLineProjectTime(take, guide), MediaTime::zero()) << "the guide starts before 0";
    guide.timelineStart = CodableCMTime(at(1.5));
    EXPECT_EQ(store.preferredSyncLineProjectTime(take, guide), at(1.5));
    take.syncMarker = CodableCMTime(at(0.5));
    // Alto at 2 s with its marker 0.5 s in gives 2.5 s, ahead of the guide's start.
    EXPECT_EQ(store.preferredSyncLineProjectTime(take, guide), at(2.5)) << "the take's marker";
    playheadAt(4);
    // The playhead at 4 s outranks the take's marker.
    EXPECT_EQ(store.preferredSyncLineProjectTime(take, guide), at(4)) << "the playhead";
    guide.syncMarker = CodableCMTime(at(3));
    guide.guideSyncPoint = CodableCMTime(at(2));
    // Guide start 1.5 + guide point 2 = 3.5 s; the guide's sync point outranks the playhead and
    // the guide's own marker at 3.
    EXPECT_EQ(store.preferredSyncLineProjectTime(take, guide), at(3.5)) << "the guide's point";
}

TEST_F(StoreSync, TheSyncLineMarksGuideAndTakeWithinThem) {
    store.setGuideSyncLine(at(1));
    EXPECT_EQ(store.statusMessage(), "Choose a guide before setting the sync line.");
    // Guide at 1 s for 10 s, Alto at 3 s for 4 s, Bass at 0 for 10 s.
    store.setProject(projectWith({takeAt("Guide", 10, 1), takeAt("Alto", 4, 3), takeAt("Bass", 10)}));
    const auto revision = store.previewRevision();
    // Project time 0.5 s lies before the guide's start at 1 s, so the point clamps to 0.
    store.setGuideSyncLine(at(0.5));
    EXPECT_EQ(store.guideClip()->guideSyncPoint, CodableCMTime(MediaTime::zero()));
    // 20 s clamps to the guide's 10 s length; the point is stored on a 600 timescale but equals
    // at(10) in time.
    store.setGuideSyncLine(at(20));
    EXPECT_EQ(store.guideClip()->guideSyncPoint, CodableCMTime(at(10).convertScale(600)));
    EXPECT_EQ(store.guideClip()->guideSyncPoint->time(), at(10));
    EXPECT_EQ(store.statusMessage(), "Sync line set on the guide.");
    // Setting the guide's line does not rebuild the preview.
    EXPECT_EQ(store.previewRevision(), revision);

    store.commitSyncTake(id("Guide"), at(4));
    EXPECT_EQ(store.statusMessage(), "Choose a non-guide take to sync.");

    // Committing a take awaiting review moves nothing and ends the review.
    edit("Alto", [](StackClip& c) {
        timemap::ExternalSyncEvidence review;
        review.decision = ExternalSyncDecision::review;
        c.externalSyncEvidence = review;
    });
    edit("Bass", [](StackClip& c) { c.syncStatus = ClipSyncStatus::fineTuned; });
    const auto starts = std::make_pair(clipNamed("Alto").timelineStart, clipNamed("Bass").timelineStart);
    // Line at 4 s: guide point 4 - 1 = 3, Alto point 4 - 3 = 1; the review ends and Alto is synced
    // without a correction.
    store.commitSyncTake(id("Alto"), at(4));
    EXPECT_EQ(store.statusMessage(), "Take synced to the guide.");
    EXPECT_EQ(store.guideClip()->guideSyncPoint->time(), at(3));
    EXPECT_EQ(clipNamed("Alto").takeSyncPoint->time(), at(1));
    EXPECT_EQ(clipNamed("Alto").syncStatus, ClipSyncStatus::synced);
    EXPECT_EQ(label(clipNamed("Alto")), "Synced");
    EXPECT_FALSE(clipNamed("Alto").manualTimingCorrection);
    // 12 s lies past Bass's end at 10 s and the guide's at 11 s: no point is set, and Bass's
    // status and the guide's point stay.
    store.commitSyncTake(id("Bass"), at(12));
    EXPECT_EQ(clipNamed("Bass").syncStatus, ClipSyncStatus::fineTuned);
    EXPECT_FALSE(clipNamed("Bass").takeSyncPoint) << "the line lies beyond the take's end";
    EXPECT_EQ(store.guideClip()->guideSyncPoint->time(), at(3)) << "and beyond the guide's";
    // Committing moves no take.
    EXPECT_EQ(std::make_pair(clipNamed("Alto").timelineStart, clipNamed("Bass").timelineStart), starts);
    EXPECT_EQ(store.previewRevision(), revision + 2);
}

// What a user does in Sync Mode: drag the take near its place, nudge it the rest of the
// way, press Done wherever the sync line happens to stand.
TEST_F(StoreSync, ATakeLinedUpByHandStaysWhereTheUserLeftIt) {
    store.setProject(projectWith({takeAt("Guide", 60), takeAt("Bass", 40), takeAt("Late", 40)}));
    // Bass is lined up at +22.165 s with the line on a cue 8.050 s into it.
    store.openSyncMode(id("Bass"));
    // Slid 22.165 s and committed at 30.215 s, the cue is 30.215 - 22.165 = 8.050 s into Bass.
    store.slideSyncTake(id("Bass"), 22.165);
    store.commitSyncTake(id("Bass"), at(30.215));
    ASSERT_EQ(presentation::SyncGuidePresentation::statusFor(clipNamed("Bass"), store.guideClip()),
              presentation::SyncGuideStatus::linedUp);

    // Late is dragged to +15 s, nudged to +14.999 s and committed with the line at the
    // guide's start, before the take begins: nothing of the take lies under the line.
    store.openSyncMode(id("Late"));
    store.slideSyncTake(id("Late"), 15);
    // -1 ms: 15 s becomes 14.999 s.
    store.fineTuneSyncTake(id("Late"), -1);
    // The line at 0 lies before Late's start at 14.999 s.
    store.commitSyncTake(id("Late"), at(0));
    const StackClip& late = clipNamed("Late");
    EXPECT_EQ(late.timelineStart.time(), at(14.999));
    EXPECT_FALSE(late.takeSyncPoint) << "a point the user never marked";
    EXPECT_FALSE(late.syncMarker);
    EXPECT_EQ(late.syncStatus, ClipSyncStatus::fineTuned);
    EXPECT_EQ(label(late), "Fine-tuned");
    EXPECT_EQ(store.guideClip()->guideSyncPoint->time(), MediaTime::zero()) << "the line is on the guide";

    // "Line up to guide" has nothing to line up from and moves nothing.
    store.setSelectedClipID(id("Late"));
    // Late has no take point, so lining up is not offered and moves nothing.
    EXPECT_FALSE(store.canAlignSelectedToReference());
    store.alignSelectedToReference();
    EXPECT_EQ(clipNamed("Late").timelineStart.time(), at(14.999));

    // Bass's cue no longer lies under the guide's new point (it would be before Bass
    // starts), so Bass keeps its place and loses a pair that would move it.
    EXPECT_EQ(clipNamed("Bass").timelineStart.time(), at(22.165));
    EXPECT_FALSE(clipNamed("Bass").takeSyncPoint);

    // A resync that finds no slate moves neither.
    harness.slateIn("Bass", {});
    harness.slateIn("Late", {});
    harness.run(store.resyncStackFromSlate());
    EXPECT_EQ(clipNamed("Late").timelineStart.time(), at(14.999));
    EXPECT_EQ(clipNamed("Bass").timelineStart.time(), at(22.165));
}

TEST_F(StoreSync, AResyncWithoutAGuidePointOrASlateMovesNothing) {
    // Alto's cue was marked 2 s into it, but nothing was ever marked on the guide: the
    // resync's standard slate time is no point of the user's, so it lines nothing up.
    store.setProject(projectWith({takeAt("Guide", 60), takeAt("Alto", 40, 5)}));
    // Alto starts at 5 s with its point and marker 2 s in; the guide has no point.
    edit("Alto", [](StackClip& c) {
        c.takeSyncPoint = CodableCMTime(at(2));
        c.syncMarker = CodableCMTime(at(2));
    });
    harness.slateIn("Alto", {});
    harness.run(store.resyncStackFromSlate());
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(5));
    EXPECT_EQ(clipNamed("Alto").takeSyncPoint->time(), at(2));
    EXPECT_FALSE(store.guideClip()->guideSyncPoint);
    EXPECT_FALSE(store.guideClip()->syncMarker);
    // The failure carries the no-slate message.
    ASSERT_TRUE(store.statusFailure());
    EXPECT_EQ(store.statusFailure()->message,
              "No slate timing was found. Re-import the takes or check them in Sync Mode.");
}

TEST_F(StoreSync, LinedUpTakesKeepTheirPlaceWhenTheGuidesPointOrTheTakeMoves) {
    store.setProject(projectWith({takeAt("Guide", 60), takeAt("Alto", 40, 2), takeAt("Bass", 40, 5)}));
    // Alto at 2 s, line at 10 s: Alto point 8 s, guide point 10 s.
    store.commitSyncTake(id("Alto"), at(10));
    ASSERT_EQ(clipNamed("Alto").takeSyncPoint->time(), at(8));

    // The line moved on the guide for another take: Alto's point follows to the moment of
    // Alto now under it.
    store.setGuideSyncLine(at(12));
    EXPECT_EQ(clipNamed("Alto").takeSyncPoint->time(), at(10));
    EXPECT_EQ(clipNamed("Alto").syncMarker->time(), at(10));
    // Bass at 5 s, line at 12 s: Bass point 7 s.
    store.commitSyncTake(id("Bass"), at(12));

    // Nudged by ear after it was lined up: it stays lined up where the nudge put it.
    store.fineTuneSyncTake(id("Alto"), 40);
    store.setSelectedClipID(id("Alto"));
    store.updateSelectedTimingDeferredPreview(
        [](StackClip& c) { c = engines::TimelineAlignmentEngine::millisecondNudge(c, 10); });
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(2.05));
    EXPECT_EQ(presentation::SyncGuidePresentation::statusFor(clipNamed("Alto"), store.guideClip()),
              presentation::SyncGuideStatus::linedUp);

    // Marking the guide's cue anew, a take's cue, a resync reusing saved points: none of
    // them takes the nudge back.
    store.setSelectedClipID(id("Guide"));
    // Guide cue marked anew at 20 s.
    playheadAt(20);
    store.setSelectedMarkerAtPlayhead();
    store.setSelectedClipID(id("Bass"));
    // Bass at 5 s, playhead 9 s: point 4 s in, so lining up to the guide's 20 s puts Bass at 16 s.
    playheadAt(9);
    store.setSelectedMarkerAtPlayhead();
    harness.slateIn("Alto", {});
    harness.slateIn("Bass", {});
    harness.run(store.resyncStackFromSlate());
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(2.05));
    store.setSelectedClipID(id("Alto"));
    store.alignSelectedToReference();
    EXPECT_EQ(clipNamed("Alto").timelineStart.time(), at(2.05));
    // Bass's own marked cue (4 s into it) was lined up with the guide's at 20 s.
    EXPECT_EQ(clipNamed("Bass").timelineStart.time(), at(16));
}

TEST_F(StoreSync, ATakeCommittedAfterAnUnplacedAudioMatchIsSynced) {
    store.setProject(projectWith({takeAt("Guide", 20), takeAt("Alto", 10, 1), takeAt("Bass", 10, 2)}));
    for (const char* name : {"Alto", "Bass"}) {
        // Both takes carry insufficient evidence and need sync.
        edit(name, [](StackClip& c) {
            timemap::ExternalSyncEvidence none;
            none.decision = ExternalSyncDecision::insufficientEvidence;
            c.externalSyncEvidence = none;
            c.syncStatus = ClipSyncStatus::needsSync;
        });
    }
    // "Next take" on Alto, unmoved: it is committed and Sync Mode goes on to Bass.
    store.openSyncMode(id("Alto"));
    // Committed without being moved, Alto becomes synced and the next take opens.
    store.commitSyncTake(id("Alto"), at(3));
    store.openNextUnsyncedTake();
    EXPECT_EQ(label(clipNamed("Alto")), "Synced");
    EXPECT_EQ(store.syncModeClipID(), id("Bass"));
    store.commitSyncTake(id("Bass"), at(3));
    store.openNextUnsyncedTake();
    EXPECT_EQ(store.statusMessage(), "All takes are synced.");
    // Sync Mode stays on Bass when no take is left.
    EXPECT_EQ(store.syncModeClipID(), id("Bass")) << "nothing reopened";
}

TEST_F(StoreSync, AuditionPlaysFromTheSyncLineRebuildingOnlyAStalePreview) {
    store.setProject(projectWith({takeAt("Guide", 10), takeAt("Alto", 10)}));
    // Sync Mode is not open, so there is no selected take to play against.
    harness.run(store.playSyncPlayback(at(2), engines::SyncAuditionMode::both, true));
    EXPECT_EQ(store.statusMessage(), "Choose a guide and selected take before playing.");
    store.openSyncMode(id("Alto"));

    // The store renders at 541.5 x 961; a preview of 540 x 960 for its revision serves.
    store.updatePreviewPerformance({{1000, 1000}, 1, "Full preview", 0.5});
    store.updatePreviewPerformance({{541.5, 961}, 1, "Full preview", 0.5});
    ASSERT_EQ(store.previewRenderSize(), (media::Size{541.5, 961}));
    harness.run(player.rebuildPreview(store.project(), {540, 960}, store.previewRevision(), 0.5));
    // playLoop then pause leaves a loop window that the audition must clear.
    player.playLoop(at(5));
    player.pause();
    const int builds = harness.builds();
    // Guide only, with restart: the preview built for this revision is reused, so no new build.
    harness.run(store.playSyncPlayback(at(2), engines::SyncAuditionMode::guideOnly, true));
    EXPECT_EQ(harness.builds(), builds);
    EXPECT_EQ(store.statusMessage(), "Playing from sync line.");
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), at(2));
    EXPECT_FALSE(player.loopWindow());
    EXPECT_EQ(player.playbackFrameRate(), 30);
    EXPECT_EQ(player.duration(), at(10));
    // The mix lists guide then take: only the guide is heard.
    const auto volumes = player.player().audioMix();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].volume, 1.0f) << "the guide";
    EXPECT_EQ(volumes[1].volume, 0.0f) << "the take is not heard";
    player.pause();

    // A newer revision is rebuilt first; without a restart playback goes on from where it is.
    store.markPreviewDirty();
    // Without a restart, playback goes on from where it was rather than jumping to 7 s.
    harness.run(store.playSyncPlayback(at(7), engines::SyncAuditionMode::both, false));
    EXPECT_EQ(harness.builds(), builds + 1);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NE(player.currentTime(), at(7));
    player.pause();

    // A preview that cannot be built says why and plays nothing.
    StackProject broken = store.project();
    broken.name = "broken";
    store.setProject(broken);
    store.markPreviewDirty();
    harness.run(store.playSyncPlayback(at(2), engines::SyncAuditionMode::both, true));
    ASSERT_TRUE(player.errorMessage());
    EXPECT_EQ(store.statusMessage(), *player.errorMessage());
    EXPECT_FALSE(player.isPlaying());
}

}  // namespace
}  // namespace dz::stores
