/*
 * Pins the capture protocol's version and size limits as literals, so any change to a wire limit
 * fails here first. It also checks three things about CaptureProtocolValidationError: each factory
 * puts its payload unchanged into both what() and errorDescription(), and equality looks at both
 * the case and the payload. Further checks confirm that detail::validateSHA256 looks only at
 * length and that raw-value conversion for the protocol enums is an exact match.
 */
#include <gtest/gtest.h>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

using testing::Error;

// Each size is a power of two: 65536 is 2^16, 4194304 is 2^22, 8388608 is 2^23 and 16777216 is
// 2^24. The retained receive limit equals maximumInFlightChunks (4) times defaultChunkPayload.
TEST(ProtocolConstants, SizesArePowersOfTwoInBytes) {
    EXPECT_EQ(CaptureProtocolConstants::protocolVersion, 1);
    EXPECT_EQ(CaptureProtocolConstants::maximumEnvelopeLength, 65536);
    EXPECT_EQ(CaptureProtocolConstants::defaultChunkPayload, 4194304);
    EXPECT_EQ(CaptureProtocolConstants::maximumNegotiatedChunkPayload, 8388608);
    EXPECT_EQ(CaptureProtocolConstants::maximumInFlightChunks, 4);
    EXPECT_EQ(CaptureProtocolConstants::maximumRetainedReceiveBytes, 16777216);
    EXPECT_EQ(CaptureProtocolConstants::pairingLifetime, 600.0);
}

TEST(CaptureProtocolValidationError, MessagesInsertThePayloadUnchanged) {
    struct Case {
        Error error;
        const char* message;
    };
    // Version payloads 0, 2 and 65535 sit below, just above and far above the supported version 1,
    // and all print as plain decimal.
    const Case cases[] = {
        {Error::unsupportedProtocolVersion(2), "Unsupported Dozazediz protocol version 2."},
        {Error::unsupportedProtocolVersion(0), "Unsupported Dozazediz protocol version 0."},
        {Error::unsupportedProtocolVersion(65535), "Unsupported Dozazediz protocol version 65535."},
        {Error::emptyRequiredField("device metadata"), "Required field device metadata is empty."},
        {Error::invalidHash("payloadSHA256"), "Field payloadSHA256 must contain a SHA-256 digest."},
        {Error::invalidTransfer("chunk size"), "Invalid transfer: chunk size"},
        {Error::invalidCapture("pairing URL"), "Invalid capture: pairing URL"},
        {Error::invalidToken(), "The pairing token must contain 32 bytes."},
        {Error::pairingExpired(),
         "This pairing code has expired. Open Record with iPhone in Zavazu to generate a fresh code, then scan it "
         "again."},
        {Error::invalidPayloadLength(), "The envelope payload length does not match the frame payload."},
        {Error::payloadTooLarge(), "The frame payload exceeds the negotiated limit."},
        {Error::unsafeRelativePath(), "A transfer file path is not safe for a project package."},
    };
    // Both accessors must give the same text: what() is compared as a C string, errorDescription()
    // through EXPECT_EQ against the same literal.
    for (const auto& c : cases) {
        EXPECT_STREQ(c.error.what(), c.message);
        EXPECT_EQ(c.error.errorDescription(), c.message);
    }
}

TEST(CaptureProtocolValidationError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Error::invalidHash("a"), Error::invalidHash("a"));
    EXPECT_NE(Error::invalidHash("a"), Error::invalidHash("b"));
    EXPECT_NE(Error::invalidHash("a"), Error::emptyRequiredField("a"));
    EXPECT_EQ(Error::payloadTooLarge(), Error::payloadTooLarge());
    EXPECT_NE(Error::payloadTooLarge(), Error::invalidPayloadLength());
    EXPECT_NE(Error::unsupportedProtocolVersion(1), Error::unsupportedProtocolVersion(2));
}

// Digests of 0, 31 and 33 bytes fail with the field name passed in, while any 32-byte value
// passes, so content is never inspected.
TEST(ValidateSHA256, OnlyTheLengthCounts) {
    for (std::size_t n : {0u, 31u, 33u})
        EXPECT_EQ(testing::protocolError([&] { detail::validateSHA256(Bytes(n), "digest"); }),
                  Error::invalidHash("digest"))
            << n;
    EXPECT_NO_THROW(detail::validateSHA256(Bytes(32, 0), "digest"));
}

// Capitalised spellings such as "Committed" and "Locked" return nullopt, so lookup is
// case-sensitive, and rawValue gives back the exact case name.
TEST(RawValues, RoundTripAndAreCaseSensitive) {
    EXPECT_EQ(rawValue(LocalMessageType::getGuideVisualChunk), "getGuideVisualChunk");
    EXPECT_EQ(fromRawValue<LocalMessageType>("captureAccepted"), LocalMessageType::captureAccepted);
    EXPECT_EQ(fromRawValue<LocalMessageType>("Hello"), std::nullopt);
    EXPECT_EQ(fromRawValue<LocalProtocolErrorCode>("activePhone"), LocalProtocolErrorCode::activePhone);
    EXPECT_EQ(rawValue(LocalProtocolErrorCode::unsupportedProtocolVersion), "unsupportedProtocolVersion");
    EXPECT_EQ(fromRawValue<TransferFileRole>("captureAudio"), TransferFileRole::captureAudio);
    EXPECT_EQ(fromRawValue<TransferState>("Committed"), std::nullopt);
    EXPECT_EQ(fromRawValue<CaptureAudioVideoSyncClass>("Locked"), std::nullopt);
    EXPECT_EQ(fromRawValue<CaptureEventKind>("applicationForegrounded"), CaptureEventKind::applicationForegrounded);
}

}  // namespace
}  // namespace dz::capture
