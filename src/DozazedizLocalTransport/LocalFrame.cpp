/*
 * Implements the frame codec. The encoder checks a frame against the limits, writes the envelope
 * as compact sorted JSON and puts its 4-byte big-endian length in front. The parser collects
 * received bytes and repeatedly cuts complete frames off the front of its buffer. Both sides
 * validate the envelope against the chunk payload limit and check the payload's SHA-256 when the
 * envelope carries payloadSHA256. JSON and protocol errors are turned into LocalFrameError kinds,
 * except in encode, where the envelope's own validation error passes through.
 */
#include "DozazedizLocalTransport/LocalFrame.h"

#include <string_view>

#include "DozazedizCaptureProtocol/ProtocolConstants.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Json/Json.h"

namespace dz::transport {

namespace {

using capture::CaptureProtocolValidationError;
namespace constants = capture::CaptureProtocolConstants;

// Builds the what() text once, at construction; only unsupportedProtocolVersion puts the version
// in its message. The trailing return covers a kind value outside the enum.
std::string messageFor(LocalFrameError::Kind kind, std::uint16_t version) {
    using K = LocalFrameError::Kind;
    switch (kind) {
    case K::unsupportedProtocolVersion:
        return "The frame uses unsupported protocol version " + std::to_string(version) + ".";
    case K::invalidLimits: return "The framed transport limits are invalid.";
    case K::envelopeTooLarge: return "The envelope exceeds the maximum length.";
    case K::payloadTooLarge: return "The payload exceeds the negotiated limit.";
    case K::payloadLengthMismatch: return "The envelope payload length does not match the payload.";
    case K::malformedEnvelope: return "The frame envelope is not valid protocol JSON.";
    case K::malformedPrefix: return "The frame length prefix is malformed.";
    case K::receiveBufferExceeded: return "The receive buffer limit was exceeded.";
    case K::payloadHashMismatch: return "The payload SHA-256 does not match the envelope.";
    }
    return {};
}

// Lengths are compared first, so an expected digest of any other length is a mismatch rather than
// a read past its end.
bool digestMatches(const Bytes& expected, const std::uint8_t* payload, std::size_t size) {
    const crypto::Digest actual = crypto::Sha256::hash(payload, size);
    return expected.size() == actual.size() && std::equal(actual.begin(), actual.end(), expected.begin());
}

// Reads big-endian, so the bytes 00 00 01 2C give 300. Only a count of exactly 4 is accepted, and
// the parser always passes 4.
std::uint32_t readPrefix(const std::uint8_t* bytes, std::size_t count) {
    if (count != 4) throw LocalFrameError::malformedPrefix();
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// Decodes and validates one envelope, with the protocol's errors mapped to the frame's.
capture::LocalEnvelope decodeEnvelope(const std::uint8_t* bytes, std::size_t size, std::int64_t maximumPayload) {
    try {
        auto envelope = json::decodeText<capture::LocalEnvelope>(
            std::string_view(reinterpret_cast<const char*>(bytes), size));
        envelope.validate(maximumPayload);
        return envelope;
    } catch (const CaptureProtocolValidationError& error) {
        // Only the version and payload-size cases keep their identity; every other validation
        // case, and any other exception such as a JSON decoding error, becomes malformedEnvelope.
        switch (error.errorCase()) {
        case CaptureProtocolValidationError::Case::unsupportedProtocolVersion:
            throw LocalFrameError::unsupportedProtocolVersion(error.version());
        case CaptureProtocolValidationError::Case::payloadTooLarge: throw LocalFrameError::payloadTooLarge();
        default: throw LocalFrameError::malformedEnvelope();
        }
    } catch (const std::exception&) {
        throw LocalFrameError::malformedEnvelope();
    }
}

}  // namespace

LocalFrameError::LocalFrameError(Kind kind, std::uint16_t version)
    : kind_(kind), version_(version), message_(messageFor(kind, version)) {}

FrameLimits FrameLimits::make(std::int64_t maximumEnvelopeLength, std::int64_t maximumChunkPayload,
                              std::int64_t maximumRetainedReceiveBytes) {
    // The retained bound must hold the 4-byte prefix plus a maximal envelope and payload, so that
    // any frame the first two limits allow can fit in the buffer. For 65536 and 8388608, the
    // smallest valid retained value is 65536 + 8388608 + 4 = 8454148.
    const bool valid = maximumEnvelopeLength >= 1 && maximumEnvelopeLength <= constants::maximumEnvelopeLength &&
                       maximumChunkPayload >= 1 && maximumChunkPayload <= constants::maximumNegotiatedChunkPayload &&
                       maximumRetainedReceiveBytes >= maximumEnvelopeLength + maximumChunkPayload + 4;
    if (!valid) throw LocalFrameError::invalidLimits();
    return FrameLimits{maximumEnvelopeLength, maximumChunkPayload, maximumRetainedReceiveBytes};
}

FrameLimits FrameLimits::defaults() {
    return FrameLimits{constants::maximumEnvelopeLength, constants::maximumNegotiatedChunkPayload,
                       constants::maximumRetainedReceiveBytes};
}

Bytes LocalFrameEncoder::encode(const LocalFrame& frame, const FrameLimits& limits) {
    const auto& envelope = frame.envelope;
    // Both size checks come before validate and before hashing, so an oversized payload is never
    // hashed.
    if (frame.payload.size() > static_cast<std::uint64_t>(limits.maximumChunkPayload))
        throw LocalFrameError::payloadTooLarge();
    if (envelope.payloadLength != frame.payload.size()) throw LocalFrameError::payloadLengthMismatch();
    envelope.validate(limits.maximumChunkPayload);
    // The digest is optional: without payloadSHA256 the payload goes out unchecked.
    if (envelope.payloadSHA256 &&
        !digestMatches(*envelope.payloadSHA256, frame.payload.data(), frame.payload.size())) {
        throw LocalFrameError::payloadHashMismatch();
    }
    std::string json;
    try {
        json = json::encodeText(envelope, json::Style::compactSorted);
    } catch (const std::exception&) {
        throw LocalFrameError::malformedEnvelope();
    }
    // The envelope limit applies to the encoded JSON text, which is also what the prefix counts.
    // The 32-bit cast below keeps the full length whenever the limit fits in 32 bits.
    if (json.size() > static_cast<std::uint64_t>(limits.maximumEnvelopeLength)) throw LocalFrameError::envelopeTooLarge();

    Bytes out;
    out.reserve(4 + json.size() + frame.payload.size());
    const auto length = static_cast<std::uint32_t>(json.size());
    // Most significant byte first: a 300-byte envelope is prefixed with 00 00 01 2C.
    out.push_back(static_cast<std::uint8_t>(length >> 24));
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

std::vector<LocalFrame> LocalFrameParser::append(const std::uint8_t* data, std::size_t size) {
    const auto retainedLimit = static_cast<std::uint64_t>(limits_.maximumRetainedReceiveBytes);
    // Written as a subtraction so the buffered size plus the block size cannot overflow; the first
    // test keeps the subtraction from wrapping. With a limit of 100 and 90 bytes held, an 11-byte
    // block is refused because 11 > 10, and nothing is copied in.
    if (buffer_.size() > retainedLimit || size > retainedLimit - buffer_.size())
        throw LocalFrameError::receiveBufferExceeded();
    buffer_.insert(buffer_.end(), data, data + size);

    std::vector<LocalFrame> frames;
    std::size_t start = 0;  // consumed bytes, removed from the buffer in one go at the end
    // Completed frames leave the buffer even when a later frame of the same block fails.
    auto consume = [&] {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
        start = 0;
    };
    try {
        for (;;) {
            // start marks the first unconsumed byte. Each pass either cuts one whole frame or
            // breaks to wait for more bytes.
            const std::size_t available = buffer_.size() - start;
            if (available < 4) break;
            const std::uint64_t envelopeLength = readPrefix(buffer_.data() + start, 4);
            // An oversized prefix fails as soon as its 4 bytes are there, without waiting for the
            // envelope.
            if (envelopeLength > static_cast<std::uint64_t>(limits_.maximumEnvelopeLength))
                throw LocalFrameError::envelopeTooLarge();
            if (available < 4 + envelopeLength) break;
            // The envelope is decoded before its payload has arrived, so a bad envelope fails
            // early and payloadLength is known. If the payload is still incomplete, the envelope
            // is decoded again on the next append, starting from the same place.
            capture::LocalEnvelope envelope =
                decodeEnvelope(buffer_.data() + start + 4, envelopeLength, limits_.maximumChunkPayload);
            const std::uint64_t frameLength = 4 + envelopeLength + envelope.payloadLength;
            // A frame larger than the retained limit could never be completed, so it fails now
            // rather than leaving the buffer waiting for it.
            if (frameLength > retainedLimit) throw LocalFrameError::receiveBufferExceeded();
            if (available < frameLength) break;
            const std::uint8_t* payload = buffer_.data() + start + 4 + envelopeLength;
            const std::size_t payloadLength = envelope.payloadLength;
            if (envelope.payloadSHA256 && !digestMatches(*envelope.payloadSHA256, payload, payloadLength))
                throw LocalFrameError::payloadHashMismatch();
            LocalFrame frame;
            frame.envelope = std::move(envelope);
            frame.payload.assign(payload, payload + payloadLength);
            frames.push_back(std::move(frame));
            // A 300-byte envelope with a 1000-byte payload advances start by 4 + 300 + 1000 =
            // 1304.
            start += frameLength;
        }
    } catch (...) {
        // Frames completed before the failure are erased from the buffer but not delivered,
        // because the rethrow replaces the return. The failing frame stays at the front of the
        // buffer.
        consume();
        throw;
    }
    // A single erase per call, rather than one per frame, shifts the remaining bytes only once.
    consume();
    return frames;
}

}  // namespace dz::transport
