/*
 * Declares the frame envelope, the authenticated hello and the error body exchanged between phone
 * and hub, together with the two enumerations naming message types and error codes. Each
 * enumeration has a RawNames specialisation that pairs every enumerator, by position, with a text
 * name. The structs are plain values with equality operators.
 */
#pragma once
// The header of every frame on the phone link, the phone's hello and the error reply.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Text/Text.h"

namespace dz::capture {

// hello, the first enumerator, is also the type of a default-built LocalEnvelope.
enum class LocalMessageType {
    hello,
    helloAck,
    error,
    ping,
    pong,
    getProjectDescriptor,
    projectDescriptor,
    getGuideManifest,
    guideManifest,
    getGuideChunk,
    guideChunk,
    getGuideVisualChunk,
    guideVisualChunk,
    createTransfer,
    createTransferAck,
    queryTransfer,
    transferStatus,
    uploadChunk,
    chunkAck,
    commitTransfer,
    commitTransferAck,
    abortTransfer,
    captureState,
    captureAccepted,
};

// Holds twenty-four names for twenty-four enumerators, in the same order. Adding, removing or
// moving an enumerator needs the matching change here, including the array size.
template <>
struct detail::RawNames<LocalMessageType> {
    static constexpr std::array<std::string_view, 24> names = {
        "hello",           "helloAck",          "error",          "ping",
        "pong",            "getProjectDescriptor", "projectDescriptor", "getGuideManifest",
        "guideManifest",   "getGuideChunk",     "guideChunk",     "getGuideVisualChunk",
        "guideVisualChunk", "createTransfer",   "createTransferAck", "queryTransfer",
        "transferStatus",  "uploadChunk",       "chunkAck",       "commitTransfer",
        "commitTransferAck", "abortTransfer",   "captureState",   "captureAccepted",
    };
};

// Only the type, session, payload length, version and message ID are always present; each optional
// field is empty unless a sender sets it. A default-built envelope has the current protocol
// version, type hello and payload length 0, so it passes validate for any limit of zero or more.
struct LocalEnvelope {
    std::uint16_t protocolVersion = CaptureProtocolConstants::protocolVersion;
    Uuid messageID;
    std::optional<Uuid> replyTo;
    LocalMessageType type = LocalMessageType::hello;
    dz::domain::SessionID sessionID;
    std::optional<dz::domain::ProjectID> projectID;
    std::optional<dz::domain::TransferID> transferID;
    std::optional<Uuid> fileID;
    std::optional<std::uint32_t> sequence;
    std::optional<std::uint64_t> offset;
    // When set, must lie between 1 and the validation limit inclusive.
    std::optional<std::uint32_t> requestedLength;
    // Must not exceed the validation limit, and must be at least 1 when payloadSHA256 is set.
    std::uint32_t payloadLength = 0;
    // When set, must pass the SHA-256 form check.
    std::optional<Bytes> payloadSHA256;

    // The creation order of the link's senders: what the message is, then where it goes,
    // then its payload, then version and identity. Checks nothing.
    static LocalEnvelope make(LocalMessageType type, dz::domain::SessionID sessionID,
                              std::optional<dz::domain::ProjectID> projectID,
                              std::optional<dz::domain::TransferID> transferID, std::optional<Uuid> fileID,
                              std::optional<Uuid> replyTo, std::optional<std::uint32_t> sequence,
                              std::optional<std::uint64_t> offset, std::optional<std::uint32_t> requestedLength,
                              std::uint32_t payloadLength, std::optional<Bytes> payloadSHA256,
                              std::uint16_t protocolVersion, Uuid messageID);

    // Throws CaptureProtocolValidationError. The limit is inclusive.
    void validate(std::int64_t maxPayloadLength) const;

    // Reading validates with the largest negotiable chunk payload as the limit.
    static LocalEnvelope fromJson(const dz::json::Value& v, const dz::json::Options& o);
    // Writes every field, optional ones included, in the order declared above.
    dz::json::Value toJson(const dz::json::Options& o) const;

    // Defaulted, so equality compares every field including messageID. Two envelopes that differ
    // only in identity are unequal.
    friend bool operator==(const LocalEnvelope&, const LocalEnvelope&) = default;
};

// Carries the session and project being joined, the one-time token, and three strings describing
// the device and app. validate requires a 32-byte token and non-empty strings.
struct AuthenticatedHello {
    dz::domain::SessionID sessionID;
    dz::domain::ProjectID projectID;
    Bytes oneTimeToken;  // a secret: never written to a log
    dz::text::CanonicalString deviceName;
    dz::text::CanonicalString deviceModel;
    dz::text::CanonicalString appVersion;

    void validate() const;

    // Reading validates.
    static AuthenticatedHello fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;

    friend bool operator==(const AuthenticatedHello&, const AuthenticatedHello&) = default;
};

// malformedEnvelope is also the code of a default-built LocalProtocolError.
enum class LocalProtocolErrorCode {
    unsupportedProtocolVersion,
    malformedEnvelope,
    payloadTooLarge,
    invalidPairing,
    certificateMismatch,
    projectMismatch,
    sessionMismatch,
    tokenRejected,
    unexpectedMessage,
    invalidTransfer,
    invalidChunk,
    pathTraversal,
    transferNotFound,
    diskFull,
    duplicateRequest,
    activePhone,
};

// Holds sixteen names, one per enumerator in the same order; keep both lists in step.
template <>
struct detail::RawNames<LocalProtocolErrorCode> {
    static constexpr std::array<std::string_view, 16> names = {
        "unsupportedProtocolVersion", "malformedEnvelope", "payloadTooLarge", "invalidPairing",
        "certificateMismatch",        "projectMismatch",   "sessionMismatch", "tokenRejected",
        "unexpectedMessage",          "invalidTransfer",   "invalidChunk",    "pathTraversal",
        "transferNotFound",           "diskFull",          "duplicateRequest", "activePhone",
    };
};

// The body of an "error" reply. It can be thrown; its text is in `message`, and what()
// returns that text.
struct LocalProtocolError : std::exception {
    LocalProtocolErrorCode code = LocalProtocolErrorCode::malformedEnvelope;
    dz::text::CanonicalString message;
    bool retryable = false;
    std::optional<Uuid> relatedMessageID;

    LocalProtocolError() = default;
    // Takes the message by value and moves it into the CanonicalString field. relatedMessageID may
    // be left out.
    LocalProtocolError(LocalProtocolErrorCode code, std::string message, bool retryable,
                       std::optional<Uuid> relatedMessageID = std::nullopt)
        : code(code), message(std::move(message)), retryable(retryable), relatedMessageID(relatedMessageID) {}

    // The returned pointer is valid only while this error object lives and message is unchanged.
    const char* what() const noexcept override { return message.c_str(); }

    static LocalProtocolError fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;

    // Written out rather than defaulted because the std::exception base has no equality operator.
    // It compares the same four fields the JSON carries.
    friend bool operator==(const LocalProtocolError& a, const LocalProtocolError& b) {
        return a.code == b.code && a.message == b.message && a.retryable == b.retryable &&
               a.relatedMessageID == b.relatedMessageID;
    }
};

}  // namespace dz::capture

DZ_CAPTURE_DECLARE_HASH(LocalEnvelope)
DZ_CAPTURE_DECLARE_HASH(AuthenticatedHello)
