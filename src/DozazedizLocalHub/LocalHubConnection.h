#pragma once
// One phone connection as the hub coordinator sees it: whole frames and state changes
// delivered on the hub's loop, replies queued whole and in order. The network backend
// parses on the network thread; tests drive the coordinator with fakes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolConstants.h"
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
// Bytes a peer may leave unread before it is closed. An authenticated phone may have as
// many requests outstanding as the protocol's in-flight window, each answered with the
// largest frame there is (a guide range of the largest chunk size).
inline constexpr std::size_t kUnauthenticatedUnreadLimit = 64 * 1024;
inline constexpr std::size_t kAuthenticatedUnreadLimit =
    static_cast<std::size_t>(capture::CaptureProtocolConstants::maximumInFlightChunks) *
    static_cast<std::size_t>(4 + capture::CaptureProtocolConstants::maximumEnvelopeLength +
                             capture::CaptureProtocolConstants::maximumNegotiatedChunkPayload);
// Connections besides the authenticated one (a new one closes the oldest), and the time
// each has from its TCP accept to a good hello. The network thread holds them to both
// while the loop is busy; the loop holds them to both as well.
inline constexpr std::size_t kMaximumWaitingConnections = 32;
inline constexpr loop::Duration kHelloDeadline = std::chrono::seconds(10);
// Reading a connection stops while more than this many of its frames wait for the loop,
// so a stalled loop does not pile up a peer's frames at network speed.
inline constexpr std::size_t kMaximumFramesAwaitingLoop = 4;
// Reading a connection is held back while more than this many of its requests are under
// way, so a phone that ignores the chunk window cannot pile up chunks faster than they
// are stored: the protocol's in-flight window.
inline constexpr std::size_t kMaximumRequestsUnderWay =
    static_cast<std::size_t>(capture::CaptureProtocolConstants::maximumInFlightChunks);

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
    // While held, nothing more is read from the peer (frames already read still arrive);
    // reading goes on once released. The loop's own hold, apart from the network's.
    virtual void holdReading(bool held) = 0;
};

// The network backend: frames parsed on the network thread and posted to `loop`, reading
// paused while more than kMaximumFramesAwaitingLoop of them wait there. A hello that
// arrives stops the network's admission deadline (the loop judges it); promotion admits
// the peer. Once the object is gone nothing more is delivered, and its network
// connection is cancelled.
std::shared_ptr<LocalHubConnection> makeNetHubConnection(loop::MainLoop& loop,
                                                         std::shared_ptr<net::TlsConnection> connection);

}  // namespace dz::localhub
