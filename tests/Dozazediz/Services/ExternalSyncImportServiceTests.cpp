/*
 * Runs ExternalSyncImportService::analyze on a headless loop, with a background executor and an
 * ExternalSyncAudioAnalysisCoordinator whose gate callers wait at. The guide and the take are cut
 * from one synthetic performance, so the right answer is known. The tests check the proposed time
 * map and reuse of both cached analyses. They also check that context checks happen before any
 * file is read, and that a caller cancelled at the gate stops. Further checks cover release of the
 * gate after failures, persisting evidence per clip, and the inspector summary text.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Services/ExternalSyncImportService.h"
#include "Dozazediz/Services/SyncFixtures.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/ExternalSyncAnalysisError.h"
#include "Platform/Files/Files.h"
#include "Platform/Loop/HeadlessLoop.h"
#include "fixtures/DetachedTask.h"

using namespace dz::services;
using dz::timemap::ExternalSyncDecision;
using dz::timemap::ExternalSyncEvidence;
namespace fs = std::filesystem;

namespace {

// A guide of 14 s and a take that joined it 3 s in, for 9 s, in a noisier room.
struct Scene {
    dz::testing::SyncPackage package;
    dz::testing::PackageMedia guide;
    dz::testing::PackageMedia take;

    // The take is rendered from 3 s into the same performance for 9 s, then given noise and scaled
    // by 0.6. A correct match therefore puts its start at 3 s of the guide.
    Scene() {
        const dz::testing::SyntheticPerformance performance(14, 11);
        guide = package.addAudio("guide.m4a", performance.render(0, 1, 48000, 14 * 48000));
        std::vector<float> takeSamples = performance.render(3, 1, 48000, 9 * 48000);
        dz::testing::addNoise(takeSamples, 0.02f, 5);
        for (float& x : takeSamples) x *= 0.6f;
        take = package.addAudio("take.m4a", takeSamples);
    }
};

// Holds the loop, the executor and one coordinator shared by every analysis started through it.
// This lets a test run several analyses at once and watch the gate.
class Harness {
public:
    dz::loop::HeadlessLoop loop;
    dz::loop::BackgroundExecutor executor{loop, 2};
    ExternalSyncAudioAnalysisCoordinator coordinator{executor};

    using Started = std::shared_ptr<dz::testing::Captured<ExternalSyncEvidence>>;

    // Starts an analysis of the scene's own guide and take.
    Started start(const Scene& scene, dz::loop::CancellationToken token = {}) {
        return start(scene, scene.guide.clip, scene.take.clip, scene.take.descriptor, token);
    }
    Started start(const Scene& scene, const dz::models::StackClip& guide, const dz::models::StackClip& take,
               const dz::domain::AssetDescriptor& takeDescriptor, dz::loop::CancellationToken token = {}) {
        return dz::testing::start(ExternalSyncImportService::analyze(guide, scene.guide.descriptor, take, takeDescriptor,
                                                                     scene.package.projectID, scene.package.root,
                                                                     coordinator, token));
    }
    template <class T>
    T finish(const std::shared_ptr<dz::testing::Captured<T>>& task) {
        // Runs the loop until the task is done; get() then returns the result or rethrows the
        // task's error.
        loop.runUntil([&] { return task->done; });
        return std::move(task->outcome).get();
    }
};

// Runs f and returns the E it throws, so its kind and message can be checked. Any other outcome
// throws, which fails the test.
template <class E, class F>
E errorOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    throw std::runtime_error("expected error not thrown");
}

}  // namespace

TEST(ExternalSyncImportService, FindsTheTakesPlaceAndReusesBothAnalyses) {
    Scene scene;
    Harness h;
    const ExternalSyncEvidence evidence = h.finish(h.start(scene));
    EXPECT_EQ(evidence.decision, ExternalSyncDecision::automatic);
    EXPECT_EQ(evidence.projectID, scene.package.projectID);
    EXPECT_EQ(evidence.guideAssetID, scene.guide.descriptor.id);
    EXPECT_EQ(evidence.takeAssetID, scene.take.descriptor.id);
    ASSERT_TRUE(evidence.guideDerivative && evidence.takeDerivative);
    EXPECT_EQ(evidence.takeDerivative->assetID, scene.take.descriptor.id);
    ASSERT_TRUE(evidence.proposedTimeMap);
    const double start = evidence.proposedTimeMap->projectTime(dz::domain::RationalTime::zero()).seconds();
    // The project time of the take's zero is where the take starts on the guide: 3 s, within 2 ms.
    EXPECT_NEAR(start, 3.0, 0.002);
    // The gate is free again once the analysis has finished.
    EXPECT_FALSE(h.coordinator.gate().isHeld());

    // Both analyses come from the cache: the media files are not needed any more.
    fs::remove(scene.guide.path);
    fs::remove(scene.take.path);
    // The second run succeeds with both media files gone, so both analyses were read from the
    // cache.
    const ExternalSyncEvidence again = h.finish(h.start(scene));
    EXPECT_EQ(again.decision, evidence.decision);
    EXPECT_EQ(again.proposedTimeMap->segments, evidence.proposedTimeMap->segments);
}

TEST(ExternalSyncImportService, ClipsThatDoNotBelongTogetherFailBeforeAnyFileIsRead) {
    Scene scene;
    Harness h;
    dz::models::StackClip noAsset = scene.guide.clip;
    noAsset.assetID.reset();
    dz::models::StackClip otherAsset = scene.take.clip;
    otherAsset.assetID = dz::domain::AssetID();
    dz::domain::AssetDescriptor otherProject = scene.take.descriptor;
    otherProject.projectID = dz::domain::ProjectID();

    struct Case {
        const char* name;
        dz::models::StackClip guide;
        dz::models::StackClip take;
        dz::domain::AssetDescriptor takeDescriptor;
    };
    // Each case breaks one rule: the guide and take are one clip, the guide has no asset, the
    // take's clip names an asset other than its descriptor's, or the descriptor belongs to another
    // project.
    const Case cases[] = {
        {"same clip", scene.guide.clip, scene.guide.clip, scene.take.descriptor},
        {"guide without asset", noAsset, scene.take.clip, scene.take.descriptor},
        {"take of another asset", scene.guide.clip, otherAsset, scene.take.descriptor},
        {"take of another project", scene.guide.clip, scene.take.clip, otherProject},
    };
    for (const Case& c : cases) {
        const auto task = h.start(scene, c.guide, c.take, c.takeDescriptor);
        const auto error = errorOf<dz::timemap::ExternalSyncAnalysisError>([&] { h.finish(task); });
        EXPECT_EQ(error.kind(), dz::timemap::ExternalSyncAnalysisError::Kind::invalidContext) << c.name;
        EXPECT_STREQ(error.what(), "The guide and take do not belong to a valid sync context.");
    }
    // No cache folder exists, so none of the cases reached preparation.
    EXPECT_FALSE(fs::exists(scene.package.root / "Assets/Derived"));
}

TEST(ExternalSyncImportService, ACallerCancelledWhileWaitingStopsOnceAdmitted) {
    Scene scene;
    Harness h;
    bool release = false;
    // Holds a reader lease, checking every 5 ms until release is set, so that the analysis started
    // next has to wait at the gate.
    auto hold = [&]() -> dz::loop::Task<void> {
        auto lease = co_await h.coordinator.acquireReader();
        while (!release) co_await dz::loop::delay(h.loop, std::chrono::milliseconds(5));
    };
    auto holder = dz::testing::start(hold());
    dz::loop::CancellationToken token;
    const auto waiting = h.start(scene, token);
    h.loop.runUntilIdle();
    // Only the analysis is queued behind the holder.
    EXPECT_EQ(h.coordinator.gate().waitingCount(), 1u);
    // The token is cancelled while the analysis still waits, then the holder lets go. Once
    // admitted, the waiter must stop with CancellationError instead of preparing.
    token.cancel();
    release = true;
    EXPECT_THROW(h.finish(waiting), dz::loop::CancellationError);
    EXPECT_TRUE(holder->done);
    EXPECT_FALSE(fs::exists(scene.package.root / "Assets/Derived"));
    EXPECT_FALSE(h.coordinator.gate().isHeld());
}

TEST(ExternalSyncImportService, AFailedPreparationReleasesTheGateForTheNextCaller) {
    Scene scene;
    const auto movie = scene.package.addSilentMovie("picture.mov");
    Harness h;
    const auto failing = h.start(scene, scene.guide.clip, movie.clip, movie.descriptor);
    // Started right after the failing analysis, on the same coordinator.
    const auto next = h.start(scene);
    const auto error = errorOf<ExternalSyncAudioAnalysisError>([&] { h.finish(failing); });
    EXPECT_EQ(error.kind(), ExternalSyncAudioAnalysisError::Kind::missingAudioTrack);
    // The next caller is admitted and finishes normally after the failure.
    EXPECT_EQ(h.finish(next).decision, ExternalSyncDecision::automatic);
    EXPECT_FALSE(h.coordinator.gate().isHeld());
}

TEST(ExternalSyncImportService, AnUnusableGuideStartFailsAfterBothPreparations) {
    Scene scene;
    Harness h;
    dz::models::StackClip guide = scene.guide.clip;
    // An invalid media time for the guide's start cannot become a rational time.
    guide.timelineStart = dz::models::CodableCMTime(dz::media::MediaTime::invalid());
    const auto task = h.start(scene, guide, scene.take.clip, scene.take.descriptor);
    const auto error = errorOf<dz::domain::RationalTimeError>([&] { h.finish(task); });
    EXPECT_EQ(error.kind(), dz::domain::RationalTimeError::Kind::invalidCMTime);
    // The take's manifest exists, so the error came after the take's preparation had finished.
    EXPECT_TRUE(fs::exists(ExternalSyncAudioAnalysisService::cachePaths(scene.take.descriptor.id, scene.package.root).manifest));
}

TEST(ExternalSyncImportService, PersistKeepsTheLatestEvidenceOfAClip) {
    Scene scene;
    Harness h;
    const ExternalSyncEvidence first = h.finish(h.start(scene));
    ExternalSyncEvidence second = first;
    second.analyzedAt = first.analyzedAt.adding(60);

    const fs::path written = ExternalSyncImportService::persist(first, scene.take.clip.id, scene.package.root);
    // One file per take clip, named by the clip's ID.
    EXPECT_EQ(written, scene.package.root / "Diagnostics/ExternalSync" / (scene.take.clip.id.string() + "-sync.json"));
    EXPECT_EQ(ExternalSyncImportService::persist(second, scene.take.clip.id, scene.package.root), written);
    // Persisting again for the same clip replaces that file, so the folder holds a single entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(written.parent_path()), fs::directory_iterator()), 1);
    const std::string text = dz::files::readFile(written);
    EXPECT_EQ(dz::json::decode<ExternalSyncEvidence>(dz::json::parse(text)), second);
    // The file holds the pretty-sorted JSON of toJson.
    EXPECT_EQ(text, dz::json::write(second.toJson({}), dz::json::Style::prettySorted));

    ExternalSyncEvidence invalid = first;
    invalid.schemaVersion = 0;
    EXPECT_THROW(ExternalSyncImportService::persist(invalid, scene.take.clip.id, scene.package.root),
                 dz::timemap::ExternalSyncEvidenceValidationError);
    // Invalid evidence is refused, and the earlier file stays exactly as it was.
    EXPECT_EQ(dz::files::readFile(written), text);
}

TEST(ExternalSyncPresentation, InspectorSummary) {
    ExternalSyncEvidence evidence;
    evidence.decision = ExternalSyncDecision::automatic;
    evidence.confidence.predictedP95ErrorMicros = 12345;
    // 12345 µs is shown as 12.3 ms with one decimal, and 8000 µs keeps its .0.
    EXPECT_EQ(ExternalSyncPresentation::inspectorSummary(evidence), "Local audio match \u00B7 predicted p95 12.3 ms");
    evidence.confidence.predictedP95ErrorMicros = 8000;
    EXPECT_EQ(ExternalSyncPresentation::inspectorSummary(evidence), "Local audio match \u00B7 predicted p95 8.0 ms");
    evidence.decision = ExternalSyncDecision::review;
    EXPECT_EQ(ExternalSyncPresentation::inspectorSummary(evidence),
              "More than one plausible audio match was found. Check this take in Sync Mode.");
    evidence.decision = ExternalSyncDecision::insufficientEvidence;
    EXPECT_EQ(ExternalSyncPresentation::inspectorSummary(evidence),
              "No reliable common audio match was found. Line up this take in Sync Mode.");
}
