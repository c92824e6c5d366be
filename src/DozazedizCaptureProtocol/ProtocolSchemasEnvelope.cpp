/*
 * Builds, checks and converts to and from JSON the three message bodies of the phone link: the
 * frame envelope, the phone's authenticated hello and the error reply. The envelope and hello
 * readers pull each key through an ObjectReader and then run validate, so a value returned by
 * their fromJson has already passed its checks. make and the error reader check nothing. Writers
 * emit every field through an ObjectWriter in a fixed order, and every failed check throws
 * CaptureProtocolValidationError through the Error alias.
 */
#include "DozazedizCaptureProtocol/ProtocolSchemasEnvelope.h"

namespace dz::capture {

using dz::json::ObjectReader;
using dz::json::ObjectWriter;
using dz::json::Options;
using dz::json::Value;
using Error = CaptureProtocolValidationError;

// Copies each argument into the field of the same name with no check, so the result may break
// validate's rules until validate is called on it. The parameter order differs from the field
// order: payloadLength and payloadSHA256 come after the routing fields, and protocolVersion and
// messageID come last.
LocalEnvelope LocalEnvelope::make(LocalMessageType type, dz::domain::SessionID sessionID,
                                  std::optional<dz::domain::ProjectID> projectID,
                                  std::optional<dz::domain::TransferID> transferID, std::optional<Uuid> fileID,
                                  std::optional<Uuid> replyTo, std::optional<std::uint32_t> sequence,
                                  std::optional<std::uint64_t> offset, std::optional<std::uint32_t> requestedLength,
                                  std::uint32_t payloadLength, std::optional<Bytes> payloadSHA256,
                                  std::uint16_t protocolVersion, Uuid messageID) {
    LocalEnvelope e;
    e.protocolVersion = protocolVersion;
    e.messageID = messageID;
    e.replyTo = replyTo;
    e.type = type;
    e.sessionID = sessionID;
    e.projectID = projectID;
    e.transferID = transferID;
    e.fileID = fileID;
    e.sequence = sequence;
    e.offset = offset;
    e.requestedLength = requestedLength;
    e.payloadLength = payloadLength;
    e.payloadSHA256 = std::move(payloadSHA256);
    return e;
}

// The checks run in a fixed order (version, payload length, requested length, digest), so an
// envelope with several faults reports the earliest. Example with maxPayloadLength 65536:
// payloadLength 65537 throws payloadTooLarge, requestedLength 0 or 65537 also throws
// payloadTooLarge, and a well-formed digest with payloadLength 0 throws invalidPayloadLength.
void LocalEnvelope::validate(std::int64_t maxPayloadLength) const {
    if (protocolVersion != CaptureProtocolConstants::protocolVersion)
        throw Error::unsupportedProtocolVersion(protocolVersion);
    // payloadLength is unsigned 32-bit. Widening it to int64 keeps the comparison exact, and a
    // negative limit refuses every envelope.
    if (static_cast<std::int64_t>(payloadLength) > maxPayloadLength) throw Error::payloadTooLarge();
    // A zero-length range request asks for nothing the hub could answer; it is refused
    // as too large rather than as a length mismatch.
    if (requestedLength && (*requestedLength < 1 || static_cast<std::int64_t>(*requestedLength) > maxPayloadLength))
        throw Error::payloadTooLarge();
    // A digest is optional, but once present it must pass the SHA-256 form check and describe a
    // payload of at least one byte.
    if (payloadSHA256) {
        detail::validateSHA256(*payloadSHA256, "payloadSHA256");
        if (payloadLength < 1) throw Error::invalidPayloadLength();
    }
}

// The five required keys must be present. An absent optional key leaves its field empty, and the
// returned envelope has passed validate.
LocalEnvelope LocalEnvelope::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    // Read in this order so that the first bad key decides the error a peer sees.
    LocalEnvelope e;
    e.type = r.required<LocalMessageType>("type");
    e.sessionID = r.required<dz::domain::SessionID>("sessionID");
    e.projectID = r.optional<dz::domain::ProjectID>("projectID");
    e.transferID = r.optional<dz::domain::TransferID>("transferID");
    e.fileID = r.optional<Uuid>("fileID");
    e.replyTo = r.optional<Uuid>("replyTo");
    e.sequence = r.optional<std::uint32_t>("sequence");
    e.offset = r.optional<std::uint64_t>("offset");
    e.requestedLength = r.optional<std::uint32_t>("requestedLength");
    e.payloadLength = r.required<std::uint32_t>("payloadLength");
    e.payloadSHA256 = r.optional<Bytes>("payloadSHA256");
    e.protocolVersion = r.required<std::uint16_t>("protocolVersion");
    e.messageID = r.required<Uuid>("messageID");
    // Uses the largest chunk payload the protocol can negotiate, not the one agreed for a
    // particular transfer. A tighter per-transfer limit must be enforced by calling validate again
    // with that limit.
    e.validate(CaptureProtocolConstants::maximumNegotiatedChunkPayload);
    return e;
}

// Writes protocolVersion and messageID first, unlike the reading order. Optional fields are handed
// to the writer as they are, so how an empty one appears is decided by ObjectWriter.
Value LocalEnvelope::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("protocolVersion", protocolVersion);
    w.set("messageID", messageID);
    w.set("replyTo", replyTo);
    w.set("type", type);
    w.set("sessionID", sessionID);
    w.set("projectID", projectID);
    w.set("transferID", transferID);
    w.set("fileID", fileID);
    w.set("sequence", sequence);
    w.set("offset", offset);
    w.set("requestedLength", requestedLength);
    w.set("payloadLength", payloadLength);
    w.set("payloadSHA256", payloadSHA256);
    return w.take();
}

// The token must be exactly 32 bytes. The three metadata strings are tested only for emptiness, so
// a string of spaces passes, and any empty one raises the same emptyRequiredField error naming the
// group rather than the field.
void AuthenticatedHello::validate() const {
    if (oneTimeToken.size() != 32) throw Error::invalidToken();
    if (deviceName.empty() || deviceModel.empty() || appVersion.empty())
        throw Error::emptyRequiredField("device metadata");
}

// All six keys are required. The token check runs before the metadata check, so a wrong-length
// token is the error reported even when metadata is also empty.
AuthenticatedHello AuthenticatedHello::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    AuthenticatedHello h;
    h.sessionID = r.required<dz::domain::SessionID>("sessionID");
    h.projectID = r.required<dz::domain::ProjectID>("projectID");
    h.oneTimeToken = r.required<Bytes>("oneTimeToken");
    h.deviceName = r.required<std::string>("deviceName");
    h.deviceModel = r.required<std::string>("deviceModel");
    h.appVersion = r.required<std::string>("appVersion");
    h.validate();
    return h;
}

Value AuthenticatedHello::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("sessionID", sessionID);
    w.set("projectID", projectID);
    w.set("oneTimeToken", oneTimeToken);
    w.set("deviceName", deviceName);
    w.set("deviceModel", deviceModel);
    w.set("appVersion", appVersion);
    return w.take();
}

// Reads with no validation: any code, any message text including an empty one, and an optional
// related message ID are accepted as given.
LocalProtocolError LocalProtocolError::fromJson(const Value& v, const Options& o) {
    ObjectReader r(v, o);
    LocalProtocolError e;
    e.code = r.required<LocalProtocolErrorCode>("code");
    e.message = r.required<std::string>("message");
    e.retryable = r.required<bool>("retryable");
    e.relatedMessageID = r.optional<Uuid>("relatedMessageID");
    return e;
}

Value LocalProtocolError::toJson(const Options& o) const {
    ObjectWriter w(o);
    w.set("code", code);
    w.set("message", message);
    w.set("retryable", retryable);
    w.set("relatedMessageID", relatedMessageID);
    return w.take();
}

}  // namespace dz::capture
