#pragma once
// Frames on the phone link: a 4-byte big-endian length of the envelope JSON, the
// envelope (compact, sorted keys), then exactly the envelope's payloadLength bytes. The
// encoder turns a frame into bytes; the parser turns a byte stream, split anywhere, back
// into frames, holding at most the limits' retained bytes.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasEnvelope.h"

namespace dz::transport {

using Bytes = std::vector<std::uint8_t>;

class LocalFrameError : public std::exception {
public:
    enum class Kind {
        unsupportedProtocolVersion,
        invalidLimits,
        envelopeTooLarge,
        payloadTooLarge,
        payloadLengthMismatch,
        malformedEnvelope,
        malformedPrefix,
        receiveBufferExceeded,
        payloadHashMismatch,
    };

    static LocalFrameError unsupportedProtocolVersion(std::uint16_t version) {
        return LocalFrameError(Kind::unsupportedProtocolVersion, version);
    }
    static LocalFrameError invalidLimits() { return LocalFrameError(Kind::invalidLimits); }
    static LocalFrameError envelopeTooLarge() { return LocalFrameError(Kind::envelopeTooLarge); }
    static LocalFrameError payloadTooLarge() { return LocalFrameError(Kind::payloadTooLarge); }
    static LocalFrameError payloadLengthMismatch() { return LocalFrameError(Kind::payloadLengthMismatch); }
    static LocalFrameError malformedEnvelope() { return LocalFrameError(Kind::malformedEnvelope); }
    static LocalFrameError malformedPrefix() { return LocalFrameError(Kind::malformedPrefix); }
    static LocalFrameError receiveBufferExceeded() { return LocalFrameError(Kind::receiveBufferExceeded); }
    static LocalFrameError payloadHashMismatch() { return LocalFrameError(Kind::payloadHashMismatch); }

    Kind kind() const { return kind_; }
    // The version of unsupportedProtocolVersion; 0 for the other cases.
    std::uint16_t version() const { return version_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const LocalFrameError& a, const LocalFrameError& b) {
        return a.kind_ == b.kind_ && a.version_ == b.version_;
    }

private:
    explicit LocalFrameError(Kind kind, std::uint16_t version = 0);
    Kind kind_;
    std::uint16_t version_;
    std::string message_;
};

struct FrameLimits {
    std::int64_t maximumEnvelopeLength = 65536;
    std::int64_t maximumChunkPayload = 8388608;
    std::int64_t maximumRetainedReceiveBytes = 16777216;

    // Envelope 1 to 65536, payload 1 to 8388608, retained at least envelope + payload + 4;
    // otherwise LocalFrameError::invalidLimits.
    static FrameLimits make(std::int64_t maximumEnvelopeLength, std::int64_t maximumChunkPayload,
                            std::int64_t maximumRetainedReceiveBytes);
    // The protocol's own maxima: 64 KiB, 8 MiB, 16 MiB.
    static FrameLimits defaults();

    friend bool operator==(const FrameLimits&, const FrameLimits&) = default;
};

struct LocalFrame {
    capture::LocalEnvelope envelope;
    Bytes payload;
    friend bool operator==(const LocalFrame&, const LocalFrame&) = default;
};

struct LocalFrameEncoder {
    // The frame's bytes. Throws LocalFrameError, or the envelope's own
    // CaptureProtocolValidationError unchanged. Reads the envelope and payload limits only.
    static Bytes encode(const LocalFrame& frame, const FrameLimits& limits);
};

// One per connection, used by one caller at a time. After a throw the failing frame stays
// at the front of the buffer; the connection is expected to close.
class LocalFrameParser {
public:
    explicit LocalFrameParser(const FrameLimits& limits) : limits_(limits) {}

    // Takes the next block of received bytes and returns the frames it completes, in
    // stream order. A block that would take the buffer past the retained limit is refused
    // with receiveBufferExceeded before anything is copied in.
    std::vector<LocalFrame> append(const std::uint8_t* data, std::size_t size);
    std::vector<LocalFrame> append(const Bytes& data) { return append(data.data(), data.size()); }

    std::size_t retainedByteCount() const { return buffer_.size(); }
    const FrameLimits& limits() const { return limits_; }

private:
    FrameLimits limits_;
    Bytes buffer_;
};

}  // namespace dz::transport
