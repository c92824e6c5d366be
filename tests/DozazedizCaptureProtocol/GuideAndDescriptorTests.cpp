/*
 * Tests validation and the JSON form of guide manifests, guide visual and audio references,
 * transfer capabilities and project descriptors. Small builders give a valid instance of each
 * type, and each test changes fields and compares the thrown protocol error. Cases with two faults
 * show which check runs first: field rules before digests, a visual's asset identity before its
 * fields, and the schema before the name. Decoding validates nested records as it reads them,
 * which can report a different first error than validate on the whole record. Decoding also fills
 * defaults for missing or null descriptor keys.
 */
#include <gtest/gtest.h>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

using testing::bytesOf;
using testing::Error;
using testing::protocolError;

// A valid manifest: schema 1, a 32-byte digest, no source digest, sample rate 48000, two channels,
// 480000 total frames and start frame 0.
CaptureGuideManifest guideManifest() {
    return CaptureGuideManifest{1,    dz::domain::ProjectID(), dz::domain::AssetID(), bytesOf(32), std::nullopt,
                                48000, 2,                      480000,                0,           testing::producer()};
}

// Every numeric field is non-zero, so zeroing any one of them in a test is the only fault.
CaptureGuideVisualReference visual(const dz::domain::AssetID& asset) {
    return CaptureGuideVisualReference{asset, bytesOf(32), 1000, 720, 1280, 10000, testing::producer()};
}

CaptureGuideReference guideReference(bool withVisual = false) {
    // When requested, the visual shares the audio asset's ID; validate compares the two, and a
    // different ID gives the asset identity error.
    dz::domain::AssetID asset;
    CaptureGuideReference r{asset, bytesOf(32), 1920044, 48000, 2, 480000, 0, testing::producer(), std::nullopt};
    if (withVisual) r.visual = visual(asset);
    return r;
}

// A valid descriptor with a name, no guide, a locked metronome whose settings differ from the
// decoded defaults, and default capabilities, so the default-filling test can tell filled values
// from written ones.
ProjectDescriptor descriptor() {
    return ProjectDescriptor{1,     dz::domain::ProjectID(),          "Duet", std::nullopt, dz::domain::MetronomeSettings(true, 90, 0.8),
                             true,  TransferCapabilities::defaults(), testing::producer()};
}

TEST(CaptureGuideManifest, FieldRulesThenDigests) {
    struct Case {
        const char* name;
        std::function<void(CaptureGuideManifest&)> change;
        std::optional<Error> expected;
    };
    const Error fields = Error::invalidCapture("guide manifest fields");
    // Schema 0 fails but 3 passes, so only a lower bound is checked. The start frame may equal
    // totalFrames but not exceed it. A zero-frame guide starting at 0 is valid. An empty
    // sourceSHA256 counts as a bad digest, not as an absent one.
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt},
        {"schema 0", [](auto& m) { m.schemaVersion = 0; }, fields},
        {"schema 3", [](auto& m) { m.schemaVersion = 3; }, std::nullopt},
        {"start -1", [](auto& m) { m.performanceStartFrame = -1; }, fields},
        {"start past end", [](auto& m) { m.performanceStartFrame = m.totalFrames + 1; }, fields},
        {"start at end", [](auto& m) { m.performanceStartFrame = m.totalFrames; }, std::nullopt},
        {"negative total",
         [](auto& m) {
             m.totalFrames = -1;
             m.performanceStartFrame = -1;
         },
         fields},
        {"empty guide",
         [](auto& m) {
             m.totalFrames = 0;
             m.performanceStartFrame = 0;
         },
         std::nullopt},
        {"rate 0", [](auto& m) { m.sampleRate = 0; }, fields},
        {"no channels", [](auto& m) { m.channelCount = 0; }, fields},
        {"fields before digest",
         [](auto& m) {
             // A zero sample rate with a short digest reports the fields error, so field rules run
             // before digest lengths.
             m.sampleRate = 0;
             m.sha256 = Bytes(31);
         },
         fields},
        {"short digest", [](auto& m) { m.sha256 = Bytes(31); }, Error::invalidHash("sha256")},
        {"empty source digest", [](auto& m) { m.sourceSHA256 = Bytes(); }, Error::invalidHash("sourceSHA256")},
        {"source digest", [](auto& m) { m.sourceSHA256 = bytesOf(32); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = guideManifest();
        c.change(m);
        if (c.expected)
            EXPECT_EQ(protocolError([&] { m.validate(); }), *c.expected);
        else
            EXPECT_NO_THROW(m.validate());
    }
}

TEST(CaptureGuideManifest, SourceDigestIsOptionalInJson) {
    auto m = guideManifest();
    // An absent source digest is left out of the JSON, and both a missing key and a null decode
    // back to absent.
    auto json = m.toJson({});
    EXPECT_FALSE(json.contains("sourceSHA256"));
    EXPECT_EQ(CaptureGuideManifest::fromJson(json, {}), m);
    json["sourceSHA256"] = nullptr;
    EXPECT_EQ(CaptureGuideManifest::fromJson(json, {}), m);
    m.sourceSHA256 = bytesOf(32, 7);
    EXPECT_EQ(CaptureGuideManifest::fromJson(m.toJson({}), {}), m);
    // fromJson validates after decoding, so a zero rate fails as a protocol error; digest text
    // that is not base64 fails earlier, as a decoding error.
    json["sampleRate"] = 0;
    EXPECT_EQ(protocolError([&] { CaptureGuideManifest::fromJson(json, {}); }),
              Error::invalidCapture("guide manifest fields"));
    json["sha256"] = "not base64!";
    EXPECT_THROW(CaptureGuideManifest::fromJson(json, {}), dz::json::DecodingError);
}

TEST(CaptureGuideVisualReference, FieldsThenDigest) {
    const Error fields = Error::invalidCapture("guide visual reference fields");
    dz::domain::AssetID asset;
    // Each change zeroes one field on a fresh visual, and every one gives the same fields error.
    for (auto change : std::vector<std::function<void(CaptureGuideVisualReference&)>>{
             [](auto& v) { v.width = 0; }, [](auto& v) { v.height = 0; }, [](auto& v) { v.byteLength = 0; },
             [](auto& v) { v.durationMilliseconds = 0; }}) {
        auto v = visual(asset);
        change(v);
        EXPECT_EQ(protocolError([&] { v.validate(); }), fields);
    }
    auto v = visual(asset);
    // A 33-byte digest also fails, so the length must be exact, not a minimum; the error names the
    // nested field as visual.sha256.
    v.sha256 = Bytes(33);
    EXPECT_EQ(protocolError([&] { v.validate(); }), Error::invalidHash("visual.sha256"));
}

TEST(CaptureGuideReference, ValidationOrderIncludingTheVisual) {
    auto r = guideReference(true);
    EXPECT_NO_THROW(r.validate());

    // A foreign asset ID together with zero width reports identity, so the IDs are compared before
    // the visual's own fields.
    auto other = r;
    other.visual->assetID = dz::domain::AssetID();
    other.visual->width = 0;
    EXPECT_EQ(protocolError([&] { other.validate(); }), Error::invalidCapture("guide visual asset identity"));

    auto narrow = r;
    narrow.visual->width = 0;
    EXPECT_EQ(protocolError([&] { narrow.validate(); }), Error::invalidCapture("guide visual reference fields"));

    auto digest = r;
    digest.visual->sha256 = Bytes(33);
    EXPECT_EQ(protocolError([&] { digest.validate(); }), Error::invalidHash("visual.sha256"));

    // Faults in the audio part, a zero byteLength or a start one frame past the end, give the
    // reference fields error.
    auto empty = r;
    empty.byteLength = 0;
    EXPECT_EQ(protocolError([&] { empty.validate(); }), Error::invalidCapture("guide reference fields"));

    auto lateStart = guideReference();
    lateStart.performanceStartFrame = lateStart.totalFrames + 1;
    EXPECT_EQ(protocolError([&] { lateStart.validate(); }), Error::invalidCapture("guide reference fields"));
}

TEST(CaptureGuideReference, ReadingValidatesTheVisualFirst) {
    auto r = guideReference(true);
    // validate reports the audio fields first, but fromJson decodes and validates the visual while
    // reading it, before checking the whole reference, so the same record gives the visual error.
    r.byteLength = 0;
    r.visual->width = 0;
    EXPECT_EQ(protocolError([&] { r.validate(); }), Error::invalidCapture("guide reference fields"));
    EXPECT_EQ(protocolError([&] { CaptureGuideReference::fromJson(r.toJson({}), {}); }),
              Error::invalidCapture("guide visual reference fields"));
}

TEST(CaptureGuideReference, JsonRoundTrips) {
    auto withVisual = guideReference(true);
    EXPECT_EQ(CaptureGuideReference::fromJson(withVisual.toJson({}), {}), withVisual);
    auto without = guideReference();
    auto json = without.toJson({});
    // A reference without a visual has no visual key, and a null visual reads as absent.
    EXPECT_FALSE(json.contains("visual"));
    EXPECT_EQ(CaptureGuideReference::fromJson(json, {}), without);
    json["visual"] = nullptr;
    EXPECT_EQ(CaptureGuideReference::fromJson(json, {}), without);
}

TEST(TransferCapabilities, Rule) {
    struct Case {
        std::uint32_t preferred, maximum;
        std::uint8_t inFlight;
        bool valid;
    };
    // The cases pin this rule: preferred is at least 1 and at most maximum, maximum is at most
    // 8388608, and in-flight chunks run from 1 to 4. Every breach gives the same capabilities
    // error.
    const Case cases[] = {
        {4194304, 8388608, 4, true}, {8388608, 8388608, 1, true}, {1, 1, 1, true},
        {1, 8388609, 4, false},      {0, 8, 4, false},            {9, 8, 4, false},
        {4, 8, 0, false},            {4, 8, 5, false},
    };
    for (const auto& c : cases) {
        TransferCapabilities caps{c.preferred, c.maximum, c.inFlight};
        if (c.valid)
            EXPECT_NO_THROW(caps.validate());
        else
            EXPECT_EQ(protocolError([&] { caps.validate(); }), Error::invalidTransfer("capabilities"));
    }
    // The defaults are 4194304 preferred, 8388608 maximum and 4 in flight, all within the rule.
    EXPECT_EQ(TransferCapabilities::defaults(), (TransferCapabilities{4194304, 8388608, 4}));
}

TEST(TransferCapabilities, ReadingChecksOnlyTheJsonForm) {
    // fromJson alone does not validate: all-zero capabilities round-trip. An in-flight count of
    // 256, too wide for the 8-bit field, and a missing key are decoding errors.
    TransferCapabilities caps{0, 0, 0};
    EXPECT_EQ(TransferCapabilities::fromJson(caps.toJson({}), {}), caps);
    auto json = caps.toJson({});
    json["maximumInFlightChunks"] = 256;
    EXPECT_THROW(TransferCapabilities::fromJson(json, {}), dz::json::DecodingError);
    json.erase("maximumInFlightChunks");
    EXPECT_THROW(TransferCapabilities::fromJson(json, {}), dz::json::DecodingError);
}

TEST(ProjectDescriptor, ReadingFillsDefaults) {
    auto d = descriptor();
    // Removing the keys and setting them to null must both yield MetronomeSettings(false, 120,
    // 0.5), an unlocked metronome and the default capabilities.
    for (bool asNull : {false, true}) {
        auto json = d.toJson({});
        for (const char* key : {"metronome", "metronomeLocked", "transferCapabilities"}) {
            if (asNull)
                json[key] = nullptr;
            else
                json.erase(key);
        }
        auto read = ProjectDescriptor::fromJson(json, {});
        EXPECT_EQ(read.metronome, dz::domain::MetronomeSettings(false, 120, 0.5));
        EXPECT_FALSE(read.metronomeLocked);
        EXPECT_EQ(read.transferCapabilities, (TransferCapabilities{4194304, 8388608, 4}));
    }
}

TEST(ProjectDescriptor, ValidationOrder) {
    auto d = descriptor();
    EXPECT_NO_THROW(d.validate());

    // Schema 0 with an empty name reports the schema, so the schema is checked before the name;
    // schema 2 passes.
    auto zero = d;
    zero.schemaVersion = 0;
    zero.projectName = "";
    EXPECT_EQ(protocolError([&] { zero.validate(); }), Error::invalidCapture("project schema"));

    auto two = d;
    two.schemaVersion = 2;
    EXPECT_NO_THROW(two.validate());

    auto blank = d;
    // A name made only of spaces, tabs and line breaks counts as empty, while a leading space in a
    // real name survives the JSON round trip as written.
    blank.projectName = " \t\r\n";
    EXPECT_EQ(protocolError([&] { blank.validate(); }), Error::emptyRequiredField("projectName"));

    auto spaced = d;
    spaced.projectName = " Duet";
    EXPECT_EQ(ProjectDescriptor::fromJson(spaced.toJson({}), {}).projectName, " Duet");

    auto badGuide = d;
    // An invalid guide fails through its own digest check, and the error names sha256 with no
    // prefix.
    badGuide.guide = guideReference();
    badGuide.guide->sha256 = Bytes(3);
    EXPECT_EQ(protocolError([&] { badGuide.validate(); }), Error::invalidHash("sha256"));

    auto caps = d;
    // Zero preferred payload fails in validate and again while decoding, since descriptor decoding
    // validates its capabilities even though TransferCapabilities::fromJson does not.
    caps.transferCapabilities.preferredChunkPayload = 0;
    EXPECT_EQ(protocolError([&] { caps.validate(); }), Error::invalidTransfer("capabilities"));
    EXPECT_EQ(protocolError([&] { ProjectDescriptor::fromJson(caps.toJson({}), {}); }),
              Error::invalidTransfer("capabilities"));

    auto anonymous = d;
    // Empty producer texts do not fail descriptor validation.
    anonymous.producer = dz::domain::ProducerVersion{1, "", "", std::nullopt};
    EXPECT_NO_THROW(anonymous.validate());
}

TEST(ProjectDescriptor, GuideIsValidatedWhileReading) {
    // validate reports the schema first, but fromJson validates the guide as it reads it, so
    // decoding reports the guide error instead.
    auto d = descriptor();
    d.schemaVersion = 0;
    d.guide = guideReference();
    d.guide->channelCount = 0;
    EXPECT_EQ(protocolError([&] { d.validate(); }), Error::invalidCapture("project schema"));
    EXPECT_EQ(protocolError([&] { ProjectDescriptor::fromJson(d.toJson({}), {}); }),
              Error::invalidCapture("guide reference fields"));
}

TEST(ProjectDescriptor, JsonRoundTrips) {
    auto d = descriptor();
    auto json = d.toJson({});
    // With no guide, the key is left out, and a null guide also reads as absent; a guide with a
    // visual then round-trips too.
    EXPECT_FALSE(json.contains("guide"));
    EXPECT_EQ(ProjectDescriptor::fromJson(json, {}), d);
    json["guide"] = nullptr;
    EXPECT_EQ(ProjectDescriptor::fromJson(json, {}), d);
    d.guide = guideReference(true);
    EXPECT_EQ(ProjectDescriptor::fromJson(d.toJson({}), {}), d);
}

}  // namespace
}  // namespace dz::capture
