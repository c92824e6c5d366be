/*
 * Implements TLS connections and a listener on asio and OpenSSL, all run by one process-wide
 * io_context thread. Each Connection does its work on its own strand: public methods only post
 * there, and the connection moves through created, handshaking, open, draining and closed. It
 * reports at most one final event (ended, failed or cancelled), and its close sends queued data,
 * half-closes, then waits briefly for the peer's end. The listener accepts on its own strand and
 * keeps the accepted but not yet admitted connections in a queue. It evicts the oldest when too
 * many wait and arms an admission deadline on each. Clients accept a server only when the pin
 * approves the leaf certificate's DER bytes.
 */
#include "Platform/Net/Tls.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <thread>

#include "Platform/Net/TcpPath.h"

namespace dz::net {
namespace {

using namespace std::chrono_literals;
using Tcp = asio::ip::tcp;
using Stream = asio::ssl::stream<Tcp::socket>;

// How long a closing connection may take to send what is queued, and then to see the
// peer's end of the stream, before its socket is closed anyway.
constexpr auto kFlushLimit = 5s;
// Once the send side is shut down, this is how long the peer has to end its stream before the
// socket is closed.
constexpr auto kLingerLimit = 2s;
// How often an open connection samples TCP_INFO to notice a path that stopped answering.
constexpr auto kPathCheckInterval = 1s;
// One buffer per connection, reused by every read: the received handler must use the data before
// it returns, since the next read overwrites it.
constexpr std::size_t kReadBufferSize = 64 * 1024;

// The process's one network thread. It is never destroyed, so no socket can outlive
// the context it belongs to, whoever drops the last reference and on whichever thread.
class NetworkThread {
public:
    static asio::io_context& context() {
        // A function-local static is initialized once even with concurrent first callers, so
        // exactly one network thread is started.
        static NetworkThread* shared = new NetworkThread();
        return shared->io_;
    }

private:
    // io_ is declared before guard_, so it exists when the work guard is made from it; the guard
    // keeps run() from returning when no work is pending.
    NetworkThread() : guard_(asio::make_work_guard(io_)) {
        std::thread([this] {
            for (;;) {
                try {
                    // With the work guard alive, run() returns normally only if the context is
                    // stopped, which ends the thread; a throw instead loops back into run().
                    io_.run();
                    return;
                } catch (...) {
                    // A handler that throws must not stop the network for everyone else.
                }
            }
        }).detach();
    }
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

// Connection ids start at 1 and increase process-wide; fetch_add keeps them distinct when
// connections are made on several threads.
std::atomic<std::uint64_t> nextConnectionID{1};

struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

void requireModernTls(asio::ssl::context& context) {
    // The result is not checked; a context whose minimum cannot be set is still used.
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
}

// A server context holding the identity, or nothing when OpenSSL refuses it.
std::shared_ptr<asio::ssl::context> serverContext(const TlsServerIdentity& identity) {
    // Empty inputs are rejected before OpenSSL parses anything.
    if (identity.certificateDER.empty() || identity.privateKeyDER.empty()) return nullptr;
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    requireModernTls(*context);
    SSL_CTX* ssl = context->native_handle();
    const unsigned char* in = identity.certificateDER.data();
    std::unique_ptr<X509, X509Deleter> certificate(
        d2i_X509(nullptr, &in, static_cast<long>(identity.certificateDER.size())));
    // d2i_X509 advances `in` past what it parsed, so requiring it to end exactly at the buffer's
    // end rejects trailing bytes after the certificate.
    if (!certificate || in != identity.certificateDER.data() + identity.certificateDER.size()) return nullptr;
    in = identity.privateKeyDER.data();
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
        d2i_AutoPrivateKey(nullptr, &in, static_cast<long>(identity.privateKeyDER.size())));
    if (!key) return nullptr;
    // OpenSSL's context takes its own references here, so the unique_ptrs may free theirs on
    // return; the last check confirms the key matches the certificate.
    if (SSL_CTX_use_certificate(ssl, certificate.get()) != 1 || SSL_CTX_use_PrivateKey(ssl, key.get()) != 1 ||
        SSL_CTX_check_private_key(ssl) != 1)
        return nullptr;
    return context;
}

std::shared_ptr<asio::ssl::context> clientContext() {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    requireModernTls(*context);
    // No trust store is loaded; with verify_peer the handshake fails whenever the verify callback
    // set in begin() returns false, so that callback decides.
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

void configureSocket(Tcp::socket& socket) {
    asio::error_code ignored;
    // Option failures are ignored: a socket without these settings still works, only with Nagle or
    // slower dead-peer detection.
    socket.set_option(Tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    const int fd = socket.native_handle();
    // Probe an idle link after 10 s and give up after about a minute without answers, so
    // a phone that walked away shows as waiting quickly and as gone in the end.
    const int idle = 10, interval = 5, count = 12;
    // 10 s idle plus 12 probes 5 s apart is 70 s, so unacknowledged data is given up on the same
    // horizon as a silent idle link.
    const unsigned userTimeoutMs = 70000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

bool isEndOfStream(const asio::error_code& error) {
    // stream_truncated means the peer closed TCP without a TLS close_notify; it is treated like a
    // normal end.
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

// Every asynchronous handler captures shared_from_this(), so the object lives while any operation
// is pending. The stream and all three timers share one strand executor, so their handlers never
// run at the same time.
class Connection final : public TlsConnection, public std::enable_shared_from_this<Connection> {
public:
    enum class Role { server, client };

    // A server connection around an accepted socket.
    Connection(std::shared_ptr<asio::ssl::context> context, Tcp::socket socket)
        : context_(std::move(context)),
          stream_(std::move(socket), *context_),
          pathTimer_(stream_.get_executor()),
          closeTimer_(stream_.get_executor()),
          admissionTimer_(stream_.get_executor()),
          role_(Role::server) {}

    // A client connection that will dial `endpoint`.
    Connection(std::shared_ptr<asio::ssl::context> context, Tcp::endpoint endpoint,
               std::function<bool(const Bytes&)> pin)
        : context_(std::move(context)),
          stream_(Tcp::socket(asio::make_strand(NetworkThread::context())), *context_),
          pathTimer_(stream_.get_executor()),
          closeTimer_(stream_.get_executor()),
          admissionTimer_(stream_.get_executor()),
          role_(Role::client),
          endpoint_(endpoint),
          pin_(std::move(pin)) {}

    // Runs only after the last reference is gone, when no handler can still be pending, so closing
    // here cancels nothing in flight.
    ~Connection() override {
        asio::error_code ignored;
        stream_.lowest_layer().close(ignored);
    }

    std::uint64_t id() const override { return id_; }

    void start(ConnectionHandlers handlers) override {
        asio::post(stream_.get_executor(), [self = shared_from_this(), handlers = std::move(handlers)]() mutable {
            // Closed before it was started (an admission limit): the owner still hears of it.
            if (self->phase_ == Phase::closed) {
                if (handlers.failed) handlers.failed(self->closedReason_);
                return;
            }
            // Handlers are installed on the strand before begin(), so every callback to them comes
            // from the strand.
            self->handlers_ = std::move(handlers);
            self->begin();
        });
    }

    void send(Bytes bytes) override {
        // Posts to one strand run in the order they were posted, so bytes sent from one thread go
        // out in call order.
        asio::post(stream_.get_executor(),
                   [self = shared_from_this(), bytes = std::move(bytes)]() mutable { self->enqueue(std::move(bytes)); });
    }

    // Atomic because it may be set from any thread while enqueue reads it on the strand; the
    // default maximum means no limit.
    void setSendBacklogLimit(std::size_t bytes) override { backlogLimit_.store(bytes); }

    // Only sets the flag: a read already under way still completes and is delivered, and onRead
    // then stops issuing reads.
    void pauseReading() override { readPaused_.store(true); }

    void resumeReading() override {
        readPaused_.store(false);
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            // Skips when a read is under way or another pause came in meanwhile, so two reads
            // never run at once; reading resumes only while open or draining.
            if (self->reading_ || self->readPaused_.load()) return;
            if (self->phase_ == Phase::open || self->phase_ == Phase::draining) self->readNext();
        });
    }

    void admit() override {
        // Set before posting so that the listener's strand and a timer handler already queued see
        // the admission at once.
        admitted_.store(true);
        // Timers are not thread-safe, so the cancel runs on the strand.
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->admissionTimer_.cancel(); });
    }

    void stopAdmissionDeadline() override {
        // Unlike admit(), this leaves admitted_ false, so the connection still counts as waiting
        // and can be evicted by the listener.
        deadlineStopped_.store(true);
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->admissionTimer_.cancel(); });
    }

    // For the listener, from its own strand.
    bool isWaitingForAdmission() const { return !admitted_.load() && !finished_.load(); }

    void armAdmissionDeadline(std::chrono::steady_clock::duration limit) {
        asio::post(stream_.get_executor(), [self = shared_from_this(), limit] {
            // Rechecked on the strand because admit() or stopAdmissionDeadline() may have run
            // between the listener's call and this handler.
            if (self->phase_ == Phase::closed || self->admitted_.load() || self->deadlineStopped_.load()) return;
            self->admissionTimer_.expires_after(limit);
            self->admissionTimer_.async_wait([self](const asio::error_code& error) {
                // Rechecked since a timer that already expired runs its handler without an error
                // even if it was cancelled afterwards.
                if (error || self->admitted_.load() || self->deadlineStopped_.load()) return;
                self->fail("the peer did not identify itself in time");
            });
        });
    }

    void evict(const std::string& reason) {
        asio::post(stream_.get_executor(), [self = shared_from_this(), reason] {
            // The owner may have vouched for the peer since the listener chose it to make room.
            if (self->admitted_.load()) return;
            self->fail(reason);
        });
    }

    void cancel() override {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            // After close there is nothing to cancel; otherwise cancelled goes out only if no
            // final event did, and queued data is still drained.
            if (self->phase_ == Phase::closed) return;
            self->reportFinal([&] {
                if (self->handlers_.cancelled) self->handlers_.cancelled();
            });
            self->beginClose();
        });
    }

private:
    enum class Phase { created, handshaking, open, draining, closed };

    void begin() {
        // A second start() finds the phase already moved on and does nothing.
        if (phase_ != Phase::created) return;
        phase_ = Phase::handshaking;
        if (role_ == Role::server) {
            // An accepted socket is already connected, so it is configured at once; a client
            // socket only after its connect succeeds.
            configureSocket(stream_.next_layer());
            handshake(asio::ssl::stream_base::server);
            return;
        }
        stream_.set_verify_callback([pin = pin_](bool, asio::ssl::verify_context& verify) {
            X509_STORE_CTX* store = verify.native_handle();
            // The pin is the whole check: a self-signed certificate has no chain to trust.
            if (X509_STORE_CTX_get_error_depth(store) != 0) return true;
            X509* certificate = X509_STORE_CTX_get_current_cert(store);
            // The first i2d_X509 call with a null output only measures; the second writes into der
            // and advances `out`.
            const int length = certificate ? i2d_X509(certificate, nullptr) : -1;
            // Without a pin no server is accepted.
            if (length <= 0 || !pin) return false;
            Bytes der(static_cast<std::size_t>(length));
            unsigned char* out = der.data();
            i2d_X509(certificate, &out);
            return pin(der);
        });
        stream_.next_layer().async_connect(endpoint_, [self = shared_from_this()](const asio::error_code& error) {
            // A cancel or failure while connecting has already closed the connection, so a late
            // completion is dropped.
            if (self->phase_ != Phase::handshaking) return;
            if (error) return self->fail("could not connect: " + error.message());
            configureSocket(self->stream_.next_layer());
            self->handshake(asio::ssl::stream_base::client);
        });
    }

    void handshake(asio::ssl::stream_base::handshake_type type) {
        stream_.async_handshake(type, [self = shared_from_this()](const asio::error_code& error) {
            if (self->phase_ != Phase::handshaking) return;
            if (error) return self->fail("TLS handshake failed: " + error.message());
            // Writes enqueued during the handshake were only queued, so they start here after
            // reading and path checks begin.
            self->phase_ = Phase::open;
            if (self->handlers_.ready && !self->reported_) self->handlers_.ready();
            self->readNext();
            self->checkPathLater();
            if (!self->writing_ && !self->writes_.empty()) self->writeNext();
        });
    }

    void readNext() {
        // Marks the single outstanding read, which resumeReading and beginClose check so they
        // never start a second concurrent read.
        reading_ = true;
        stream_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& error,
                                                                                   std::size_t size) {
            self->onRead(error, size);
        });
    }

    void onRead(const asio::error_code& error, std::size_t size) {
        reading_ = false;
        if (phase_ == Phase::closed) return;
        if (!error) {
            // A closing connection keeps reading only to see the peer's end; its data is dropped.
            if (phase_ == Phase::open && !reported_ && handlers_.received) handlers_.received(buffer_.data(), size);
            // While paused and open no new read is issued; resumeReading starts the next one. A
            // draining connection keeps reading regardless.
            if (phase_ == Phase::open && readPaused_.load()) return;
            if (phase_ != Phase::closed) readNext();
            return;
        }
        // A read error while draining is normally the peer's end that the drain waits for, and the
        // final event has already gone out, so the connection just closes.
        if (phase_ != Phase::open) return closeNow();
        // A clean end while open reports ended and then closes gracefully, so replies queued
        // meanwhile are still sent.
        if (isEndOfStream(error)) {
            reportFinal([&] {
                if (handlers_.ended) handlers_.ended();
            });
            return beginClose();
        }
        fail("the connection failed: " + error.message());
    }

    void enqueue(Bytes bytes) {
        // Once closing has begun, new data is dropped without any report.
        if (phase_ == Phase::draining || phase_ == Phase::closed) return;
        queuedBytes_ += bytes.size();
        writes_.push_back(std::move(bytes));
        // queuedBytes_ includes the write in flight, so e.g. with a limit of 1000, 600 bytes being
        // sent and 500 more queued, 1100 > 1000 fails the connection.
        if (queuedBytes_ > backlogLimit_.load()) return fail("the peer is not reading what was sent");
        // During the handshake the bytes wait in writes_ until the handshake completes.
        if (phase_ == Phase::open && !writing_) writeNext();
    }

    void writeNext() {
        writing_ = true;
        // Only the front buffer is written, and it stays in place until completion because
        // push_back on a deque keeps references to existing elements.
        asio::async_write(stream_, asio::buffer(writes_.front()),
                          [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                              self->writing_ = false;
                              if (self->phase_ == Phase::closed) return;
                              if (error) return self->fail("sending failed: " + error.message());
                              self->queuedBytes_ -= self->writes_.front().size();
                              self->writes_.pop_front();
                              if (!self->writes_.empty()) return self->writeNext();
                              // The last queued write finished while draining, so the send side
                              // can now be shut down.
                              if (self->phase_ == Phase::draining) self->finishDrain();
                          });
    }

    // Samples the kernel's view of the path once a second while the connection is open.
    void checkPathLater() {
        // Re-armed only while open; beginClose cancels the timer, so draining connections stop
        // sampling.
        pathTimer_.expires_after(kPathCheckInterval);
        pathTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
            if (error || self->phase_ != Phase::open) return;
            self->checkPath();
            self->checkPathLater();
        });
    }

    void checkPath() {
        struct tcp_info info {};
        socklen_t length = sizeof info;
        // If the kernel's info cannot be read, this sample is skipped and the state kept.
        if (::getsockopt(stream_.next_layer().native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return;
        const auto reason = tcpPathWaitingReason({info.tcpi_retransmits, info.tcpi_probes, info.tcpi_unacked});
        // Edge-triggered: waiting goes out once when the path stops answering and ready once when
        // it answers again, so ready can fire several times in a connection's life.
        if (reason && !waiting_) {
            waiting_ = true;
            if (!reported_ && handlers_.waiting) handlers_.waiting(*reason);
        } else if (!reason && waiting_) {
            waiting_ = false;
            if (!reported_ && handlers_.ready) handlers_.ready();
        }
    }

    template <class Report>
    void reportFinal(Report report) {
        // The first final event wins; later ones and calls after closeNow do nothing.
        if (reported_) return;
        reported_ = true;
        report();
    }

    void fail(const std::string& reason) {
        // The reason is recorded only before close, so start() on a connection that was closed
        // early reports the first reason, not a later one.
        if (phase_ != Phase::closed) closedReason_ = reason;
        reportFinal([&] {
            if (handlers_.failed) handlers_.failed(reason);
        });
        // Failure closes at once without draining queued writes.
        closeNow();
    }

    // Sends what is queued, then the end of our stream, then waits briefly for the peer's,
    // so that a reply written just before the close is read rather than reset.
    void beginClose() {
        // Any phase but open closes at once: during connect or handshake there is nothing to
        // drain, and a second close while draining stops the drain.
        if (phase_ != Phase::open) return closeNow();
        phase_ = Phase::draining;
        pathTimer_.cancel();
        // The read keeps going so that the peer's end of stream is seen; onRead drops any data
        // arriving now.
        if (!reading_) readNext();
        // If queued writes are not out within the flush limit, the socket is closed anyway.
        closeTimer_.expires_after(kFlushLimit);
        closeTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
            if (!error) self->closeNow();
        });
        // With nothing queued or being written, the drain finishes at once; otherwise the last
        // write completion calls finishDrain.
        if (!writing_ && writes_.empty()) finishDrain();
    }

    void finishDrain() {
        asio::error_code ignored;
        // Half-closes the TCP socket itself, below TLS, so no close_notify is sent; the peer sees
        // the end of the TCP stream.
        stream_.next_layer().shutdown(Tcp::socket::shutdown_send, ignored);
        // expires_after cancels the pending flush wait, whose handler then sees an error and does
        // nothing; the linger wait replaces it.
        closeTimer_.expires_after(kLingerLimit);
        closeTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
            if (!error) self->closeNow();
        });
    }

    void closeNow() {
        // Idempotent, so the many paths that reach it can each call it freely.
        if (phase_ == Phase::closed) return;
        phase_ = Phase::closed;
        finished_.store(true);
        // Marks the final event as spent, so nothing is reported after close even when no report
        // went out before it.
        reported_ = true;
        asio::error_code ignored;
        pathTimer_.cancel();
        closeTimer_.cancel();
        admissionTimer_.cancel();
        // Closing the socket aborts the pending read and write; their handlers find the phase
        // closed and return.
        stream_.next_layer().close(ignored);
        writes_.clear();
        queuedBytes_ = 0;
        // The handlers may hold their owner; let it go.
        handlers_ = {};
    }

    // Declared before stream_, so it is initialized first; stream_'s constructor uses *context_.
    std::shared_ptr<asio::ssl::context> context_;
    Stream stream_;
    asio::steady_timer pathTimer_;
    asio::steady_timer closeTimer_;
    asio::steady_timer admissionTimer_;
    const Role role_;
    Tcp::endpoint endpoint_;
    std::function<bool(const Bytes&)> pin_;
    const std::uint64_t id_ = nextConnectionID.fetch_add(1);

    // Touched only on the connection's strand.
    ConnectionHandlers handlers_;
    Phase phase_ = Phase::created;
    bool reported_ = false;  // a final event went out
    bool waiting_ = false;
    bool writing_ = false;
    bool reading_ = false;  // a read is under way
    std::string closedReason_ = "the connection was closed before it started";
    std::deque<Bytes> writes_;
    // Counts every queued byte including the write in flight; lowered only when a write completes.
    std::size_t queuedBytes_ = 0;
    std::array<std::uint8_t, kReadBufferSize> buffer_{};

    // These are set from the owner's threads and read on the strand, hence atomic.
    std::atomic<std::size_t> backlogLimit_{std::numeric_limits<std::size_t>::max()};
    std::atomic<bool> readPaused_{false};
    std::atomic<bool> admitted_{false};
    std::atomic<bool> deadlineStopped_{false};
    std::atomic<bool> finished_{false};  // closed; readable from the listener's strand
};

class Listener final : public TlsListener {
public:
    // Shared by the Listener and every pending accept and retry handler, so it lives until those
    // finish even after the Listener is destroyed.
    struct State {
        explicit State(std::shared_ptr<asio::ssl::context> context)
            : context(std::move(context)),
              strand(asio::make_strand(NetworkThread::context())),
              acceptor(strand),
              retry(strand) {}
        std::shared_ptr<asio::ssl::context> context;
        asio::strand<asio::io_context::executor_type> strand;
        Tcp::acceptor acceptor;
        asio::steady_timer retry;
        AcceptHandler onAccept;
        FailureHandler onFailure;
        AdmissionLimits admission;
        // Accepted and not yet admitted, oldest first; touched on `strand` only.
        std::deque<std::weak_ptr<Connection>> waiting;
        // Set from whichever thread calls stop() and read inside handlers on the strand.
        std::atomic<bool> stopped{false};
    };

    explicit Listener(std::shared_ptr<State> state, std::uint16_t port) : state_(std::move(state)), port_(port) {}
    ~Listener() override { stop(); }

    std::uint16_t port() const override { return port_; }

    void stop() override {
        // exchange makes stop idempotent, including the call from the destructor after an explicit
        // stop().
        if (state_->stopped.exchange(true)) return;
        asio::post(state_->strand, [state = state_] {
            asio::error_code ignored;
            state->retry.cancel();
            // Closing the acceptor aborts the pending accept; its handler sees operation_aborted
            // or stopped and returns. Connections already accepted are not touched.
            state->acceptor.close(ignored);
            // Dropping the callbacks releases whatever they capture.
            state->onAccept = nullptr;
            state->onFailure = nullptr;
        });
    }

    static void acceptNext(const std::shared_ptr<State>& state) {
        // Each accepted socket gets a strand of its own, so connections do not serialize with each
        // other or with the listener.
        state->acceptor.async_accept(asio::make_strand(NetworkThread::context()),
                                     [state](const asio::error_code& error, Tcp::socket socket) {
                                         onAccepted(state, error, std::move(socket));
                                     });
    }

private:
    static void onAccepted(const std::shared_ptr<State>& state, const asio::error_code& error, Tcp::socket socket) {
        // An accept that completes after stop() drops its socket, which its destructor closes.
        if (state->stopped) return;
        if (!error) {
            auto connection = std::make_shared<Connection>(state->context, std::move(socket));
            // Done before onAccept, so the connection is queued for eviction and its deadline
            // posted before the owner can start or admit it.
            holdToAdmissionLimits(*state, connection);
            if (state->onAccept) state->onAccept(std::move(connection));
            return acceptNext(state);
        }
        // Running out of descriptors or memory passes; try again shortly instead of spinning.
        if (error == asio::error::connection_aborted || error == asio::error::no_descriptors ||
            error == asio::error::no_buffer_space || error == asio::error::no_memory ||
            error.value() == ENFILE) {
            // Transient shortages retry after 100 ms instead of re-accepting at once and spinning.
            state->retry.expires_after(100ms);
            state->retry.async_wait([state](const asio::error_code& e) {
                if (!e && !state->stopped) acceptNext(state);
            });
            return;
        }
        if (error == asio::error::operation_aborted) return;
        // Any other error is reported, and no further accept is issued: the listener stops
        // accepting.
        if (state->onFailure) state->onFailure("accepting connections failed: " + error.message());
    }

    static void holdToAdmissionLimits(State& state, const std::shared_ptr<Connection>& connection) {
        // Dead, admitted or closed connections leave the queue first, so only those truly waiting
        // count toward the limit.
        std::erase_if(state.waiting, [](const std::weak_ptr<Connection>& weak) {
            auto waiting = weak.lock();
            return !waiting || !waiting->isWaitingForAdmission();
        });
        // E.g. maximumWaiting 2 with two waiting: the oldest is evicted and the new one makes two
        // again; the empty check ends the loop even when the maximum is 0.
        while (!state.waiting.empty() && state.waiting.size() >= state.admission.maximumWaiting) {
            // evict posts to the connection's strand, which rechecks admission there, so a peer
            // admitted meanwhile survives.
            if (auto oldest = state.waiting.front().lock()) oldest->evict("too many peers are waiting to be admitted");
            state.waiting.pop_front();
        }
        state.waiting.push_back(connection);
        // A deadline of the maximum duration means no deadline.
        if (state.admission.deadline != std::chrono::steady_clock::duration::max())
            connection->armAdmissionDeadline(state.admission.deadline);
    }

    std::shared_ptr<State> state_;
    std::uint16_t port_;
};

// Opens a listening socket on every interface: IPv6 with IPv4 mapped in, else IPv4.
bool openAcceptor(Tcp::acceptor& acceptor, std::uint16_t port, asio::error_code& error) {
    // IPv6 is tried first and IPv4 second; closing before each attempt discards a half-set-up IPv6
    // socket.
    for (const Tcp protocol : {Tcp::v6(), Tcp::v4()}) {
        asio::error_code ignored;
        acceptor.close(ignored);
        error = {};
        acceptor.open(protocol, error);
        if (error) continue;
        if (protocol == Tcp::v6()) acceptor.set_option(asio::ip::v6_only(false), error);
        if (!error) acceptor.bind(Tcp::endpoint(protocol, port), error);
        if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (!error) return true;
    }
    // On failure `error` holds the last attempt's error, that of IPv4.
    return false;
}

}  // namespace

// A usable identity is one a server context can be built from; the context is built and then
// discarded.
bool isUsableTlsServerIdentity(const TlsServerIdentity& identity) { return serverContext(identity) != nullptr; }

std::unique_ptr<TlsListener> TlsListener::start(const TlsServerIdentity& identity, AcceptHandler onAccept,
                                                FailureHandler onFailure, std::uint16_t port,
                                                AdmissionLimits admission) {
    auto context = serverContext(identity);
    if (!context) throw ListenerError(ListenerError::Kind::identityUnusable, "the TLS identity is not usable");
    auto state = std::make_shared<Listener::State>(std::move(context));
    state->onAccept = std::move(onAccept);
    state->onFailure = std::move(onFailure);
    state->admission = admission;
    asio::error_code error;
    if (!openAcceptor(state->acceptor, port, error))
        throw ListenerError(ListenerError::Kind::cannotListen, "could not listen: " + error.message());
    // Asking the socket for its port reports the real one, e.g. the ephemeral port chosen when 0
    // was requested.
    const std::uint16_t bound = state->acceptor.local_endpoint(error).port();
    if (error) throw ListenerError(ListenerError::Kind::cannotListen, "could not listen: " + error.message());
    auto listener = std::make_unique<Listener>(state, bound);
    // Accepting starts on the strand, after the listener object exists to be returned.
    asio::post(state->strand, [state] { Listener::acceptNext(state); });
    return listener;
}

std::shared_ptr<TlsConnection> connectTls(const std::string& numericHost, std::uint16_t port,
                                          std::function<bool(const Bytes&)> pin) {
    asio::error_code error;
    // Only numeric addresses are accepted; no name lookup takes place.
    const auto address = asio::ip::make_address(numericHost, error);
    if (error) throw std::invalid_argument("not a numeric host address");
    // The connection does nothing until start(); begin() then connects, configures the socket and
    // handshakes.
    return std::make_shared<Connection>(clientContext(), Tcp::endpoint(address, port), std::move(pin));
}

}  // namespace dz::net
