/*
 * Tests for the pairing flow: a PairingSessionStore mints a one-time pairing code, checks each
 * phone's hello against it, and blocks new codes while a phone is connected. A fixed clock and an
 * injectable random source make expiry and token failures repeatable. Further tests check the QR
 * image built from a payload and the JSON coding of the connected phone's info.
 */
#include <gtest/gtest.h>

#include "DozazedizLocalHub/LocalHubError.h"
#include "DozazedizLocalHub/LocalHubPairing.h"
#include "fixtures/ThrownError.h"

using namespace dz;
using namespace dz::localhub;
using Kind = LocalHubError::Kind;

namespace {

// A fixed instant keeps expiry arithmetic exact, since every code expires at kNow.adding(600).
const Date kNow = Date::fromUnixSeconds(1'800'000'000);

capture::AuthenticatedHello helloFor(const capture::PairingPayload& p) {
    // Copies session, project and token from the payload so the hello matches; tests then change
    // one field to provoke one specific refusal.
    return {p.sessionID, p.projectID, p.oneTimeToken, "Test iPhone", "iPhone15,2", "1.0"};
}

// Runs authenticate and returns the kind of LocalHubError it threw, or nullopt when none was
// caught.
std::optional<Kind> refusal(PairingSessionStore& store, const capture::AuthenticatedHello& hello, Date now) {
    auto error = dz::testing::thrownError<LocalHubError>([&] { store.authenticate(hello, now); });
    return error ? std::optional<Kind>(error->kind()) : std::nullopt;
}

// The 32-byte certificate digest of sevens is checked back in the payload, and the random source
// can be swapped to feed bad token lengths.
PairingSessionStore makeStore(PairingSessionStore::RandomBytes random = PairingSessionStore::secureRandomBytes) {
    return PairingSessionStore(crypto::Uuid::random(), "Vororidir Avedir", Bytes(32, 7), std::move(random));
}

}  // namespace

TEST(PairingSessionStore, MintsAFreshCodeThatExpiresAfterTenMinutes) {
    auto store = makeStore();
    const domain::ProjectID project;
    const auto a = store.create(project, {"192.168.1.20"}, 49152, kNow);
    const auto b = store.create(project, {}, std::nullopt, kNow);
    EXPECT_EQ(a.protocolVersion, 1);
    EXPECT_EQ(a.expiresAt, kNow.adding(600));
    EXPECT_EQ(a.oneTimeToken.size(), 32u);
    EXPECT_NE(a.sessionID, b.sessionID);
    EXPECT_EQ(a.bonjourServiceName, "Vororidir Avedir");
    EXPECT_EQ(a.certificateSHA256, Bytes(32, 7));
    // The second code replaced the first.
    EXPECT_EQ(refusal(store, helloFor(a), kNow), Kind::sessionMismatch);
}

TEST(PairingSessionStore, ExpiryIsCheckedFirstAndDropsTheCode) {
    auto store = makeStore();
    const auto p = store.create(domain::ProjectID(), {}, std::nullopt, kNow);
    auto wrongSession = helloFor(p);
    wrongSession.sessionID = domain::SessionID();
    // Expiry wins over a wrong session ID, and it already applies at exactly expiresAt (kNow +
    // 600).
    EXPECT_EQ(refusal(store, wrongSession, kNow.adding(600)), Kind::pairingExpired) << "at exactly expiresAt";
    // The expired refusal dropped the code, so even a valid hello at an earlier time finds no
    // session.
    EXPECT_EQ(refusal(store, helloFor(p), kNow.adding(1)), Kind::noPairingSession);
}

TEST(PairingSessionStore, RefusesWrongHellosAndKeepsTheCode) {
    auto store = makeStore();
    const auto p = store.create(domain::ProjectID(), {}, std::nullopt, kNow);
    auto wrongSession = helloFor(p), wrongProject = helloFor(p), wrongToken = helloFor(p);
    wrongSession.sessionID = domain::SessionID();
    wrongProject.projectID = domain::ProjectID();
    wrongToken.oneTimeToken[0] ^= 1;
    // These refusals leave the code in place, so the correct hello at kNow + 5 still succeeds.
    EXPECT_EQ(refusal(store, wrongSession, kNow), Kind::sessionMismatch);
    EXPECT_EQ(refusal(store, wrongProject, kNow), Kind::projectMismatch);
    EXPECT_EQ(refusal(store, wrongToken, kNow), Kind::tokenRejected);
    const auto info = store.authenticate(helloFor(p), kNow.adding(5));
    EXPECT_EQ(info.deviceName, "Test iPhone");
    EXPECT_EQ(info.connectedAt, kNow.adding(5));
    EXPECT_EQ(store.current(), info);
    // After a successful hello, replaying it is refused as activePhone rather than accepted again.
    EXPECT_EQ(refusal(store, helloFor(p), kNow), Kind::activePhone) << "the same hello twice";
}

TEST(PairingSessionStore, AConnectedPhoneBlocksNewCodesUntilItsCodeExpires) {
    auto store = makeStore();
    const auto p = store.create(domain::ProjectID(), {}, std::nullopt, kNow);
    store.authenticate(helloFor(p), kNow);
    EXPECT_EQ(dz::testing::thrownError<LocalHubError>([&] { store.create(p.projectID, {}, std::nullopt, kNow); }),
              LocalHubError(Kind::activePhone));
    // At kNow + 600 the connected phone's code has expired, so create succeeds and clears the
    // current phone.
    const auto fresh = store.create(p.projectID, {}, std::nullopt, kNow.adding(600));
    EXPECT_FALSE(store.current());
    EXPECT_NO_THROW(store.authenticate(helloFor(fresh), kNow.adding(601)));
}

TEST(PairingSessionStore, ABrokenRandomSourceKeepsTheCurrentCode) {
    int calls = 0;
    // The first answer gives the initial code; 31 bytes, 33 bytes and no bytes each make a later
    // create fail.
    std::vector<std::optional<Bytes>> answers = {Bytes(32, 1), Bytes(31, 1), Bytes(33, 1), std::nullopt};
    auto store = makeStore([&](std::int64_t count) {
        // Each token requests exactly 32 random bytes.
        EXPECT_EQ(count, 32);
        return answers[static_cast<std::size_t>(calls++)];
    });
    const auto p = store.create(domain::ProjectID(), {}, std::nullopt, kNow);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dz::testing::thrownError<LocalHubError>([&] { store.create(p.projectID, {}, std::nullopt, kNow); }),
                  LocalHubError(Kind::pairingTokenUnavailable));
    }
    EXPECT_NO_THROW(store.authenticate(helloFor(p), kNow)) << "the first code is still in place";
    EXPECT_EQ(PairingSessionStore::secureRandomBytes(0), Bytes{});
}

TEST(PairingQRCodeGenerator, EncodesTheLinkAtLevelMWithAQuietZone) {
    auto store = makeStore();
    const auto p = store.create(domain::ProjectID(), {"192.168.1.20"}, 50000, kNow);
    const qr::QrMatrix m = PairingQRCodeGenerator::image(p, kNow);
    EXPECT_EQ(m.quietZone, 4);
    // The side is 17 + 4 × version modules plus a four-module quiet zone on both sides; version 2
    // gives 17 + 8 + 8 = 33.
    EXPECT_EQ(m.size, 17 + 4 * m.version + 8);
    for (int i = 0; i < m.size; ++i) {
        EXPECT_FALSE(m.isDark(i, 0));
        EXPECT_FALSE(m.isDark(0, i));
        EXPECT_FALSE(m.isDark(m.size - 1, i));
    }
    // Format information beside the top-left finder: bits 14..10 hold the level and mask,
    // XOR-masked with 101010000010010; level M is 00.
    int bits = 0;
    const int q = m.quietZone;
    // Reads the row-8 format modules left to right, skipping column 6 (the timing pattern), so
    // bits ends up holding bits 14 to 7.
    for (int x : {0, 1, 2, 3, 4, 5, 7, 8}) bits = (bits << 1) | (m.isDark(q + x, q + 8) ? 1 : 0);
    // Dropping the low three bits leaves bits 14 to 10, and XOR with 10101 undoes the format mask.
    const int top = (bits >> 3) ^ 0b10101;
    EXPECT_EQ(top >> 3, 0b00) << "error correction level M";
    // An expired payload fails with the protocol's own error.
    EXPECT_THROW(PairingQRCodeGenerator::image(p, kNow.adding(600)), capture::CaptureProtocolValidationError);
}

TEST(PairingSessionInfo, CodesItsSixFields) {
    PairingSessionInfo info{domain::SessionID(), domain::ProjectID(), "A", "B", "C", kNow};
    // The Date field is written as an ISO 8601 string, and decoding with the same options must
    // restore an equal value.
    const auto text = json::encodeText(info, json::Style::compactSorted, json::Options{json::DateForm::iso8601});
    EXPECT_NE(text.find("\"connectedAt\":\""), std::string::npos);
    EXPECT_EQ(json::decodeText<PairingSessionInfo>(text, json::Options{json::DateForm::iso8601}), info);
}
