#pragma once
// One phone connection as the hub coordinator sees it: whole frames and state changes
// delivered on the hub's loop, replies queued whole and in order. The network backend
// parses on the network thread; tests drive the coordinator with fakes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DozazedizLocalTransport/LocalFrame.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Net/Tls.h"

namespace dz::localhub {

struct HubConnectionEvent {
    enum class Kind {
        ready,         // the handshake finished, or the path answers again
        waiting,       // the path stopped answering (reason)
        frames,        // complete frames, in stream order
        invalidFrame,  // bytes that do not form a frame under the current limits
        endOfStream,   // the peer closed its side
        failed,        // the link or the handshake failed (reason)
        cancelled,     // after cancel()
    };
    Kind kind = Kind::ready;
    std::vector<transport::LocalFrame> frames;
    std::string reason;
};

// Frame limits before a phone has authenticated: small requests only, so a stranger can
// hold at most one envelope and a small payload in memory.
inline constexpr std::int64_t kUnauthenticatedPayloadLimit = 8192;
inline constexpr std::int64_t kUnauthenticatedRetainedLimit = 65536 + 8192 + 4;
// Bytes a peer may leave unread before it is closed.
inline constexpr std::size_t kUnauthenticatedUnreadLimit = 64 * 1024;
inline constexpr std::size_t kAuthenticatedUnreadLimit = 32 * 1024 * 1024;

class LocalHubConnection {
public:
    using EventHandler = std::function<void(HubConnectionEvent)>;

    virtual ~LocalHubConnection() = default;
    virtual std::uint64_t id() const = 0;
    // Starts the connection; events then arrive on the loop, in order. Call once, on the loop.
    virtual void start(EventHandler onEvent) = 0;
    // Queues one encoded frame.
    virtual void send(transport::Bytes frame) = 0;
    // Ends the connection: reports `cancelled`, sends what is queued, closes.
    virtual void cancel() = 0;
    // After a good hello: the protocol's full frame limits and unread allowance.
    virtual void promoteToAuthenticated() = 0;
};

// The network backend: frames parsed on the network thread and posted to `loop`. Once the
// object is gone nothing more is delivered, and its network connection is cancelled.
std::shared_ptr<LocalHubConnection> makeNetHubConnection(loop::MainLoop& loop,
                                                         std::shared_ptr<net::TlsConnection> connection);

}  // namespace dz::localhub
