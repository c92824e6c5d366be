#pragma once
// The frames the hub sends: every reply carries protocol version 1, a new random message
// identifier, its payload's length and, for a payload of at least one byte, its SHA-256.

#include <optional>

#include "DozazedizCaptureProtocol/ProtocolSchemasEnvelope.h"
#include "DozazedizLocalTransport/LocalFrame.h"

namespace dz::localhub {

struct ReplyAddress {
    domain::SessionID sessionID;
    std::optional<domain::ProjectID> projectID;
    std::optional<domain::TransferID> transferID;
    std::optional<crypto::Uuid> fileID;
    std::optional<crypto::Uuid> replyTo;
    std::optional<std::uint32_t> sequence;
    std::optional<std::uint64_t> offset;
};

transport::LocalFrame makeReplyFrame(capture::LocalMessageType type, const ReplyAddress& address,
                                     transport::Bytes payload);

// An "error" frame whose body is `error` as compact JSON in declaration order; `replyTo`
// is the error's relatedMessageID.
transport::LocalFrame makeErrorFrame(const capture::LocalProtocolError& error, const domain::SessionID& sessionID,
                                     const std::optional<domain::ProjectID>& projectID);

}  // namespace dz::localhub
