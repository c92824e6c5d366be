/*
 * Checks the exact text the shared document writer produces for one import diagnostics record,
 * then checks that decoding that text gives back the same record. The golden text shows the
 * writer's style: keys sorted, " : " between key and value, two-space indentation, and each "/"
 * escaped as "\/". Dates come out in whole UTC seconds, so only the fraction of validatedAt is
 * expected to change on the way back.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Services/CaptureImportArtifacts.h"
#include "Dozazediz/Services/CaptureImportRecords.h"

using namespace dz::services;

namespace {

// The result is dereferenced without a check, so each literal passed in below is a well-formed
// UUID.
dz::crypto::Uuid uuid(const char* text) { return *dz::crypto::Uuid::parse(text); }

// Every field gets a distinct, non-default value so that each key appears in the golden text; the
// probe's duration RationalTime(1, 5) shows up as value 1 over timescale 5.
CaptureImportDiagnostics diagnostics() {
    CaptureImportDiagnostics d;
    d.captureID = dz::domain::CaptureID(uuid("11111111-1111-4111-8111-111111111111"));
    d.projectID = dz::domain::ProjectID(uuid("22222222-2222-4222-8222-222222222222"));
    d.transferID = dz::domain::TransferID(uuid("33333333-3333-4333-8333-333333333333"));
    d.validatedAt = dz::Date::fromUnixSeconds(1796515200.75);  // 2026-12-06T00:00:00Z and a fraction
    d.packageRelativePath = "Assets/Capture/11111111-1111-4111-8111-111111111111";
    d.guideHashMatched = true;
    d.classification = dz::timemap::TimeMapClass::instrumentedCapture;
    d.predictedP50ErrorMicros = 120;
    d.predictedP95ErrorMicros = 480;
    d.automaticPlacementApplied = true;
    d.warnings = {"A warning."};
    d.mediaProbe = CaptureMediaProbe{dz::domain::RationalTime(1, 5), 36, 64, 30000, 1, 1, 48000, 1};
    d.producer = dz::domain::ProducerVersion::current("Dozazediz.CapturedAssetImport", "0.1.0");
    return d;
}

}  // namespace

TEST(CaptureImportRecords, DiagnosticsDocument) {
    const std::string text = captureimport::encodeDocument(diagnostics());
    EXPECT_EQ(text, R"GOLDEN({
  "automaticPlacementApplied" : true,
  "captureID" : {
    "rawValue" : "11111111-1111-4111-8111-111111111111"
  },
  "classification" : "instrumentedCapture",
  "failures" : [],
  "guideHashMatched" : true,
  "mediaProbe" : {
    "audioChannelCount" : 1,
    "audioSampleRate" : 48000,
    "audioTrackCount" : 1,
    "duration" : {
      "timescale" : 5,
      "value" : 1
    },
    "height" : 64,
    "nominalFrameRateMilliFPS" : 30000,
    "videoTrackCount" : 1,
    "width" : 36
  },
  "packageRelativePath" : "Assets\/Capture\/11111111-1111-4111-8111-111111111111",
  "predictedP50ErrorMicros" : 120,
  "predictedP95ErrorMicros" : 480,
  "producer" : {
    "component" : "Dozazediz.CapturedAssetImport",
    "schemaVersion" : 1,
    "version" : "0.1.0"
  },
  "projectID" : {
    "rawValue" : "22222222-2222-4222-8222-222222222222"
  },
  "schemaVersion" : 1,
  "transferID" : {
    "rawValue" : "33333333-3333-4333-8333-333333333333"
  },
  "validatedAt" : "2026-12-06T00:00:00Z",
  "warnings" : [
    "A warning."
  ]
})GOLDEN");

    // Read back, the date has lost its fraction of a second and nothing else.
    auto expected = diagnostics();
    expected.validatedAt = dz::Date::fromUnixSeconds(1796515200);
    // Decoding needs the same date strategy the writer used, taken from documentDates(), to read
    // the ISO text back into a Date.
    EXPECT_EQ(dz::json::decodeText<CaptureImportDiagnostics>(text, captureimport::documentDates()), expected);
}
