/*
 * Checks the typed identifiers: each id type is distinct from the others and from a raw Uuid, a
 * default-built id is a fresh random one, and wrapping a raw Uuid keeps it. In JSON an id is an
 * object whose rawValue holds upper-case text; reading accepts either case and drops other keys,
 * and refuses any other shape.
 */
#include "DozazedizDomain/IDs.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

using namespace dz::domain;
using dz::crypto::Uuid;

// Compile-time checks that one id type can't stand in for another and that a raw Uuid must be
// wrapped explicitly.
static_assert(!std::is_convertible_v<AssetID, ProjectID>);
static_assert(!std::is_constructible_v<ProjectID, AssetID>);
static_assert(!std::is_convertible_v<Uuid, ProjectID>);

TEST(Identifiers, FreshOnesDifferAndWrappingKeepsIdentity) {
    ProjectID a, b;
    EXPECT_NE(a, b);
    // The high four bits of byte 6 hold the UUID version, 4 for random ids.
    EXPECT_EQ((a.rawValue().bytes[6] >> 4), 4);  // version 4
    ProjectID copy(a.rawValue());
    EXPECT_EQ(copy, a);
    // Two ids wrapping nil collapse to one entry and the fresh id adds a second, so equality and
    // hashing follow the wrapped value.
    std::unordered_set<EvidenceID> set{EvidenceID(Uuid::nil()), EvidenceID(Uuid::nil()), EvidenceID()};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Identifiers, JsonIsAnObjectWithUpperCaseRawValue) {
    auto id = AssetID(*Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_EQ(dz::json::encodeText(id, dz::json::Style::compactSorted),
              R"({"rawValue":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})");
    auto fresh = TimeMapID();
    EXPECT_EQ(dz::json::decode<TimeMapID>(dz::json::encode(fresh)), fresh);
}

TEST(Identifiers, DecodingAcceptsEitherCaseAndDropsForeignKeys) {
    auto id = dz::json::decodeText<CaptureID>(
        R"({"rawValue":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","note":"x"})");
    EXPECT_EQ(id.rawValue().string(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(dz::json::encodeText(id, dz::json::Style::compactSorted),
              R"({"rawValue":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})");
    EXPECT_EQ(dz::json::decodeText<SessionID>(R"({"rawValue":"00000000-0000-0000-0000-000000000000"})").rawValue(),
              Uuid::nil());
}

TEST(Identifiers, DecodingRefusesEverythingElse) {
    // Refused: a bare string, an object without rawValue, a null or numeric rawValue, text without
    // hyphens or one digit short or long, and null.
    for (const char* text : {
             R"("3F2504E0-4F89-11D3-9A0C-0305E82C3301")",
             R"({})",
             R"({"raw":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})",
             R"({"rawValue":null})",
             R"({"rawValue":12})",
             R"({"rawValue":"3F2504E04F8911D39A0C0305E82C3301"})",
             R"({"rawValue":"3F2504E0-4F89-11D3-9A0C-0305E82C330"})",
             R"({"rawValue":"3F2504E0-4F89-11D3-9A0C-0305E82C33011"})",
             R"(null)",
         }) {
        EXPECT_THROW(dz::json::decodeText<TransferID>(text), dz::json::DecodingError) << text;
    }
}

TEST(Identifiers, BareUuidText) {
    // decodeUuidText and encodeUuidText handle the bare string form; the decoder refuses an object
    // and text that isn't a UUID.
    EXPECT_EQ(decodeUuidText(dz::json::Value("3f2504e0-4f89-11d3-9a0c-0305e82c3301")).string(),
              "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(encodeUuidText(Uuid::nil()), dz::json::Value("00000000-0000-0000-0000-000000000000"));
    EXPECT_THROW(decodeUuidText(dz::json::Value::object()), dz::json::DecodingError);
    EXPECT_THROW(decodeUuidText(dz::json::Value("nope")), dz::json::DecodingError);
}
