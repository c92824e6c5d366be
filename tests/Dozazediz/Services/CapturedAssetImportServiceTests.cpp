/*
 * Drives the capture import service end to end on the fixture's headless loop, then tests its
 * separate steps: media probing and validation, guide matching, placement on the timeline, take
 * naming, summaries, warnings and path handling. The end-to-end tests commit a phone package
 * inside the project's capture folder or outside it, import it, and inspect the returned clip,
 * asset, diagnostics and record together with the files written under Manifests and Diagnostics.
 * Rejected packages are checked for where they end up: quarantined when they sat in the capture
 * folder, untouched otherwise. Re-imports are checked to return the clip the project already holds
 * without rewriting its records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "Dozazediz/Services/CaptureImportArtifacts.h"
#include "Dozazediz/Services/CaptureImportFixture.h"
#include "Dozazediz/Services/CapturedAssetImportService.h"
#include "Dozazediz/Services/StudioCaptureReceipt.h"
#include "DozazedizCaptureProtocol/ClockWitness.h"
#include "DozazedizLocalTransport/PackageFiles.h"
#include "Platform/Media/MediaError.h"

namespace fs = std::filesystem;
using namespace dz::services;
using dz::capture::CaptureAudioVideoSyncClass;
using dz::capture::CaptureAudioVideoSyncEvidence;
using dz::capture::CaptureManifest;
using dz::capture::TransferFileRole;
using dz::domain::RationalTime;
using dz::localhub::LocalProjectPackageError;
using dz::media::MediaTime;
using dz::models::ClipSyncStatus;
using dz::testing::CaptureImportFixture;
using dz::testing::CaptureTake;
using Kind = CapturedAssetImportError::Kind;

namespace {

// The user-facing texts the service and the receipt are expected to produce; whole strings are
// compared, so any change of wording shows up in the tests that use them.
const std::string kPlacedSummary = "Received and synchronized to the guide. Check timing once by ear.";
const std::string kReviewSummary = "Timing is ready for review. Open Sync Mode before exporting.";
const std::string kReviewWarning = "This take needs a timing check. Open Sync Mode before exporting.";
const std::string kGuideWarning = "The guide identity could not be verified against this project.";
const std::string kSyncWarning = "Audio/video sync needs review before publishing this take.";

// Returns the capture ID's raw value as text, the form that the capture folder and the record and
// diagnostics file names are built from in the paths checked below.
std::string upper(const dz::domain::CaptureID& id) { return id.rawValue().string(); }

}  // namespace

using CaptureImport = CaptureImportFixture;

TEST_F(CaptureImport, CommittedTakeBecomesAPlacedTakeWithItsRecords) {
    const CaptureTake t = take();
    const fs::path package = inCaptureFolder(t);
    const std::string id = upper(t.captureID);

    const ImportedCapturedTake result = imported(package, project());

    // The take starts where the clock evidence puts its first frame: 2 s into the guide.
    const auto& clip = result.clip;
    // The clip's ID is the capture's ID; later tests reach the held take through this ID, as in
    // updateClip(result.clip.id, ...).
    EXPECT_EQ(clip.id, t.captureID.rawValue());
    // The name is Take 1 because the project holds only the guide, which takeName does not count
    // (see the naming cases at the end).
    EXPECT_EQ(clip.name, "Take 1");
    // Two seconds follows from clockSamples(10000, 2 * kGuideRate): the first sample sits at guide
    // frame 80000, and 80000 / 40000 Hz = 2 s, with the guide itself starting at zero.
    EXPECT_TRUE(clip.timelineStart.time().identical(MediaTime::make(2, 1)));
    EXPECT_EQ(clip.syncStatus, ClipSyncStatus::synced);
    EXPECT_TRUE(clip.duration.time().identical(dz::testing::captureMovie().duration.cmTime()));
    // The clip carries the same time map the package's capture manifest holds.
    EXPECT_EQ(clip.timeMap, result.package.capture.timeMap);
    EXPECT_EQ(clip.filePath, result.package.captureMediaURL.string());
    EXPECT_EQ(clip.visualLayout, dz::models::ClipVisualLayout{});
    EXPECT_EQ(clip.audioSettings, dz::models::ClipAudioSettings{});
    EXPECT_FALSE(result.wasAlreadyImported);
    EXPECT_EQ(result.package.packageURL, package);
    EXPECT_EQ(result.timingSummary, kPlacedSummary);

    // The asset's length, digest and locator are checked against this transfer entry rather than
    // recomputed from the file.
    const auto& video = *std::find_if(result.package.transfer.files.begin(), result.package.transfer.files.end(),
                                      [](const auto& f) { return f.role == TransferFileRole::captureVideo; });
    const auto& asset = result.asset;
    EXPECT_EQ(asset.id.rawValue(), t.captureID.rawValue());
    EXPECT_EQ(asset.projectID, projectID);
    EXPECT_EQ(asset.role, dz::domain::AssetRole::captureVideo);
    EXPECT_EQ(asset.originalFilename, "take.mov");
    EXPECT_EQ(asset.byteLength, video.byteLength);
    EXPECT_EQ(asset.sha256, video.sha256);
    // The locator is relative to the project package: the capture folder, then the transfer file's
    // ID with .mov, not the take.mov name, which survives only as originalFilename.
    EXPECT_EQ(asset.locator, dz::domain::AssetLocator::projectPackageRelativePath(
                                 "Assets/Capture/" + id + "/" + video.fileID.string() + ".mov"));
    // The asset metadata must equal this value exactly, codec string included, so any change in
    // what the import reports about the movie breaks the test.
    dz::domain::MediaMetadata facts;
    facts.duration = t.duration;
    facts.width = 36;
    facts.height = 64;
    facts.frameRateNumerator = 30;
    facts.frameRateDenominator = 1;
    facts.sampleRate = 48000;
    facts.channelCount = 1;
    facts.codec = "hevc";
    EXPECT_EQ(asset.mediaMetadata, facts);

    const auto& d = result.diagnostics;
    EXPECT_EQ(d.captureID, t.captureID);
    EXPECT_EQ(d.projectID, projectID);
    EXPECT_EQ(d.transferID, result.package.transfer.transferID);
    EXPECT_EQ(d.packageRelativePath, "Assets/Capture/" + id);
    EXPECT_TRUE(d.guideHashMatched);
    EXPECT_TRUE(d.automaticPlacementApplied);
    EXPECT_EQ(d.classification, dz::timemap::TimeMapClass::instrumentedCapture);
    EXPECT_EQ(d.warnings, std::vector<std::string>{});
    EXPECT_EQ(d.failures, std::vector<std::string>{});
    // The 30000 is the nominal frame rate in thousandths of a frame per second, that is 30 fps, as
    // the key nominalFrameRateMilliFPS in the golden document shows.
    EXPECT_EQ(d.mediaProbe, (CaptureMediaProbe{t.duration, 36, 64, 30000, 1, 1, 48000, 1}));
    EXPECT_EQ(d.producer, dz::domain::ProducerVersion::current("Dozazediz.CapturedAssetImport", "0.1.0"));
    EXPECT_EQ(result.record.asset, asset);
    // The record does not hold the map; it names it by the map's ID.
    EXPECT_EQ(result.record.timeMapID.rawValue(), result.package.capture.timeMap.id);
    EXPECT_EQ(result.record.captureManifestRelativePath, "Manifests/captures/" + id + "-capture.json");
    EXPECT_EQ(result.record.diagnosticsRelativePath, "Diagnostics/" + id + "-import.json");

    // The three documents, as the shared writer writes them.
    const auto iso = captureimport::documentDates();
    // The records are read back from disk to show that they were written, not merely returned.
    const std::string recordText = dz::files::readFile(root / "Manifests/captures" / (id + "-import.json"));
    const std::string diagnosticsText = dz::files::readFile(root / "Diagnostics" / (id + "-import.json"));
    auto saved = dz::json::decodeText<CaptureImportRecord>(recordText, iso);
    // importedAt is copied over before comparing because the text keeps only whole seconds (see
    // the pattern below), so the time held in memory can differ by a fraction.
    saved.importedAt = result.record.importedAt;
    EXPECT_EQ(saved, result.record);
    auto savedDiagnostics = dz::json::decodeText<CaptureImportDiagnostics>(diagnosticsText, iso);
    // The same applies to validatedAt in the diagnostics.
    savedDiagnostics.validatedAt = result.diagnostics.validatedAt;
    EXPECT_EQ(savedDiagnostics, result.diagnostics);
    // The copy of the capture manifest must match the shared encoder's output byte for byte.
    EXPECT_EQ(dz::files::readFile(root / "Manifests/captures" / (id + "-capture.json")),
              captureimport::encodeDocument(result.package.capture));
    // Dates are written in UTC as whole seconds ending in Z, with no fraction.
    EXPECT_TRUE(std::regex_search(recordText, std::regex(R"("importedAt" : "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")")));
    EXPECT_EQ(recordText.find("removedAt"), std::string::npos) << "only a removed take's record says so";
    // This checks the nested layout literally: the captureID object opens on its own line, and its
    // rawValue key is indented four spaces.
    EXPECT_NE(recordText.find("\"captureID\" : {\n    \"rawValue\" : \"" + id + "\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(diagnosticsText, std::regex(R"("validatedAt" : "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")")));

    // The receipt the pairing window shows for it.
    const StudioCaptureReceipt receipt(result, root);
    EXPECT_EQ(receipt.takeName, "Take 1");
    EXPECT_EQ(receipt.timingTitle, "Received and synchronized");
    EXPECT_EQ(receipt.timingDetail, kPlacedSummary);
    // take() sets no audio/video sync evidence, so the receipt reports that evidence as
    // unavailable.
    EXPECT_EQ(receipt.audioSourceDetail, "Audio source: iPhone microphone");
    EXPECT_EQ(receipt.audioVideoSyncDetail, "Audio/video sync evidence: unavailable");
    EXPECT_EQ(receipt.warningCount, 0);
    EXPECT_TRUE(receipt.guideHashMatched);
    EXPECT_TRUE(receipt.automaticallyPlaced);
    EXPECT_EQ(receipt.packageURL, package);
    EXPECT_EQ(receipt.diagnosticsURL, root / "Diagnostics" / (id + "-import.json"));
    // Receipts compare by value, and the project root takes part through the diagnostics URL built
    // from it, so a receipt made with another root differs.
    EXPECT_EQ(receipt, StudioCaptureReceipt(result, root));
    EXPECT_NE(receipt, StudioCaptureReceipt(result, tmp / "Elsewhere"));
}

TEST_F(CaptureImport, PlacementFollowsTheClockEvidence) {
    struct Case {
        const char* name;
        std::int64_t framesPerStep;  // of the 40 kHz guide per quarter second
        std::function<void(CaptureManifest&)> edit;
        bool placed;
        std::vector<std::string> warnings;
    };
    // Builds a manifest edit that marks the media playable and attaches sync evidence of the given
    // class, carrying the warning "Late audio." so that its place in the warning list can be
    // checked.
    auto sync = [](CaptureAudioVideoSyncClass c) {
        return [c](CaptureManifest& m) {
            m.verification.mediaPlayable = true;
            m.audioVideoSync = CaptureAudioVideoSyncEvidence{12, 4000000, 0, 300, 900, -12, c, {"Late audio."}};
        };
    };
    // 10010 frames per quarter second against the guide's own 10000 is a rate of 1001/1000, and
    // the take is still placed; 10011 gives 10011/10000 and leaves it for review with the review
    // warning. Sync evidence classed locked still places the take but passes its own warning on.
    // Evidence classed review puts the sync warning before that warning and the review warning
    // after it.
    const std::vector<Case> cases = {
        {"rate 1001/1000 is unit rate", 10010, nullptr, true, {}},
        {"rate 10011/10000 is not", 10011, nullptr, false, {kReviewWarning}},
        {"sync locked", 10000, sync(CaptureAudioVideoSyncClass::locked), true, {"Late audio."}},
        {"sync under review", 10000, sync(CaptureAudioVideoSyncClass::review), false,
         {kSyncWarning, "Late audio.", kReviewWarning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureTake t = take();
        t.observations = dz::testing::clockSamples(c.framesPerStep, 2 * dz::testing::kGuideRate);
        if (c.edit) t.editManifest = c.edit;
        const auto result = imported(inCaptureFolder(t), project());
        EXPECT_EQ(result.diagnostics.automaticPlacementApplied, c.placed);
        EXPECT_EQ(result.clip.syncStatus, c.placed ? ClipSyncStatus::synced : ClipSyncStatus::needsSync);
        // An unplaced take goes to zero and is marked needsSync, wherever the clock evidence puts
        // it.
        EXPECT_TRUE(result.clip.timelineStart.time().identical(c.placed ? MediaTime::make(2, 1) : MediaTime::zero()));
        EXPECT_EQ(result.timingSummary, c.placed ? kPlacedSummary : kReviewSummary);
        EXPECT_EQ(result.diagnostics.warnings, c.warnings);
    }
}

TEST_F(CaptureImport, ThePhonesGuideTimeIsCarriedOntoTheTimelineThroughTheGuidesPlacement) {
    // The phone measures the take against the guide's own media: the take below starts
    // 2 s, or 2 s and one 40 kHz frame, into the guide. The guide itself sits where the
    // project placed it, at its map's rate when it has a map.
    auto guideMap = [&](std::int64_t rateNumerator, std::int64_t rateDenominator) {
        // Starts from the test manifest's map and replaces its segments with one that covers
        // source 0 to 10 s, starting at -2 s on the timeline, at the given rate.
        auto map = dz::capture::testing::manifest().timeMap;
        map.segments = {{RationalTime(0, 1), RationalTime(10, 1), RationalTime(-2, 1), rateNumerator, rateDenominator}};
        return map;
    };
    struct Case {
        const char* name;
        MediaTime guideStart;
        std::optional<dz::timemap::TimeMap> guideTimeMap;
        std::int64_t firstFrame;  // of the take in the guide, at 40 kHz
        RationalTime placed;
        // Where the guide plays what the phone heard half a second into the take.
        RationalTime halfASecondIn;
    };
    // Guide at zero: 80000 frames at 40 kHz is 2 s, so the take is placed at 2 s and its half
    // second plays at 2.5 s. A guide 1.5 s late shifts both by 1.5 s, to 3.5 s and 4 s. At
    // 1001/1000 from -2 s, 2 s of guide becomes -2 + 2 x 1.001 = 0.002 s (1/500), and 2.5 s
    // becomes -2 + 2.5025 = 0.5025 s.
    const std::vector<Case> cases = {
        {"guide at zero", MediaTime::zero(), std::nullopt, 80000, RationalTime(2, 1), RationalTime(5, 2)},
        {"guide lined up 2 s early", MediaTime::make(-2, 1), guideMap(1, 1), 80000, RationalTime(0, 1),
         RationalTime(1, 2)},
        {"guide 1.5 s late", MediaTime::make(3, 2), std::nullopt, 80000, RationalTime(7, 2), RationalTime(4, 1)},
        // 2.5 s of the guide at 1001/1000 from -2 s.
        {"guide at a rate of 1001/1000", MediaTime::make(-2, 1), guideMap(1001, 1000), 80000,
         RationalTime(1, 500), RationalTime(5025, 10000)},
        // 80001/40000 s at 1000123/1000000 has no timescale of its own: to the microsecond.
        {"guide at a rate in millionths", MediaTime::make(-2, 1), guideMap(1000123, 1000000), 80001,
         RationalTime(271, 1000000), RationalTime(500333, 1000000)},
    };
    // The millionths case: 80001 / 40000 = 2.000025 s; times 1.000123 that is about 2.000271003,
    // so the placement is about 0.000271003 s, expected to the microsecond as 271/1000000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = project();
        // The guide's start and map are set together; a guide without a map is placed only by its
        // timelineStart.
        p.updateClip(*p.referenceClipID(), [&](dz::models::StackClip& guide) {
            guide.timelineStart = dz::models::CodableCMTime(c.guideStart);
            guide.timeMap = c.guideTimeMap;
        });
        CaptureTake t = take();
        t.observations = dz::testing::clockSamples(10000, c.firstFrame);
        const auto result = imported(inCaptureFolder(t), p);
        ASSERT_TRUE(result.diagnostics.automaticPlacementApplied);
        EXPECT_EQ(result.clip.syncStatus, ClipSyncStatus::synced);
        // The start is compared exactly; only the later moment below gets a tolerance.
        EXPECT_EQ(RationalTime(result.clip.timelineStart.time()), c.placed);
        // The take's map goes with it, so that whatever places the take from its map
        // (the draft build) finds it there too, and it says where each later moment plays
        // (to the microsecond); the package keeps the phone's map.
        ASSERT_TRUE(result.clip.timeMap);
        // The clip's map sends the take's zero to its placed start, so anything placing the take
        // from its map agrees with timelineStart.
        EXPECT_EQ(result.clip.timeMap->projectTime(RationalTime::zero()), c.placed);
        const RationalTime later = result.clip.timeMap->projectTime(RationalTime(1, 2));
        // The tolerance absorbs rounding to microseconds: in the millionths case the half second
        // lands near 0.5003325 s, which no whole number of microseconds equals.
        EXPECT_LE(std::fabs(later.subtracting(c.halfASecondIn).seconds()), 1e-6) << later;
        // The rebased map keeps the phone map's ID, so the record's timeMapID still names the
        // clip's map.
        EXPECT_EQ(result.clip.timeMap->id, result.package.capture.timeMap.id);
        EXPECT_EQ(result.record.timeMapID.rawValue(), result.package.capture.timeMap.id);
        EXPECT_EQ(dz::files::readFile(root / result.record.captureManifestRelativePath),
                  captureimport::encodeDocument(result.package.capture));

        // Received again, it is the take the project holds.
        const auto withIt = withTake(p, result);
        // A second import of the same package, against the project that now holds the take,
        // reports wasAlreadyImported and returns the clip as stored.
        const auto again = run(result.package.packageURL, withIt, root).get();
        EXPECT_TRUE(again.wasAlreadyImported);
        EXPECT_EQ(again.clip, result.clip);

        // Also once the guide has moved, or another clip without a map has become the guide.
        auto moved = withIt;
        // Moving the guide to 5 s and dropping its map would give another placement if it were
        // computed afresh; the take must still come back unchanged.
        moved.updateClip(*p.referenceClipID(), [](dz::models::StackClip& guide) {
            guide.timelineStart = dz::models::CodableCMTime(MediaTime::make(5, 1));
            guide.timeMap.reset();
        });
        const auto afterTheMove = run(result.package.packageURL, moved, root).get();
        EXPECT_TRUE(afterTheMove.wasAlreadyImported);
        EXPECT_EQ(afterTheMove.clip, result.clip);

        // A map of another recording under the take's id is not this take.
        auto another = withIt;
        // Dropping the last anchor makes the held clip's map differ from the package's, so the
        // clip under this ID no longer counts as this take and the import fails as a duplicate.
        another.updateClip(result.clip.id, [](dz::models::StackClip& take) { take.timeMap->anchors.pop_back(); });
        EXPECT_EQ(failure<CapturedAssetImportError>(result.package.packageURL, another),
                  CapturedAssetImportError(Kind::duplicateCapture));
    }

    // A guide whose map cannot carry the moment leaves the take for review at zero.
    auto p = project();
    // The guide's map now ends at 1.5 s of source, so the take's first frame, 2 s into the guide,
    // falls in no segment.
    auto split = guideMap(1, 1);
    split.segments = {{RationalTime(0, 1), RationalTime(1, 1), RationalTime(0, 1), 1, 1},
                      {RationalTime(1, 1), RationalTime(3, 2), RationalTime(1, 1), 1, 1}};
    p.updateClip(*p.referenceClipID(), [&](dz::models::StackClip& guide) { guide.timeMap = split; });
    const auto unplaced = imported(inCaptureFolder(take()), p);
    EXPECT_FALSE(unplaced.diagnostics.automaticPlacementApplied);
    EXPECT_TRUE(unplaced.clip.timelineStart.time().identical(MediaTime::zero()));
    // An unplaced take keeps the phone's map as it is, not a rebased one.
    EXPECT_EQ(unplaced.clip.timeMap, unplaced.package.capture.timeMap);
}

TEST(CaptureImportSteps, APlacedTakesMapSaysWhereTheGuidePlaysEachLaterMoment) {
    // A phone map of 90 s, the take's first frame 2 s into the guide at 48 kHz, at the
    // guide's own rate.
    auto manifest = dz::capture::testing::manifest();
    manifest.timeMap = dz::capture::CaptureClockWitness::analyze(
                           dz::capture::testing::idealObservations(8, 2 * 48000), RationalTime(90, 1),
                           dz::domain::CaptureID(), dz::domain::ProjectID(), 0)
                           .timeMap;
    manifest.verification.mediaPlayable = true;
    // The phone map is pinned here: 60 s into the take is 62 s of guide, the value every case
    // below starts from.
    ASSERT_EQ(manifest.timeMap.projectTime(RationalTime(60, 1)), RationalTime(62, 1));

    auto guideMap = [&](std::vector<dz::timemap::TimeMapSegment> segments) {
        auto map = dz::capture::testing::manifest().timeMap;
        map.segments = std::move(segments);
        return map;
    };
    using Segment = dz::timemap::TimeMapSegment;
    struct Case {
        const char* name;
        MediaTime guideStart;
        std::optional<dz::timemap::TimeMap> guideTimeMap;
        // Where the guide plays its 62nd second, which the take heard 60 s in; none when
        // the take is left for review.
        std::optional<RationalTime> sixtySecondsIn;
    };
    // Worked values: 62 + 1.5 = 63.5 s (127/2); -2 + 62 x 1.001 = 60.062 s; -2 + 62 x 1.000123 =
    // 60.007626 s; 1 + 61 x 1.001 = 62.061 s. The last case has no value because the take's guide
    // time, 2 s to 92 s, crosses the segment boundary at 50 s.
    const std::vector<Case> cases = {
        {"no map, 1.5 s late", MediaTime::make(3, 2), std::nullopt, RationalTime(127, 2)},
        // -2 s + 62 s x 1.001; a map only moved would say 60.002 s, 60 ms early.
        {"at 1001/1000 from -2 s", MediaTime::make(-2, 1), guideMap({{RationalTime(0, 1), RationalTime(10, 1),
                                                                       RationalTime(-2, 1), 1001, 1000}}),
         RationalTime(60062, 1000)},
        // -2 s + 62 s x 1.000123.
        {"at 1000123/1000000 from -2 s", MediaTime::make(-2, 1),
         guideMap({{RationalTime(0, 1), RationalTime(10, 1), RationalTime(-2, 1), 1000123, 1000000}}),
         RationalTime(60007626, 1000000)},
        // The take lies in the second segment: from the guide's start, 1 s at unit rate,
        // then 61 s at 1001/1000.
        {"in one segment of two", MediaTime::zero(),
         guideMap({Segment{RationalTime(0, 1), RationalTime(1, 1), RationalTime(0, 1), 1, 1},
                   Segment{RationalTime(1, 1), RationalTime(200, 1), RationalTime(1, 1), 1001, 1000}}),
         RationalTime(62061, 1000)},
        // The take's 90 s of guide time, from 2 s on, cross from one segment into the next.
        {"across two segments", MediaTime::zero(),
         guideMap({Segment{RationalTime(0, 1), RationalTime(50, 1), RationalTime(0, 1), 1, 1},
                   Segment{RationalTime(50, 1), RationalTime(200, 1), RationalTime(50, 1), 1001, 1000}}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dz::models::StackClip::Parameters guide;
        guide.name = "Guide";
        guide.timelineStart = c.guideStart;
        guide.timeMap = c.guideTimeMap;
        dz::models::StackProject::Fields f;
        f.clips = {dz::models::StackClip::make(std::move(guide))};
        f.referenceClipID = f.clips.front().id;
        // Called directly on a project that holds only the guide clip, without running an import.
        const auto placement = captureimport::timelinePlacement(dz::models::StackProject(std::move(f)), manifest, true);
        ASSERT_EQ(placement.has_value(), c.sixtySecondsIn.has_value());
        if (!placement) continue;
        EXPECT_EQ(placement->timeMap.projectTime(RationalTime(60, 1)), *c.sixtySecondsIn);
        // The rebased map and the placement start must agree at the take's first frame.
        EXPECT_EQ(placement->timeMap.projectTime(RationalTime::zero()), placement->start);
        // validate() must not throw: the rebased map has to be well formed on its own.
        placement->timeMap.validate();
    }
}

TEST_F(CaptureImport, WithoutAGuideDigestTheTakeWaitsAtZeroForSync) {
    auto p = project();
    // With no digest in the project and none passed by the caller, the guide cannot be matched.
    p.guideSHA256.reset();
    const auto result = imported(inCaptureFolder(take()), p);
    EXPECT_FALSE(result.diagnostics.guideHashMatched);
    EXPECT_FALSE(result.diagnostics.automaticPlacementApplied);
    EXPECT_TRUE(result.clip.timelineStart.time().identical(MediaTime::zero()));
    EXPECT_EQ(result.clip.syncStatus, ClipSyncStatus::needsSync);
    EXPECT_EQ(result.timingSummary, kReviewSummary);
    // The guide warning comes before the review warning.
    EXPECT_EQ(result.diagnostics.warnings, (std::vector<std::string>{kGuideWarning, kReviewWarning}));
    EXPECT_EQ(StudioCaptureReceipt(result, root).timingTitle, "Check timing");

    // A digest given by the caller takes the project's place.
    const auto matched = run(inCaptureFolder(take()), p, root, guideDigest).get();
    EXPECT_TRUE(matched.diagnostics.automaticPlacementApplied);
}

TEST_F(CaptureImport, ReimportKeepsTheClipAndTheRecordsOfItsImport) {
    const fs::path package = inCaptureFolder(take());
    const auto first = imported(package, project());
    const auto withFirst = withTake(project(), first);
    const std::string id = upper(first.diagnostics.captureID);
    // Snapshots of every record and diagnostics file, compared after the re-import to show that
    // nothing was rewritten.
    const auto records = dz::testing::snapshot(root / "Manifests");
    const auto diagnosticsFiles = dz::testing::snapshot(root / "Diagnostics");

    // Found again by discovery, with the package root inferred from its place.
    ASSERT_EQ(CapturedAssetImportService::discoverCommittedPackages(root), std::vector<fs::path>{package});
    const auto again = run(package, withFirst, std::nullopt).get();
    EXPECT_TRUE(again.wasAlreadyImported);
    // The clip returned is the project's own last clip, the one withTake added.
    EXPECT_EQ(again.clip, withFirst.clips().back());
    EXPECT_EQ(again.asset, first.asset);
    EXPECT_EQ(dz::testing::snapshot(root / "Manifests"), records);
    EXPECT_EQ(dz::testing::snapshot(root / "Diagnostics"), diagnosticsFiles);

    // Diagnostics that cannot be read are written anew.
    const fs::path diagnostics = root / "Diagnostics" / (id + "-import.json");
    // Overwriting the diagnostics with text that is not JSON makes them unreadable.
    dz::files::writeFileAtomically(diagnostics, std::string("stale"));
    EXPECT_TRUE(run(package, withFirst, std::nullopt).get().wasAlreadyImported);
    EXPECT_NE(dz::files::readFile(diagnostics), "stale");
    // No name containing .tmp may be left in either folder after the rewrite.
    for (const auto& name : dz::testing::entryNames(root / "Diagnostics")) EXPECT_EQ(name.find(".tmp"), std::string::npos);
    for (const auto& name : dz::testing::entryNames(root / "Manifests/captures"))
        EXPECT_EQ(name.find(".tmp"), std::string::npos);
}

TEST_F(CaptureImport, SavedRecordsRefuseAnotherTransferOrAnUnreadableRecord) {
    const fs::path package = inCaptureFolder(take());
    const auto first = imported(package, project());
    const auto before = dz::testing::snapshot(root / "Manifests");
    const auto diagnosticsBefore = dz::testing::snapshot(root / "Diagnostics");

    // The same capture delivered again by another transfer.
    auto transfer = first.package.transfer;
    // A fresh TransferID differs from the recorded one, so the saved record conflicts with the
    // package's transfer manifest.
    transfer.transferID = dz::domain::TransferID();
    CaptureTake::writeTransferManifest(package, transfer);
    EXPECT_EQ(failure<CapturedAssetImportError>(package, project()), CapturedAssetImportError(Kind::conflictingImportRecord));
    // The refusal writes nothing, neither records nor diagnostics.
    EXPECT_EQ(dz::testing::snapshot(root / "Manifests"), before);
    EXPECT_EQ(dz::testing::snapshot(root / "Diagnostics"), diagnosticsBefore);

    // A saved record missing a key cannot be read.
    const fs::path record = root / "Manifests/captures" / (upper(first.diagnostics.captureID) + "-import.json");
    // Removing the producer key leaves a record that cannot be decoded.
    auto value = dz::json::parse(dz::files::readFile(record));
    value.erase("producer");
    dz::files::writeFileAtomically(record, dz::json::write(value, dz::json::Style::prettySorted));
    // The original transfer is restored first, so the transfer conflict above is not what makes
    // this fail.
    CaptureTake::writeTransferManifest(package, first.package.transfer);
    // The decoding error comes out of the import as it is, not wrapped in an import error.
    EXPECT_TRUE(failure<dz::json::DecodingError>(package, project()));
}

TEST_F(CaptureImport, AnOutsidePackageIsCopiedInUnlessItsFolderHoldsAnotherTake) {
    const CaptureTake t = take();
    const fs::path outside = tmp / "Outside" / "take";
    commit(t, outside);
    const auto outsideFiles = dz::testing::snapshot(outside);

    // A package outside the project's capture folder is copied into Assets/Capture, under a folder
    // named after its capture ID.
    const auto result = imported(outside, project());
    const fs::path adopted = layout.captureAssets / upper(t.captureID);
    EXPECT_EQ(result.package.packageURL, adopted);
    EXPECT_EQ(dz::testing::snapshot(adopted), outsideFiles);
    EXPECT_EQ(dz::testing::snapshot(outside), outsideFiles);
    // That folder is the only entry afterwards, so no working folder is left behind.
    EXPECT_EQ(dz::testing::entryNames(layout.captureAssets), std::vector<std::string>{upper(t.captureID)});

    // Another recording of the same capture arriving from outside finds the folder taken.
    CaptureTake other = take();
    // The same capture ID with one bit flipped in the last video byte is a different recording
    // that would use the same folder name.
    other.captureID = t.captureID;
    other.video.back() ^= 1;
    const fs::path second = tmp / "Outside" / "other";
    commit(other, second);
    const auto secondFiles = dz::testing::snapshot(second);
    const auto adoptedFiles = dz::testing::snapshot(adopted);
    // It is refused as a duplicate, nothing is quarantined, and neither folder changes.
    EXPECT_EQ(failure<CapturedAssetImportError>(second, project()), CapturedAssetImportError(Kind::duplicateCapture));
    EXPECT_EQ(dz::testing::snapshot(second), secondFiles);
    EXPECT_EQ(dz::testing::snapshot(adopted), adoptedFiles);
    EXPECT_TRUE(dz::testing::entryNames(layout.quarantine).empty());
}

TEST_F(CaptureImport, ARejectedPackageInTheCaptureFolderGoesToQuarantine) {
    struct Case {
        const char* name;
        std::function<void(CaptureTake&)> edit;     // before the package is written
        std::function<void(const fs::path&)> harm;  // after
        std::string reason;
    };
    // Three ways to be rejected: bytes flipped after commit fail the file check; bytes that are
    // not a movie fail with a reason the test does not pin (the empty string); a declared duration
    // one second longer than the movie fails the duration check.
    const std::vector<Case> cases = {
        {"a damaged video", nullptr,
         [](const fs::path& p) {
             for (const auto& e : fs::directory_iterator(p))
                 if (e.path().extension() == ".mov") {
                     auto bytes = dz::files::readFileBytes(e.path());
                     bytes[bytes.size() / 2] ^= 1;
                     dz::files::writeFileAtomically(e.path(), bytes);
                 }
         },
         "The received captureVideo file failed verification."},
        {"not a movie", [](CaptureTake& t) { t.video = dz::testing::patternBytes(3000, 7); }, nullptr, ""},
        {"an unexpected duration",
         [](CaptureTake& t) { t.duration = t.duration.adding(RationalTime(1, 1)); }, nullptr,
         CapturedAssetImportError(Kind::durationMismatch).what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The quarantine is emptied for each case, so each case sees exactly its own two entries.
        fs::remove_all(layout.quarantine);
        CaptureTake t = take();
        if (c.edit) c.edit(t);
        const fs::path package = inCaptureFolder(t);
        if (c.harm) c.harm(package);

        auto outcome = run(package, project(), root);
        std::string reason;
        // Any exception is caught, so the reason can be compared whatever the error's type.
        try {
            std::move(outcome).get();
            ADD_FAILURE() << "imported";
        } catch (const std::exception& e) {
            reason = e.what();
        }
        // An empty expected reason means only that the report must repeat whatever reason was
        // thrown.
        if (!c.reason.empty()) {
            EXPECT_EQ(reason, c.reason);
        }
        // The package is gone from its place in the capture folder.
        EXPECT_FALSE(fs::exists(package));

        const auto names = dz::testing::entryNames(layout.quarantine);
        ASSERT_EQ(names.size(), 2u);
        // The quarantined folder is named rejected-, then a 36-character UUID in uppercase hex,
        // then .vycapture; its report has the same name plus .json and sorts right after it.
        EXPECT_TRUE(std::regex_match(names[0], std::regex("rejected-[0-9A-F-]{36}\\.vycapture")));
        EXPECT_EQ(names[1], names[0] + ".json");
        EXPECT_TRUE(fs::exists(layout.quarantine / names[0] / dz::transport::transferManifestFilename));
        const auto report = dz::json::parse(dz::files::readFile(layout.quarantine / names[1]));
        EXPECT_EQ(report["quarantinedPackage"], names[0]);
        // The report's reason is the message of the exception the import threw.
        EXPECT_EQ(report["reason"], reason);
        EXPECT_EQ(report["packageRelativePath"], "Assets/Capture/" + package.filename().string());
        EXPECT_TRUE(std::regex_match(report["rejectedAt"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

        // The phone asks again for the package at its old place: the answer is still why
        // it was refused, not that it is gone.
        EXPECT_EQ(failure<CapturedAssetImportError>(package, project()), CapturedAssetImportError::quarantinedPackage(reason));
    }
}

TEST_F(CaptureImport, ThePackageOfATakeInTheProjectStaysWhateverTheGuideBecame) {
    const fs::path package = inCaptureFolder(take());
    const auto first = imported(package, project());
    const auto files = dz::testing::snapshot(package);

    // The project moves on to another guide: one with an asset of its own, or another digest.
    struct Case {
        const char* name;
        std::function<void(dz::models::StackProject&)> change;
    };
    // Each change makes the project's guide differ from the one the take was matched against: a
    // new guide clip with its own asset, or a new digest.
    const std::vector<Case> cases = {
        {"another guide take",
         [&](dz::models::StackProject& p) {
             auto other = clip("Other guide");
             other.assetID = dz::domain::AssetID();
             p.addClip(other);
             p.setReferenceClip(other.id);
         }},
        {"another guide digest", [&](dz::models::StackProject& p) { p.setGuideSHA256(dz::capture::testing::bytesOf(32, 0x01)); }},
    };
    const auto records = dz::testing::snapshot(root / "Manifests");
    const auto diagnostics = dz::testing::snapshot(root / "Diagnostics");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the project that already holds the first take.
        auto changed = withTake(project(), first);
        c.change(changed);

        // Recovered or sent again, the take is the one the project holds, with the
        // account of its own import: the new guide does not judge it again.
        const auto again = run(package, changed, root).get();
        EXPECT_TRUE(again.wasAlreadyImported);
        EXPECT_EQ(again.clip, first.clip);
        EXPECT_EQ(dz::testing::snapshot(package), files);
        EXPECT_EQ(dz::testing::snapshot(root / "Manifests"), records);
        EXPECT_EQ(dz::testing::snapshot(root / "Diagnostics"), diagnostics);
        // The diagnostics of the first import come back unchanged, matched guide and placement
        // included, although a new take against this guide is refused below.
        EXPECT_TRUE(again.diagnostics.automaticPlacementApplied);
        EXPECT_TRUE(again.diagnostics.guideHashMatched);
        EXPECT_EQ(again.diagnostics.warnings, first.diagnostics.warnings);
        EXPECT_EQ(again.record.transferID, first.record.transferID);
        EXPECT_EQ(again.timingSummary, kPlacedSummary);
        const StudioCaptureReceipt receipt(again, root);
        EXPECT_EQ(receipt.timingTitle, "Received and synchronized");
        EXPECT_TRUE(receipt.automaticallyPlaced);
        EXPECT_TRUE(receipt.guideHashMatched);
        // alreadyInProject follows wasAlreadyImported: true for the re-import, false for the first
        // import.
        EXPECT_TRUE(receipt.alreadyInProject);
        EXPECT_FALSE(StudioCaptureReceipt(first, root).alreadyInProject);

        // A new take recorded against the old guide is still refused and moved aside.
        const fs::path stranger = inCaptureFolder(take());
        EXPECT_EQ(failure<LocalProjectPackageError>(stranger, changed), LocalProjectPackageError::guideMismatch());
        EXPECT_FALSE(fs::exists(stranger));
        EXPECT_EQ(dz::testing::entryNames(layout.quarantine).size(), 2u);
        fs::remove_all(layout.quarantine);
    }

    // Even a package that no longer checks out stays where its take plays it from.
    const auto withFirst = withTake(project(), first);
    // Deleting the transfer manifest makes the package invalid, yet since the project holds its
    // take the package is not quarantined and its media stays in place.
    fs::remove(package / dz::transport::transferManifestFilename);
    EXPECT_EQ(failure<LocalProjectPackageError>(package, withFirst), LocalProjectPackageError::invalidManifest());
    EXPECT_TRUE(fs::exists(first.package.captureMediaURL));
    EXPECT_TRUE(dz::testing::entryNames(layout.quarantine).empty());
}

TEST_F(CaptureImport, ANewTakeMeetsTheGuideTheProjectHasWhenTheImportDecides) {
    // Guide A, which the take was recorded against, and the same project with another take
    // set as its guide.
    const dz::domain::AssetID assetA;
    dz::models::StackProject withA = project();
    withA.updateClip(*withA.referenceClipID(), [&](dz::models::StackClip& c) { c.assetID = assetA; });
    dz::models::StackProject withB = withA;
    auto alto = clip("Alto");
    alto.assetID = dz::domain::AssetID();
    withB.addClip(alto);
    withB.setReferenceClip(alto.id);
    withB.setGuideSHA256(dz::capture::testing::bytesOf(32, 0x5B));
    // A take recorded against A, a new recording each time.
    const auto recordedAgainstA = [&] {
        CaptureTake t = take();
        t.editManifest = [&](CaptureManifest& m) {
            m.verification.mediaPlayable = true;
            m.guideAssetID = assetA;
        };
        return t;
    };

    // The project as the import finds it when it begins, then from the time it decides on.
    const auto importWhile = [&](std::optional<dz::models::StackProject> first,
                                 std::optional<dz::models::StackProject> deciding, const fs::path& package) {
        // The shared counter lets the reader return the first project on its first read and the
        // deciding one on every later read; the lambda copies the shared_ptr, so the count
        // outlives each call.
        auto reads = std::make_shared<int>(0);
        CapturedAssetImportService::ProjectReader reader = [=]() { return (*reads)++ == 0 ? first : deciding; };
        auto started = dz::testing::start(
            CapturedAssetImportService::importPackage(executor, package, reader, root, std::nullopt, {}));
        EXPECT_TRUE(loop.runUntil([&] { return started->done; }));
        EXPECT_EQ(*reads, 2) << "read when it begins and when it decides";
        return std::move(started->outcome);
    };

    // Received while B was the guide, decided once A was again: the take is placed by A.
    const fs::path placed = inCaptureFolder(recordedAgainstA());
    // Begun while B was the guide and decided with A: the guide matches, and the take is placed
    // and named among the takes of A's project.
    const auto landed = importWhile(withB, withA, placed).get();
    EXPECT_TRUE(landed.diagnostics.guideHashMatched);
    EXPECT_TRUE(landed.diagnostics.automaticPlacementApplied);
    EXPECT_EQ(landed.clip.name, "Take 1") << "named among the takes of the project it joins";
    EXPECT_TRUE(fs::exists(placed));

    // Received while A was the guide, decided while B is: refused and moved aside.
    const fs::path refused = inCaptureFolder(recordedAgainstA());
    // Begun with A and decided with B: guide mismatch, and the package is moved into quarantine.
    auto outcome = importWhile(withA, withB, refused);
    EXPECT_EQ(dz::testing::thrownError<LocalProjectPackageError>([&] { std::move(outcome).get(); }),
              LocalProjectPackageError::guideMismatch());
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_EQ(dz::testing::entryNames(layout.quarantine).size(), 2u);

    // The project it began for was let go before it decided: it stops, judging nothing.
    fs::remove_all(layout.quarantine);
    const CaptureTake last = recordedAgainstA();
    const fs::path letGo = inCaptureFolder(last);
    // The deciding read finds no project, so the import ends with a cancellation error and leaves
    // the package, the quarantine and the diagnostics untouched.
    outcome = importWhile(withB, std::nullopt, letGo);
    EXPECT_TRUE(dz::testing::thrownError<dz::loop::CancellationError>([&] { std::move(outcome).get(); }));
    EXPECT_TRUE(fs::exists(letGo));
    EXPECT_TRUE(dz::testing::entryNames(layout.quarantine).empty());
    EXPECT_FALSE(fs::exists(root / "Diagnostics" / (upper(last.captureID) + "-import.json")));
}

TEST_F(CaptureImport, ARejectedPackageOutsideTheCaptureFolderIsLeftAlone) {
    const fs::path outside = tmp / "Outside" / "take";
    commit(take(), outside);
    const fs::path manifest = outside / dz::transport::transferManifestFilename;
    // An empty JSON object in place of the transfer manifest makes the manifest invalid.
    dz::files::writeFileAtomically(manifest, std::string("{}"));
    const auto files = dz::testing::snapshot(outside);
    EXPECT_EQ(failure<LocalProjectPackageError>(outside, project()), LocalProjectPackageError::invalidManifest());
    // Nothing is moved, copied or quarantined.
    EXPECT_EQ(dz::testing::snapshot(outside), files);
    EXPECT_TRUE(dz::testing::entryNames(layout.quarantine).empty());
    EXPECT_TRUE(dz::testing::entryNames(layout.captureAssets).empty());
}

TEST_F(CaptureImport, APackageHoldingALinkIsRejectedBeforeAnythingIsRead) {
    // The linked file has the very bytes the manifest expects, so only the link gives it away.
    const CaptureTake t = take();
    const fs::path package = inCaptureFolder(t);
    fs::path video;
    for (const auto& e : fs::directory_iterator(package))
        if (e.path().extension() == ".mov") video = e.path();
    const fs::path elsewhere = tmp / "elsewhere.mov";
    // Moving the video away and linking to it keeps the same bytes reachable under the same name.
    fs::rename(video, elsewhere);
    fs::create_symlink(elsewhere, video);

    EXPECT_EQ(failure<LocalProjectPackageError>(package, project()), LocalProjectPackageError::invalidManifest());
    EXPECT_TRUE(fs::exists(elsewhere));
    const auto names = dz::testing::entryNames(layout.quarantine);
    ASSERT_EQ(names.size(), 2u);
    // The quarantined package keeps the link itself, not a copy of its target.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(layout.quarantine / names[0] / video.filename())));

    // From outside, such a package is neither copied in nor moved.
    const fs::path outside = tmp / "Outside" / "take";
    commit(take(), outside);
    // A single extra link in an outside package is enough to refuse it before anything is copied.
    fs::create_symlink(elsewhere, outside / "extra.mov");
    EXPECT_EQ(failure<LocalProjectPackageError>(outside, project()), LocalProjectPackageError::invalidManifest());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(outside / "extra.mov")));
    EXPECT_TRUE(dz::testing::entryNames(layout.captureAssets).empty());
}

TEST_F(CaptureImport, CancellationStopsAtItsCheckpoints) {
    const fs::path package = inCaptureFolder(take());

    dz::loop::CancellationToken before;
    // Cancelled before it starts, the import runs nothing, so not even the Diagnostics folder is
    // created.
    before.cancel();
    auto outcome = run(package, project(), root, std::nullopt, before);
    EXPECT_TRUE(dz::testing::thrownError<dz::loop::CancellationError>([&] { std::move(outcome).get(); }));
    EXPECT_FALSE(fs::exists(root / "Diagnostics"));

    // Cancelled while validation runs: the validation finishes, nothing is written after it.
    dz::loop::CancellationToken during;
    // afterStart cancels right after the import has been handed to the executor, while validation
    // is under way.
    outcome = run(package, project(), root, std::nullopt, during, [&] { during.cancel(); });
    EXPECT_TRUE(dz::testing::thrownError<dz::loop::CancellationError>([&] { std::move(outcome).get(); }));
    // The package is not quarantined, so it stays where it was.
    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(dz::testing::entryNames(root / "Diagnostics").size() == 1);  // only the quarantine folder
    EXPECT_TRUE(dz::testing::entryNames(root / "Manifests/captures").empty());
}

TEST_F(CaptureImport, DiscoveryListsCommittedPackageFoldersOnly) {
    EXPECT_TRUE(CapturedAssetImportService::discoverCommittedPackages(root).empty());
    EXPECT_TRUE(fs::is_directory(layout.quarantine));

    // Folders created in the order B, A, C come back sorted; the dot-prefixed .importing folder,
    // the plain file D and the link E are all left out.
    for (const char* name : {"B", "A", "C", ".A-123.importing"}) fs::create_directories(layout.captureAssets / name);
    dz::files::writeFileAtomically(layout.captureAssets / "D", std::string("file"));
    fs::create_directory_symlink(layout.captureAssets / "A", layout.captureAssets / "E");
    EXPECT_EQ(CapturedAssetImportService::discoverCommittedPackages(root),
              (std::vector<fs::path>{layout.captureAssets / "A", layout.captureAssets / "B", layout.captureAssets / "C"}));
}

// ---- the steps on their own ---------------------------------------------------------------

namespace {

// A test manifest with 48 kHz sound and media facts giving the duration, a 36 x 64 picture and the
// frame rate as numerator over denominator.
CaptureManifest manifestWithMedia(RationalTime duration, std::int64_t rateNumerator, std::int32_t rateDenominator) {
    auto m = dz::capture::testing::manifest();
    m.settings.audioSampleRate = 48000;
    m.media = dz::capture::CapturedMediaMetadata{100, dz::capture::testing::bytesOf(32), duration, 36, 64,
                                                 rateNumerator, rateDenominator};
    return m;
}

// A probe that matches the manifest's picture and sound, varying only duration and frame rate in
// thousandths.
CaptureMediaProbe probeOf(RationalTime duration, std::int64_t milliFPS) {
    return CaptureMediaProbe{duration, 36, 64, milliFPS, 1, 1, 48000, 1};
}

}  // namespace

TEST(CaptureImportSteps, MeasurementAgainstTheManifest) {
    struct Case {
        const char* name;
        RationalTime manifestDuration;
        std::int64_t rateNumerator;
        std::int32_t rateDenominator;
        RationalTime probeDuration;
        std::int64_t probeMilliFPS;
        std::optional<Kind> error;
    };
    // The duration cases fit a limit of the larger of 0.1 s and two frames: at 30 fps two frames
    // are only 0.067 s, so 0.1 s is the limit; at 10 fps and 16 fps two frames (0.2 s, 0.125 s)
    // set it. A value at the limit passes, anything past it fails. A measured 30 fps passes for
    // 29.97, 28 for 30 fails, and 0 leaves the rate uncompared.
    const std::vector<Case> cases = {
        {"0.1 s off at 30 fps", RationalTime(10, 1), 30, 1, RationalTime(101, 10), 30000, std::nullopt},
        {"0.1001 s off at 30 fps", RationalTime(10, 1), 30, 1, RationalTime(101001, 10000), 30000,
         Kind::durationMismatch},
        {"0.2 s off at 10 fps", RationalTime(10, 1), 10, 1, RationalTime(102, 10), 10000, std::nullopt},
        {"0.2001 s off at 10 fps", RationalTime(10, 1), 10, 1, RationalTime(102001, 10000), 10000,
         Kind::durationMismatch},
        {"exactly two frames at 16 fps", RationalTime(1, 1), 16, 1, RationalTime(9, 8), 16000, std::nullopt},
        {"30 fps measured for 29.97", RationalTime(10, 1), 30000, 1001, RationalTime(10, 1), 30000, std::nullopt},
        {"28 fps measured for 30", RationalTime(10, 1), 30, 1, RationalTime(10, 1), 28000, Kind::mediaMetadataMismatch},
        {"no measured rate", RationalTime(10, 1), 30, 1, RationalTime(10, 1), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = manifestWithMedia(c.manifestDuration, c.rateNumerator, c.rateDenominator);
        const auto probe = probeOf(c.probeDuration, c.probeMilliFPS);
        if (c.error) {
            EXPECT_EQ(dz::testing::thrownError<CapturedAssetImportError>(
                          [&] { captureimport::validateMediaProbe(probe, manifest); }),
                      CapturedAssetImportError(*c.error));
        } else {
            EXPECT_NO_THROW(captureimport::validateMediaProbe(probe, manifest));
        }
    }
}

TEST(CaptureImportSteps, MeasuredFormatMustMatch) {
    const auto base = manifestWithMedia(RationalTime(10, 1), 30, 1);
    const auto probe = probeOf(RationalTime(10, 1), 30000);
    struct Case {
        const char* name;
        std::function<void(CaptureManifest&, CaptureMediaProbe&)> edit;
        bool passes;
    };
    // Width, height, sample rate and missing media facts fail as a metadata mismatch; channel
    // counts are compared only when the manifest stores an audio source.
    const std::vector<Case> cases = {
        {"no media facts", [](auto& m, auto&) { m.media.reset(); }, false},
        {"another width", [](auto&, auto& p) { p.width = 38; }, false},
        {"another height", [](auto&, auto& p) { p.height = 62; }, false},
        {"another sample rate than recorded", [](auto&, auto& p) { p.audioSampleRate = 44100; }, false},
        {"stored source agrees", [](auto& m, auto&) { m.audioSource = dz::capture::testing::audioSource(); }, true},
        {"stored channels differ",
         [](auto& m, auto& p) {
             m.audioSource = dz::capture::testing::audioSource();
             p.audioChannelCount = 2;
         },
         false},
        {"without a stored source the channels are not compared", [](auto&, auto& p) { p.audioChannelCount = 2; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = base;
        auto p = probe;
        c.edit(m, p);
        if (c.passes) {
            EXPECT_NO_THROW(captureimport::validateMediaProbe(p, m));
        } else {
            EXPECT_EQ(dz::testing::thrownError<CapturedAssetImportError>([&] { captureimport::validateMediaProbe(p, m); }),
                      CapturedAssetImportError(Kind::mediaMetadataMismatch));
        }
    }
}

TEST(CaptureImportSteps, MeasuringMovies) {
    dz::testing::TemporaryFolder tmp;
    dz::testing::ClipSpec rotated;
    rotated.width = 64;
    rotated.height = 36;
    rotated.frameCount = 3;
    rotated.transform = {0, 1, -1, 0, 36, 0};
    rotated.sampleRate = 44100;
    rotated.channelCount = 2;
    rotated.audioFrames = 4410;
    dz::testing::writeClip(tmp / "rotated.mov", rotated);
    // The clip is stored 64 x 36 with a rotating transform, and the probe reports it as displayed,
    // 36 x 64.
    const auto probe = captureimport::probeMedia(tmp / "rotated.mov");
    EXPECT_EQ(probe.width, 36);
    EXPECT_EQ(probe.height, 64);
    EXPECT_EQ(probe.nominalFrameRateMilliFPS, 30000);
    EXPECT_EQ(probe.audioSampleRate, 44100);
    EXPECT_EQ(probe.audioChannelCount, 2);

    dz::testing::ClipSpec silent;
    // A default clip spec carries no sound, so probing fails with noAudioTrack.
    dz::testing::writeClip(tmp / "silent.mov", silent);
    EXPECT_EQ(dz::testing::thrownError<CapturedAssetImportError>([&] { captureimport::probeMedia(tmp / "silent.mov"); }),
              CapturedAssetImportError(Kind::noAudioTrack));

    dz::testing::ClipSpec soundOnly;
    // Width zero gives a movie with no picture, so probing fails with noVideoTrack.
    soundOnly.width = 0;
    soundOnly.sampleRate = 48000;
    soundOnly.audioFrames = 4800;
    dz::testing::writeClip(tmp / "sound.mov", soundOnly);
    EXPECT_EQ(dz::testing::thrownError<CapturedAssetImportError>([&] { captureimport::probeMedia(tmp / "sound.mov"); }),
              CapturedAssetImportError(Kind::noVideoTrack));
}

TEST(CaptureImportSteps, AutomaticPlacementNeedsEveryCondition) {
    auto placed = dz::capture::testing::manifest();
    placed.verification.mediaPlayable = true;
    // The playable test manifest with a matched guide is placed; each case below breaks one
    // condition, and then it must not be.
    ASSERT_TRUE(captureimport::automaticPlacementStart(placed, true));

    struct Case {
        const char* name;
        std::function<void(CaptureManifest&)> edit;
        bool guideMatched = true;
    };
    const std::vector<Case> cases = {
        {"guide not matched", [](auto&) {}, false},
        {"media not playable", [](auto& m) { m.verification.mediaPlayable = false; }},
        {"phone reports a failure", [](auto& m) { m.verification.failures = {"Dropped frames."}; }},
        {"sync failed",
         [](auto& m) {
             m.audioVideoSync = CaptureAudioVideoSyncEvidence{2, 1, 0, 0, 0, 0, CaptureAudioVideoSyncClass::failed, {}};
         }},
        {"hard failure", [](auto& m) { m.timeMap.quality.hardFailures = {{"gap", "Clock gap."}}; }},
        {"invalid class", [](auto& m) { m.timeMap.quality.classification = dz::timemap::TimeMapClass::invalid; }},
        {"two segments",
         [](auto& m) {
             // Appends a second segment starting where the first ends, so the map has two
             // segments.
             auto second = m.timeMap.segments.front();
             second.sourceStart = second.sourceEnd;
             second.sourceEnd = second.sourceEnd.adding(RationalTime(1, 1));
             m.timeMap.segments.push_back(second);
         }},
        {"first frame outside the map",
         [](auto& m) { m.timeMap.segments.front().sourceStart = RationalTime(1, 10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = placed;
        c.edit(m);
        EXPECT_FALSE(captureimport::automaticPlacementStart(m, c.guideMatched));
    }
}

TEST(CaptureImportSteps, GuideMatchNeedsTheKnownDigest) {
    auto m = dz::capture::testing::manifest();
    const auto digest = *m.guideSHA256;
    // A match needs both the phone's own verdict and a known digest equal to the manifest's guide
    // digest; losing either fails it.
    EXPECT_TRUE(captureimport::guideHashMatched(m, digest));
    EXPECT_FALSE(captureimport::guideHashMatched(m, std::nullopt));
    EXPECT_FALSE(captureimport::guideHashMatched(m, dz::capture::testing::bytesOf(32, 0x01)));
    m.verification.guideHashMatched = false;
    EXPECT_FALSE(captureimport::guideHashMatched(m, digest));
}

TEST(CaptureImportSteps, TakeNamesCountTheClipsOtherThanTheGuideAndNeverRepeatOne) {
    auto clip = [](const std::string& name) {
        dz::models::StackClip::Parameters p;
        p.name = name;
        return dz::models::StackClip::make(std::move(p));
    };
    struct Case {
        const char* name;
        std::vector<std::string> clips;  // the first is the guide when `guided`
        bool guided;
        std::string takeName;
    };
    // The cases fit this rule: start at one more than the number of clips other than the guide,
    // then step past every number whose exact name "Take n" is taken, the guide's name included.
    // For example Guide, Take 3, Take 4: two takes give 3, 3 and 4 are taken, so Take 5.
    const std::vector<Case> cases = {
        {"the guide and two takes", {"Guide", "Take 1", "Take 2"}, true, "Take 3"},
        {"no guide: every clip counts", {"One", "Two"}, false, "Take 3"},
        {"an empty project", {}, false, "Take 1"},
        {"Take 1 was removed", {"Guide", "Take 2"}, true, "Take 3"},
        {"the next numbers are taken too", {"Guide", "Take 3", "Take 4"}, true, "Take 5"},
        {"the guide's own name counts", {"Take 2", "Take 3"}, true, "Take 4"},
        {"a free number below stays free", {"Guide", "Take 3"}, true, "Take 2"},
        {"only the very name counts", {"Guide", "take 2"}, true, "Take 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dz::models::StackProject::Fields f;
        for (const auto& name : c.clips) f.clips.push_back(clip(name));
        if (c.guided) f.referenceClipID = f.clips.front().id;
        EXPECT_EQ(captureimport::takeName(dz::models::StackProject(std::move(f))), c.takeName);
    }
}

TEST(CaptureImportSteps, TimingSummaries) {
    using C = dz::timemap::TimeMapClass;
    // An unplaced take always gets the review summary; for a placed one the text depends on the
    // map's class.
    EXPECT_EQ(captureimport::timingSummary(false, C::instrumentedCapture), kReviewSummary);
    EXPECT_EQ(captureimport::timingSummary(true, C::instrumentedCapture), kPlacedSummary);
    for (auto c : {C::verifiedCapture, C::calibratedCapture})
        EXPECT_EQ(captureimport::timingSummary(true, c), "The take was synchronized to the guide. Check timing once by ear.");
    for (auto c : {C::exactExternalMatch, C::highConfidenceExternal})
        EXPECT_EQ(captureimport::timingSummary(true, c), "The guide was matched and the take was synchronized automatically.");
    for (auto c : {C::assistedExternal, C::manual, C::invalid})
        EXPECT_EQ(captureimport::timingSummary(true, c), "The take was synchronized automatically.");
}

TEST(CaptureImportSteps, WarningsAreSortedWithoutRepeatsAndFailuresKeepTheirOrder) {
    auto m = dz::capture::testing::manifest();
    m.timeMap.quality.warnings = {{"a", "Zeta."}, {"b", "Alpha."}};
    m.timeMap.quality.hardFailures = {{"x", "Second."}, {"y", "First."}};
    m.verification.warnings = {"Alpha.", "Mid."};
    m.verification.failures = {"First."};
    // Warnings from the map's quality and from the phone's verification are merged, sorted and
    // without repeats (Alpha. appears once).
    EXPECT_EQ(captureimport::importWarnings(m, true, true), (std::vector<std::string>{"Alpha.", "Mid.", "Zeta."}));
    // Failures are the map's hard failures in their order, then the phone's, and the repeat of
    // First. is kept.
    EXPECT_EQ(captureimport::importFailures(m), (std::vector<std::string>{"Second.", "First.", "First."}));
}

TEST(CaptureImportSteps, PackageRootIsInferredFromTheCaptureFolder) {
    dz::testing::TemporaryFolder tmp;
    // A stub file manager whose only support folder is inside the test's folder, used to build the
    // fallback root.
    struct Support : dz::localhub::PackageFileManager {
        std::vector<fs::path> folders;
        std::vector<fs::path> applicationSupportDirectories() const override { return folders; }
    } support;
    support.folders = {tmp / "Support"};
    const dz::domain::ProjectID id;
    // The fallback, used when the path does not end in Assets/Capture/<folder>, is
    // Dozazediz/Projects/<project ID> under the support folder.
    const fs::path fallback = tmp / "Support/Dozazediz/Projects" / id.rawValue().string();
    EXPECT_EQ(captureimport::inferredProjectPackageRoot(tmp / "P/Assets/Capture/X", id, support), tmp / "P");
    EXPECT_EQ(captureimport::inferredProjectPackageRoot(tmp / "P/Assets/Capture/X/", id, support), tmp / "P");
    // The folder names must match exactly: a lowercase assets falls back.
    EXPECT_EQ(captureimport::inferredProjectPackageRoot(tmp / "P/assets/Capture/X", id, support), fallback);
    EXPECT_EQ(captureimport::inferredProjectPackageRoot(tmp / "P/Capture/X", id, support), fallback);
    // With no support folder there is no fallback, so an unrecognised path is an invalid root.
    support.folders.clear();
    EXPECT_EQ(dz::testing::thrownError<LocalProjectPackageError>(
                  [&] { captureimport::inferredProjectPackageRoot(tmp / "X", id, support); }),
              LocalProjectPackageError::invalidRoot());
}

TEST(CaptureImportSteps, RelativePathsStayInsideTheRoot) {
    dz::testing::TemporaryFolder tmp;
    fs::create_directories(tmp / "Root/Assets");
    // Alias is a directory link to Root, showing that the root is resolved before the paths are
    // compared.
    fs::create_directory_symlink(tmp / "Root", tmp / "Alias");
    EXPECT_EQ(captureimport::relativePath(tmp / "Root/Assets/x.mov", tmp / "Root"), "Assets/x.mov");
    EXPECT_EQ(captureimport::relativePath(tmp / "Root/Assets/x.mov", tmp / "Alias/"), "Assets/x.mov");
    // Dot and dot-dot parts are normalised before the check.
    EXPECT_EQ(captureimport::relativePath(tmp / "Root/./Assets/../Assets/x.mov", tmp / "Root"), "Assets/x.mov");
    // The root itself, a sibling whose name only begins with Root, and a path leaving through ..
    // are each refused.
    for (const fs::path& outside : {tmp / "Root", tmp / "Rooted/x.mov", tmp / "Root/../x.mov"}) {
        SCOPED_TRACE(outside.string());
        EXPECT_EQ(dz::testing::thrownError<CapturedAssetImportError>(
                      [&] { captureimport::relativePath(outside, tmp / "Root"); }),
                  CapturedAssetImportError(Kind::invalidProjectPackage));
    }
}
