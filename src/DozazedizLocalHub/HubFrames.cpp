/*
 * Builds outgoing frames. makeReplyFrame wraps a payload in a new envelope addressed from a
 * ReplyAddress, with the payload's length and its SHA-256. makeErrorFrame serialises a protocol
 * error as JSON and passes it through makeReplyFrame as an error frame.
 */
#include "DozazedizLocalHub/HubFrames.h"

#include <limits>

#include "Platform/Crypto/Sha256.h"
#include "Platform/Json/Json.h"

namespace dz::localhub {

transport::LocalFrame makeReplyFrame(capture::LocalMessageType type, const ReplyAddress& address,
                                     transport::Bytes payload) {
    std::optional<capture::Bytes> digest;
    // An empty payload, such as a helloAck, gets no digest at all rather than the digest of zero
    // bytes.
    if (!payload.empty()) {
        const auto d = crypto::Sha256::hash(payload);
        digest = capture::Bytes(d.begin(), d.end());
    }
    // Payloads are bounded far below 4 GiB by the frame limits; a larger one fails the
    // encoder's length check instead of wrapping here.
    const auto length = payload.size() > std::numeric_limits<std::uint32_t>::max()
                            ? std::numeric_limits<std::uint32_t>::max()
                            : static_cast<std::uint32_t>(payload.size());
    // Every reply gets a fresh random message ID; the request it answers is identified only
    // through replyTo.
    auto envelope = capture::LocalEnvelope::make(type, address.sessionID, address.projectID, address.transferID,
                                                 address.fileID, address.replyTo, address.sequence, address.offset,
                                                 std::nullopt, length, digest,
                                                 capture::CaptureProtocolConstants::protocolVersion,
                                                 crypto::Uuid::random());
    return transport::LocalFrame{std::move(envelope), std::move(payload)};
}

transport::LocalFrame makeErrorFrame(const capture::LocalProtocolError& error, const domain::SessionID& sessionID,
                                     const std::optional<domain::ProjectID>& projectID) {
    const std::string body = json::write(error.toJson(json::Options{}), json::Style::compactOrdered);
    // Only session, project and replyTo are set; transfer, file, sequence and offset stay empty.
    ReplyAddress address;
    address.sessionID = sessionID;
    address.projectID = projectID;
    address.replyTo = error.relatedMessageID;
    return makeReplyFrame(capture::LocalMessageType::error, address, transport::Bytes(body.begin(), body.end()));
}

}  // namespace dz::localhub
