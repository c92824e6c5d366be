/*
 * Tests for the project's settings value types. They cover MasterBusSettings defaults and the
 * optional keys they come from, the glue-compression clamp and the rule for when a rendered master
 * is needed, and the conversion between linear gain and decibels with its -96 dB silence floor.
 * They also check CanvasFrame's aspect ratio and required keys, the JSON form of
 * SlateTrackingSession with its optional device and identifier parsing, and exact matching of
 * LayoutPreset raw values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Dozazediz/Models/ProjectSettings.h"

using namespace dz::models;

namespace {

TEST(MasterBusSettings, EmptyObjectReadsAsDefaults) {
    auto m = dz::json::decodeText<MasterBusSettings>("{}");
    EXPECT_EQ(m.gainDB, 0);
    EXPECT_FALSE(m.compressorEnabled);
    EXPECT_FALSE(m.limiterEnabled);
    EXPECT_EQ(m.reverbAmount, 0);
    EXPECT_EQ(m.glueCompressionAmount, 35);
    EXPECT_EQ(m.glueCompressionMakeupDB, 1.5);
    EXPECT_EQ(m, MasterBusSettings{});
    // Every key is optional, but a present key must have the right type: the integer 1 is not
    // accepted for a boolean.
    EXPECT_THROW(dz::json::decodeText<MasterBusSettings>(R"({"limiterEnabled":1})"), dz::json::DecodingError);
}

TEST(MasterBusSettings, RenderedMasterAndGlueClamp) {
    struct Case {
        bool compressor, limiter;
        double glue;
        double clamped;
        bool rendered;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The glue amount is clamped to 0 through 100, with NaN read as 0. A rendered master is needed
    // when the limiter is on, or when the compressor is on with a clamped glue amount above zero;
    // 0.5 counts, while -5 and NaN clamp to 0 and do not.
    const Case cases[] = {
        {true, false, 150, 100, true},  {true, false, 0, 0, false},     {false, true, 0, 0, true},
        {false, false, 35, 35, false},  {true, false, -5, 0, false},    {true, false, nan, 0, false},
        {true, false, 0.5, 0.5, true},
    };
    for (const auto& c : cases) {
        MasterBusSettings m;
        m.compressorEnabled = c.compressor;
        m.limiterEnabled = c.limiter;
        m.glueCompressionAmount = c.glue;
        EXPECT_EQ(m.clampedGlueCompressionAmount(), c.clamped) << c.glue;
        EXPECT_EQ(m.requiresRenderedMaster(), c.rendered) << c.glue;
    }
    // Stored unclamped through JSON.
    auto read = dz::json::decodeText<MasterBusSettings>(R"({"glueCompressionAmount":150})");
    EXPECT_EQ(read.glueCompressionAmount, 150);
}

TEST(MasterBusSettings, LinearGainAndTheSilenceFloor) {
    MasterBusSettings m;
    // gain() returns exactly 0 at the -96 dB floor, below it, and for NaN.
    for (double dB : {-96.0, -120.0, std::numeric_limits<double>::quiet_NaN()}) {
        m.gainDB = dB;
        EXPECT_EQ(m.gain(), 0) << dB;
    }
    m.gainDB = 0;
    EXPECT_EQ(m.gain(), 1);
    // setGain writes the floor for zero, negative and NaN linear gains instead of taking a
    // logarithm. Half gain gives 20 * log10(0.5), about -6.0206 dB.
    for (double x : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        m.setGain(x);
        EXPECT_EQ(m.gainDB, -96) << x;
    }
    m.setGain(1);
    EXPECT_EQ(m.gainDB, 0);
    m.setGain(0.5);
    EXPECT_NEAR(m.gainDB, -6.0206, 1e-4);

    // An explicit dB value wins over the linear argument. Without one, linear 2 converts to about
    // +6.0206 dB and linear 0 to the floor.
    EXPECT_EQ(MasterBusSettings::make(0.5, 3.0, false, false, 0, 35, 1.5).gainDB, 3.0);
    EXPECT_NEAR(MasterBusSettings::make(2, std::nullopt, false, false, 0, 35, 1.5).gainDB, 6.0206, 1e-4);
    EXPECT_EQ(MasterBusSettings::make(0, std::nullopt, false, false, 0, 35, 1.5).gainDB, -96);
}

TEST(CanvasFrame, DefaultsAspectAndRequiredKeys) {
    CanvasFrame c;
    // The aspect ratio is width over height: 1080 / 1920 = 0.5625.
    EXPECT_EQ(c.aspectRatio(), 0.5625);
    EXPECT_EQ(dz::json::decodeText<CanvasFrame>(R"({"width":1080,"height":1920,"frameRate":30})"), c);
    // frameRate has no default, so leaving it out fails the read.
    EXPECT_THROW(dz::json::decodeText<CanvasFrame>(R"({"width":1080,"height":1920})"), dz::json::DecodingError);
    EXPECT_EQ(dz::json::encodeText(c, dz::json::Style::compactSorted), R"({"frameRate":30,"height":1920,"width":1080})");
}

SlateTrackingSession sampleSession() {
    SlateCueSignature cue{1, 48000, 0.35, 1800, 7200, 0.8};
    // The guide slate time is -3/2 of a second; only the guide output device is given.
    return SlateTrackingSession::make(*dz::crypto::Uuid::parse("00000000-0000-4000-8000-0000000000AA"),
                                      dz::media::MediaTime::make(-3, 2), 4.0, cue, std::string("guide-out"),
                                      std::nullopt);
}

TEST(SlateTrackingSession, JsonFormAndOptionalDevices) {
    auto s = sampleSession();
    EXPECT_EQ(s.guideSlateTime, CodableCMTime(-3, 2, 1, 0));
    auto text = dz::json::encodeText(s, dz::json::Style::compactSorted);
    // The absent optional device has no key at all, and countInSeconds 4.0 is written as 4. The
    // slate time is nested as a CodableCMTime with flags 1.
    EXPECT_EQ(text,
              R"({"countInSeconds":4,"cueSignature":{"amplitude":0.8,"durationSeconds":0.35,"endFrequency":7200,)"
              R"("sampleRate":48000,"startFrequency":1800,"version":1},"guideClipID":"00000000-0000-4000-8000-0000000000AA",)"
              R"("guideOutputDeviceUID":"guide-out","guideSlateTime":{"epoch":0,"flagsRawValue":1,"timescale":2,"value":-3}})");
    EXPECT_EQ(dz::json::decodeText<SlateTrackingSession>(text), s);

    auto withoutCountIn = dz::json::parse(text);
    withoutCountIn.erase("countInSeconds");
    EXPECT_THROW(dz::json::decode<SlateTrackingSession>(withoutCountIn), dz::json::DecodingError);

    auto lowerCase = dz::json::parse(text);
    // Lower-case hex parses to the same id, and text that is not a UUID fails the read.
    lowerCase["guideClipID"] = "00000000-0000-4000-8000-0000000000aa";
    EXPECT_EQ(dz::json::decode<SlateTrackingSession>(lowerCase).guideClipID, s.guideClipID);
    lowerCase["guideClipID"] = "not-a-uuid";
    EXPECT_THROW(dz::json::decode<SlateTrackingSession>(lowerCase), dz::json::DecodingError);

    auto cue = dz::json::parse(text);
    // Every cue signature field is required, amplitude included.
    cue["cueSignature"].erase("amplitude");
    EXPECT_THROW(dz::json::decode<SlateTrackingSession>(cue), dz::json::DecodingError);
}

TEST(LayoutPreset, RawValuesMatchExactly) {
    // Matching is exact and case-sensitive, so "4-Grid" and the empty string give nullopt.
    EXPECT_EQ(layoutPresetFromRawValue("4-grid"), LayoutPreset::fourGrid);
    EXPECT_EQ(layoutPresetFromRawValue("4-Grid"), std::nullopt);
    EXPECT_EQ(layoutPresetFromRawValue(""), std::nullopt);
    std::vector<std::string_view> raws;
    for (auto p : kAllLayoutPresets) {
        raws.push_back(rawValue(p));
        EXPECT_EQ(layoutPresetFromRawValue(rawValue(p)), p);
        // Each preset's id equals its raw value.
        EXPECT_EQ(id(p), rawValue(p));
    }
    // kAllLayoutPresets lists the presets in this fixed order.
    EXPECT_EQ(raws, (std::vector<std::string_view>{"2-stack", "2-side-by-side", "4-grid", "8-grid", "main-plus-insets"}));
}

}  // namespace
