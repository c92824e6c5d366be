/*
 * Tests the local message envelope, the authenticated hello and the protocol error record. The
 * envelope tests cover the validation order, the inclusive chunk limit, the JSON keys, the case of
 * UUID text, nulls read as absent and unknown types. Each test takes a valid record, changes some
 * fields and either compares the thrown error through protocolError or expects no throw. When a
 * case sets two faulty fields, the expected error shows which check runs first.
 */
#include <gtest/gtest.h>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

using testing::Error;
using testing::protocolError;

// Builds a valid uploadChunk envelope with fresh session and message IDs, every optional field
// empty, the current protocol version and the given payload length, so each case starts from a
// record that passes validate.
LocalEnvelope envelope(std::uint32_t payloadLength = 0) {
    return LocalEnvelope::make(LocalMessageType::uploadChunk, dz::domain::SessionID(), std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, payloadLength,
                               std::nullopt, CaptureProtocolConstants::protocolVersion, Uuid::random());
}

// The largest chunk payload validate accepts; cases try exactly this value and one above it, which
// pins the bound as inclusive.
constexpr std::int64_t kLimit = CaptureProtocolConstants::maximumNegotiatedChunkPayload;

TEST(LocalEnvelope, ValidationOrderAndLimits) {
    struct Case {
        const char* name;
        std::function<void(LocalEnvelope&)> change;
        std::optional<Error> expected;
    };
    // A 31-byte digest fails as a hash error even with no payload, while a 32-byte digest on
    // payload length 0 fails as a length error, so the digest size is checked before its pairing
    // with the length; requestedLength 0 fails like an oversize payload.
    const std::vector<Case> cases = {
        {"limit is inclusive", [](auto& e) { e.payloadLength = kLimit; }, std::nullopt},
        {"one past the limit", [](auto& e) { e.payloadLength = kLimit + 1; }, Error::payloadTooLarge()},
        {"version before size",
         [](auto& e) {
             // Version 2 together with an oversize payload reports the version, so the version
             // check runs before the size check.
             e.protocolVersion = 2;
             e.payloadLength = kLimit + 1;
         },
         Error::unsupportedProtocolVersion(2)},
        {"requested 0", [](auto& e) { e.requestedLength = 0; }, Error::payloadTooLarge()},
        {"requested at limit", [](auto& e) { e.requestedLength = kLimit; }, std::nullopt},
        {"requested past limit", [](auto& e) { e.requestedLength = kLimit + 1; }, Error::payloadTooLarge()},
        {"short digest",
         [](auto& e) {
             e.payloadLength = 10;
             e.payloadSHA256 = Bytes(31);
         },
         Error::invalidHash("payloadSHA256")},
        {"short digest without payload", [](auto& e) { e.payloadSHA256 = Bytes(31); },
         Error::invalidHash("payloadSHA256")},
        {"digest of an empty payload", [](auto& e) { e.payloadSHA256 = Bytes(32); }, Error::invalidPayloadLength()},
        {"digest of one byte",
         [](auto& e) {
             // A full-length digest is accepted once the payload length is non-zero; 1 is the
             // smallest such length.
             e.payloadSHA256 = Bytes(32);
             e.payloadLength = 1;
         },
         std::nullopt},
        {"payload without digest", [](auto& e) { e.payloadLength = 100; }, std::nullopt},
    };
    // Each case gets a fresh envelope, so one case's changes never reach the next; SCOPED_TRACE
    // names the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = envelope();
        c.change(e);
        if (c.expected)
            EXPECT_EQ(protocolError([&] { e.validate(kLimit); }), *c.expected);
        else
            EXPECT_NO_THROW(e.validate(kLimit));
    }
}

TEST(LocalEnvelope, MinimalJsonHasOnlyTheRequiredKeysAndRoundTrips) {
    auto e = envelope();
    // With every optional field absent, toJson writes only the five required keys; absent
    // optionals are left out rather than written as null.
    auto json = e.toJson({});
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // Sorted so that the comparison does not depend on the order in which the JSON object iterates
    // its keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"messageID", "payloadLength", "protocolVersion", "sessionID", "type"}));
    EXPECT_EQ(json["messageID"].get<std::string>(), e.messageID.string());
    EXPECT_EQ(LocalEnvelope::fromJson(json, {}), e);
}

TEST(LocalEnvelope, FullJsonRoundTripsWithLowerCaseUuidsAccepted) {
    // Every optional field is set, including a 32-byte digest with payload length 12, so the round
    // trip covers each key.
    auto e = LocalEnvelope::make(LocalMessageType::chunkAck, dz::domain::SessionID(), dz::domain::ProjectID(),
                                 dz::domain::TransferID(), Uuid::random(), Uuid::random(), 7u, 4096u, 512u, 12,
                                 Bytes(32, 1), 1, Uuid::random());
    auto json = e.toJson({});
    EXPECT_EQ(LocalEnvelope::fromJson(json, {}), e);

    // Replacing replyTo with its lower-case spelling still decodes to the same envelope, so UUID
    // text is read without regard to letter case.
    std::string lower = e.replyTo->string();
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    json["replyTo"] = lower;
    EXPECT_EQ(LocalEnvelope::fromJson(json, {}), e);
}

TEST(LocalEnvelope, DecodingValidatesAgainstTheChunkLimit) {
    auto json = envelope().toJson({});
    // fromJson validates after decoding, so one past kLimit raises the protocol error; a length
    // wider than 32 bits fails earlier, as a decoding error.
    json["payloadLength"] = kLimit + 1;
    EXPECT_EQ(protocolError([&] { LocalEnvelope::fromJson(json, {}); }), Error::payloadTooLarge());
    json["payloadLength"] = kLimit;
    EXPECT_NO_THROW(LocalEnvelope::fromJson(json, {}));
    json["payloadLength"] = 4294967296LL;  // does not fit 32 bits
    EXPECT_THROW(LocalEnvelope::fromJson(json, {}), dz::json::DecodingError);
}

TEST(LocalEnvelope, DecodingRefusesUnknownTypesAndReadsTheTypeFirst) {
    // Strings that are not known message types are refused as decoding errors.
    for (const char* type : {"Hello", "hello2", "upload"}) {
        auto json = envelope().toJson({});
        json["type"] = type;
        EXPECT_THROW(LocalEnvelope::fromJson(json, {}), dz::json::DecodingError) << type;
    }
    // With an unknown type and no messageID, the error path is "type", which shows that the type
    // key is read before the others.
    auto json = envelope().toJson({});
    json["type"] = "Hello";
    json.erase("messageID");
    try {
        LocalEnvelope::fromJson(json, {});
        FAIL();
    } catch (const dz::json::DecodingError& e) {
        EXPECT_EQ(e.path(), "type");
    }
}

// Explicit nulls for replyTo, payloadSHA256 and projectID decode as absent and give back the
// envelope whose optionals were never set.
TEST(LocalEnvelope, NullOptionalsReadAsAbsent) {
    auto e = envelope(5);
    auto json = e.toJson({});
    json["replyTo"] = nullptr;
    json["payloadSHA256"] = nullptr;
    json["projectID"] = nullptr;
    EXPECT_EQ(LocalEnvelope::fromJson(json, {}), e);
}

TEST(AuthenticatedHello, TokenBeforeDeviceTexts) {
    // A 16-byte token fails as invalidToken even though all three device texts are empty, so the
    // token is checked first.
    AuthenticatedHello h{dz::domain::SessionID(), dz::domain::ProjectID(), Bytes(16), "", "", ""};
    EXPECT_EQ(protocolError([&] { h.validate(); }), Error::invalidToken());
    h.oneTimeToken = Bytes(32);
    EXPECT_EQ(protocolError([&] { h.validate(); }), Error::emptyRequiredField("device metadata"));
    // A name of one space still passes: the error stays only while appVersion is empty, and
    // setting it makes the record valid with that blank name.
    h.deviceName = " ";
    h.deviceModel = "iPhone15,2";
    EXPECT_EQ(protocolError([&] { h.validate(); }), Error::emptyRequiredField("device metadata"));
    h.appVersion = "1.0";
    EXPECT_NO_THROW(h.validate());

    EXPECT_EQ(AuthenticatedHello::fromJson(h.toJson({}), {}), h);
    // fromJson validates too: an empty appVersion in the JSON gives the same device metadata
    // error.
    auto json = h.toJson({});
    json["appVersion"] = "";
    EXPECT_EQ(protocolError([&] { AuthenticatedHello::fromJson(json, {}); }),
              Error::emptyRequiredField("device metadata"));
}

TEST(LocalProtocolError, RoundTripsWithAndWithoutRelatedMessage) {
    // An error with no related message leaves relatedMessageID out of the JSON, writes its code as
    // the case's name and returns its message from what().
    LocalProtocolError e(LocalProtocolErrorCode::tokenRejected, "No.", false);
    auto json = e.toJson({});
    EXPECT_FALSE(json.contains("relatedMessageID"));
    EXPECT_EQ(json["code"], "tokenRejected");
    EXPECT_EQ(LocalProtocolError::fromJson(json, {}), e);
    EXPECT_STREQ(e.what(), "No.");

    LocalProtocolError related(LocalProtocolErrorCode::diskFull, "Full.", true, Uuid::random());
    EXPECT_EQ(LocalProtocolError::fromJson(related.toJson({}), {}), related);
    // An unknown code string is a decoding error, not a protocol error.
    auto bad = json;
    bad["code"] = "somethingElse";
    EXPECT_THROW(LocalProtocolError::fromJson(bad, {}), dz::json::DecodingError);
}

}  // namespace
}  // namespace dz::capture
