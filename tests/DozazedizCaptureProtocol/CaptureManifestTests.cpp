/*
 * Tests for the capture manifest and its parts: capture settings, the audio route snapshot, audio
 * source metadata, and the manifest that holds them with a time map, clock model, media and
 * verification data. Each part's validate() reports the first broken rule as one error, which the
 * fixture helper protocolError catches for comparison. The case tables pin the order in which
 * those rules are checked. The fromJson readers either validate what they read or fail earlier
 * with a decoding or time-map error, and the JSON tests pin which keys are optional and what
 * defaults fill their place.
 */
#include <gtest/gtest.h>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

using testing::bytesOf;
using testing::Error;
using testing::protocolError;
using testing::rt;

// Six unrelated faults all produce the same "capture settings" error, so the error does not say
// which field failed; fromJson validates too, since writing the faulty settings and reading them
// back throws that same error.
TEST(CaptureSettings, OneErrorForEveryFault) {
    EXPECT_NO_THROW(testing::settings().validate());
    std::vector<std::function<void(CaptureSettings&)>> faults = {
        [](auto& s) { s.frameRateDenominator = 0; }, [](auto& s) { s.videoWidth = -1; },
        [](auto& s) { s.audioSampleRate = 0; },     [](auto& s) { s.orientation = ""; },
        [](auto& s) { s.videoCodec = ""; },         [](auto& s) { s.frameRateNumerator = 0; },
    };
    for (const auto& fault : faults) {
        // Each fault gets a fresh fixture copy so only one rule is broken at a time.
        auto s = testing::settings();
        fault(s);
        EXPECT_EQ(protocolError([&] { s.validate(); }), Error::invalidCapture("capture settings"));
        EXPECT_EQ(protocolError([&] { CaptureSettings::fromJson(s.toJson({}), {}); }),
                  Error::invalidCapture("capture settings"));
    }
    // Only an empty orientation is refused: a single space passes validation and survives a JSON
    // round trip unchanged.
    auto spaced = testing::settings();
    spaced.orientation = " ";
    EXPECT_NO_THROW(spaced.validate());
    EXPECT_EQ(CaptureSettings::fromJson(spaced.toJson({}), {}), spaced);
}

// Both the fixture builder and the reader fill the output lists with just the primary output when
// the lists are not given.
TEST(CaptureRouteSnapshot, CreationAndReadingCompleteTheOutputLists) {
    auto r = testing::route();
    EXPECT_EQ(r.outputUIDs, std::vector<dz::text::CanonicalString>{"speaker-uid"});
    EXPECT_EQ(r.outputTypes, std::vector<dz::text::CanonicalString>{"Speaker"});

    auto json = r.toJson({});
    // Form 0 drops the three keys, form 1 sets them to null and form 2 gives empty output arrays;
    // each must read back equal to the fixture, with the input mode defaulting to
    // iphoneMicrophone.
    for (int form = 0; form < 3; ++form) {
        auto j = json;
        for (const char* key : {"inputMode", "outputUIDs", "outputTypes"}) {
            if (form == 0) j.erase(key);
            if (form == 1) j[key] = nullptr;
        }
        if (form == 2) {
            j["outputUIDs"] = dz::json::Value::array();
            j["outputTypes"] = dz::json::Value::array();
        }
        auto read = CaptureRouteSnapshot::fromJson(j, {});
        EXPECT_EQ(read, r) << form;
        EXPECT_EQ(read.inputMode, CaptureAudioInputMode::iphoneMicrophone);
    }
    // An input mode string outside the enumeration is a decoding error, not a default.
    json["inputMode"] = "external";
    EXPECT_THROW(CaptureRouteSnapshot::fromJson(json, {}), dz::json::DecodingError);
    json["inputMode"] = "externalInterface";
    // 4294967296 is 2^32, one past the largest unsigned 32-bit value, so reading the latency
    // fails.
    json["inputLatencyMicros"] = 4294967296LL;
    EXPECT_THROW(CaptureRouteSnapshot::fromJson(json, {}), dz::json::DecodingError);
}

// Each case breaks the fixture route in one way and names the error validate() must report; cases
// breaking two rules show which check runs first.
TEST(CaptureRouteSnapshot, ValidationOrder) {
    struct Case {
        const char* name;
        std::function<void(CaptureRouteSnapshot&)> change;
        std::optional<Error> expected;
    };
    const Error route = Error::invalidCapture("audio route");
    // The first six cases share one generic error: output lists of different lengths, an empty id
    // later in the list, a zero sample rate, no input channels, an empty thermal state or an empty
    // input id.
    const std::vector<Case> cases = {
        {"two ids, one type", [](auto& r) { r.outputUIDs.push_back("hdmi"); }, route},
        {"empty second id",
         [](auto& r) {
             r.outputUIDs.push_back("");
             r.outputTypes.push_back("HDMI");
         },
         route},
        {"rate 0", [](auto& r) { r.sampleRate = 0; }, route},
        {"no input channels", [](auto& r) { r.availableInputChannels = 0; }, route},
        {"empty thermal state", [](auto& r) { r.thermalState = ""; }, route},
        {"empty input uid", [](auto& r) { r.inputUID = ""; }, route},
        {"empty input name", [](auto& r) { r.inputName = ""; }, Error::invalidCapture("audio route input name")},
        {"both names empty",
         [](auto& r) {
             // With both names empty the input name is reported, so it is checked before the
             // output name.
             r.inputName = "";
             r.outputName = "";
         },
         Error::invalidCapture("audio route input name")},
        {"empty output name", [](auto& r) { r.outputName = ""; }, Error::invalidCapture("audio route output name")},
        {"primary output second",
         [](auto& r) {
             // The primary output must be the first list entry; listing it second fails even
             // though it is present.
             r.outputUIDs = {"hdmi", "speaker-uid"};
             r.outputTypes = {"HDMI", "Speaker"};
         },
         Error::invalidCapture("audio route primary output")},
        {"primary type differs", [](auto& r) { r.outputTypes = {"speaker"}; },
         Error::invalidCapture("audio route primary output")},
        {"primary output in another canonical spelling",
         [](auto& r) {
             // The primary output is matched against the first entry under canonical equivalence,
             // so precomposed and decomposed spellings agree, while a letter-case difference, as
             // in the case above, does not.
             r.outputUID = "caf\u00E9";
             r.outputUIDs = {"cafe\u0301"};
             r.outputType = "\u00C9couteurs";
             r.outputTypes = {"E\u0301couteurs"};
         },
         std::nullopt},
        {"latencies 0 and an interruption",
         [](auto& r) {
             // Zero buffer duration and latencies are accepted, as is an active interruption.
             r.ioBufferDurationMicros = r.inputLatencyMicros = r.outputLatencyMicros = 0;
             r.interruptionActive = true;
         },
         std::nullopt},
        {"repeated later outputs",
         [](auto& r) {
             // Only the first entry is tied to the primary output; later entries may repeat.
             r.outputUIDs = {"speaker-uid", "x", "x"};
             r.outputTypes = {"Speaker", "T", "T"};
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = testing::route();
        c.change(r);
        if (c.expected)
            EXPECT_EQ(protocolError([&] { r.validate(); }), *c.expected);
        else
            EXPECT_NO_THROW(r.validate());
    }
}

TEST(CaptureAudioSourceMetadata, RulesAndReading) {
    auto s = testing::audioSource();
    EXPECT_NO_THROW(s.validate());
    // Storing more channels than the hardware has fails, while storing one of two hardware
    // channels passes.
    auto stereoFromMono = s;
    stereoFromMono.storedChannelCount = 2;
    EXPECT_EQ(protocolError([&] { stereoFromMono.validate(); }), Error::invalidCapture("audio source"));
    auto separate = s;
    // Audio kept apart from the capture video is refused.
    separate.isMuxedIntoCaptureVideo = false;
    EXPECT_EQ(protocolError([&] { separate.validate(); }), Error::invalidCapture("audio source"));
    auto oneOfTwo = s;
    oneOfTwo.hardwareChannelCount = 2;
    EXPECT_NO_THROW(oneOfTwo.validate());
    auto unnamed = s;
    unnamed.deviceName = "";
    EXPECT_EQ(protocolError([&] { unnamed.validate(); }), Error::invalidCapture("audio source device name"));
    // With the name still empty, a zero hardware rate yields the generic error, so the general
    // rules run before the name check.
    unnamed.hardwareSampleRate = 0;
    EXPECT_EQ(protocolError([&] { unnamed.validate(); }), Error::invalidCapture("audio source"));

    // Both rates at zero still read back equal to what was written.
    auto zeroRates = s;
    zeroRates.storedSampleRate = zeroRates.hardwareSampleRate = 0;
    EXPECT_EQ(CaptureAudioSourceMetadata::fromJson(zeroRates.toJson({}), {}), zeroRates);
    auto json = s.toJson({});
    // Unlike the route's input mode, the source's mode key is required.
    json.erase("mode");
    EXPECT_THROW(CaptureAudioSourceMetadata::fromJson(json, {}), dz::json::DecodingError);
}

// Agreement ties the source's mode and device id to the route's input mode and input id; the
// device name and stored sample rate are not compared.
TEST(CaptureAudioSourceMetadata, AgreementWithTheRoute) {
    auto r = testing::route();
    auto s = testing::audioSource();
    EXPECT_NO_THROW(s.validateAgreement(r));
    auto external = s;
    external.mode = CaptureAudioInputMode::externalInterface;
    EXPECT_EQ(protocolError([&] { external.validateAgreement(r); }), Error::invalidCapture("audio source route mismatch"));
    auto upper = s;
    // Ids keep their letter case when compared, so an upper-case spelling is a mismatch.
    upper.deviceUID = "MIC-UID";
    EXPECT_EQ(protocolError([&] { upper.validateAgreement(r); }), Error::invalidCapture("audio source route mismatch"));
    auto otherName = s;
    otherName.deviceName = "Something else";
    otherName.storedSampleRate = 44100;
    EXPECT_NO_THROW(otherName.validateAgreement(r));

    // Canonically equivalent spellings of one identifier agree.
    auto nfcRoute = r;
    // The route holds the precomposed UTF-8 form and the source the decomposed one.
    nfcRoute.inputUID = "caf\xC3\xA9";
    auto nfdSource = s;
    nfdSource.deviceUID = "cafe\xCC\x81";
    EXPECT_NO_THROW(nfdSource.validateAgreement(nfcRoute));
}

// Each case changes the fixture manifest once and names the first error validate() must raise, or
// none; the multi-fault cases pin that the schema is checked before the guide digest, the digest
// before settings, settings before the route, and the audio source's own rules before its
// agreement with the route.
TEST(CaptureManifest, ValidationOrder) {
    struct Case {
        const char* name;
        std::function<void(CaptureManifest&)> change;
        std::optional<Error> expected;
    };
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, std::nullopt},
        {"schema first",
         [](auto& m) {
             m.schemaVersion = 0;
             m.guideSHA256 = Bytes(3);
             m.settings.videoWidth = 0;
             m.media = CapturedMediaMetadata{};
         },
         Error::invalidCapture("schema")},
        {"guide digest before settings",
         [](auto& m) {
             // A 20-byte digest is reported as a hash error ahead of the bad settings; leaving the
             // digest out is allowed.
             m.guideSHA256 = Bytes(20);
             m.settings.videoWidth = 0;
         },
         Error::invalidHash("guideSHA256")},
        {"no guide digest", [](auto& m) { m.guideSHA256.reset(); }, std::nullopt},
        {"settings before route",
         [](auto& m) {
             m.settings.videoWidth = 0;
             m.route.sampleRate = 0;
         },
         Error::invalidCapture("capture settings")},
        {"route", [](auto& m) { m.route.sampleRate = 0; }, Error::invalidCapture("audio route")},
        {"audio source rule before agreement",
         [](auto& m) {
             m.audioSource = testing::audioSource();
             m.audioSource->isMuxedIntoCaptureVideo = false;
             m.audioSource->deviceUID = "other";
         },
         Error::invalidCapture("audio source")},
        {"letter case mismatch",
         [](auto& m) {
             m.audioSource = testing::audioSource();
             m.audioSource->deviceUID = "Mic-uid";
         },
         Error::invalidCapture("audio source route mismatch")},
        {"names need not agree",
         [](auto& m) {
             m.audioSource = testing::audioSource();
             // The route's input name may differ from the source's device name.
             m.route.inputName = "Built-in";
         },
         std::nullopt},
        {"audio/video evidence",
         [](auto& m) {
             // Sync evidence with these values and a locked class is refused, so its contents are
             // checked, not just its presence.
             m.audioVideoSync = CaptureAudioVideoSyncEvidence{1, 1, 0, 0, 0, 0, CaptureAudioVideoSyncClass::locked, {}};
         },
         Error::invalidCapture("audio/video sync evidence")},
        {"clock model", [](auto& m) { m.clockModel.slopeNumerator = 0; }, Error::invalidCapture("clock model")},
        {"media byte length",
         [](auto& m) { m.media = CapturedMediaMetadata{0, bytesOf(32), rt(10), 1080, 1920, 30, 1}; },
         Error::invalidCapture("media metadata")},
        {"media width", [](auto& m) { m.media = CapturedMediaMetadata{10, bytesOf(32), rt(10), 0, 1920, 30, 1}; },
         Error::invalidCapture("media metadata")},
        {"media rate denominator",
         [](auto& m) { m.media = CapturedMediaMetadata{10, bytesOf(32), rt(10), 1080, 1920, 30, 0}; },
         Error::invalidCapture("media metadata")},
        {"negative media duration",
         [](auto& m) { m.media = CapturedMediaMetadata{10, bytesOf(32), rt(-3), 1080, 1920, 30, 1}; }, std::nullopt},
        {"media digest", [](auto& m) { m.media = CapturedMediaMetadata{10, Bytes(31), rt(10), 1080, 1920, 30, 1}; },
         Error::invalidHash("media.sha256")},
        {"verification class",
         [](auto& m) { m.verification.classification = dz::timemap::TimeMapClass::verifiedCapture; },
         Error::invalidCapture("verification classification")},
        {"events are not judged here",
         [](auto& m) {
             // Events out of time order and an empty event list both pass, so event order is not
             // part of manifest validation.
             m.events = {CaptureEvent{CaptureEventKind::stopped, rt(5), std::nullopt},
                         CaptureEvent{CaptureEventKind::began, rt(1), std::nullopt}};
         },
         std::nullopt},
        {"no events", [](auto& m) { m.events.clear(); }, std::nullopt},
    };
    // The media cases above refuse a zero byte length, zero width or zero rate denominator with
    // the metadata error, accept a negative duration, and refuse a 31-byte digest as a hash error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = testing::manifest();
        c.change(m);
        if (c.expected)
            EXPECT_EQ(protocolError([&] { m.validate(); }), *c.expected);
        else
            EXPECT_NO_THROW(m.validate());
    }

    // A map without segments raises the time-map library's own error, of kind noSegments, rather
    // than a capture protocol error.
    auto badMap = testing::manifest();
    badMap.timeMap.segments.clear();
    try {
        badMap.validate();
        FAIL();
    } catch (const dz::timemap::TimeMapValidationError& e) {
        EXPECT_EQ(e.kind(), dz::timemap::TimeMapValidationError::Kind::noSegments);
    }
}

// Every optional part is filled in and written with ISO options; reading with the same options
// must give an equal manifest.
TEST(CaptureManifest, JsonRoundTripAndDefaults) {
    auto m = testing::manifest();
    m.audioSource = testing::audioSource();
    m.audioVideoSync = CaptureAudioVideoSyncEvidence{10, 5000000, 2000, 2000, 2000, 0,
                                                     CaptureAudioVideoSyncClass::locked, {}};
    m.metronome = dz::domain::MetronomeSettings(true, 100, 0.25);
    m.device = CaptureDeviceMetadata{"iPhone15,2", "17.4", "Ana's iPhone"};
    m.media = CapturedMediaMetadata{1024, bytesOf(32), rt(10), 1080, 1920, 30000, 1001};
    m.droppedBuffers = DroppedBufferSummary{1, 2};
    m.verification.warnings = {"w"};
    EXPECT_EQ(CaptureManifest::fromJson(m.toJson(testing::iso()), testing::iso()), m);

    auto plain = testing::manifest();
    auto json = plain.toJson({});
    // A missing droppedBuffers reads as an all-zero summary.
    json.erase("droppedBuffers");
    // A missing verification reads with guideHashMatched true, mediaPlayable false and the
    // instrumentedCapture class of the fixture map; writing again always emits both sections.
    json.erase("verification");
    auto read = CaptureManifest::fromJson(json, {});
    EXPECT_EQ(read.droppedBuffers, (DroppedBufferSummary{0, 0}));
    EXPECT_TRUE(read.verification.guideHashMatched);
    EXPECT_FALSE(read.verification.mediaPlayable);
    EXPECT_EQ(read.verification.classification, dz::timemap::TimeMapClass::instrumentedCapture);
    auto rewritten = read.toJson({});
    EXPECT_EQ(rewritten["droppedBuffers"]["audio"], 0);
    EXPECT_EQ(rewritten["verification"]["classification"], "instrumentedCapture");
    auto sparse = testing::manifest();
    sparse.guideSHA256.reset();
    auto sparseJson = sparse.toJson({});
    // With the guide digest cleared, none of these six optional keys is written, and the sparse
    // JSON still reads back equal.
    for (const char* key : {"guideSHA256", "metronome", "audioSource", "audioVideoSync", "device", "media"})
        EXPECT_FALSE(sparseJson.contains(key)) << key;
    EXPECT_EQ(CaptureManifest::fromJson(sparseJson, {}), sparse);

    auto partialDrops = plain.toJson({});
    // A droppedBuffers object with only some keys fails decoding rather than taking defaults.
    partialDrops["droppedBuffers"] = {{"audio", 1}};
    EXPECT_THROW(CaptureManifest::fromJson(partialDrops, {}), dz::json::DecodingError);

    auto badEvent = plain.toJson({});
    // An event kind outside the enumeration fails decoding.
    badEvent["events"][0]["kind"] = "paused";
    EXPECT_THROW(CaptureManifest::fromJson(badEvent, {}), dz::json::DecodingError);
}

// Omitting verification reads cleanly for an instrumented fixture map, but with the map class set
// to calibratedCapture the same omission fails with the verification classification error.
TEST(CaptureManifest, DefaultVerificationDependsOnTheMapClass) {
    auto m = testing::manifest();
    m.timeMap.quality.classification = dz::timemap::TimeMapClass::calibratedCapture;
    auto json = m.toJson({});
    json.erase("verification");
    EXPECT_EQ(protocolError([&] { CaptureManifest::fromJson(json, {}); }),
              Error::invalidCapture("verification classification"));
}

// The contained parts are decoded first, in key order, before any manifest rule: a segment-less
// time map throws its own error despite schema 0, and bad settings are reported ahead of a bad
// route.
TEST(CaptureManifest, ContainedReadersRunInKeyOrderBeforeTheManifestRules) {
    auto m = testing::manifest();
    m.schemaVersion = 0;
    auto json = m.toJson({});
    json["timeMap"]["segments"] = dz::json::Value::array();
    EXPECT_THROW(CaptureManifest::fromJson(json, {}), dz::timemap::TimeMapValidationError);

    auto settingsFirst = m.toJson({});
    settingsFirst["settings"]["videoWidth"] = 0;
    settingsFirst["route"]["sampleRate"] = 0;
    EXPECT_EQ(protocolError([&] { CaptureManifest::fromJson(settingsFirst, {}); }),
              Error::invalidCapture("capture settings"));

    // Only with the contained parts intact does the schema rule get to report.
    EXPECT_EQ(protocolError([&] { CaptureManifest::fromJson(m.toJson({}), {}); }), Error::invalidCapture("schema"));
}

}  // namespace
}  // namespace dz::capture
