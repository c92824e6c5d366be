/*
 * Checks how a draft plan is validated and how it reads and writes as JSON. soundPlan builds one
 * valid baseline, and failureAfter applies a single edit to a fresh copy, runs validate and
 * returns the error kind, or nullopt when the plan passes. The tests pin the order of the checks,
 * the suggestion consistency rules, the fixed error messages and the JSON shape, and show that
 * decoding a plan also validates it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "DozazedizDomain/BuildPlans.h"

using namespace dz::domain;
using dz::crypto::Uuid;
using EK = BuildPlanValidationError::Kind;

namespace {

// Builds a fixed id whose first byte is 0xC0 and whose last byte is n, so ids differ only in n,
// and n wraps past 255; uuid(103) prints as C0000000-0000-0000-0000-000000000067, since 103 is
// 0x67.
Uuid uuid(int n) {
    Uuid u;
    u.bytes[15] = static_cast<std::uint8_t>(n);
    u.bytes[0] = 0xC0;
    return u;
}

// Clip n gets asset id uuid(100 + n) and, when a map is given, time map uuid(200 + map), keeping
// clip, asset and map ids apart for small n; a volume of -3 and a pan of 0 sit inside the ranges
// validate accepts.
DraftClipSuggestion suggestion(int clip, DraftClipRole role, std::optional<int> timeMap) {
    DraftClipSuggestion s;
    s.clipID = uuid(clip);
    s.assetID = AssetID(uuid(100 + clip));
    s.role = role;
    if (timeMap) s.timeMapID = TimeMapID(uuid(200 + *timeMap));
    s.explanation = "Placed from its slate chirp.";
    s.volumeDB = -3;
    s.pan = 0;
    return s;
}

// Guide (map 1), lead (map 2), and an ambiguous take 3.
DraftPlan soundPlan() {
    DraftPlan p;
    p.schemaVersion = 1;
    p.projectID = ProjectID(uuid(50));
    p.acceptedTimeMapIDs = {TimeMapID(uuid(202)), TimeMapID(uuid(201))};  // order need not follow
    // Clip 3 is the only suggestion with the ambiguous role, so it is the only entry here.
    p.ambiguousClipIDs = {uuid(3)};
    p.layoutStyle = "4-grid";
    p.suggestions = {suggestion(1, DraftClipRole::guide, 1), suggestion(2, DraftClipRole::lead, 2),
                     suggestion(3, DraftClipRole::ambiguous, std::nullopt)};
    p.explanations = {"Three takes, one needs review."};
    p.producer = ProducerVersion::current("draft-builder", "1.0.0");
    return p;
}

// Only BuildPlanValidationError is caught; any other exception escapes and fails the test.
std::optional<EK> failureOf(const DraftPlan& p) {
    try {
        p.validate();
    } catch (const BuildPlanValidationError& e) {
        return e.kind();
    }
    return std::nullopt;
}

std::optional<EK> failureAfter(const std::function<void(DraftPlan&)>& edit) {
    auto p = soundPlan();
    edit(p);
    return failureOf(p);
}

}  // namespace

TEST(DraftPlan, SoundPlanPasses) { EXPECT_EQ(failureOf(soundPlan()), std::nullopt); }

// Each edit breaks every check from some point on; dropping the earliest broken field each time
// shows the reported kind is the first failing check, in the order schema version, producer,
// layout, suggestions.
TEST(DraftPlan, ChecksRunInOrder) {
    EXPECT_EQ(failureAfter([](DraftPlan& p) {
                  p.schemaVersion = 0;
                  p.producer.component = " ";
                  p.layoutStyle = "3-grid";
                  p.suggestions.clear();
              }),
              EK::invalidSchemaVersion);
    EXPECT_EQ(failureAfter([](DraftPlan& p) {
                  p.producer.component = " ";
                  p.layoutStyle = "3-grid";
                  p.suggestions.clear();
              }),
              EK::invalidProducer);
    EXPECT_EQ(failureAfter([](DraftPlan& p) {
                  p.layoutStyle = "3-grid";
                  p.suggestions.clear();
              }),
              EK::invalidLayout);
    // A producer stamp with its own schema version 0 fails the producer check, but an empty build
    // passes, since build is not part of the producer rule.
    EXPECT_EQ(failureAfter([](DraftPlan& p) { p.producer.schemaVersion = 0; }), EK::invalidProducer);
    EXPECT_EQ(failureAfter([](DraftPlan& p) { p.producer.build = ""; }), std::nullopt);
}

// Every listed style passes, while case changes, surrounding spaces and the empty name all fail,
// so names are compared exactly.
TEST(DraftPlan, LayoutNamesMatchExactly) {
    for (auto name : kDraftLayoutStyles)
        EXPECT_EQ(failureAfter([&](DraftPlan& p) { p.layoutStyle = std::string(name); }), std::nullopt) << name;
    for (const char* name : {"4-Grid", "4-grid ", "", " 2-stack", "MAIN-PLUS-INSETS"})
        EXPECT_EQ(failureAfter([&](DraftPlan& p) { p.layoutStyle = name; }), EK::invalidLayout) << name;
}

TEST(DraftPlan, SuggestionRules) {
    struct Case {
        const char* name;
        std::function<void(DraftPlan&)> edit;
        bool passes;
    };
    const TimeMapID map1(uuid(201)), map2(uuid(202)), map9(uuid(209));
    // Each case edits the baseline and either passes or fails with invalidSuggestions. Together
    // they show: at least one suggestion; unique clip ids; each time map used by at most one
    // suggestion; the accepted list holds each used map once and no others, in any order; the
    // ambiguous list holds exactly the clips with the ambiguous role, each once; an ambiguous clip
    // carries no map; volume within -96 to 12 and pan within -100 to 100, both inclusive; every
    // explanation non-blank, with the Unicode paragraph separator counting as white space; and at
    // least one plan explanation.
    const Case cases[] = {
        {"no suggestions", [](DraftPlan& p) { p.suggestions.clear(); p.acceptedTimeMapIDs.clear(); p.ambiguousClipIDs.clear(); }, false},
        {"duplicate clip", [](DraftPlan& p) { p.suggestions[1].clipID = uuid(1); }, false},
        {"two suggestions, one map", [&](DraftPlan& p) { p.suggestions[1].timeMapID = map1; p.acceptedTimeMapIDs = {map1}; }, false},
        {"accepted map unused", [&](DraftPlan& p) { p.acceptedTimeMapIDs.push_back(map9); }, false},
        {"used map not accepted", [&](DraftPlan& p) { p.acceptedTimeMapIDs = {map1}; }, false},
        {"accepted listed twice", [&](DraftPlan& p) { p.acceptedTimeMapIDs.push_back(map1); }, false},
        {"ambiguous missing", [](DraftPlan& p) { p.ambiguousClipIDs.clear(); }, false},
        {"ambiguous names lead", [](DraftPlan& p) { p.ambiguousClipIDs.push_back(uuid(2)); }, false},
        {"ambiguous names unknown clip", [](DraftPlan& p) { p.ambiguousClipIDs.push_back(uuid(77)); }, false},
        {"ambiguous listed twice", [](DraftPlan& p) { p.ambiguousClipIDs.push_back(uuid(3)); }, false},
        {"ambiguous carries map",
         [&](DraftPlan& p) { p.suggestions[2].timeMapID = map9; p.acceptedTimeMapIDs.push_back(map9); }, false},
        {"lead without map", [&](DraftPlan& p) { p.suggestions[1].timeMapID.reset(); p.acceptedTimeMapIDs = {map1}; }, true},
        {"no maps at all",
         [](DraftPlan& p) { for (auto& s : p.suggestions) s.timeMapID.reset(); p.acceptedTimeMapIDs.clear(); }, true},
        {"volume -96", [](DraftPlan& p) { p.suggestions[0].volumeDB = -96; }, true},
        {"volume 12", [](DraftPlan& p) { p.suggestions[0].volumeDB = 12; }, true},
        {"volume -97", [](DraftPlan& p) { p.suggestions[0].volumeDB = -97; }, false},
        {"volume 13", [](DraftPlan& p) { p.suggestions[0].volumeDB = 13; }, false},
        {"pan -100", [](DraftPlan& p) { p.suggestions[1].pan = -100; }, true},
        {"pan 100", [](DraftPlan& p) { p.suggestions[1].pan = 100; }, true},
        {"pan -101", [](DraftPlan& p) { p.suggestions[1].pan = -101; }, false},
        {"pan 101", [](DraftPlan& p) { p.suggestions[1].pan = 101; }, false},
        {"blank explanation", [](DraftPlan& p) { p.suggestions[2].explanation = " \t\n\u2029"; }, false},
        {"no explanations", [](DraftPlan& p) { p.explanations.clear(); }, false},
        {"one blank explanation", [](DraftPlan& p) { p.explanations.push_back("  "); }, false},
        {"muted lead", [](DraftPlan& p) { p.suggestions[1].muted = true; }, true},
        {"ambiguous order free", [](DraftPlan& p) {
             // Making clip 1 ambiguous removes its map 201, so the accepted list keeps only 202
             // and the ambiguous list gains clip 1, written before clip 3.
             p.suggestions[0].role = DraftClipRole::ambiguous;
             p.suggestions[0].timeMapID.reset();
             p.acceptedTimeMapIDs = {TimeMapID(uuid(202))};
             p.ambiguousClipIDs = {uuid(3), uuid(1)};
         }, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureAfter(c.edit), c.passes ? std::nullopt : std::optional<EK>(EK::invalidSuggestions)) << c.name;
}

TEST(DraftPlan, ValidationChangesNothing) {
    auto p = soundPlan();
    // A pan of 500 fails validation; comparing against the copy taken before the call shows
    // validate leaves the plan unchanged even when it throws.
    p.suggestions[0].pan = 500;
    const auto copy = p;
    EXPECT_THROW(p.validate(), BuildPlanValidationError);
    EXPECT_EQ(p, copy);
}

TEST(BuildPlanValidationError, Messages) {
    // Each kind has one fixed message; invalidRenderClip names the take by its upper-case id, and
    // two such errors are equal only when their clips match.
    const std::pair<EK, const char*> cases[] = {
        {EK::invalidSchemaVersion, "The draft schema version is invalid."},
        {EK::invalidProducer, "The draft producer metadata is invalid."},
        {EK::invalidLayout, "The draft layout is invalid."},
        {EK::invalidSuggestions, "The draft decisions are incomplete or inconsistent."},
        {EK::invalidCanvas, "The render canvas is invalid."},
        {EK::invalidMasterBus, "The final mix decision is invalid."},
    };
    for (auto [kind, message] : cases) EXPECT_STREQ(BuildPlanValidationError(kind).what(), message);
    auto clip = *Uuid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    EXPECT_STREQ(BuildPlanValidationError::invalidRenderClip(clip).what(),
                 "The render decision for take 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9 is invalid.");
    EXPECT_EQ(BuildPlanValidationError::invalidRenderClip(clip), BuildPlanValidationError::invalidRenderClip(clip));
    EXPECT_NE(BuildPlanValidationError::invalidRenderClip(clip), BuildPlanValidationError::invalidRenderClip(Uuid::nil()));
}

TEST(DraftPlan, JsonRoundTripAndForm) {
    // Decoding the encoded form gives an equal plan with an equal hash. Clip ids are bare strings
    // while asset and time map ids are objects with rawValue; accepted maps keep their given
    // order, with 202 first; a suggestion without a map omits the key instead of writing null; and
    // top-level keys come out in the fixed order listed.
    const auto p = soundPlan();
    const auto json = dz::json::encode(p);
    EXPECT_EQ(dz::json::decode<DraftPlan>(json), p);
    EXPECT_EQ(std::hash<DraftPlan>{}(dz::json::decode<DraftPlan>(json)), std::hash<DraftPlan>{}(p));
    EXPECT_EQ(json["ambiguousClipIDs"][0], dz::json::Value(uuid(3).string()));
    EXPECT_EQ(json["acceptedTimeMapIDs"][0]["rawValue"], dz::json::Value(uuid(202).string()));
    EXPECT_EQ(json["suggestions"][0]["clipID"], dz::json::Value(uuid(1).string()));
    EXPECT_FALSE(json["suggestions"][2].contains("timeMapID"));
    EXPECT_EQ(dz::json::write(json["suggestions"][2], dz::json::Style::compactOrdered),
              R"({"clipID":"C0000000-0000-0000-0000-000000000003","assetID":{"rawValue":"C0000000-0000-0000-0000-000000000067"},)"
              R"("role":"ambiguous","explanation":"Placed from its slate chirp.","volumeDB":-3,"pan":0,"muted":false})");

    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "projectID", "acceptedTimeMapIDs", "ambiguousClipIDs",
                                              "layoutStyle", "suggestions", "explanations", "producer"}));
}

TEST(DraftPlan, ReadingSuggestion) {
    // On reading, a null optional id counts as absent and unknown keys are dropped, so writing
    // back omits both ids. Every required key must be present and non-null, the role name is
    // case-sensitive, and a clip id wrapped as an object is refused.
    auto json = dz::json::encode(suggestion(4, DraftClipRole::backing, std::nullopt));
    json["timeMapID"] = nullptr;
    json["assetID"] = nullptr;
    json["unknown"] = 1;
    auto s = dz::json::decode<DraftClipSuggestion>(json);
    EXPECT_FALSE(s.timeMapID.has_value());
    EXPECT_FALSE(s.assetID.has_value());
    auto back = dz::json::encode(s);
    EXPECT_FALSE(back.contains("timeMapID"));
    EXPECT_FALSE(back.contains("assetID"));

    for (const char* key : {"clipID", "role", "explanation", "volumeDB", "pan", "muted"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(dz::json::decode<DraftClipSuggestion>(missing), dz::json::DecodingError) << key;
        auto null = json;
        null[key] = nullptr;
        EXPECT_THROW(dz::json::decode<DraftClipSuggestion>(null), dz::json::DecodingError) << key;
    }
    auto badRole = json;
    badRole["role"] = "Lead";
    EXPECT_THROW(dz::json::decode<DraftClipSuggestion>(badRole), dz::json::DecodingError);
    auto wrapped = json;
    wrapped["clipID"] = dz::json::Value{{"rawValue", uuid(4).string()}};
    EXPECT_THROW(dz::json::decode<DraftClipSuggestion>(wrapped), dz::json::DecodingError);
}

TEST(DraftPlan, ReadingValidatesAndReportsTheRuleItself) {
    // Reading a plan also runs validate, and its BuildPlanValidationError reaches the caller with
    // its own kind instead of becoming a DecodingError.
    auto json = dz::json::encode(soundPlan());
    json["layoutStyle"] = "9-grid";
    try {
        dz::json::decode<DraftPlan>(json);
        ADD_FAILURE();
    } catch (const BuildPlanValidationError& e) {
        EXPECT_EQ(e.kind(), EK::invalidLayout);
    }
    // A missing top-level key is a decoding error, as is a schema version of 65536, which fails
    // while reading rather than as invalidSchemaVersion.
    for (const char* key : {"schemaVersion", "projectID", "acceptedTimeMapIDs", "ambiguousClipIDs", "layoutStyle",
                            "suggestions", "explanations", "producer"}) {
        auto missing = dz::json::encode(soundPlan());
        missing.erase(key);
        EXPECT_THROW(dz::json::decode<DraftPlan>(missing), dz::json::DecodingError) << key;
    }
    auto big = dz::json::encode(soundPlan());
    big["schemaVersion"] = 65536;
    EXPECT_THROW(dz::json::decode<DraftPlan>(big), dz::json::DecodingError);
}
