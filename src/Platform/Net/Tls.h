#pragma once
// TLS over TCP: a listener that accepts connections with a server identity, a client
// that connects and pins the server's certificate, and the connection both hand out.
//
// All network work runs on one process-wide network thread. Every connection has its
// own strand (its handlers never run at the same time) and an ordered write queue: a
// block handed to send() leaves whole, after the blocks handed before it. TLS below
// version 1.2 is refused in both directions. Connections are named by a counter, never
// by an address.
//
// A server holds peers it has not vouched for yet to admission limits that the network
// thread enforces itself, so they hold while the owner's thread is busy: how many such
// peers may wait at once (a new one closes the oldest), and how long each may take.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dz::net {

using Bytes = std::vector<std::uint8_t>;

// A certificate and its private key in DER. The key is a secret.
struct TlsServerIdentity {
    Bytes certificateDER;
    Bytes privateKeyDER;
    friend bool operator==(const TlsServerIdentity&, const TlsServerIdentity&) = default;
};

// Whether the TLS library accepts the certificate and the key, and the key belongs to it.
bool isUsableTlsServerIdentity(const TlsServerIdentity& identity);

// Called on the network thread, one at a time for one connection. `ended`, `failed` and
// `cancelled` are final: nothing is called after one of them.
struct ConnectionHandlers {
    // The handshake finished, or the path answers again after `waiting`.
    std::function<void()> ready;
    // Sent data or keepalive probes go unanswered; the connection may still recover.
    std::function<void(const std::string& reason)> waiting;
    std::function<void(const std::uint8_t* data, std::size_t size)> received;
    // The peer closed its side. Queued writes are still sent, then the connection closes.
    std::function<void()> ended;
    // The handshake or the link failed, or the peer left too much unread.
    std::function<void(const std::string& reason)> failed;
    // cancel() was called.
    std::function<void()> cancelled;
};

class TlsConnection {
public:
    virtual ~TlsConnection() = default;

    // A number unique in this process.
    virtual std::uint64_t id() const = 0;

    // Starts the handshake and reading. Call once.
    virtual void start(ConnectionHandlers handlers) = 0;

    // Queues one block; any thread. When the bytes queued and not yet written would pass
    // the backlog limit, the connection is closed at once and reported failed.
    virtual void send(Bytes bytes) = 0;
    virtual void setSendBacklogLimit(std::size_t bytes) = 0;

    // Stops and restarts reading; any thread. While paused nothing more is taken from the
    // peer (its data waits in the kernel and TCP holds the peer back), apart from the end
    // of a read already under way. A closing connection reads on regardless.
    virtual void pauseReading() = 0;
    virtual void resumeReading() = 0;

    // A server's owner vouches for the peer: the listener's admission limits no longer
    // apply to it. Any thread.
    virtual void admit() = 0;
    // The peer did in time what the admission deadline asks of it, and the owner has yet to
    // judge it: the deadline no longer closes it, though it still counts as waiting until
    // admit(). Any thread.
    virtual void stopAdmissionDeadline() = 0;

    // Ends the connection; any thread. Reports `cancelled`, stops delivering data, sends
    // what is queued (for a few seconds at most) and closes.
    virtual void cancel() = 0;
};

// The listener's own failure; what() is for the log.
class ListenerError : public std::runtime_error {
public:
    enum class Kind { identityUnusable, cannotListen };
    ListenerError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// What a listener allows the peers its owner has not admitted yet.
struct AdmissionLimits {
    std::size_t maximumWaiting = static_cast<std::size_t>(-1);
    // From the TCP accept; the peer is closed (reported failed) when it passes.
    std::chrono::steady_clock::duration deadline = std::chrono::steady_clock::duration::max();
};

class TlsListener {
public:
    // Network thread: a connection accepted at the TCP level, not yet started. Whoever
    // takes it calls start(); dropping it closes it.
    using AcceptHandler = std::function<void(std::shared_ptr<TlsConnection>)>;
    // Network thread: the listener stopped accepting after it had started.
    using FailureHandler = std::function<void(const std::string& reason)>;

    // Listens on every interface (IPv6 and IPv4 where the system allows) on a port the
    // system chooses, or on `port`. Ready when it returns. Throws ListenerError.
    static std::unique_ptr<TlsListener> start(const TlsServerIdentity& identity, AcceptHandler onAccept,
                                              FailureHandler onFailure, std::uint16_t port = 0,
                                              AdmissionLimits admission = {});

    virtual ~TlsListener() = default;
    virtual std::uint16_t port() const = 0;
    // Stops accepting and closes the socket; any thread. Connections already accepted
    // stay open. The destructor stops as well.
    virtual void stop() = 0;
};

// The client side, for the phone's end of the link and for tests. `pin` receives the
// server's DER certificate during the handshake; false refuses the server.
std::shared_ptr<TlsConnection> connectTls(const std::string& numericHost, std::uint16_t port,
                                          std::function<bool(const Bytes& certificateDER)> pin);

}  // namespace dz::net
