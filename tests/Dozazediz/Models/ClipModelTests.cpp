/*
 * Tests `StackClip` and `ClipAudioSettings`. `make` turns a linear volume into decibels with a −96
 * dB floor unless explicit audio settings are given, and linear gain is 0 when muted or at −96 dB
 * and below. JSON writing emits only required keys when nothing optional is set and rejects
 * non-finite numbers. Reading treats optional keys as missing-or-null, fails on absent or null
 * required keys and bad enum strings, and ignores unknown keys. Equality compares stored times by
 * representation, not by the time they denote.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Dozazediz/Models/ClipModel.h"

using namespace dz::models;
using dz::media::MediaTime;

namespace {

// A fixed id, so the encoded `"id"` can be compared as text.
const auto kClipID = *dz::crypto::Uuid::parse("11111111-2222-4333-8444-555555555555");

StackClip plainClip() {
    StackClip::Parameters p;
    p.id = kClipID;
    p.filePath = "/takes/alto.mov";
    p.name = "Alto";
    p.duration = MediaTime::make(72, 30);
    // A negative start, −1/2 s, so encoding must handle negative times.
    p.timelineStart = MediaTime::make(-1, 2);
    return StackClip::make(p);
}

dz::json::Value roundTripValue(const StackClip& clip) {
    // Encodes to text and parses it back, so tests see exactly what a reader would get.
    return dz::json::parse(dz::json::encodeText(clip, dz::json::Style::prettySorted));
}

TEST(StackClip, VolumeRuleOfTheInitializer) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double volume;
        double dB;
    };
    // Volume 1 gives 0 dB, while 0, negative values and NaN all give the −96 dB floor. Pan, mute
    // and solo are copied, and every effect starts off.
    for (const Case& c : {Case{1, 0}, Case{0, -96}, Case{-2, -96}, Case{nan, -96}}) {
        StackClip::Parameters p;
        p.volume = c.volume;
        p.pan = -0.25;
        p.mute = true;
        p.solo = true;
        auto clip = StackClip::make(p);
        EXPECT_EQ(clip.audioSettings.volumeDB, c.dB) << c.volume;
        EXPECT_EQ(clip.audioSettings.pan, -0.25);
        EXPECT_TRUE(clip.audioSettings.mute);
        EXPECT_TRUE(clip.audioSettings.solo);
        EXPECT_FALSE(clip.audioSettings.eqEnabled);
        EXPECT_FALSE(clip.audioSettings.compressorEnabled);
        EXPECT_EQ(clip.audioSettings.reverbSendAmount, 0);
    }
    StackClip::Parameters half;
    half.volume = 0.5;
    // 20·log10(0.5) ≈ −6.0206 dB.
    EXPECT_NEAR(StackClip::make(half).audioSettings.volumeDB, -6.0206, 1e-4);

    ClipAudioSettings given{-12, 0.5, false, true, true, false, 0.3};
    StackClip::Parameters disagreeing;
    disagreeing.volume = 0.1;
    disagreeing.pan = -1;
    disagreeing.mute = true;
    disagreeing.audioSettings = given;
    auto kept = StackClip::make(disagreeing);
    // Explicit audio settings win over the volume, pan and mute parameters.
    EXPECT_EQ(kept.audioSettings, given);
}

TEST(StackClip, LinearGainAndVolumeAccessors) {
    ClipAudioSettings a;
    struct Case {
        double dB;
        bool mute;
        double gain;
    };
    // −96 dB and anything lower give gain 0, and mute gives 0 whatever the level.
    for (const Case& c : {Case{-96, false, 0}, Case{-120, false, 0}, Case{0, false, 1}, Case{0, true, 0},
                          Case{-6, true, 0}}) {
        a.volumeDB = c.dB;
        a.mute = c.mute;
        EXPECT_EQ(a.linearGain(), c.gain) << c.dB;
    }
    a.mute = false;
    a.volumeDB = -95.9;
    // 10^(−95.9/20) ≈ 1.603e−5, so only −96 dB and below are cut to 0.
    EXPECT_NEAR(a.linearGain(), 1.603e-5, 1e-8);

    auto clip = plainClip();
    clip.setMute(true);
    // A muted clip reports volume 0. `setVolume` then changes the level but leaves the clip muted,
    // and `setVolume(0)` gives −96 dB.
    EXPECT_EQ(clip.volume(), 0);
    clip.setVolume(0.5);
    EXPECT_TRUE(clip.mute());
    EXPECT_NEAR(clip.audioSettings.volumeDB, -6.0206, 1e-4);
    clip.setVolume(0);
    EXPECT_EQ(clip.audioSettings.volumeDB, -96);
}

TEST(StackClip, WritesOnlyRequiredKeysWhenNothingOptionalIsSet) {
    auto value = dz::json::encode(plainClip());
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    // The test expects exactly these seven keys, in this order, with no optional key written.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "filePath", "name", "duration", "timelineStart", "visualLayout",
                                              "audioSettings"}));
    EXPECT_EQ(value["id"], "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(dz::json::decode<StackClip>(value), plainClip());
}

TEST(StackClip, RoundTripsEveryNonEvidenceField) {
    auto clip = plainClip();
    // Sets every optional field except the time map and sync evidence, then checks that the text
    // round trip restores an equal clip.
    clip.assetID = dz::domain::AssetID();
    clip.syncMarker = CodableCMTime(dz::models::milliseconds(250));
    clip.guideSyncPoint = CodableCMTime(MediaTime::make(3, 1));
    clip.takeSyncPoint = CodableCMTime(dz::models::frames(12, 29.97));
    clip.syncStatus = ClipSyncStatus::fineTuned;
    clip.slateSuggestion = SlateSyncSuggestion::make(MediaTime::make(1001, 30000), 0.93, 2);
    clip.visualLayout = ClipVisualLayout{100, 200, 0.5, 90, CropRect{0.1, 0.2, 0.7, 0.6}, 0.75, -3};
    clip.audioSettings = ClipAudioSettings{-3.5, 0.4, true, false, true, true, 0.2};
    auto back = dz::json::decode<StackClip>(roundTripValue(clip));
    EXPECT_EQ(back, clip);
    // The sync status is written as its case name, and the asset id as a nested `rawValue`.
    EXPECT_EQ(roundTripValue(clip)["syncStatus"], "fineTuned");
    EXPECT_EQ(roundTripValue(clip)["assetID"]["rawValue"], clip.assetID->rawValue().string());
}

TEST(StackClip, NonFiniteNumbersCannotBeWritten) {
    auto clip = plainClip();
    // An infinite opacity or a NaN pan makes encoding throw instead of writing a non-finite
    // number.
    clip.visualLayout.opacity = std::numeric_limits<double>::infinity();
    EXPECT_THROW(dz::json::encodeText(clip, dz::json::Style::prettySorted), dz::json::EncodingError);
    clip = plainClip();
    clip.audioSettings.pan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(dz::json::encodeText(clip, dz::json::Style::prettySorted), dz::json::EncodingError);
}

TEST(StackClip, ReadingTable) {
    const auto base = dz::json::encode(plainClip());
    // Optional keys may be missing or null.
    for (const char* key : {"assetID", "syncMarker", "guideSyncPoint", "takeSyncPoint", "syncStatus",
                            "slateSuggestion", "timeMap", "externalSyncEvidence", "manualTimingCorrection"}) {
        // Each optional key set to null decodes to the same clip as when it is absent.
        auto v = base;
        v[key] = nullptr;
        EXPECT_EQ(dz::json::decode<StackClip>(v), plainClip()) << key;
    }
    for (const char* key : {"id", "filePath", "name", "duration", "timelineStart", "visualLayout", "audioSettings"}) {
        auto missing = base;
        missing.erase(key);
        EXPECT_THROW(dz::json::decode<StackClip>(missing), dz::json::DecodingError) << key;
        auto null = base;
        null[key] = nullptr;
        EXPECT_THROW(dz::json::decode<StackClip>(null), dz::json::DecodingError) << key;
    }
    auto noHeight = base;
    // A nested required field, the crop's height, is enforced too.
    noHeight["visualLayout"]["crop"].erase("height");
    EXPECT_THROW(dz::json::decode<StackClip>(noHeight), dz::json::DecodingError);
    // Status strings must match a case exactly, so wrong case, another spelling and the empty
    // string all fail.
    for (const char* status : {"NeedsSync", "synchronised", ""}) {
        auto v = base;
        v["syncStatus"] = status;
        EXPECT_THROW(dz::json::decode<StackClip>(v), dz::json::DecodingError) << status;
    }
    auto typo = base;
    typo["audioSettings"]["mute"] = "no";
    EXPECT_THROW(dz::json::decode<StackClip>(typo), dz::json::DecodingError);
    auto badMap = base;
    badMap["timeMap"] = dz::json::Value::object();
    // An empty object is not a valid time map. Any exception type is accepted here.
    EXPECT_ANY_THROW(dz::json::decode<StackClip>(badMap));
    auto extra = base;
    extra["somethingNew"] = 1;
    // Unknown keys are ignored.
    EXPECT_EQ(dz::json::decode<StackClip>(extra), plainClip());
}

TEST(StackClip, EqualityComparesStoredTimesFieldByField) {
    auto a = plainClip(), b = plainClip();
    // −30000/60000 is the same time as −1/2, yet the clips differ because the stored value and
    // timescale are compared.
    b.timelineStart = CodableCMTime(MediaTime::make(-30000, 60000));
    EXPECT_EQ(a.timelineStart.time(), b.timelineStart.time());
    EXPECT_NE(a, b);
    EXPECT_EQ(rawValue(ClipSyncStatus::needsSync), "needsSync");
    EXPECT_EQ(clipSyncStatusFromRawValue("synced"), ClipSyncStatus::synced);
}

}  // namespace
