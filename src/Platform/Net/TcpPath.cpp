/*
 * Retransmissions count only while segments remain unacknowledged, any unanswered probe is enough,
 * and the retransmission reason wins when both hold.
 */
#include "Platform/Net/TcpPath.h"

namespace dz::net {

std::optional<std::string> tcpPathWaitingReason(const TcpPathSample& sample) {
    if (sample.retransmits > 0 && sample.unacked > 0) return std::string("sent data is not being acknowledged");
    if (sample.probes > 0) return std::string("the peer does not answer keepalive probes");
    return std::nullopt;
}

}  // namespace dz::net
