/*
 * Checks the local frame format end to end. The encoder writes a four-byte big-endian envelope
 * length, then the envelope's compact sorted JSON, then the raw payload. The parser accepts those
 * bytes in arbitrary pieces, keeps any incomplete tail and hands back whole frames in order. Both
 * sides are bound by one FrameLimits value, whose envelope, chunk and retained sizes are checked
 * against each other when it is made. Tests build frames with frameWith, or forge bytes with
 * rawFrame when the encoder would refuse the envelope, and compare the parser's output or thrown
 * error with what was fed in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DozazedizLocalTransport/LocalFrame.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/ThrownError.h"

using namespace dz::transport;
using dz::capture::CaptureProtocolValidationError;
using dz::capture::LocalEnvelope;
using dz::capture::LocalMessageType;
using dz::testing::patternBytes;
using dz::testing::sha256Of;

namespace {

// Sets payloadLength from the payload itself, so a frame is only broken by a test's later edits.
// The digest is added only when asked for and the payload is non-empty, because the parser treats
// a digest on a zero-length payload as malformed.
LocalFrame frameWith(Bytes payload, bool withDigest = true, LocalMessageType type = LocalMessageType::uploadChunk) {
    LocalFrame frame;
    frame.envelope.messageID = dz::crypto::Uuid::random();
    frame.envelope.type = type;
    frame.envelope.sequence = 3;
    frame.envelope.offset = 12;
    frame.envelope.payloadLength = static_cast<std::uint32_t>(payload.size());
    if (withDigest && !payload.empty()) frame.envelope.payloadSHA256 = sha256Of(payload);
    frame.payload = std::move(payload);
    return frame;
}

// A frame's bytes with an envelope written by hand, for envelopes the encoder refuses.
Bytes rawFrame(const std::string& json, const Bytes& payload = {}) {
    Bytes out;
    out.reserve(4 + json.size() + payload.size());
    const auto n = static_cast<std::uint32_t>(json.size());
    // Writes the length most significant byte first: a 300-byte envelope gives the prefix 00 00 01
    // 2C.
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Uses the same compact sorted style as the encoder, which is why rawFrame(envelopeJSON(e)) equals
// the encoder's bytes for a valid frame with no payload.
std::string envelopeJSON(const LocalEnvelope& envelope) {
    return dz::json::encodeText(envelope, dz::json::Style::compactSorted);
}

}  // namespace

// Three frames, one of them with no payload, are concatenated so that cuts fall inside prefixes,
// envelopes and payloads alike.
TEST(LocalFrame, FramesSplitAtEveryByteBoundaryComeOutAsWhenWhole) {
    const LocalFrame first = frameWith(patternBytes(37, 1));
    const LocalFrame empty = frameWith({}, false, LocalMessageType::ping);
    const LocalFrame third = frameWith(patternBytes(5, 2), false);
    Bytes stream = LocalFrameEncoder::encode(first, FrameLimits::defaults());
    for (const auto* f : {&empty, &third}) {
        Bytes bytes = LocalFrameEncoder::encode(*f, FrameLimits::defaults());
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    const std::vector<LocalFrame> expected = {first, empty, third};

    LocalFrameParser whole(FrameLimits::defaults());
    EXPECT_EQ(whole.append(stream), expected) << "several frames in one block all come out, in order";
    EXPECT_EQ(whole.retainedByteCount(), 0u);

    // cut runs from 0 to the full size inclusive, so one of the two appends is sometimes empty;
    // either way nothing may stay retained once both are in.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        LocalFrameParser parser(FrameLimits::defaults());
        auto frames = parser.append(stream.data(), cut);
        auto rest = parser.append(stream.data() + cut, stream.size() - cut);
        frames.insert(frames.end(), rest.begin(), rest.end());
        ASSERT_EQ(frames, expected) << "split at byte " << cut;
        EXPECT_EQ(parser.retainedByteCount(), 0u);
    }

    // One byte at a time makes the parser hold every partial prefix, envelope and payload in turn.
    LocalFrameParser byteByByte(FrameLimits::defaults());
    std::vector<LocalFrame> frames;
    for (std::uint8_t b : stream) {
        auto got = byteByByte.append(&b, 1);
        frames.insert(frames.end(), got.begin(), got.end());
    }
    EXPECT_EQ(frames, expected);
}

TEST(LocalFrame, AnEmptyPayloadIsPrefixAndEnvelopeOnly) {
    const LocalFrame frame = frameWith({}, false, LocalMessageType::ping);
    const Bytes bytes = LocalFrameEncoder::encode(frame, FrameLimits::defaults());
    const std::string json = envelopeJSON(frame.envelope);
    EXPECT_EQ(bytes, rawFrame(json));
    EXPECT_NE(json.find("\"messageID\""), std::string::npos);
    EXPECT_LT(json.find("\"messageID\""), json.find("\"payloadLength\"")) << "keys are sorted";

    LocalFrameParser parser(FrameLimits::defaults());
    // Four bytes are exactly the length prefix, so the parser must wait for the envelope rather
    // than emit a frame or throw.
    EXPECT_TRUE(parser.append(bytes.data(), 4).empty()) << "a prefix alone is kept";
    EXPECT_EQ(parser.retainedByteCount(), 4u);
    EXPECT_EQ(parser.append(bytes.data() + 4, bytes.size() - 4), std::vector<LocalFrame>{frame});
}

TEST(LocalFrame, ParserRefusesWhatItsLimitsForbid) {
    {
        LocalFrameParser parser(FrameLimits::defaults());
        const Bytes prefix = {0x00, 0x01, 0x00, 0x01};  // 65537
        // 65537 is one above the default envelope limit of 65536, so the length alone decides the
        // error.
        EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { parser.append(prefix); }), LocalFrameError::envelopeTooLarge())
            << "refused from the prefix, before the envelope arrives";
    }
    // 8388609 is one over the default chunk limit; no payload bytes follow, so the refusal comes
    // from the declared length in the envelope.
    LocalEnvelope big = frameWith({}, false).envelope;
    big.payloadLength = 8388609;
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameParser(FrameLimits::defaults()).append(rawFrame(envelopeJSON(big))); }),
              LocalFrameError::payloadTooLarge());

    // These limits pass the joint check because 4 + 1024 + 100 = 1128 does not exceed 2000, yet a
    // payloadLength of 101 is over the chunk size of 100.
    const FrameLimits small = FrameLimits::make(1024, 100, 2000);
    LocalEnvelope overSmall = frameWith({}, false).envelope;
    overSmall.payloadLength = 101;
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameParser(small).append(rawFrame(envelopeJSON(overSmall))); }),
              LocalFrameError::payloadTooLarge());

    // The parser refuses version 2 with its own error and message, while the encoder refuses the
    // same envelope through the capture protocol's validation error.
    LocalEnvelope version2 = frameWith({}, false).envelope;
    version2.protocolVersion = 2;
    const auto error = dz::testing::thrownError<LocalFrameError>([&] { LocalFrameParser(FrameLimits::defaults()).append(rawFrame(envelopeJSON(version2))); });
    EXPECT_EQ(error, LocalFrameError::unsupportedProtocolVersion(2));
    EXPECT_STREQ(error->what(), "The frame uses unsupported protocol version 2.");
    EXPECT_THROW(LocalFrameEncoder::encode(LocalFrame{version2, {}}, FrameLimits::defaults()),
                 CaptureProtocolValidationError);

    // Both envelopes carry digests the parser rejects as malformed: one on a zero-length payload,
    // one 31 bytes long where a SHA-256 digest has 32.
    LocalEnvelope digestWithoutPayload = frameWith({}, false).envelope;
    digestWithoutPayload.payloadSHA256 = Bytes(32, 1);
    LocalEnvelope shortDigest = frameWith({}, false).envelope;
    shortDigest.payloadLength = 1;
    shortDigest.payloadSHA256 = Bytes(31, 1);
    for (const auto& [envelope, payload] : {std::pair{digestWithoutPayload, Bytes{}}, std::pair{shortDigest, Bytes{7}}})
        EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameParser(FrameLimits::defaults()).append(rawFrame(envelopeJSON(envelope), payload)); }),
                  LocalFrameError::malformedEnvelope());
    // The prefix declares the truncated text's own length, so the whole envelope is present and
    // fails only because it is not complete JSON.
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameParser(FrameLimits::defaults()).append(rawFrame("{\"protocolVersion\":1")); }),
              LocalFrameError::malformedEnvelope());
}

// The good frame is parsed and then lost when the bad one throws in the same append, and the
// parser keeps exactly the bad frame's bytes.
TEST(LocalFrame, AFailedFrameStaysAtTheFrontAndEarlierFramesAreGone) {
    const LocalFrame good = frameWith(patternBytes(8));
    LocalFrame bad = frameWith(patternBytes(8, 3));
    Bytes stream = LocalFrameEncoder::encode(good, FrameLimits::defaults());
    Bytes badBytes = LocalFrameEncoder::encode(bad, FrameLimits::defaults());
    badBytes.back() ^= 0xFF;  // the payload no longer matches its digest
    stream.insert(stream.end(), badBytes.begin(), badBytes.end());

    LocalFrameParser parser(FrameLimits::defaults());
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { parser.append(stream); }), LocalFrameError::payloadHashMismatch());
    EXPECT_EQ(parser.retainedByteCount(), badBytes.size());
    // An empty append re-parses the retained bytes, so the stream cannot move past the bad frame.
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { parser.append(Bytes{}); }), LocalFrameError::payloadHashMismatch())
        << "the same parser meets the same error again";
}

TEST(LocalFrame, TheRetainedLimitRefusesABlockBeforeCopyingIt) {
    LocalFrameParser empty(FrameLimits::defaults());
    // 16777217 is one byte over the default retained limit of 16777216, so even an empty parser
    // refuses it and keeps nothing.
    const Bytes tooMuch(16777217, 0);
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { empty.append(tooMuch); }), LocalFrameError::receiveBufferExceeded());
    EXPECT_EQ(empty.retainedByteCount(), 0u);

    // Exactly 16 MiB of complete frames is accepted.
    const LocalFrame big = frameWith(patternBytes(8388608, 4));
    // The largest allowed payload, 8388608 bytes, leaves fill bytes for a second frame to take up.
    Bytes block = LocalFrameEncoder::encode(big, FrameLimits::defaults());
    const std::size_t fill = 16777216 - block.size();
    // Pad with frames whose payload fills the rest exactly.
    LocalFrame padding = frameWith({}, false, LocalMessageType::ping);
    // This first estimate can be off by a few bytes, because the padding frame's type and its
    // non-zero payloadLength change the envelope text; the loop below corrects it.
    const std::size_t overhead = LocalFrameEncoder::encode(padding, FrameLimits::defaults()).size();
    padding = frameWith(Bytes(fill - overhead - 1, 9), false);
    padding.envelope.payloadLength = static_cast<std::uint32_t>(padding.payload.size());
    Bytes paddingBytes = LocalFrameEncoder::encode(padding, FrameLimits::defaults());
    // Envelope digits may differ by a byte; trim or grow the payload until it fits exactly.
    while (block.size() + paddingBytes.size() != 16777216) {
        // diff may be negative; resizing by it shrinks or grows the payload, and re-encoding picks
        // up any change in the envelope's length.
        const std::ptrdiff_t diff = static_cast<std::ptrdiff_t>(16777216) -
                                    static_cast<std::ptrdiff_t>(block.size() + paddingBytes.size());
        padding.payload.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(padding.payload.size()) + diff), 9);
        padding.envelope.payloadLength = static_cast<std::uint32_t>(padding.payload.size());
        paddingBytes = LocalFrameEncoder::encode(padding, FrameLimits::defaults());
    }
    block.insert(block.end(), paddingBytes.begin(), paddingBytes.end());
    ASSERT_EQ(block.size(), 16777216u);
    LocalFrameParser parser(FrameLimits::defaults());
    // Both frames come out, so a block exactly as large as the retained limit is accepted.
    EXPECT_EQ(parser.append(block).size(), 2u);

    // A parser holding 10 bytes keeps them when a block would go one byte past the limit.
    LocalFrameParser holding(FrameLimits::defaults());
    const Bytes partial(block.begin(), block.begin() + 10);
    EXPECT_TRUE(holding.append(partial).empty());
    // 10 retained plus 16777207 new bytes is 16777217, one past the limit.
    const Bytes overflow(16777216 - 10 + 1, 0);
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { holding.append(overflow); }), LocalFrameError::receiveBufferExceeded());
    EXPECT_EQ(holding.retainedByteCount(), 10u);
}

TEST(LocalFrame, EncoderChecksInOrder) {
    LocalFrame mismatch = frameWith(patternBytes(10), false);
    mismatch.envelope.payloadLength = 9;
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameEncoder::encode(mismatch, FrameLimits::defaults()); }),
              LocalFrameError::payloadLengthMismatch());

    // 8388609 bytes exceeds the default chunk limit of 8388608.
    LocalFrame oversized = frameWith(Bytes(8388609, 0), false);
    oversized.envelope.payloadLength = 1;  // also wrong, but the size is checked first
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameEncoder::encode(oversized, FrameLimits::defaults()); }),
              LocalFrameError::payloadTooLarge());

    LocalFrame wrongDigest = frameWith(patternBytes(10));
    wrongDigest.payload[0] ^= 1;
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameEncoder::encode(wrongDigest, FrameLimits::defaults()); }),
              LocalFrameError::payloadHashMismatch());

    LocalFrame wordy = frameWith({}, false);
    // These limits are valid together, since 4 + 40 + 10 = 54 is within 60, but the envelope's
    // JSON runs past 40 bytes.
    EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { LocalFrameEncoder::encode(wordy, FrameLimits::make(40, 10, 60)); }),
              LocalFrameError::envelopeTooLarge());
}

TEST(LocalFrame, LimitsAreCheckedTogether) {
    struct Case {
        std::int64_t envelope, chunk, retained;
        bool valid;
    };
    // The cases refuse a zero envelope or chunk size, an envelope over 65536 and a chunk over
    // 8388608, and require retained to reach 4 + envelope + chunk: 4 + 100 + 200 = 304, so 303
    // fails and 304 passes.
    for (const Case& c : std::vector<Case>{{0, 10, 100, false},
                                           {65537, 10, 70000, false},
                                           {10, 0, 100, false},
                                           {10, 8388609, 9000000, false},
                                           {100, 200, 303, false},
                                           {100, 200, 304, true},
                                           {65536, 8388608, 16777216, true}}) {
        if (c.valid) {
            EXPECT_EQ(FrameLimits::make(c.envelope, c.chunk, c.retained), (FrameLimits{c.envelope, c.chunk, c.retained}));
        } else {
            EXPECT_EQ(dz::testing::thrownError<LocalFrameError>([&] { FrameLimits::make(c.envelope, c.chunk, c.retained); }),
                      LocalFrameError::invalidLimits())
                << c.envelope << " " << c.chunk << " " << c.retained;
        }
    }
    // The defaults are the largest envelope and chunk sizes the cases accept, with 16777216 bytes
    // retained.
    EXPECT_EQ(FrameLimits::defaults(), (FrameLimits{65536, 8388608, 16777216}));
}
