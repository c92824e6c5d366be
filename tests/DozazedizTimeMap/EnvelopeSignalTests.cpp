/*
 * Checks the builder that turns a series of per-frame levels into an analysis signal at two
 * resolutions. The fine resolution uses the given frame duration and the coarse one uses 20000
 * microseconds, and each holds a normalized amplitude series and an onset series. The helpers the
 * builder uses are tested on their own: amplitude normalization, onset detection, and aggregation
 * of blocks by mean or maximum. The normalization is compared bit for bit with a reference written
 * out in the test. Further tests cover which signals validation refuses, the keyed and JSON forms
 * and their round trips, strict decoding that leaves length checks to validation, and the error
 * messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "DozazedizTimeMap/EnvelopeSignal.h"
#include "DozazedizTimeMap/TimeMapFixtures.h"

namespace dz::timemap {
namespace {

namespace B = ExternalSyncSignalBuilder;
using Kind = ExternalSyncAnalysisError::Kind;

// A fixed, repeating pattern of tenths from 0.0 to 1.0, so every run builds the same signal.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 37) % 11) / 10.0f;
    return v;
}

// True only for an ExternalSyncAnalysisError of kind invalidSignal; no throw, or another kind,
// gives false, and other exception types pass through.
bool refused(const std::function<void()>& f) {
    try {
        f();
    } catch (const ExternalSyncAnalysisError& e) {
        return e.kind() == Kind::invalidSignal;
    }
    return false;
}

TEST(ExternalSyncSignalBuilder, RefusesFrameDurationsThatDoNotDivideTheCoarseFrame) {
    // The coarse frame is 20000 microseconds: 0, 7 and 3000 do not divide it, and 30000 and 40000
    // are longer than it; empty and non-finite input is refused too.
    for (std::uint32_t frame : {0u, 3000u, 40000u, 30000u, 7u})
        EXPECT_TRUE(refused([&] { B::make(ramp(30), frame); })) << frame;
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(refused([&] { B::make({}, 2000); }));
    EXPECT_TRUE(refused([&] { B::make({0.1f, nan, 0.3f}, 2000); }));
    EXPECT_TRUE(refused([&] { B::make({0.1f, -inf, 0.3f}, 2000); }));
}

TEST(ExternalSyncSignalBuilder, BuildsBothResolutions) {
    // 25 fine frames of 2000 microseconds make blocks of 10 per coarse frame, sized 10, 10 and a
    // short last block of 5, so there are three coarse values.
    const ExternalSyncAnalysisSignal s = B::make(ramp(25), 2000);
    EXPECT_EQ(s.schemaVersion, 1);
    EXPECT_EQ(s.producer, dz::domain::ProducerVersion::current("external-sync-envelope", "1.0.0"));
    EXPECT_EQ(s.fine.frameDurationMicros, 2000u);
    EXPECT_EQ(s.coarse.frameDurationMicros, 20000u);
    ASSERT_EQ(s.fine.amplitude.size(), 25u);
    ASSERT_EQ(s.fine.onset.size(), 25u);
    ASSERT_EQ(s.coarse.amplitude.size(), 3u);
    ASSERT_EQ(s.coarse.onset.size(), 3u);
    EXPECT_EQ(s.fine.amplitude, B::normalizedAmplitude(ramp(25)));
    EXPECT_EQ(s.fine.onset, B::onsetEnvelope(s.fine.amplitude));

    // The short last block is averaged over its own five values, added in order.
    float sum = 0.0f;
    float peak = s.fine.onset[20];
    for (std::size_t i = 20; i < 25; ++i) {
        sum += s.fine.amplitude[i];
        peak = std::max(peak, s.fine.onset[i]);
    }
    // Coarse amplitude is a block's mean and coarse onset is its maximum.
    EXPECT_EQ(s.coarse.amplitude[2], sum / 5.0f);
    EXPECT_EQ(s.coarse.onset[2], peak);
    float first = 0.0f;
    for (std::size_t i = 0; i < 10; ++i) first += s.fine.amplitude[i];
    EXPECT_EQ(s.coarse.amplitude[0], first / 10.0f);

    // A fine frame equal to the coarse one makes blocks of one value, so both resolutions match.
    const ExternalSyncAnalysisSignal same = B::make(ramp(25), 20000);
    EXPECT_EQ(same.coarse.frameDurationMicros, 20000u);
    EXPECT_EQ(same.coarse.amplitude, same.fine.amplitude);
    EXPECT_EQ(same.coarse.onset, same.fine.onset);
}

TEST(ExternalSyncSignalBuilder, NormalizedAmplitude) {
    // A constant series collapses to 0, a single value is its own floor, and negatives count as 0
    // before the levels are taken.
    EXPECT_EQ(B::normalizedAmplitude({0, 0, 0, 0, 1}), (std::vector<float>{0, 0, 0, 0, 1}));
    EXPECT_EQ(B::normalizedAmplitude({0.3f, 0.3f, 0.3f}), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(B::normalizedAmplitude({0.7f}), (std::vector<float>{0}));
    EXPECT_EQ(B::normalizedAmplitude({-1, -0.5f, 0, 0, 2}), (std::vector<float>{0, 0, 0, 0, 1}));
    EXPECT_TRUE(B::normalizedAmplitude({}).empty());

    // Floor 0 (20th percentile), ceiling 0.5 x peak = 1: a value of 0.5 sits halfway on the
    // log curve, log1p(4) / log1p(8).
    const std::vector<float> out = B::normalizedAmplitude({0, 0, 0, 0, 0.5f, 2});
    // 2.1972246 is log1p(8); the six sorted values give floor index 1 (5 x 0.2) and high index 4
    // (5 x 0.99, truncated), so the floor is 0, high is 0.5 and the ceiling is max(0.5, 0.5 x 2) =
    // 1.
    EXPECT_EQ(out[4], std::log1pf(8.0f * 0.5f) / 2.1972246f);
    // 2 is past the ceiling: its level caps at 1.5, and the curve's result caps at 1.
    EXPECT_EQ(out[5], 1.0f);
}

TEST(ExternalSyncSignalBuilder, NormalizedAmplitudeTakesItsLevelsFromTheAscendingOrder) {
    // The levels as a whole sort gives them, then the curve applied value by value.
    const auto sorted = [](const std::vector<float>& values) {
        std::vector<float> s;
        for (float v : values) s.push_back(v >= 0.0f ? v : 0.0f);
        std::sort(s.begin(), s.end());
        const std::size_t last = s.size() - 1;
        // Indexes truncate: with six values last is 5, which gives indexes 1 and 4.
        const float floorLevel = s[static_cast<std::size_t>(static_cast<double>(last) * 0.2)];
        const float high = s[static_cast<std::size_t>(static_cast<double>(last) * 0.99)];
        const float ceiling = high > 0.5f * s[last] ? high : 0.5f * s[last];
        // The lower bound keeps a flat series from dividing by zero.
        const float range = std::max(ceiling - floorLevel, 0.000001f);
        std::vector<float> out;
        for (float v : values) {
            const float d = v - floorLevel;
            const float level = d < 0.0f ? 0.0f : std::min(d / range, 1.5f);
            out.push_back(std::min(std::log1pf(8.0f * level) / 2.1972246f, 1.0f));
        }
        return out;
    };
    // Lengths around the places the percentiles fall on, with ties, silence, negative and
    // broken values among them.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-0.2f, 1.0f);
    for (const std::size_t n : {1, 2, 5, 6, 100, 101, 199, 1000, 30011}) {
        std::vector<float> values(n);
        // Rounding to steps of 1/64 creates ties, and the part of the range below 0 supplies
        // negatives.
        for (float& v : values) v = std::round(level(random) * 64.0f) / 64.0f;
        if (n > 10) values[n / 3] = std::nanf("");
        const std::vector<float> expected = sorted(values);
        const std::vector<float> out = B::normalizedAmplitude(values);
        ASSERT_EQ(out.size(), expected.size());
        // memcmp compares bits, so the NaN outputs must match too; comparing elements cannot show
        // that, because NaN never equals itself.
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), n * sizeof(float)), 0) << n;
    }
}

TEST(ExternalSyncSignalBuilder, OnsetEnvelope) {
    // In each case the first value and every falling value score 0; in 0,1,1,1 the third value
    // still scores, so onset looks back further than the one previous value.
    EXPECT_EQ(B::onsetEnvelope({0.25f, 0.75f}), (std::vector<float>{0, 0.5f}));
    EXPECT_EQ(B::onsetEnvelope({1, 0.5f, 0.25f, 0}), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(B::onsetEnvelope({0, 1, 1, 1}), (std::vector<float>{0, 1, 0.2f / 0.6f, 0}));
    EXPECT_EQ(B::onsetEnvelope({0.4f}), (std::vector<float>{0}));
    EXPECT_TRUE(B::onsetEnvelope({}).empty());
}

TEST(ExternalSyncSignalBuilder, Aggregate) {
    const std::vector<float> v = {1, 2, 3, 4, 5, 6, 7};
    // Factors 1 and 0 return the input unchanged; false averages each block and true takes its
    // maximum, so 1,2,3 gives 2 or 3, and the leftover 7 forms its own block.
    EXPECT_EQ(B::aggregate(v, 1, false), v);
    EXPECT_EQ(B::aggregate(v, 0, true), v);
    EXPECT_EQ(B::aggregate(v, 3, false), (std::vector<float>{2, 5, 7}));
    EXPECT_EQ(B::aggregate(v, 3, true), (std::vector<float>{3, 6, 7}));
    EXPECT_EQ(B::aggregate(v, 7, false), (std::vector<float>{4}));
    // A factor past the length gives one block over everything: mean 4, maximum 7.
    EXPECT_EQ(B::aggregate(v, 100, true), (std::vector<float>{7}));
    EXPECT_TRUE(B::aggregate({}, 10, false).empty());
}

TEST(ExternalSyncAnalysisSignal, ValidationRefusals) {
    const ExternalSyncAnalysisSignal good = B::make(ramp(25), 2000);
    EXPECT_NO_THROW(good.validate());
    // Each fault is applied to a fresh copy of the valid signal. The coarse length must match the
    // fine count split into blocks, amplitude and onset lengths must agree, and the coarse frame
    // must be a multiple of the fine one and not shorter. Zeros, blanks, empty series and
    // non-finite values are refused.
    const std::vector<std::pair<const char*, std::function<void(ExternalSyncAnalysisSignal&)>>> faults = {
        {"coarse one value more", [](auto& s) { s.coarse.amplitude.push_back(0); s.coarse.onset.push_back(0); }},
        {"coarse one value fewer", [](auto& s) { s.coarse.amplitude.pop_back(); s.coarse.onset.pop_back(); }},
        {"coarse onset shorter", [](auto& s) { s.coarse.onset.pop_back(); }},
        {"fine onset shorter", [](auto& s) { s.fine.onset.pop_back(); }},
        {"coarse 30000 over fine 20000", [](auto& s) {
             s.fine.frameDurationMicros = 20000;
             s.coarse.frameDurationMicros = 30000;
         }},
        {"coarse shorter than fine", [](auto& s) { s.coarse.frameDurationMicros = 1000; }},
        {"fine frame 0", [](auto& s) { s.fine.frameDurationMicros = 0; }},
        {"schema 0", [](auto& s) { s.schemaVersion = 0; }},
        {"blank producer version", [](auto& s) { s.producer.version = " \n"; }},
        {"producer schema 0", [](auto& s) { s.producer.schemaVersion = 0; }},
        {"empty fine series", [](auto& s) {
             s.fine.amplitude.clear();
             s.fine.onset.clear();
         }},
        {"empty coarse series", [](auto& s) {
             s.coarse.amplitude.clear();
             s.coarse.onset.clear();
         }},
        {"infinite fine amplitude", [](auto& s) { s.fine.amplitude[3] = std::numeric_limits<float>::infinity(); }},
        {"NaN coarse onset", [](auto& s) { s.coarse.onset[1] = std::nanf(""); }},
    };
    for (const auto& [name, edit] : faults) {
        ExternalSyncAnalysisSignal s = good;
        edit(s);
        EXPECT_TRUE(refused([&] { s.validate(); })) << name;
    }
    // Finite values outside 0 to 1 and a missing build still pass validation.
    ExternalSyncAnalysisSignal loud = good;
    loud.fine.amplitude[0] = 2;
    loud.coarse.onset[0] = -1;
    loud.producer.build.reset();
    EXPECT_NO_THROW(loud.validate());
}

TEST(ExternalSyncAnalysisSignal, KeyedFormRoundTripsThroughJson) {
    ExternalSyncAnalysisSignal s = B::make(ramp(25), 2000);
    s.producer.build = "b7";
    // Keys come in a fixed order, and fromKeyed rebuilds an equal signal.
    const KeyedValue keyed = s.keyed();
    EXPECT_EQ(keyed.keys(), (std::vector<std::string>{"schemaVersion", "fine", "coarse", "producer"}));
    EXPECT_EQ(keyed.find("fine")->keys(), (std::vector<std::string>{"frameDurationMicros", "amplitude", "onset"}));
    EXPECT_EQ(ExternalSyncAnalysisSignal::fromKeyed(keyed), s);

    const std::string text = dz::json::encodeText(s, dz::json::Style::compactOrdered);
    const auto decoded = dz::json::decodeText<ExternalSyncAnalysisSignal>(text);
    EXPECT_EQ(decoded, s);
    // The decoded signal also hashes the same as the original.
    EXPECT_EQ(std::hash<ExternalSyncAnalysisSignal>{}(decoded), std::hash<ExternalSyncAnalysisSignal>{}(s));

    // Floats are written in their shortest single-precision form.
    ExternalSyncEnvelope e{2000, {0.1f}, {0.3f}};
    EXPECT_EQ(dz::json::encodeText(e, dz::json::Style::compactOrdered),
              "{\"frameDurationMicros\":2000,\"amplitude\":[0.1],\"onset\":[0.3]}");

    // The largest float is written as "3.4028235e+38", a little above it, and must still
    // read back: a valid signal may hold any finite value.
    constexpr float big = std::numeric_limits<float>::max();
    // The printed maximum lies just above the exact value, so decoding must accept it; the
    // smallest denormal survives the round trip too.
    const ExternalSyncEnvelope extremes{2000, {big, -big}, {std::numeric_limits<float>::denorm_min(), 0.0f}};
    EXPECT_EQ(dz::json::decodeText<ExternalSyncEnvelope>(dz::json::encodeText(extremes, dz::json::Style::compactOrdered)),
              extremes);
}

TEST(ExternalSyncAnalysisSignal, DecodingIsStrictButDoesNotValidate) {
    const ExternalSyncAnalysisSignal s = B::make(ramp(25), 2000);
    dz::json::Value v = dz::json::encode(s);

    dz::json::Value noOnset = v;
    noOnset["coarse"].erase("onset");
    EXPECT_THROW(dz::json::decode<ExternalSyncAnalysisSignal>(noOnset), dz::json::DecodingError);

    dz::json::Value wideFrame = v;
    // 2^32 is one past the largest 32-bit unsigned frame duration.
    wideFrame["fine"]["frameDurationMicros"] = 4294967296LL;
    EXPECT_THROW(dz::json::decode<ExternalSyncAnalysisSignal>(wideFrame), dz::json::DecodingError);

    dz::json::Value textValue = v;
    textValue["fine"]["amplitude"][0] = "0.5";
    EXPECT_THROW(dz::json::decode<ExternalSyncAnalysisSignal>(textValue), dz::json::DecodingError);

    dz::json::Value noBuild = v;
    // A null build decodes as absent.
    noBuild["producer"]["build"] = nullptr;
    EXPECT_FALSE(dz::json::decode<ExternalSyncAnalysisSignal>(noBuild).producer.build.has_value());

    dz::json::Value shortCoarse = v;
    shortCoarse["coarse"]["amplitude"].erase(2);
    shortCoarse["coarse"]["onset"].erase(2);
    // Dropping the last coarse block still decodes, because decoding does not compare series
    // lengths, but validation refuses it.
    const auto decoded = dz::json::decode<ExternalSyncAnalysisSignal>(shortCoarse);
    EXPECT_TRUE(refused([&] { decoded.validate(); }));
}

TEST(ExternalSyncAnalysisError, Messages) {
    EXPECT_STREQ(ExternalSyncAnalysisError::invalidSignal().what(), "The local audio-analysis signal is invalid.");
    EXPECT_STREQ(ExternalSyncAnalysisError::invalidConfiguration().what(), "The local audio-analysis settings are invalid.");
    EXPECT_STREQ(ExternalSyncAnalysisError::incompatibleSignals().what(),
                 "The guide and take analysis signals are incompatible.");
    EXPECT_STREQ(ExternalSyncAnalysisError::insufficientOverlap().what(),
                 "The guide and take do not contain enough audio to compare.");
    EXPECT_STREQ(ExternalSyncAnalysisError::invalidContext().what(),
                 "The guide and take do not belong to a valid sync context.");
    EXPECT_STREQ(ExternalSyncAnalysisError::arithmeticFailure().what(),
                 "The local audio match could not be represented safely.");
}

}  // namespace
}  // namespace dz::timemap
