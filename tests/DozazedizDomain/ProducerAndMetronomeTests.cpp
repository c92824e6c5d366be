/*
 * Checks producer stamps and metronome settings. A stamp must pass satisfiesProducerRule to be
 * valid, but reading it from JSON does not apply that rule. Metronome settings clamp tempo and
 * level in the constructor, the setters and JSON reading alike, and refuse only wrongly typed
 * JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "DozazedizDomain/MetronomeSettings.h"
#include "DozazedizDomain/ProducerVersion.h"

using namespace dz::domain;

TEST(ProducerVersion, CurrentStampHasSchemaOneAndNoBuild) {
    // current stamps schema version 1 with no build, and an absent build is left out of the JSON
    // rather than written as null.
    auto p = ProducerVersion::current("external-sync-analyzer", "1.0.0");
    EXPECT_EQ(p.schemaVersion, 1);
    EXPECT_EQ(p.component, "external-sync-analyzer");
    EXPECT_EQ(p.version, "1.0.0");
    EXPECT_FALSE(p.build.has_value());
    EXPECT_TRUE(p.satisfiesProducerRule());
    EXPECT_EQ(dz::json::encodeText(p, dz::json::Style::compactOrdered),
              R"({"schemaVersion":1,"component":"external-sync-analyzer","version":"1.0.0"})");
}

TEST(ProducerVersion, Rule) {
    struct Case {
        ProducerVersion stamp;
        bool passes;
    };
    // The rule: schema version at least 1, and component and version each holding a character that
    // isn't white space; line separator, no-break space, ideographic space and next line all count
    // as white space, while spaces around a real character are fine and build is not checked.
    const Case cases[] = {
        {{0, "draft-builder", "1.0.0", std::nullopt}, false},
        {{1, "   ", "1.0.0", std::nullopt}, false},
        {{1, "\t\n", "1.0.0", std::nullopt}, false},
        {{1, "", "1.0.0", std::nullopt}, false},
        {{1, "\u2028\u00A0\u3000\u0085", "1.0.0", std::nullopt}, false},
        {{1, "draft-builder", " \r\n", std::nullopt}, false},
        {{1, " a ", "1", std::nullopt}, true},
        {{1, "x", "1", std::string("   ")}, true},
        {{65535, "x", "\u200B", std::nullopt}, true},  // a zero-width space is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.stamp.satisfiesProducerRule(), c.passes) << c.stamp.component << "|" << c.stamp.version;
        // validateProducer throws the error value it is handed, so a local tag type shows the
        // failure is the caller's object.
        struct Refused {};
        if (c.passes) {
            EXPECT_NO_THROW(validateProducer(c.stamp, Refused{}));
        } else {
            EXPECT_THROW(validateProducer(c.stamp, Refused{}), Refused);
        }
    }
}

TEST(ProducerVersion, JsonReadsNullBuildAsAbsentAndTestsNothing) {
    // Schema version 0 and a blank component read without complaint, so reading skips the rule; a
    // null build and an unknown key read the same as leaving them out.
    auto withNull = dz::json::decodeText<ProducerVersion>(
        R"({"schemaVersion":0,"component":" ","version":"1","build":null,"other":3})");
    auto without = dz::json::decodeText<ProducerVersion>(R"({"schemaVersion":0,"component":" ","version":"1"})");
    EXPECT_EQ(withNull, without);
    EXPECT_EQ(std::hash<ProducerVersion>{}(withNull), std::hash<ProducerVersion>{}(without));
    EXPECT_FALSE(withNull.build.has_value());

    ProducerVersion built{2, "c", "v", std::string("b7")};
    EXPECT_EQ(dz::json::decode<ProducerVersion>(dz::json::encode(built)), built);
    // Build takes part in the hash, so a stamp differing only by build hashes differently here.
    EXPECT_NE(std::hash<ProducerVersion>{}(built), std::hash<ProducerVersion>{}(ProducerVersion{2, "c", "v", std::nullopt}));

    // Each required key must be present, build must be text, and schema versions of -1 and 65536
    // are refused.
    for (const char* text : {R"({"component":"c","version":"v"})", R"({"schemaVersion":1,"version":"v"})",
                             R"({"schemaVersion":1,"component":"c"})", R"({"schemaVersion":65536,"component":"c","version":"v"})",
                             R"({"schemaVersion":-1,"component":"c","version":"v"})",
                             R"({"schemaVersion":1,"component":"c","version":"v","build":4})"}) {
        EXPECT_THROW(dz::json::decodeText<ProducerVersion>(text), dz::json::DecodingError) << text;
    }
}

TEST(MetronomeSettings, ClampsTempoAndLevel) {
    // Tempo is held to 30 through 300, and even the smallest int64 maps to 30 without overflow.
    EXPECT_EQ(MetronomeSettings(false, 10, 0.5).bpm(), 30);
    EXPECT_EQ(MetronomeSettings(false, 1000, 0.5).bpm(), 300);
    EXPECT_EQ(MetronomeSettings(false, 30, 0.5).bpm(), 30);
    EXPECT_EQ(MetronomeSettings(false, 300, 0.5).bpm(), 300);
    EXPECT_EQ(MetronomeSettings::clampedBPM(std::numeric_limits<std::int64_t>::min()), 30);
    EXPECT_EQ(MetronomeSettings::clampedBPM(121), 121);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Volume is held to 0 through 1; NaN and either infinity fall back to 0.5 rather than to an
    // end, and -0.0 comes out as +0.0.
    const std::pair<double, double> volumes[] = {{-0.25, 0.0}, {1.5, 1.0}, {nan, 0.5}, {inf, 0.5},
                                                 {-inf, 0.5},  {0.3, 0.3}, {1.0, 1.0}, {0.0, 0.0}};
    for (auto [in, out] : volumes) EXPECT_EQ(MetronomeSettings::clampedVolume(in), out) << in;
    EXPECT_FALSE(std::signbit(MetronomeSettings::clampedVolume(-0.0)));
}

TEST(MetronomeSettings, AssignmentClamps) {
    MetronomeSettings m(true, 120, 0.5);
    // Setters clamp with the same bounds as the constructor.
    m.setBPM(20);
    EXPECT_EQ(m.bpm(), 30);
    m.setVolume(7);
    EXPECT_EQ(m.volume(), 1.0);
    m.setIsEnabled(false);
    EXPECT_FALSE(m.isEnabled());
}

TEST(MetronomeSettings, JsonIsLenientButTyped) {
    // A missing or null field reads as its default (off, 120, 0.5), and out-of-range numbers are
    // clamped, not refused: bpm 500 reads as 300, volume -3 as 0.
    EXPECT_EQ(dz::json::decodeText<MetronomeSettings>("{}"), MetronomeSettings(false, 120, 0.5));
    EXPECT_EQ(dz::json::decodeText<MetronomeSettings>(R"({"isEnabled":null,"bpm":null,"volume":null})"),
              MetronomeSettings(false, 120, 0.5));
    EXPECT_EQ(dz::json::decodeText<MetronomeSettings>(R"({"isEnabled":true,"bpm":500})"),
              MetronomeSettings(true, 300, 0.5));
    EXPECT_EQ(dz::json::decodeText<MetronomeSettings>(R"({"volume":-3,"bpm":-7})"), MetronomeSettings(false, 30, 0));
    // Only a wrong type is refused, including a fractional bpm and 1 for a flag.
    for (const char* text : {R"({"bpm":"120"})", R"({"bpm":120.5})", R"({"isEnabled":1})", R"({"volume":"loud"})"})
        EXPECT_THROW(dz::json::decodeText<MetronomeSettings>(text), dz::json::DecodingError) << text;

    MetronomeSettings m(true, 96, 0.25);
    EXPECT_EQ(dz::json::encodeText(m, dz::json::Style::compactOrdered), R"({"isEnabled":true,"bpm":96,"volume":0.25})");
    EXPECT_EQ(dz::json::decode<MetronomeSettings>(dz::json::encode(m)), m);
    // Equal settings collapse in the set; the default-built one differs, leaving two.
    std::unordered_set<MetronomeSettings> set{m, MetronomeSettings(true, 96, 0.25), MetronomeSettings()};
    EXPECT_EQ(set.size(), 2u);
}
