/*
 * Checks the text lines that StudioCaptureReceipt builds: the clock-fit residual, the audio
 * source, the audio/video sync evidence and the timing title. It also checks a receipt built from
 * an imported take and the equality of StudioCaptureImportOutcome values.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Services/StudioCaptureReceipt.h"
#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace fs = std::filesystem;
using namespace dz::services;
using dz::capture::CaptureAudioInputMode;
using dz::capture::CaptureAudioSourceMetadata;
using dz::capture::CaptureAudioVideoSyncClass;
using dz::capture::CaptureAudioVideoSyncEvidence;
using dz::timemap::TimeMapClass;

TEST(StudioCaptureReceipt, ClockFitReadsInMicrosecondsBelowAMillisecond) {
    // Values under 1000 µs print as whole microseconds; from 1000 on they print as milliseconds
    // with two decimals. 1235 gives "1.24 ms", so a half is rounded up.
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, "Clock fit p95: 0 µs"},        {999, "Clock fit p95: 999 µs"},     {1000, "Clock fit p95: 1.00 ms"},
        {1234, "Clock fit p95: 1.23 ms"},  {1235, "Clock fit p95: 1.24 ms"}, 
    };
    for (const auto& [micros, text] : cases) EXPECT_EQ(StudioCaptureReceipt::residualDetailFor(micros), text) << micros;
}

TEST(StudioCaptureReceipt, AudioSourceLines) {
    // Starts from the protocol fixture's source and overrides mode, device name, port type and
    // stored channel count.
    auto source = [](CaptureAudioInputMode mode, std::optional<std::string> name, std::int64_t channels) {
        CaptureAudioSourceMetadata s = dz::capture::testing::audioSource();
        s.mode = mode;
        s.deviceName = std::move(name);
        s.portType = "USBAudio";
        s.storedChannelCount = channels;
        return s;
    };
    // With no source metadata, the line defaults to the iPhone microphone and carries no channel
    // count.
    EXPECT_EQ(StudioCaptureReceipt::audioSourceDetailFor(std::nullopt), "Audio source: iPhone microphone");
    EXPECT_EQ(StudioCaptureReceipt::audioSourceDetailFor(source(CaptureAudioInputMode::iphoneMicrophone, "Mic", 1)),
              "Audio source: iPhone microphone · stored 1 ch");
    EXPECT_EQ(StudioCaptureReceipt::audioSourceDetailFor(source(CaptureAudioInputMode::externalInterface, "Duo", 2)),
              "Audio source: external interface (Duo) · stored 2 ch");
    // With no device name, the external interface is labelled by its port type.
    EXPECT_EQ(StudioCaptureReceipt::audioSourceDetailFor(
                  source(CaptureAudioInputMode::externalInterface, std::nullopt, 2)),
              "Audio source: external interface (USBAudio) · stored 2 ch");
}

TEST(StudioCaptureReceipt, AudioVideoSyncLines) {
    // Only the class, the p95 (fifth field) and the drift (sixth field) vary; every other field is
    // fixed.
    auto sync = [](CaptureAudioVideoSyncClass c, std::uint32_t p95, std::int32_t drift) {
        return CaptureAudioVideoSyncEvidence{12, 4000000, 0, 0, p95, drift, c, {}};
    };
    EXPECT_EQ(StudioCaptureReceipt::audioVideoSyncDetailFor(std::nullopt), "Audio/video sync evidence: unavailable");
    // The p95 follows the same µs/ms switch as the clock-fit line: 850 stays in µs and 1500
    // becomes "1.50 ms". Drift keeps its sign.
    EXPECT_EQ(StudioCaptureReceipt::audioVideoSyncDetailFor(sync(CaptureAudioVideoSyncClass::locked, 850, 3)),
              "Audio/video sync: locked · p95 850 µs · drift 3 ppm");
    EXPECT_EQ(StudioCaptureReceipt::audioVideoSyncDetailFor(sync(CaptureAudioVideoSyncClass::review, 1500, -12)),
              "Audio/video sync: review · p95 1.50 ms · drift -12 ppm");
    EXPECT_EQ(StudioCaptureReceipt::audioVideoSyncDetailFor(sync(CaptureAudioVideoSyncClass::failed, 1000, 0)),
              "Audio/video sync: failed · p95 1.00 ms · drift 0 ppm");
}

TEST(StudioCaptureReceipt, TimingTitles) {
    // When true, these five classes read "Received and synchronized" and the other three read
    // "Synchronized automatically". False gives "Check timing" for every class listed.
    for (auto c : {TimeMapClass::instrumentedCapture, TimeMapClass::verifiedCapture, TimeMapClass::calibratedCapture,
                   TimeMapClass::exactExternalMatch, TimeMapClass::highConfidenceExternal}) {
        EXPECT_EQ(StudioCaptureReceipt::timingTitleFor(true, c), "Received and synchronized");
        EXPECT_EQ(StudioCaptureReceipt::timingTitleFor(false, c), "Check timing");
    }
    for (auto c : {TimeMapClass::assistedExternal, TimeMapClass::manual, TimeMapClass::invalid}) {
        EXPECT_EQ(StudioCaptureReceipt::timingTitleFor(true, c), "Synchronized automatically");
        EXPECT_EQ(StudioCaptureReceipt::timingTitleFor(false, c), "Check timing");
    }
}

TEST(StudioCaptureReceipt, BuiltFromAnImportedTake) {
    ImportedCapturedTake take;
    take.clip.name = "Take 2";
    take.timingSummary = "Timing is ready for review. Open Sync Mode before exporting.";
    take.package.packageURL = "/p/Assets/Capture/X";
    take.package.capture.audioVideoSync =
        CaptureAudioVideoSyncEvidence{12, 4000000, 0, 0, 700, -4, CaptureAudioVideoSyncClass::review, {}};
    take.record.diagnosticsRelativePath = "Diagnostics/X-import.json";
    take.diagnostics.classification = TimeMapClass::instrumentedCapture;
    take.diagnostics.predictedP95ErrorMicros = 2500;
    take.diagnostics.warnings = {"One.", "Two."};
    take.diagnostics.failures = {"Three."};

    const StudioCaptureReceipt receipt(take, "/p");
    EXPECT_EQ(receipt.takeName, "Take 2");
    EXPECT_EQ(receipt.timingTitle, "Check timing");
    EXPECT_EQ(receipt.timingDetail, take.timingSummary);
    // A predicted p95 of 2500 µs reads "2.50 ms".
    EXPECT_EQ(receipt.residualDetail, "Clock fit p95: 2.50 ms");
    // The package carries no audio source, so the default line is used.
    EXPECT_EQ(receipt.audioSourceDetail, "Audio source: iPhone microphone");
    EXPECT_EQ(receipt.audioVideoSyncDetail, "Audio/video sync: review · p95 700 µs · drift -4 ppm");
    // Two warnings plus one failure give a count of 3.
    EXPECT_EQ(receipt.warningCount, 3);
    EXPECT_FALSE(receipt.guideHashMatched);
    EXPECT_FALSE(receipt.automaticallyPlaced);
    EXPECT_EQ(receipt.packageURL, fs::path("/p/Assets/Capture/X"));
    // The diagnostics path is the project root "/p" joined with the record's relative path. The
    // package path is taken unchanged.
    EXPECT_EQ(receipt.diagnosticsURL, fs::path("/p/Diagnostics/X-import.json"));

    EXPECT_EQ(receipt, StudioCaptureReceipt(take, "/p"));
    // The root passed in takes part in equality, so the same take under "/q" gives a different
    // receipt.
    EXPECT_NE(receipt, StudioCaptureReceipt(take, "/q"));

    // A received outcome exposes its receipt, and a failed one exposes its text. Outcomes compare
    // by kind and by that content.
    const auto received = StudioCaptureImportOutcome::received(receipt);
    ASSERT_NE(received.receipt(), nullptr);
    EXPECT_EQ(*received.receipt(), receipt);
    EXPECT_EQ(received, StudioCaptureImportOutcome::received(StudioCaptureReceipt(take, "/p")));
    EXPECT_NE(received, StudioCaptureImportOutcome::received(StudioCaptureReceipt(take, "/q")));
    const auto failed = StudioCaptureImportOutcome::failed("Could not receive that take: No.");
    ASSERT_NE(failed.failureText(), nullptr);
    EXPECT_EQ(failed, StudioCaptureImportOutcome::failed("Could not receive that take: No."));
    EXPECT_NE(failed, StudioCaptureImportOutcome::failed("Could not receive that take: Yes."));
    EXPECT_NE(failed, received);
}
