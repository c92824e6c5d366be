/*
 * Tests RenderPlan validation, the rule tying master gain in whole dB to its tenths, and how plans
 * and clips are read from and written to JSON. Most tests start from the plan soundPlan builds,
 * which passes validate, make one edit, and compare the BuildPlanValidationError kind that
 * validate throws, if any. failureOf turns that throw into an optional, so an empty result means
 * the plan passed. The JSON tests check which keys are required, the defaults that fill the rest,
 * the order and count of written keys, and that reading a whole plan validates it while reading a
 * lone clip does not.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "DozazedizDomain/BuildPlans.h"

using namespace dz::domain;
using dz::crypto::Uuid;
using EK = BuildPlanValidationError::Kind;

namespace {

// Builds a fixed Uuid from n: the first byte is constant and the last byte is n, so each n from 0
// to 255 gives a distinct ID. A larger n wraps in the cast and collides with a smaller one.
Uuid uuid(int n) {
    Uuid u;
    u.bytes[0] = 0xD0;
    u.bytes[15] = static_cast<std::uint8_t>(n);
    return u;
}

RenderClipPlan clip(int n) {
    RenderClipPlan c;
    c.clipID = uuid(n);
    // The asset ID uses uuid(100 + n), so for the small n used here a clip's asset never shares
    // bytes with any clip ID.
    c.assetID = AssetID(uuid(100 + n));
    c.timelineStart = RationalTime(-1, 2);
    c.duration = RationalTime(1001, 30);
    c.x = 540;
    c.y = -480;
    c.scalePermille = 500;
    c.volumeDB = -6;
    c.panPermille = -250;
    return c;
}

// The baseline plan: schema version 1, two clips with distinct IDs, a 1080 by 1920 canvas, 30000
// milli-fps, and a master gain of -3 dB with -30 tenths, which agree under requiredGainDB. Every
// field sits inside the ranges the tests below probe, so any single edit that fails can only fail
// for its own reason.
RenderPlan soundPlan() {
    return RenderPlan::make(1, ProjectID(uuid(50)), {clip(1), clip(2)}, 1080, 1920, 30000, -3, -30, true, true, 400, 20,
                            ProducerVersion::current("draft-builder", "1.0.0"));
}

// Returns the thrown error by value, or nullopt when validate passes. Exceptions of any other type
// are not caught and fail the test.
std::optional<BuildPlanValidationError> failureOf(const RenderPlan& p) {
    try {
        p.validate();
    } catch (const BuildPlanValidationError& e) {
        return e;
    }
    return std::nullopt;
}

// Each call edits a fresh soundPlan, so edits never carry over between cases. Only the kind is
// returned, which is all most cases compare.
std::optional<EK> kindAfter(const std::function<void(RenderPlan&)>& edit) {
    auto p = soundPlan();
    edit(p);
    auto e = failureOf(p);
    return e ? std::optional<EK>(e->kind()) : std::nullopt;
}

}  // namespace

// requiredGainDB rounds tenths / 10 half away from zero, so 15 gives 2, -15 gives -2, 25 gives 3,
// 14 gives 1 and -4 gives 0. A plan passes only when masterGainDB equals that rounding of
// masterGainDBTenths. Setting db + 1 must give invalidMasterBus, so the check is an exact match,
// not a tolerance.
TEST(RenderPlan, GainMustMatchItsTenthsRoundedHalfAwayFromZero) {
    const std::pair<std::int64_t, std::int64_t> required[] = {{15, 2},   {-15, -2}, {-5, -1},  {14, 1},  {-4, 0},
                                                              {-240, -24}, {120, 12}, {5, 1},    {0, 0},   {-14, -1},
                                                              {-16, -2}, {25, 3},   {-25, -3}, {119, 12}};
    for (auto [tenths, db] : required) {
        EXPECT_EQ(RenderPlan::requiredGainDB(tenths), db) << tenths;
        // The comma operator makes both assignments one expression statement inside the lambda.
        EXPECT_EQ(kindAfter([&](RenderPlan& p) { p.masterGainDB = db, p.masterGainDBTenths = tenths; }), std::nullopt)
            << tenths;
        EXPECT_EQ(kindAfter([&](RenderPlan& p) { p.masterGainDB = db + 1, p.masterGainDBTenths = tenths; }),
                  EK::invalidMasterBus)
            << tenths;
    }
    // The accepted tenths run from -240 to 120. One step past either end is refused even when
    // masterGainDB agrees with it, so the range is checked on the tenths themselves.
    for (std::int64_t tenths : {-241, 121})
        EXPECT_EQ(kindAfter([&](RenderPlan& p) {
                      p.masterGainDBTenths = tenths;
                      p.masterGainDB = RenderPlan::requiredGainDB(tenths);
                  }),
                  EK::invalidMasterBus)
            << tenths;
}

// With no tenths given, make stores ten times the gain, so -3 dB becomes -30 tenths and the plan
// validates.
TEST(RenderPlan, ConstructionWithoutTenthsStoresTenfoldOrARefusedValue) {
    auto p = RenderPlan::make(1, ProjectID(), {clip(1)}, 1080, 1920, 30000, -3, std::nullopt, false, false, 0, 0,
                              ProducerVersion::current("c", "1"));
    EXPECT_EQ(p.masterGainDBTenths, -30);
    EXPECT_NO_THROW(p.validate());
    // For gains whose tenfold does not fit in int64 (max, min, and max / 10 + 1, the smallest
    // positive gain that overflows), make still returns a plan, and validate reports
    // invalidMasterBus rather than accepting a wrapped product.
    for (std::int64_t gain : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max() / 10 + 1}) {
        auto huge = RenderPlan::make(1, ProjectID(), {clip(1)}, 1080, 1920, 30000, gain, std::nullopt, false, false, 0,
                                     0, ProducerVersion::current("c", "1"));
        EXPECT_EQ(failureOf(huge)->kind(), EK::invalidMasterBus) << gain;
    }
}

// Each bound is tried at its edge and one step past it. Canvas sides run 2 to 16384, frame rate
// 1000 to 240000 milli-fps, glue compression 0 to 1000 permille, and glue makeup -60 to 120
// tenths. The last case shows that turning both switches off never fails.
TEST(RenderPlan, CanvasAndBusRanges) {
    struct Case {
        const char* name;
        std::function<void(RenderPlan&)> edit;
        std::optional<EK> failure;
    };
    const Case cases[] = {
        {"2 x 16384", [](RenderPlan& p) { p.canvasWidth = 2, p.canvasHeight = 16384; }, std::nullopt},
        {"width 1", [](RenderPlan& p) { p.canvasWidth = 1; }, EK::invalidCanvas},
        {"height 1", [](RenderPlan& p) { p.canvasHeight = 1; }, EK::invalidCanvas},
        {"width 16385", [](RenderPlan& p) { p.canvasWidth = 16385; }, EK::invalidCanvas},
        {"height 16385", [](RenderPlan& p) { p.canvasHeight = 16385; }, EK::invalidCanvas},
        {"fps 1000", [](RenderPlan& p) { p.frameRateMilliFPS = 1000; }, std::nullopt},
        {"fps 240000", [](RenderPlan& p) { p.frameRateMilliFPS = 240000; }, std::nullopt},
        {"fps 999", [](RenderPlan& p) { p.frameRateMilliFPS = 999; }, EK::invalidCanvas},
        {"fps 240001", [](RenderPlan& p) { p.frameRateMilliFPS = 240001; }, EK::invalidCanvas},
        {"glue 0", [](RenderPlan& p) { p.masterGlueCompressionPermille = 0; }, std::nullopt},
        {"glue 1000", [](RenderPlan& p) { p.masterGlueCompressionPermille = 1000; }, std::nullopt},
        {"glue -1", [](RenderPlan& p) { p.masterGlueCompressionPermille = -1; }, EK::invalidMasterBus},
        {"glue 1001", [](RenderPlan& p) { p.masterGlueCompressionPermille = 1001; }, EK::invalidMasterBus},
        {"makeup -60", [](RenderPlan& p) { p.masterGlueMakeupDBTenths = -60; }, std::nullopt},
        {"makeup 120", [](RenderPlan& p) { p.masterGlueMakeupDBTenths = 120; }, std::nullopt},
        {"makeup -61", [](RenderPlan& p) { p.masterGlueMakeupDBTenths = -61; }, EK::invalidMasterBus},
        {"makeup 121", [](RenderPlan& p) { p.masterGlueMakeupDBTenths = 121; }, EK::invalidMasterBus},
        {"switches free", [](RenderPlan& p) { p.masterCompressorEnabled = false, p.masterLimiterEnabled = false; }, std::nullopt},
    };
    // The case name is streamed into the failure message so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(kindAfter(c.edit), c.failure) << c.name;
}

// validate reports only the first check that fails, in this order: schema version, producer,
// canvas, master bus, then the clip list. Each case breaks one check together with a later one and
// expects the earlier kind.
TEST(RenderPlan, ChecksRunInOrder) {
    EXPECT_EQ(kindAfter([](RenderPlan& p) {
                  p.schemaVersion = 0;
                  // An empty producer version would fail, but schema version 0 is reported first.
                  p.producer.version = "";
                  p.canvasWidth = 1;
              }),
              EK::invalidSchemaVersion);
    EXPECT_EQ(kindAfter([](RenderPlan& p) {
                  // A version made only of a tab counts as an invalid producer.
                  p.producer.version = "\t";
                  p.canvasWidth = 1;
              }),
              EK::invalidProducer);
    EXPECT_EQ(kindAfter([](RenderPlan& p) {
                  p.canvasWidth = 1;
                  // 500 tenths is beyond the 120 limit, yet the canvas is checked first.
                  p.masterGainDBTenths = 500;
              }),
              EK::invalidCanvas);
    EXPECT_EQ(kindAfter([](RenderPlan& p) {
                  p.masterGainDBTenths = 500;
                  p.clips.clear();
              }),
              EK::invalidMasterBus);
    // An empty clip list is reported as invalidSuggestions, the same kind used for duplicate clip
    // IDs.
    EXPECT_EQ(kindAfter([](RenderPlan& p) { p.clips.clear(); }), EK::invalidSuggestions);
    // Duplicate IDs are reported as such even when one of the clips would fail its own check.
    EXPECT_EQ(kindAfter([](RenderPlan& p) {
                  p.clips[1].clipID = p.clips[0].clipID;
                  p.clips[1].scalePermille = 0;
              }),
              EK::invalidSuggestions);
    // This message names no clip, unlike invalidRenderClip.
    EXPECT_STREQ(BuildPlanValidationError(EK::invalidSuggestions).what(),
                 "The draft decisions are incomplete or inconsistent.");
}

// Clips are checked in list order, and the error carries the ID of the first clip that fails. Clip
// 2 (scale 0) is named although clip 3 (opacity -1) fails too.
TEST(RenderPlan, FirstFailingClipIsNamed) {
    auto p = soundPlan();
    auto b = clip(2), c = clip(3);
    b.scalePermille = 0;
    c.opacityPermille = -1;
    p.clips = {clip(1), b, c};
    auto e = failureOf(p);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, BuildPlanValidationError::invalidRenderClip(uuid(2)));
    // The message embeds Uuid::string of the clip ID.
    EXPECT_EQ(std::string(e->what()), "The render decision for take " + uuid(2).string() + " is invalid.");
}

// Each case edits the plan's second clip, clip(2). A failing case must give invalidRenderClip
// naming uuid(2). The table shows that duration must be above zero, scale runs 1 to 100000, pan
// -1000 to 1000, z -10000 to 10000, rotation ±360000 and opacity 0 to 1000. Each crop origin must
// be at least 0, each size at least 1, and origin plus size at most 1000. Timeline start and
// position are unbounded in these cases.
TEST(RenderPlan, ClipRanges) {
    struct Case {
        const char* name;
        std::function<void(RenderClipPlan&)> edit;
        bool passes;
    };
    const Case cases[] = {
        {"duration 0", [](RenderClipPlan& c) { c.duration = RationalTime::zero(); }, false},
        {"duration negative", [](RenderClipPlan& c) { c.duration = RationalTime(-1, 48000); }, false},
        {"duration tiny", [](RenderClipPlan& c) { c.duration = RationalTime(1, 2147483647); }, true},
        {"negative start, any place",
         [](RenderClipPlan& c) { c.timelineStart = RationalTime(-90, 1), c.x = -99999, c.y = 123456789; }, true},
        {"scale 1", [](RenderClipPlan& c) { c.scalePermille = 1; }, true},
        {"scale 100000", [](RenderClipPlan& c) { c.scalePermille = 100000; }, true},
        {"scale 0", [](RenderClipPlan& c) { c.scalePermille = 0; }, false},
        {"scale 100001", [](RenderClipPlan& c) { c.scalePermille = 100001; }, false},
        {"volume -96", [](RenderClipPlan& c) { c.volumeDB = -96; }, true},
        {"volume 13", [](RenderClipPlan& c) { c.volumeDB = 13; }, false},
        {"pan 1000", [](RenderClipPlan& c) { c.panPermille = 1000; }, true},
        {"pan -1000", [](RenderClipPlan& c) { c.panPermille = -1000; }, true},
        {"pan 1001", [](RenderClipPlan& c) { c.panPermille = 1001; }, false},
        {"pan -1001", [](RenderClipPlan& c) { c.panPermille = -1001; }, false},
        {"z 10000", [](RenderClipPlan& c) { c.zIndex = 10000; }, true},
        {"z -10000", [](RenderClipPlan& c) { c.zIndex = -10000; }, true},
        {"z 10001", [](RenderClipPlan& c) { c.zIndex = 10001; }, false},
        {"rotation 360000", [](RenderClipPlan& c) { c.rotationMilliDegrees = 360000; }, true},
        {"rotation -360000", [](RenderClipPlan& c) { c.rotationMilliDegrees = -360000; }, true},
        {"rotation 360001", [](RenderClipPlan& c) { c.rotationMilliDegrees = 360001; }, false},
        {"rotation -360001", [](RenderClipPlan& c) { c.rotationMilliDegrees = -360001; }, false},
        {"opacity 0", [](RenderClipPlan& c) { c.opacityPermille = 0; }, true},
        {"opacity 1001", [](RenderClipPlan& c) { c.opacityPermille = 1001; }, false},
        {"crop x 999 w 1", [](RenderClipPlan& c) { c.cropXPermille = 999, c.cropWidthPermille = 1; }, true},
        {"crop x 1000 w 1", [](RenderClipPlan& c) { c.cropXPermille = 1000, c.cropWidthPermille = 1; }, false},
        {"crop w 0", [](RenderClipPlan& c) { c.cropXPermille = 0, c.cropWidthPermille = 0; }, false},
        {"crop whole", [](RenderClipPlan& c) { c.cropXPermille = 0, c.cropYPermille = 0; }, true},
        {"crop y 500 h 501", [](RenderClipPlan& c) { c.cropYPermille = 500, c.cropHeightPermille = 501; }, false},
        {"crop y -1", [](RenderClipPlan& c) { c.cropYPermille = -1, c.cropHeightPermille = 10; }, false},
        {"crop h 1001", [](RenderClipPlan& c) { c.cropHeightPermille = 1001; }, false},
        {"crop huge sum", [](RenderClipPlan& c) { c.cropXPermille = std::numeric_limits<std::int64_t>::max(); }, false},
    };
    // Each case starts from a fresh soundPlan.
    for (const auto& c : cases) {
        auto p = soundPlan();
        c.edit(p.clips[1]);
        auto e = failureOf(p);
        if (c.passes) {
            EXPECT_FALSE(e.has_value()) << c.name;
        } else {
            EXPECT_EQ(e, BuildPlanValidationError::invalidRenderClip(uuid(2))) << c.name;
        }
    }
}

// Reading a clip fills the optional keys with defaults: no asset, a null zIndex read as 0,
// rotation 0, opacity 1000, and crop 0, 0, 1000, 1000. A duration of 20/8 is kept reduced to 5/2,
// as the written text also shows.
TEST(RenderPlan, ClipWithOnlyRequiredKeysReadsDefaultsAndWritesEveryKey) {
    auto json = dz::json::parse(R"({"clipID":"d0000000-0000-0000-0000-000000000009",
        "timelineStart":{"value":0,"timescale":1},"duration":{"value":20,"timescale":8},
        "x":1,"y":2,"scalePermille":1000,"volumeDB":0,"panPermille":0,"muted":false,"zIndex":null})");
    auto c = dz::json::decode<RenderClipPlan>(json);
    EXPECT_EQ(c.clipID, uuid(9));
    EXPECT_FALSE(c.assetID.has_value());
    EXPECT_EQ(c.duration, RationalTime(5, 2));
    EXPECT_EQ(c.zIndex, 0);
    EXPECT_EQ(c.rotationMilliDegrees, 0);
    EXPECT_EQ(c.opacityPermille, 1000);
    EXPECT_EQ(c.cropXPermille, 0);
    EXPECT_EQ(c.cropYPermille, 0);
    EXPECT_EQ(c.cropWidthPermille, 1000);
    EXPECT_EQ(c.cropHeightPermille, 1000);
    // Writing emits 16 keys, every default included, but leaves out assetID while it is absent.
    auto back = dz::json::encode(c);
    EXPECT_EQ(back.size(), 16u);
    EXPECT_FALSE(back.contains("assetID"));
    // compactOrdered keeps the field order shown here. The clip ID is written in upper-case hex
    // even though it was read in lower case.
    EXPECT_EQ(dz::json::write(back, dz::json::Style::compactOrdered),
              R"({"clipID":"D0000000-0000-0000-0000-000000000009","timelineStart":{"value":0,"timescale":1},)"
              R"("duration":{"value":5,"timescale":2},"x":1,"y":2,"scalePermille":1000,"volumeDB":0,"panPermille":0,)"
              R"("muted":false,"zIndex":0,"rotationMilliDegrees":0,"opacityPermille":1000,"cropXPermille":0,)"
              R"("cropYPermille":0,"cropWidthPermille":1000,"cropHeightPermille":1000})");
    // Each of these nine keys is required: removing any one of them makes decode throw
    // DecodingError.
    for (const char* key : {"clipID", "timelineStart", "duration", "x", "y", "scalePermille", "volumeDB", "panPermille",
                            "muted"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(dz::json::decode<RenderClipPlan>(missing), dz::json::DecodingError) << key;
    }
    // Reading a clip alone checks no range.
    auto outOfRange = json;
    outOfRange["scalePermille"] = 0;
    EXPECT_EQ(dz::json::decode<RenderClipPlan>(outOfRange).scalePermille, 0);
}

// A plan needs only these six keys. The rest default to 30000 milli-fps, gain 0 with 0 tenths,
// both switches off, and glue 0 with makeup 0, and writing emits 13 keys.
TEST(RenderPlan, PlanWithOnlyRequiredKeysReadsDefaults) {
    auto json = dz::json::Value::object();
    json["schemaVersion"] = 1;
    json["projectID"] = dz::json::encode(ProjectID(uuid(50)));
    json["clips"] = dz::json::encode(std::vector<RenderClipPlan>{clip(1)});
    json["canvasWidth"] = 1080;
    json["canvasHeight"] = 1920;
    json["producer"] = dz::json::encode(ProducerVersion::current("draft-builder", "1.0.0"));
    auto p = dz::json::decode<RenderPlan>(json);
    EXPECT_EQ(p.frameRateMilliFPS, 30000);
    EXPECT_EQ(p.masterGainDB, 0);
    EXPECT_EQ(p.masterGainDBTenths, 0);
    EXPECT_FALSE(p.masterCompressorEnabled);
    EXPECT_FALSE(p.masterLimiterEnabled);
    EXPECT_EQ(p.masterGlueCompressionPermille, 0);
    EXPECT_EQ(p.masterGlueMakeupDBTenths, 0);
    EXPECT_EQ(dz::json::encode(p).size(), 13u);

    // Without tenths, reading derives them as ten times the gain, so -3 gives -30. An explicit
    // null for the tenths is treated as if the key were absent.
    auto gainOnly = json;
    gainOnly["masterGainDB"] = -3;
    EXPECT_EQ(dz::json::decode<RenderPlan>(gainOnly).masterGainDBTenths, -30);
    gainOnly["masterGainDBTenths"] = nullptr;
    EXPECT_EQ(dz::json::decode<RenderPlan>(gainOnly).masterGainDBTenths, -30);

    // Reading a plan validates it: 20 dB derives 200 tenths, over the 120 limit, so decode throws
    // invalidMasterBus.
    auto loud = json;
    loud["masterGainDB"] = 20;
    try {
        dz::json::decode<RenderPlan>(loud);
        ADD_FAILURE();
    } catch (const BuildPlanValidationError& e) {
        EXPECT_EQ(e.kind(), EK::invalidMasterBus);
    }
    // A gain whose tenths do not fit 64 bits is refused, not wrapped into range.
    for (std::int64_t gain : {std::numeric_limits<std::int64_t>::max() / 10 + 1, std::numeric_limits<std::int64_t>::min()}) {
        auto huge = json;
        huge["masterGainDB"] = gain;
        EXPECT_THROW(dz::json::decode<RenderPlan>(huge), BuildPlanValidationError) << gain;
    }

    // Removing any one of the six required keys makes decode throw DecodingError.
    for (const char* key : {"schemaVersion", "projectID", "clips", "canvasWidth", "canvasHeight", "producer"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(dz::json::decode<RenderPlan>(missing), dz::json::DecodingError) << key;
    }
}

// A plan written and read back compares equal and hashes the same, and the written keys follow the
// fixed order listed below.
TEST(RenderPlan, ReadingValidatesAndRoundTrips) {
    const auto p = soundPlan();
    auto json = dz::json::encode(p);
    auto back = dz::json::decode<RenderPlan>(json);
    EXPECT_EQ(back, p);
    EXPECT_EQ(std::hash<RenderPlan>{}(back), std::hash<RenderPlan>{}(p));
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "projectID", "clips", "canvasWidth", "canvasHeight",
                                              "frameRateMilliFPS", "masterGainDB", "masterGainDBTenths",
                                              "masterCompressorEnabled", "masterLimiterEnabled",
                                              "masterGlueCompressionPermille", "masterGlueMakeupDBTenths", "producer"}));

    // Because reading validates, an out-of-range width throws invalidCanvas from decode itself.
    json["canvasWidth"] = 1;
    try {
        dz::json::decode<RenderPlan>(json);
        ADD_FAILURE();
    } catch (const BuildPlanValidationError& e) {
        EXPECT_EQ(e.kind(), EK::invalidCanvas);
    }
    auto badTime = dz::json::encode(p);
    // A zero timescale is refused while the clip time is being read, with RationalTimeError rather
    // than a validation error.
    badTime["clips"][0]["duration"]["timescale"] = 0;
    EXPECT_THROW(dz::json::decode<RenderPlan>(badTime), RationalTimeError);

    // Clip order counts toward equality: swapping the two clips gives an unequal plan.
    auto swapped = p;
    std::swap(swapped.clips[0], swapped.clips[1]);
    EXPECT_NE(swapped, p);
}
