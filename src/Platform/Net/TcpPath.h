#pragma once
// Whether a TCP connection's path answers, from the kernel's own view of it: data sent
// and not acknowledged after a retransmission, or keepalive probes without an answer,
// mean the path is gone for now (a phone that walked out of range); it may come back.

#include <cstdint>
#include <optional>
#include <string>

namespace dz::net {

struct TcpPathSample {
    std::uint32_t retransmits = 0;  // retransmissions of the oldest unacknowledged segment
    std::uint32_t probes = 0;       // keepalive or zero-window probes without an answer
    std::uint32_t unacked = 0;      // segments sent and not acknowledged
};

// The reason the path counts as waiting, or nothing while it answers.
std::optional<std::string> tcpPathWaitingReason(const TcpPathSample& sample);

}  // namespace dz::net
