/*
 * Exercises BuildPerformanceCoordinator::build, which takes a stack project with a guide clip and
 * takes and returns a BuiltPerformance holding the rebuilt project, a draft plan and a render
 * plan. Helpers make a project of 10 s takes with non-default audio, master bus and layout
 * settings, so the tests can see that the build replaces them, and the caller's copy is checked to
 * be unchanged. The failure tests pin the order in which errors outrank each other. TimingFixture
 * builds a guide and one take whose timing evidence varies, and expectDecision checks each such
 * case against one common set of assertions on role, mute, sync status, start and accepted map
 * ids.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Engines/BuildPerformanceCoordinator.h"
#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "DozazedizTimeMap/TimeMapFixtures.h"

namespace dz::engines {
namespace {

using domain::DraftClipRole;
using domain::RationalTime;
using domain::TimeMapID;
using media::MediaTime;
using models::ClipSyncStatus;
using models::StackClip;
using models::StackProject;
using timemap::ExternalSyncDecision;
using timemap::ExternalSyncEvidence;
using timemap::ManualTimingCorrectionEvidence;
using timemap::TimeMap;
using timemap::TimeMapClass;
using namespace dz::timemap::testing;
using Kind = BuildPerformanceError::Kind;

// A take of 10 s at the start of the timeline, reviewed by hand, with settings the build
// must replace.
StackClip take(const std::string& name) {
    StackClip::Parameters p;
    p.assetID = domain::AssetID();
    p.filePath = "/takes/" + name + ".mov";
    p.name = name;
    // 300 at timescale 30 is 10 s, which the render plan later reports as RationalTime(10, 1).
    p.duration = MediaTime::make(300, 30);
    p.timelineStart = MediaTime::zero();
    // Starting as synced with no map makes the take count as reviewed, so the build keeps its
    // placement and accepts it, as the kReviewed case shows.
    p.syncStatus = ClipSyncStatus::synced;
    // Non-default audio values: the build must overwrite them with its own level and pan, set the
    // four flags to false and set the last value to 0, as the first test checks.
    p.audioSettings = models::ClipAudioSettings{2.5, 0.9, true, true, true, true, 0.4};
    return StackClip::make(p);
}

// The guide first, then `takes` more.
StackProject project(int takes) {
    StackProject::Fields f;
    f.name = "Draft";
    f.clips.push_back(take("guide"));
    // The guide has no sync status, and the first test checks that the build leaves it that way.
    f.clips.back().syncStatus.reset();
    for (int i = 0; i < takes; ++i) f.clips.push_back(take("take" + std::to_string(i + 1)));
    // The first clip is the guide; tests that reorder clips keep this id, so the guide role moves
    // with the clip.
    f.referenceClipID = f.clips.front().id;
    // A master bus the build must replace; the gainDB of 4 is what the caller's copy still holds
    // afterwards.
    f.masterBus = models::MasterBusSettings{4, false, false, 0.5, 80, 3};
    return StackProject(std::move(f));
}

// Returns the kind of the BuildPerformanceError the build throws, or nullopt when the build
// succeeds; any other exception escapes to gtest.
std::optional<Kind> failure(const StackProject& p) {
    try {
        BuildPerformanceCoordinator::build(p);
    } catch (const BuildPerformanceError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// Returns the thrown error so its kind and message can be compared. On success it records a test
// failure and returns a noGuide error only so that the function has a value to return.
BuildPerformanceError thrown(const StackProject& p) {
    try {
        BuildPerformanceCoordinator::build(p);
    } catch (const BuildPerformanceError& e) {
        return e;
    }
    ADD_FAILURE() << "the build succeeded";
    return BuildPerformanceError::noGuide();
}

// Finds a clip by id so assertions do not depend on clip order; the logic_error fails the test if
// the build dropped the clip.
const StackClip& clipWithID(const StackProject& p, const crypto::Uuid& id) {
    for (const StackClip& c : p.clips())
        if (c.id == id) return c;
    throw std::logic_error("no such clip");
}

// Finds the draft suggestion for a clip id, failing the test through the logic_error when the plan
// has none.
const domain::DraftClipSuggestion& suggestionFor(const BuiltPerformance& b, const crypto::Uuid& id) {
    for (const auto& s : b.draftPlan.suggestions)
        if (s.clipID == id) return s;
    throw std::logic_error("no such suggestion");
}

// ---- levels, pans and the plans -----------------------------------------------------------

TEST(BuildPerformance, EightClipsGetTheirLevelsPansAndPlans) {
    // One guide and seven takes, the largest count the tests use, which selects the eight grid.
    StackProject source = project(7);
    const BuiltPerformance built = BuildPerformanceCoordinator::build(source);

    // The guide is at -6 dB, the first non-guide take is the lead at -5 dB, and every backing take
    // is at -9 dB.
    const std::vector<std::int64_t> levels = {-6, -5, -9, -9, -9, -9, -9, -9};
    // The guide and the lead sit in the centre; backing takes alternate left and right in pairs at
    // 0.35, 0.6 and 0.18.
    const std::vector<double> pans = {0, 0, -0.35, 0.35, -0.6, 0.6, -0.18, 0.18};
    // The draft plan stores pan in hundredths and the render plan in thousandths, so -0.35 becomes
    // -35 and -350.
    const std::vector<std::int64_t> hundredths = {0, 0, -35, 35, -60, 60, -18, 18};
    const std::vector<std::int64_t> permille = {0, 0, -350, 350, -600, 600, -180, 180};
    const std::vector<DraftClipRole> roles = {DraftClipRole::guide,   DraftClipRole::lead,    DraftClipRole::backing,
                                              DraftClipRole::backing, DraftClipRole::backing, DraftClipRole::backing,
                                              DraftClipRole::backing, DraftClipRole::backing};
    ASSERT_EQ(built.project.clips().size(), 8u);
    ASSERT_EQ(built.draftPlan.suggestions.size(), 8u);
    ASSERT_EQ(built.renderPlan.clips.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const StackClip& clip = built.project.clips()[i];
        // The build keeps every clip id in its original order.
        EXPECT_EQ(clip.id, source.clips()[i].id);
        EXPECT_EQ(clip.audioSettings,
                  (models::ClipAudioSettings{static_cast<double>(levels[i]), pans[i], false, false, false, false, 0}));
        const auto& s = built.draftPlan.suggestions[i];
        EXPECT_EQ(s.clipID, clip.id);
        EXPECT_EQ(s.assetID, clip.assetID);
        EXPECT_EQ(s.role, roles[i]);
        EXPECT_EQ(s.volumeDB, levels[i]);
        EXPECT_EQ(s.pan, hundredths[i]);
        EXPECT_FALSE(s.muted);
        EXPECT_EQ(s.timeMapID, std::nullopt);
        const auto& r = built.renderPlan.clips[i];
        EXPECT_EQ(r.clipID, clip.id);
        EXPECT_EQ(r.volumeDB, levels[i]);
        EXPECT_EQ(r.panPermille, permille[i]);
        EXPECT_FALSE(r.muted);
        // Each take's 10 s duration and zero start reach the render plan as exact rationals.
        EXPECT_EQ(r.duration, RationalTime(10, 1));
        EXPECT_EQ(r.timelineStart, RationalTime::zero());
        // The eight grid, as the layout engine gives it, in fixed point.
        EXPECT_EQ(clip.visualLayout,
                  CanvasLayoutEngine::transform(models::LayoutPreset::eightGrid, static_cast<int>(i), 8, source.canvas));
        // Render coordinates are the layout's x and y rounded to the nearest integer.
        EXPECT_EQ(r.x, std::llround(clip.visualLayout.x));
        EXPECT_EQ(r.y, std::llround(clip.visualLayout.y));
        EXPECT_EQ(r.scalePermille, 250);
        // Stacking order follows clip position.
        EXPECT_EQ(r.zIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(r.opacityPermille, 1000);
        EXPECT_EQ(r.rotationMilliDegrees, 0);
        EXPECT_EQ(r.cropXPermille, 0);
        EXPECT_EQ(r.cropYPermille, 0);
        EXPECT_EQ(r.cropWidthPermille, 1000);
        EXPECT_EQ(r.cropHeightPermille, 1000);
    }
    // Clip 5 lands at x 810, three quarters of the 1080 width, and y 1200 in the eight grid.
    EXPECT_EQ(built.renderPlan.clips[5].x, 810);
    EXPECT_EQ(built.renderPlan.clips[5].y, 1200);

    // The guide's sync status is left alone; every reviewed take is synced again.
    EXPECT_EQ(built.project.clips()[0].syncStatus, std::nullopt);
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(built.project.clips()[i].syncStatus, ClipSyncStatus::synced);

    const auto& d = built.draftPlan;
    EXPECT_EQ(d.schemaVersion, 1);
    EXPECT_EQ(d.projectID, source.id);
    EXPECT_TRUE(d.acceptedTimeMapIDs.empty());
    EXPECT_TRUE(d.ambiguousClipIDs.empty());
    EXPECT_EQ(d.layoutStyle, "8-grid");
    // The last explanation changes when takes are muted, as expectDecision and the counting test
    // check.
    EXPECT_EQ(d.explanations,
              (std::vector<dz::text::CanonicalString>{
                  "Applied Choir Grid for 8 takes.",
                  "Set conservative clip levels and stereo positions with light final-bus compression and safety "
                  "limiting.",
                  "Every non-guide take has accepted timing for this draft."}));
    // Both plans carry the same producer stamp, with no value in its final optional part.
    const domain::ProducerVersion stamp{1, "Dozazediz.BuildPerformance", "1.0.0", std::nullopt};
    EXPECT_EQ(d.producer, stamp);

    const auto& r = built.renderPlan;
    EXPECT_EQ(r.schemaVersion, 1);
    EXPECT_EQ(r.projectID, source.id);
    // Canvas size and rate come from the project canvas; frameRateMilliFPS is the rate times 1000,
    // so 30 fps gives 30000.
    EXPECT_EQ(r.canvasWidth, 1080);
    EXPECT_EQ(r.canvasHeight, 1920);
    EXPECT_EQ(r.frameRateMilliFPS, 30000);
    // The master gain of -1 dB appears both as whole dB and as tenths, -10.
    EXPECT_EQ(r.masterGainDB, -1);
    EXPECT_EQ(r.masterGainDBTenths, -10);
    EXPECT_TRUE(r.masterCompressorEnabled);
    EXPECT_TRUE(r.masterLimiterEnabled);
    EXPECT_EQ(r.masterGlueCompressionPermille, 200);
    EXPECT_EQ(r.masterGlueMakeupDBTenths, 0);
    EXPECT_EQ(r.producer, stamp);

    // The project's master bus is replaced, and the project stores copies equal to both returned
    // plans.
    EXPECT_EQ(built.project.masterBus, (models::MasterBusSettings{-1.0, true, true, 0, 20, 0}));
    EXPECT_EQ(built.project.draftPlan, built.draftPlan);
    EXPECT_EQ(built.project.renderPlan, built.renderPlan);
    // Everything else of the project stays, and the caller's copy is untouched.
    EXPECT_EQ(built.project.id, source.id);
    EXPECT_EQ(built.project.name, source.name);
    EXPECT_EQ(built.project.referenceClipID(), source.referenceClipID());
    // The build works on a copy: the source still has no draft plan and keeps its gain of 4.
    EXPECT_EQ(source.draftPlan, std::nullopt);
    EXPECT_EQ(source.masterBus.gainDB, 4);
}

TEST(BuildPerformance, BuiltProjectSurvivesTheProjectFile) {
    const BuiltPerformance built = BuildPerformanceCoordinator::build(project(3));
    // Encoding and decoding the built project must give back an equal project, so every field the
    // build sets has to survive the project document.
    EXPECT_EQ(models::decodeProjectDocument(models::encodeProjectDocument(built.project)), built.project);
}

TEST(BuildPerformance, PresetFollowsTheNumberOfClips) {
    struct Case {
        int takes;
        models::LayoutPreset preset;
        const char* style;
        const char* explanation;
    };
    // Two clips use side by side, three or four the quartet grid, five to eight the choir grid;
    // the explanation counts clips including the guide, so 1 take reads as 2.
    const std::vector<Case> cases = {
        {1, models::LayoutPreset::twoSideBySide, "2-side-by-side", "Applied Duet Side by Side for 2 takes."},
        {2, models::LayoutPreset::fourGrid, "4-grid", "Applied Quartet Grid for 3 takes."},
        {3, models::LayoutPreset::fourGrid, "4-grid", "Applied Quartet Grid for 4 takes."},
        {4, models::LayoutPreset::eightGrid, "8-grid", "Applied Choir Grid for 5 takes."},
        {7, models::LayoutPreset::eightGrid, "8-grid", "Applied Choir Grid for 8 takes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        StackProject p = project(c.takes);
        // A user's rotation, crop and opacity do not survive the layout.
        p.updateClip(p.clips().back().id, [](StackClip& clip) {
            clip.visualLayout.rotationDegrees = 90;
            clip.visualLayout.crop = models::CropRect{0.1, 0.1, 0.5, 0.5};
            clip.visualLayout.opacity = 0.3;
        });
        const BuiltPerformance built = BuildPerformanceCoordinator::build(p);
        EXPECT_EQ(built.draftPlan.layoutStyle, c.style);
        EXPECT_EQ(built.draftPlan.explanations.front(), c.explanation);
        const int count = c.takes + 1;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(built.project.clips()[i].visualLayout, CanvasLayoutEngine::transform(c.preset, i, count, p.canvas));
    }
    const BuiltPerformance quartet = BuildPerformanceCoordinator::build(project(3));
    // In the quartet grid clip 3 sits at 810 by 1440, three quarters of each canvas dimension, at
    // half scale.
    EXPECT_EQ(quartet.renderPlan.clips[3].x, 810);
    EXPECT_EQ(quartet.renderPlan.clips[3].y, 1440);
    EXPECT_EQ(quartet.renderPlan.clips[3].scalePermille, 500);
}

TEST(BuildPerformance, GuideThatIsNotFirstIsSkippedByLeadAndBackingOrder) {
    StackProject p = project(3);
    std::vector<StackClip> clips = p.clips();
    std::swap(clips[0], clips[1]);  // take1, guide, take2, take3
    p.replaceClips(clips);
    const BuiltPerformance built = BuildPerformanceCoordinator::build(p);
    // The lead is the first non-guide clip even when it comes before the guide; backing pans start
    // with the first backing take.
    const std::vector<DraftClipRole> roles = {DraftClipRole::lead, DraftClipRole::guide, DraftClipRole::backing,
                                              DraftClipRole::backing};
    const std::vector<std::int64_t> levels = {-5, -6, -9, -9};
    const std::vector<std::int64_t> pans = {0, 0, -35, 35};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built.draftPlan.suggestions[i].clipID, clips[i].id);
        EXPECT_EQ(built.draftPlan.suggestions[i].role, roles[i]);
        EXPECT_EQ(built.draftPlan.suggestions[i].volumeDB, levels[i]);
        EXPECT_EQ(built.draftPlan.suggestions[i].pan, pans[i]);
    }
    // The guide keeps a fixed explanation wherever it sits in the list.
    EXPECT_EQ(built.draftPlan.suggestions[1].explanation, "Kept this take as the project guide and timing reference.");
}

// ---- failures -----------------------------------------------------------------------------

TEST(BuildPerformance, FailuresComeInOrder) {
    // Each lambda takes the project by value and returns a broken copy, so faults can be stacked
    // to check which error wins.
    const StackProject base = project(2);
    const auto guideOnly = [&](StackProject p) {
        p.replaceClips({p.clips().front()});
        return p;
    };
    const auto noGuide = [](StackProject p) {
        p.setReferenceClip(std::nullopt);
        return p;
    };
    const auto repeated = [](StackProject p) {
        std::vector<StackClip> clips = p.clips();
        // Duplicating the last clip gives two clips with the same id, which the build reports as
        // invalidProject.
        clips.push_back(clips.back());
        p.replaceClips(clips);
        return p;
    };
    const auto badCanvas = [](StackProject p) {
        // One past the 16384 maximum width.
        p.canvas.width = 16385;
        return p;
    };
    const auto emptyTake = [](StackProject p) {
        // A zero duration on the first take after the guide.
        p.updateClip(p.clips()[1].id, [](StackClip& c) { c.duration = models::CodableCMTime(MediaTime::make(0, 30)); });
        return p;
    };

    struct Case {
        const char* name;
        StackProject project;
        Kind expected;
        const char* message;
    };
    // Precedence, highest first: noGuide, which also covers an empty project, then noTakes,
    // invalidProject, invalidCanvas and invalidClip; each case adds the next fault on top of the
    // lower ones.
    const std::vector<Case> cases = {
        {"no clips at all", StackProject(), Kind::noGuide, "Choose a guide before building the performance."},
        {"no guide over everything else", noGuide(badCanvas(repeated(emptyTake(base)))), Kind::noGuide,
         "Choose a guide before building the performance."},
        {"guide only, bad canvas", badCanvas(guideOnly(base)), Kind::noTakes,
         "Add at least one take before building the performance."},
        {"repeated ids over canvas and clip", badCanvas(repeated(emptyTake(base))), Kind::invalidProject,
         "This project contains conflicting take records. Remove and re-import the affected take."},
        {"bad canvas over clip", badCanvas(emptyTake(base)), Kind::invalidCanvas,
         "The video size or frame rate is invalid. Create a new project and import the takes again."},
        {"empty take", emptyTake(base), Kind::invalidClip,
         "A take has an unreadable duration. Remove that take and import it again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BuildPerformanceError e = thrown(c.project);
        EXPECT_EQ(e.kind(), c.expected);
        EXPECT_STREQ(e.what(), c.message);
    }
    // No case here reaches invalidTiming, so its message is checked on an error made directly.
    EXPECT_STREQ(BuildPerformanceError::invalidTiming(crypto::Uuid::random()).what(),
                 "A take has timing that cannot be used. Open Sync Mode and check its timing before building again.");
}

TEST(BuildPerformance, CanvasBounds) {
    struct Case {
        double width, height, frameRate;
        bool passes;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Width and height must lie in 2 to 16384 and the frame rate in 1 to 240; NaN, infinity and
    // the 1.9 width below the minimum fail.
    const std::vector<Case> cases = {
        {2, 2, 1, true},          {16384, 16384, 240, true}, {16385, 1920, 30, false}, {1080, 16385, 30, false},
        {1080, 1920, 0.5, false}, {1080, 1920, 241, false},  {1.9, 1920, 30, false},   {1080, 1920, nan, false},
        {inf, 1920, 30, false},   {1080, nan, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " @ " << c.frameRate);
        StackProject p = project(1);
        p.canvas = models::CanvasFrame{c.width, c.height, c.frameRate};
        if (c.passes) {
            const BuiltPerformance built = BuildPerformanceCoordinator::build(p);
            EXPECT_EQ(built.renderPlan.canvasWidth, static_cast<std::int64_t>(c.width));
            EXPECT_EQ(built.renderPlan.canvasHeight, static_cast<std::int64_t>(c.height));
            // Passing sizes and rates are reported as the canvas values converted to integers, the
            // rate in thousandths.
            EXPECT_EQ(built.renderPlan.frameRateMilliFPS, static_cast<std::int64_t>(c.frameRate * 1000));
        } else {
            EXPECT_EQ(failure(p), Kind::invalidCanvas);
        }
    }
    StackProject ntsc = project(1);
    ntsc.canvas.frameRate = 29.97;
    // A fractional rate such as 29.97 must come out as 29970 milli-fps.
    EXPECT_EQ(BuildPerformanceCoordinator::build(ntsc).renderPlan.frameRateMilliFPS, 29970);
}

TEST(BuildPerformance, UnusableClipTimesNameTheFirstBadTake) {
    struct Case {
        const char* name;
        std::optional<MediaTime> duration;
        std::optional<MediaTime> start;
    };
    // Value 5 with a zero timescale, flagged valid.
    const MediaTime scaleless{5, 0, MediaTime::kValid, 0};
    const std::vector<Case> cases = {
        {"zero duration", MediaTime::make(0, 600), std::nullopt},
        {"negative duration", MediaTime::make(-1, 600), std::nullopt},
        {"invalid duration", MediaTime::invalid(), std::nullopt},
        {"infinite duration", MediaTime::positiveInfinity(), std::nullopt},
        {"duration without a timescale", scaleless, std::nullopt},
        {"invalid start", std::nullopt, MediaTime::invalid()},
        {"indefinite start", std::nullopt, MediaTime::indefinite()},
        {"start without a timescale", std::nullopt, scaleless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StackProject p = project(3);
        // The second and third takes are both bad; the second is named.
        for (std::size_t i : {2u, 3u})
            p.updateClip(p.clips()[i].id, [&](StackClip& clip) {
                if (c.duration) clip.duration = models::CodableCMTime(*c.duration);
                if (c.start) clip.timelineStart = models::CodableCMTime(*c.start);
            });
        const BuildPerformanceError e = thrown(p);
        // Comparing whole errors checks both the kind and the clip id.
        EXPECT_EQ(e, BuildPerformanceError::invalidClip(p.clips()[2].id));
    }
}

TEST(BuildPerformance, StartsAreKeptExactlyAndReducedInThePlan) {
    StackProject p = project(1);
    p.updateClip(p.clips()[1].id, [](StackClip& c) {
        // A negative start of -30000/60000 and a duration of 7200/600.
        c.timelineStart = models::CodableCMTime(MediaTime::make(-30000, 60000));
        c.duration = models::CodableCMTime(MediaTime::make(7200, 600));
    });
    const BuiltPerformance built = BuildPerformanceCoordinator::build(p);
    // The project keeps the start in its original timescale, while the plan reduces it to -1/2 and
    // the duration to 12/1; a negative start is accepted.
    EXPECT_EQ(built.project.clips()[1].timelineStart, models::CodableCMTime(MediaTime::make(-30000, 60000)));
    EXPECT_EQ(built.renderPlan.clips[1].timelineStart, RationalTime(-1, 2));
    EXPECT_EQ(built.renderPlan.clips[1].duration, RationalTime(12, 1));
}

// ---- timing decisions ---------------------------------------------------------------------

// The guide and one take whose timing evidence the cases vary.
struct TimingFixture {
    // Members are initialised in declaration order, so the ids and assets are read from the
    // project built just above.
    StackProject project = ::dz::engines::project(1);
    crypto::Uuid guideID = project.clips()[0].id;
    crypto::Uuid takeID = project.clips()[1].id;
    domain::AssetID guideAsset = *project.clips()[0].assetID;
    domain::AssetID takeAsset = *project.clips()[1].assetID;

    // A map that puts the take's start at 3/2 s.
    TimeMap map(TimeMapClass classification, std::int64_t num = 1, std::int64_t den = 1) const {
        // One segment over 0 to 10 placed at 3/2 s with rate num/den; the defaults give unit rate.
        TimeMap m = validMap({segment(rt(0), rt(10), rt(3, 2), num, den)});
        m.projectID = project.id;
        m.assetID = takeAsset;
        m.quality.classification = classification;
        return m;
    }

    // Automatic evidence for this project, guide and take, with m as its proposed map; the default
    // p95 of 12000 us lies under the 15000 us limit the external test finds.
    ExternalSyncEvidence evidence(const TimeMap& m, std::uint32_t p95 = 12000) const {
        ExternalSyncEvidence e;
        e.projectID = project.id;
        e.guideAssetID = guideAsset;
        e.takeAssetID = takeAsset;
        e.candidates = {{rt(3, 2), 0.95f, 400}};
        e.confidence = {0.9f, 0.95f, std::nullopt, 0.8f, 1.0f, 3000, p95, 0, 6, 6};
        e.decision = ExternalSyncDecision::automatic;
        e.proposedTimeMap = m;
        e.analyzedAt = dz::Date{800000000};
        e.producer = testProducer();
        return e;
    }

    ManualTimingCorrectionEvidence correction(std::optional<TimeMapID> base, RationalTime corrected) const {
        ManualTimingCorrectionEvidence c;
        c.baseTimeMapID = base;
        c.previousTimelineStart = rt(1);
        c.correctedTimelineStart = corrected;
        // The correction is self-consistent: the corrected start minus the previous start of 1 s.
        c.correction = corrected.subtracting(rt(1));
        c.correctedAt = dz::Date{800000100};
        c.producer = testProducer();
        return c;
    }

    // Edits only the take, leaving the guide as project made it.
    void edit(const std::function<void(StackClip&)>& change) { project.updateClip(takeID, change); }
};

// Expected explanations, one per timing outcome.
constexpr const char* kUntrusted = "Timing is not accepted yet; this take is muted until it is reviewed in Sync Mode.";
constexpr const char* kCapture = "Applied accepted instrumented-capture timing.";
constexpr const char* kExternal = "Applied accepted high-confidence local audio timing.";
constexpr const char* kManual = "Applied accepted manual timing evidence.";
constexpr const char* kCorrection = "Retained the saved manual correction on top of accepted timing evidence.";
constexpr const char* kReviewed = "Retained this take's reviewed timeline placement.";

struct Expected {
    bool usesMap;                     // the take's map id goes into the plans
    std::optional<RationalTime> start;  // the take's start afterwards
    const char* explanation;
    ClipSyncStatus status;
};

// An untrusted take keeps its zero start, is marked needsSync and takes no map.
const Expected kAmbiguous{false, RationalTime::zero(), kUntrusted, ClipSyncStatus::needsSync};

// Builds the fixture's project and checks the take against x: the take counts as ambiguous exactly
// when x carries kUntrusted, and then it is muted in the clip and both plans, gets the ambiguous
// role and is listed in ambiguousClipIDs; otherwise it is the lead.
void expectDecision(const TimingFixture& f, const Expected& x) {
    const BuiltPerformance built = BuildPerformanceCoordinator::build(f.project);
    const StackClip& clip = clipWithID(built.project, f.takeID);
    const auto& s = suggestionFor(built, f.takeID);
    const bool ambiguous = x.explanation == std::string(kUntrusted);
    // When a map is accepted, the id read from the built clip must be the one in the suggestion
    // and the only accepted id.
    const std::optional<TimeMapID> mapID =
        x.usesMap ? std::optional<TimeMapID>(TimeMapID(clip.timeMap->id)) : std::nullopt;

    EXPECT_EQ(s.explanation, x.explanation);
    EXPECT_EQ(s.role, ambiguous ? DraftClipRole::ambiguous : DraftClipRole::lead);
    EXPECT_EQ(s.muted, ambiguous);
    EXPECT_EQ(s.timeMapID, mapID);
    EXPECT_EQ(clip.audioSettings.mute, ambiguous);
    EXPECT_EQ(clip.syncStatus, x.status);
    EXPECT_EQ(RationalTime(clip.timelineStart.time()), *x.start);
    // The start is stored with a zero epoch.
    EXPECT_EQ(clip.timelineStart.time().epoch, 0);
    EXPECT_EQ(built.renderPlan.clips[1].timelineStart, *x.start);
    EXPECT_EQ(built.renderPlan.clips[1].muted, ambiguous);
    EXPECT_EQ(built.draftPlan.ambiguousClipIDs,
              ambiguous ? std::vector<crypto::Uuid>{f.takeID} : std::vector<crypto::Uuid>{});
    EXPECT_EQ(built.draftPlan.acceptedTimeMapIDs, mapID ? std::vector<TimeMapID>{*mapID} : std::vector<TimeMapID>{});
    EXPECT_EQ(built.draftPlan.explanations.back(), ambiguous
                                                       ? "Muted 1 take until their timing is reviewed in Sync Mode."
                                                       : "Every non-guide take has accepted timing for this draft.");
}

TEST(BuildPerformanceTiming, CaptureAndManualMaps) {
    struct Case {
        const char* name;
        TimeMapClass classification;
        std::int64_t num, den;
        Expected expected;
    };
    // Accepted capture maps move the take's start from 0 to the map's 3/2 s.
    const Expected capture{true, rt(3, 2), kCapture, ClipSyncStatus::synced};
    // Capture classes allow a rate deviation up to 1000 ppm: 1001/1000 is exactly 1000 ppm fast
    // and 9990010/10000000 is 999 ppm slow, while 1001 and 1100 ppm fail. Manual maps also fail at
    // 1001 ppm; assisted external and invalid classes are not accepted by this route.
    const std::vector<Case> cases = {
        {"instrumented, unit rate", TimeMapClass::instrumentedCapture, 1, 1, capture},
        {"verified, 1000 ppm", TimeMapClass::verifiedCapture, 1001, 1000, capture},
        {"calibrated, -999 ppm", TimeMapClass::calibratedCapture, 9990010, 10000000, capture},
        {"capture, 1100 ppm", TimeMapClass::instrumentedCapture, 10011, 10000, kAmbiguous},
        {"capture, 1001 ppm", TimeMapClass::verifiedCapture, 1001001, 1000000, kAmbiguous},
        {"manual", TimeMapClass::manual, 1, 1, {true, rt(3, 2), kManual, ClipSyncStatus::synced}},
        {"manual, 1001 ppm", TimeMapClass::manual, 1001001, 1000000, kAmbiguous},
        {"assisted external", TimeMapClass::assistedExternal, 1, 1, kAmbiguous},
        {"invalid class", TimeMapClass::invalid, 1, 1, kAmbiguous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimingFixture f;
        const TimeMap m = f.map(c.classification, c.num, c.den);
        f.edit([&](StackClip& clip) {
            clip.timeMap = m;
            // Clearing the status keeps the take from counting as reviewed, so only the map
            // decides.
            clip.syncStatus.reset();
        });
        expectDecision(f, c.expected);
    }
}

TEST(BuildPerformanceTiming, ExternalMatchNeedsMatchingAutomaticEvidence) {
    struct Case {
        const char* name;
        std::function<void(TimingFixture&, TimeMap&, ExternalSyncEvidence&)> change;
        bool accepted;
    };
    // External maps tolerate a larger rate deviation than capture maps, since 1100 ppm passes and
    // 1501 ppm fails, and need a p95 error of at most 15000 us, matching evidence for this project
    // and guide, an automatic decision and no hard failures.
    const std::vector<Case> cases = {
        {"as analysed", [](auto&, auto&, auto&) {}, true},
        {"p95 of 15000 us", [](auto&, auto&, auto& e) { e.confidence.predictedP95ErrorMicros = 15000; }, true},
        {"p95 of 15001 us", [](auto&, auto&, auto& e) { e.confidence.predictedP95ErrorMicros = 15001; }, false},
        {"1100 ppm",
         [](auto&, auto& m, auto&) {
             m.segments[0].rateNumerator = 10011;
             m.segments[0].rateDenominator = 10000;
         },
         true},
        {"1499.99 ppm",
         [](auto&, auto& m, auto&) {
             m.segments[0].rateNumerator = 9985;
             m.segments[0].rateDenominator = 10000;
         },
         true},
        {"1501 ppm",
         [](auto&, auto& m, auto&) {
             m.segments[0].rateNumerator = 1001501;
             m.segments[0].rateDenominator = 1000000;
         },
         false},
        {"decision review", [](auto&, auto&, auto& e) { e.decision = ExternalSyncDecision::review; }, false},
        {"proposed map differs", [](auto&, auto&, auto& e) { e.proposedTimeMap->quality.predictedP50ErrorMicros = 999; },
         false},
        {"no proposed map",
         [](auto&, auto&, auto& e) {
             e.proposedTimeMap.reset();
             e.decision = ExternalSyncDecision::insufficientEvidence;
         },
         false},
        {"evidence of another project", [](auto&, auto&, auto& e) { e.projectID = domain::ProjectID(); }, false},
        {"evidence against another guide", [](auto&, auto&, auto& e) { e.guideAssetID = domain::AssetID(); }, false},
        {"guide without an asset",
         [](auto& f, auto&, auto&) { f.project.updateClip(f.guideID, [](StackClip& g) { g.assetID.reset(); }); },
         false},
        {"evidence that does not validate", [](auto&, auto&, auto& e) { e.producer.component = " "; }, false},
        {"only a warning",
         [](auto&, auto& m, auto& e) {
             m.quality.warnings.push_back({"drift", "Slight drift."});
             e.proposedTimeMap = m;
         },
         true},
        {"a hard failure",
         [](auto&, auto& m, auto& e) {
             m.quality.hardFailures.push_back({"gap", "Audio gap."});
             e.proposedTimeMap = m;
         },
         false},
    };
    // Both external classes must meet the same conditions.
    for (const TimeMapClass classification : {TimeMapClass::exactExternalMatch, TimeMapClass::highConfidenceExternal}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << timemap::rawValue(classification) << ": " << c.name);
            TimingFixture f;
            TimeMap m = f.map(classification);
            ExternalSyncEvidence e = f.evidence(m);
            c.change(f, m, e);
            // Copies the edited map back into the evidence so the proposed map still matches the
            // clip's map, except where the case means them to differ or has removed the proposed
            // map.
            if (e.proposedTimeMap && c.name != std::string("proposed map differs")) e.proposedTimeMap = m;
            f.edit([&](StackClip& clip) {
                clip.timeMap = m;
                clip.externalSyncEvidence = e;
            });
            expectDecision(f, c.accepted ? Expected{true, rt(3, 2), kExternal, ClipSyncStatus::synced} : kAmbiguous);
        }
    }
    // An external-class map with no evidence at all is not accepted.
    TimingFixture withoutEvidence;
    const TimeMap m = withoutEvidence.map(TimeMapClass::exactExternalMatch);
    withoutEvidence.edit([&](StackClip& clip) { clip.timeMap = m; });
    expectDecision(withoutEvidence, kAmbiguous);
}

TEST(BuildPerformanceTiming, MapsThatDoNotBelongOrDoNotPlace) {
    struct Case {
        const char* name;
        std::function<void(TimingFixture&, TimeMap&)> change;
    };
    const std::vector<Case> cases = {
        {"map of another project", [](auto&, auto& m) { m.projectID = domain::ProjectID(); }},
        {"map of another asset", [](auto&, auto& m) { m.assetID = domain::AssetID(); }},
        {"take without an asset",
         [](auto& f, auto&) { f.project.updateClip(f.takeID, [](StackClip& c) { c.assetID.reset(); }); }},
        {"map that does not validate", [](auto&, auto& m) { m.schemaVersion = 0; }},
        {"hard failure", [](auto&, auto& m) { m.quality.hardFailures.push_back({"x", "Broken."}); }},
        {"two segments",
         [](auto&, auto& m) {
             // A map with more than one segment is not accepted, even when it covers the take.
             m.segments = {segment(rt(0), rt(5), rt(3, 2)), segment(rt(5), rt(10), rt(13, 2))};
         }},
        {"source time 0 outside the map", [](auto&, auto& m) { m.segments = {segment(rt(1), rt(10), rt(5, 2))}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimingFixture f;
        // Starts from a capture map that would be accepted, so each change alone causes the
        // rejection.
        TimeMap m = f.map(TimeMapClass::instrumentedCapture);
        c.change(f, m);
        f.edit([&](StackClip& clip) { clip.timeMap = m; });
        expectDecision(f, kAmbiguous);
    }
}

TEST(BuildPerformanceTiming, NeedsSyncWinsOverAnAcceptableMap) {
    TimingFixture f;
    const TimeMap m = f.map(TimeMapClass::instrumentedCapture);
    f.edit([&](StackClip& clip) {
        clip.timeMap = m;
        // An explicit needsSync outranks an acceptable map.
        clip.syncStatus = ClipSyncStatus::needsSync;
    });
    expectDecision(f, kAmbiguous);
}

TEST(BuildPerformanceTiming, ManualCorrections) {
    struct Case {
        const char* name;
        bool withMap;
        std::optional<ClipSyncStatus> status;
        // Gets the map's id; gives the correction, if any.
        std::function<std::optional<ManualTimingCorrectionEvidence>(const TimingFixture&, const TimeMapID&)> correction;
        Expected expected;
    };
    const RationalTime start = rt(7, 4);  // the take's start, as the correction left it
    const auto same = [start](const TimingFixture& f, const TimeMapID& id) { return f.correction(id, start); };
    // With a map, a correction is kept only when it names that map's id, ends at the take's
    // current start and is self-consistent. Without a map, synced or fineTuned keeps the
    // placement, and a correction on no map marks the take fineTuned; a correction naming a map
    // with no map present is rejected.
    const std::vector<Case> cases = {
        {"map with a matching correction", true, ClipSyncStatus::fineTuned, same,
         {true, start, kCorrection, ClipSyncStatus::fineTuned}},
        {"map with a correction on another map", true, ClipSyncStatus::fineTuned,
         [start](const TimingFixture& f, const TimeMapID&) { return f.correction(TimeMapID(), start); }, kAmbiguous},
        {"map with a correction on no map", true, ClipSyncStatus::fineTuned,
         [start](const TimingFixture& f, const TimeMapID&) { return f.correction(std::nullopt, start); }, kAmbiguous},
        {"map with a correction to another start", true, ClipSyncStatus::fineTuned,
         [](const TimingFixture& f, const TimeMapID& id) { return f.correction(id, rt(2)); }, kAmbiguous},
        {"map with an inconsistent correction", true, ClipSyncStatus::fineTuned,
         [start](const TimingFixture& f, const TimeMapID& id) {
             auto c = f.correction(id, start);
             c.correction = rt(5);
             return std::optional(c);
         },
         kAmbiguous},
        {"synced, no map", false, ClipSyncStatus::synced, nullptr, {false, start, kReviewed, ClipSyncStatus::synced}},
        {"fine-tuned without a correction", false, ClipSyncStatus::fineTuned, nullptr,
         {false, start, kReviewed, ClipSyncStatus::synced}},
        {"synced with a correction on no map", false, ClipSyncStatus::synced,
         [start](const TimingFixture& f, const TimeMapID&) { return f.correction(std::nullopt, start); },
         {false, start, kReviewed, ClipSyncStatus::fineTuned}},
        {"synced with a correction on a map", false, ClipSyncStatus::synced, same, kAmbiguous},
        {"no map, no status", false, std::nullopt, nullptr, kAmbiguous},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimingFixture f;
        const TimeMap m = f.map(TimeMapClass::verifiedCapture);
        const std::optional<ManualTimingCorrectionEvidence> correction =
            c.correction ? c.correction(f, TimeMapID(m.id)) : std::nullopt;
        f.edit([&](StackClip& clip) {
            // 105000/60000 is 7/4 s, the start the corrections claim.
            clip.timelineStart = models::CodableCMTime(MediaTime::make(105000, 60000));
            clip.syncStatus = c.status;
            if (c.withMap) clip.timeMap = m;
            clip.manualTimingCorrection = correction;
        });
        Expected expected = c.expected;
        // Untrusted takes keep their current start, here 7/4 rather than the zero in kAmbiguous.
        if (expected.explanation == std::string(kUntrusted)) expected.start = start;
        expectDecision(f, expected);
    }
}

TEST(BuildPerformanceTiming, AmbiguousTakesAreCountedAndBackingPansStillAdvance) {
    StackProject p = project(4);
    // Clips 2 and 4 are the first and third backing takes.
    const crypto::Uuid first = p.clips()[2].id, second = p.clips()[4].id;
    for (const crypto::Uuid& id : {first, second})
        p.updateClip(id, [](StackClip& c) { c.syncStatus = ClipSyncStatus::needsSync; });
    const BuiltPerformance built = BuildPerformanceCoordinator::build(p);
    EXPECT_EQ(built.draftPlan.ambiguousClipIDs, (std::vector<crypto::Uuid>{first, second}));
    // The number of muted takes appears in the last explanation, with the noun in plural.
    EXPECT_EQ(built.draftPlan.explanations.back(), "Muted 2 takes until their timing is reviewed in Sync Mode.");
    // Muted takes still use a pan slot: clip 2 keeps -35 and clip 4 keeps -60, so clip 3 still
    // gets 35.
    const std::vector<std::int64_t> pans = {0, 0, -35, 35, -60};
    for (std::size_t i = 0; i < pans.size(); ++i) EXPECT_EQ(built.draftPlan.suggestions[i].pan, pans[i]) << i;
    EXPECT_TRUE(built.renderPlan.clips[2].muted);
    EXPECT_FALSE(built.renderPlan.clips[3].muted);
    EXPECT_TRUE(built.renderPlan.clips[4].muted);
}

}  // namespace
}  // namespace dz::engines
