/*
 * Coordinates the hub side of local capture: it accepts phone connections, authenticates one phone
 * by its hello, and routes that phone's requests to a transfer service for the current project.
 * Impl holds all state and is reached through weak pointers from timers, connection events and
 * request tasks, so callbacks that arrive after it is gone do nothing. A new connection waits in
 * the open list under a hello deadline; a valid hello makes it the active connection, and only
 * frames whose session and project match reach the transfer service. beginPairing creates the
 * pairing store that hellos are checked against and starts the listener; stop tears that state
 * down.
 */
#include "DozazedizLocalHub/LocalCaptureHubCoordinator.h"

#include <list>
#include <map>
#include <vector>

#include "DozazedizLocalHub/CommittedTakeHandOff.h"
#include "DozazedizLocalHub/HubFrames.h"
#include "DozazedizLocalHub/HubLog.h"
#include "DozazedizLocalHub/LocalHubError.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "DozazedizLocalTransport/ResumableTransferError.h"
#include "Platform/Json/Json.h"
#include "Platform/Loop/FifoGate.h"

namespace dz::localhub {

using capture::LocalMessageType;
using capture::LocalProtocolError;
using capture::LocalProtocolErrorCode;
using transport::LocalFrame;

// Lives in a shared_ptr so the lambdas it posts can hold weak references and detect its end.
struct LocalCaptureHubCoordinator::Impl : std::enable_shared_from_this<Impl> {
    struct Tracked {
        std::shared_ptr<LocalHubConnection> connection;
        // The hello timer; it is cancelled when the connection is forgotten.
        loop::TimerId deadline = loop::TimerId::none;
    };

    Impl(const crypto::Uuid& hubID, std::string serviceName, std::shared_ptr<LocalTLSIdentityStore> identityStore,
         LocalHubServices services)
        : loop(services.loop),
          executor(services.executor),
          wallClock(std::move(services.wallClock)),
          monotonicClock(std::move(services.monotonicClock)),
          availableCapacity(std::move(services.availableCapacity)),
          randomBytes(std::move(services.randomBytes)),
          helloDeadline(services.helloDeadline),
          hubID(hubID),
          serviceName(std::move(serviceName)),
          identityStore(std::move(identityStore)),
          identityGate(services.loop) {
        // An injected publisher is used when given; otherwise an Avahi publisher that logs through
        // hubLog.
        auto publisher = services.publisher ? services.publisher
                                            : std::shared_ptr<discovery::ServicePublisher>(
                                                  discovery::makeAvahiServicePublisher(
                                                      [](std::string_view line) { hubLog(line); }));
        // The listener's own admission limits use the same waiting bound and hello deadline as
        // accept.
        const net::AdmissionLimits admission{
            kMaximumWaitingConnections, std::chrono::duration_cast<std::chrono::steady_clock::duration>(helloDeadline)};
        listener = std::make_unique<LocalHubListener>(loop, this->serviceName, hubID, std::move(publisher),
                                                      std::move(services.interfaces), admission);
    }

    loop::MainLoop& loop;
    loop::BackgroundExecutor& executor;
    std::function<Date()> wallClock;
    transport::MonotonicClock monotonicClock;
    transport::CapacityProvider availableCapacity;
    PairingSessionStore::RandomBytes randomBytes;
    loop::Duration helloDeadline;
    crypto::Uuid hubID;
    std::string serviceName;
    std::unique_ptr<LocalHubListener> listener;
    std::shared_ptr<LocalTLSIdentityStore> identityStore;
    loop::FifoGate identityGate;  // one identity load at a time; later callers share it
    std::optional<LocalTLSIdentity> identity;
    // Created by the first beginPairing and dropped by stop; hellos are refused while it is empty.
    std::shared_ptr<PairingSessionStore> sessions;
    // The authenticated connection; it also stays in open until it ends.
    std::shared_ptr<LocalHubConnection> activeConnection;
    // Set together with activeConnection; isCurrent requires both to name the same connection.
    std::optional<std::uint64_t> authenticatedConnectionID;
    std::optional<domain::SessionID> activeSessionID;
    // Set by beginPairing, configureTransfer and an accepted hello; it survives the end of a
    // connection, and only stop clears it.
    std::optional<domain::ProjectID> activeProjectID;
    // The service new requests go to; each messageTask holds its own pointer, so a service
    // replaced here keeps serving requests that are already running.
    std::shared_ptr<LocalTransferHubService> transferService;
    // Every service made, while anything still uses it: a package never gets a second
    // receiver (and journal connection) while requests or a hand-off run on the first,
    // whatever was served in between.
    std::vector<std::weak_ptr<LocalTransferHubService>> transferServices;
    LocalHubCallbacks callbacks;
    // Requests under way by connection; reading is held back on those past the bound.
    std::map<std::uint64_t, std::size_t> requestsUnderWay;
    std::list<Tracked> open;  // every open connection, oldest first
    // Compared across beginPairing's suspension to detect a stop that ran while the identity was
    // loading.
    std::uint64_t stops = 0;  // how many times stop() ran

    // ---- connections ------------------------------------------------------------------

    void accept(std::shared_ptr<LocalHubConnection> connection) {
        // Counts the connections that are not active; at the bound, the oldest waiting one is
        // cancelled and dropped to make room, so a new connection is always admitted.
        std::size_t waiting = 0;
        for (const auto& t : open) waiting += t.connection != activeConnection;
        if (waiting >= kMaximumWaitingConnections) {
            for (auto it = open.begin(); it != open.end(); ++it) {
                if (it->connection == activeConnection) continue;
                it->connection->cancel();
                forget(it->connection->id());
                break;
            }
        }
        const std::uint64_t id = connection->id();
        std::weak_ptr<Impl> weak = weak_from_this();
        // The timer and the event handler hold only the id and a weak Impl, so once the connection
        // is forgotten they do nothing.
        const auto deadline = loop.postAfter(helloDeadline, [weak, id] {
            if (auto self = weak.lock()) self->deadlinePassed(id);
        });
        open.push_back({connection, deadline});
        connection->start([weak, id](HubConnectionEvent event) {
            if (auto self = weak.lock()) self->onEvent(id, std::move(event));
        });
    }

    // Returns null for a forgotten id, which turns late events and timers for it into no-ops.
    std::shared_ptr<LocalHubConnection> find(std::uint64_t id) const {
        for (const auto& t : open)
            if (t.connection->id() == id) return t.connection;
        if (activeConnection && activeConnection->id() == id) return activeConnection;
        return nullptr;
    }

    // Also cancels the hello timer, so a forgotten connection is never closed by it later; an
    // unknown id is ignored.
    void forget(std::uint64_t id) {
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (it->connection->id() != id) continue;
            loop.cancel(it->deadline);
            open.erase(it);
            return;
        }
    }

    void deadlinePassed(std::uint64_t id) {
        // After a busy spell the timer may come due ahead of a hello that arrived in time;
        // the hello is already queued, so it is judged first.
        loop.post([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) self->closeIfWaiting(id);
        });
    }

    // Only a connection that is still waiting is closed; one that became active in the meantime
    // keeps running.
    void closeIfWaiting(std::uint64_t id) {
        auto connection = find(id);
        if (!connection || connection == activeConnection) return;
        connection->cancel();
        forget(id);
    }

    void onEvent(std::uint64_t id, HubConnectionEvent event) {
        auto connection = find(id);
        if (!connection) return;
        using Kind = HubConnectionEvent::Kind;
        switch (event.kind) {
        case Kind::ready:
            // A waiting connection becoming ready reports nothing; status is reported only for the
            // active one.
            if (connection == activeConnection) report(LocalHubConnectionStatus::connected);
            break;
        case Kind::waiting:
            if (connection != activeConnection) break;
            hubLog("local hub connection waiting: " + event.reason);
            report(LocalHubConnectionStatus::recovering);
            break;
        case Kind::frames:
            for (auto& frame : event.frames) {
                // handleFrame can end the connection, for example after a refused hello, so later
                // frames from the same read are dropped.
                if (!find(id)) break;  // ended by an earlier frame of the same read
                handleFrame(connection, std::move(frame));
            }
            break;
        case Kind::invalidFrame:
            // Sent with an empty session and no project, because no envelope could be read; the
            // connection is then closed.
            send(*connection, makeErrorFrame({LocalProtocolErrorCode::malformedEnvelope,
                                              "The Zavazu received an invalid frame.", false},
                                             domain::SessionID(), std::nullopt));
            connection->cancel();
            // end clears the active state when this was the active connection and drops this
            // connection's claims in every live transfer service.
            end(connection);
            break;
        case Kind::failed:
            connection->cancel();
            end(connection);
            break;
        case Kind::endOfStream:
        case Kind::cancelled: end(connection); break;
        }
    }

    // The service of this package that is served, or still in use; none when there is none.
    std::shared_ptr<LocalTransferHubService> serviceFor(const domain::ProjectID& projectID,
                                                        const std::filesystem::path& projectRoot) {
        // Expired entries are pruned on each lookup; a service can be reused while any request or
        // hand-off still holds it.
        std::erase_if(transferServices, [](const auto& weak) { return weak.expired(); });
        // Roots are compared after standardising, so two spellings of the same folder find the
        // same service.
        const auto root = standardizedPath(projectRoot);
        for (const auto& weak : transferServices) {
            auto service = weak.lock();
            if (service && service->projectID() == projectID && service->projectRoot() == root) return service;
        }
        return nullptr;
    }

    void end(const std::shared_ptr<LocalHubConnection>& connection) {
        const auto id = connection->id();
        connectionDidEnd(connection);
        forget(id);
        // Every live service is told, not only the current one, since an older service may still
        // be in use by requests from this connection.
        for (const auto& weak : transferServices)
            if (auto service = weak.lock()) service->forgetConnection(id);
    }

    void report(LocalHubConnectionStatus status) {
        if (callbacks.onConnectionStatus) callbacks.onConnectionStatus(status);
    }

    bool isCurrent(std::uint64_t connectionID, const domain::SessionID& sessionID,
                   const std::optional<domain::ProjectID>& projectID) const {
        // A request is current only while its connection is still the authenticated one and its
        // envelope's session and project match the hello's; a frame naming another project gets
        // the pairing error instead.
        return activeConnection && activeConnection->id() == connectionID && authenticatedConnectionID == connectionID &&
               activeSessionID == sessionID && activeProjectID == projectID;
    }

    void handleFrame(const std::shared_ptr<LocalHubConnection>& connection, LocalFrame frame) {
        const auto& e = frame.envelope;
        // Hellos are handled on any connection, whether authenticated or not.
        if (e.type == LocalMessageType::hello) return handleHello(connection, std::move(frame));
        if (isCurrent(connection->id(), e.sessionID, e.projectID) && transferService) {
            requestStarted(connection);
            std::weak_ptr<Impl> weak = weak_from_this();
            std::weak_ptr<LocalHubConnection> link = connection;
            // Each request runs detached; its completion handler always calls requestFinished,
            // which counts it down and can resume reading.
            loop::startDetached(messageTask(weak, std::move(frame), transferService, connection, connection->id()),
                                [weak, link, id = connection->id()](loop::Outcome<void>) {
                                    if (auto self = weak.lock()) self->requestFinished(id, link.lock());
                                });
            return;
        }
        // Frames from unauthenticated connections, from stale sessions, or arriving when no
        // service is configured all get the same non-retryable error, and the connection stays
        // open.
        send(*connection, makeErrorFrame({LocalProtocolErrorCode::unexpectedMessage,
                                          "Pair the phone before requesting local project data.", false, e.messageID},
                                         e.sessionID, e.projectID));
    }

    // A phone may have a window's worth of requests running; past that its connection is
    // not read until one finishes, so requests that ignore the window wait in the network
    // instead of holding their payloads here.
    void requestStarted(const std::shared_ptr<LocalHubConnection>& connection) {
        // With a bound of N, the request that makes the count N+1 stops reading; frames already
        // read in the same batch can still push the count higher.
        if (++requestsUnderWay[connection->id()] == kMaximumRequestsUnderWay + 1) connection->holdReading(true);
    }

    void requestFinished(std::uint64_t id, const std::shared_ptr<LocalHubConnection>& connection) {
        auto it = requestsUnderWay.find(id);
        if (it == requestsUnderWay.end()) return;
        // Post-decrement: reading resumes only on the step from N+1 to N, the point where it was
        // held. The entry is erased at zero, and a closed connection has a null link and is only
        // counted down.
        if (it->second-- == kMaximumRequestsUnderWay + 1 && connection) connection->holdReading(false);
        if (it->second == 0) requestsUnderWay.erase(it);
    }

    void handleHello(const std::shared_ptr<LocalHubConnection>& connection, LocalFrame frame) {
        const auto& e = frame.envelope;
        std::optional<capture::AuthenticatedHello> hello;
        try {
            const std::string_view text(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
            // Any decode or validation failure leaves the hello empty and is answered the same
            // way.
            hello = json::decodeText<capture::AuthenticatedHello>(text);
            hello->validate();
        } catch (const std::exception&) {
            hello.reset();
        }
        // The connection is left open here; its hello deadline still applies.
        if (!hello || !sessions) {
            send(*connection, makeErrorFrame({LocalProtocolErrorCode::invalidPairing,
                                              "The authenticated hello could not be decoded.", false, e.messageID},
                                             e.sessionID, e.projectID));
            return;
        }
        try {
            // Throws when the hello does not match the store; no coordinator state changes before
            // it succeeds.
            PairingSessionInfo info = sessions->authenticate(*hello, wallClock());
            // A new hello replaces any earlier active connection without cancelling it; requests
            // from the old connection stop being current.
            activeConnection = connection;
            authenticatedConnectionID = connection->id();
            activeSessionID = hello->sessionID;
            activeProjectID = hello->projectID;
            connection->promoteToAuthenticated();
            if (callbacks.onPairingChanged) callbacks.onPairingChanged(info);
            report(LocalHubConnectionStatus::connected);
            ReplyAddress address{hello->sessionID, hello->projectID, std::nullopt, std::nullopt, e.messageID,
                                 std::nullopt, std::nullopt};
            // The acknowledgement has an empty payload and answers the hello's message ID.
            send(*connection, makeReplyFrame(LocalMessageType::helloAck, address, {}));
        } catch (const std::exception& error) {
            // A refused hello closes the connection after the error frame has been sent.
            send(*connection, makeErrorFrame(protocolError(error, e.messageID), hello->sessionID, hello->projectID));
            connection->cancel();
            end(connection);
        }
    }

    // Replies to a refused hello.
    static LocalProtocolError protocolError(const std::exception& error, const crypto::Uuid& relatedMessageID) {
        // Errors other than the four mapped hub kinds are reported as a retryable invalidPairing.
        LocalProtocolErrorCode code = LocalProtocolErrorCode::invalidPairing;
        bool retryable = true;
        if (const auto* hub = dynamic_cast<const LocalHubError*>(&error)) {
            using K = LocalHubError::Kind;
            switch (hub->kind()) {
            case K::activePhone: code = LocalProtocolErrorCode::activePhone, retryable = false; break;
            case K::projectMismatch: code = LocalProtocolErrorCode::projectMismatch, retryable = false; break;
            case K::sessionMismatch: code = LocalProtocolErrorCode::sessionMismatch, retryable = false; break;
            case K::tokenRejected: code = LocalProtocolErrorCode::tokenRejected, retryable = false; break;
            default: break;
            }
        }
        return {code, error.what(), retryable, relatedMessageID};
    }

    // Replies to a request the transfer service could not carry out.
    static LocalProtocolError transferProtocolError(const std::exception& error, const crypto::Uuid& relatedMessageID) {
        // Unmapped errors become invalidTransfer; only diskFull and invalidChunk, which includes a
        // checksum mismatch, are retryable, so transferNotFound is not.
        LocalProtocolErrorCode code = LocalProtocolErrorCode::invalidTransfer;
        if (const auto* receiver = dynamic_cast<const transport::ResumableTransferError*>(&error)) {
            using K = transport::ResumableTransferError::Kind;
            if (receiver->kind() == K::transferNotFound) code = LocalProtocolErrorCode::transferNotFound;
            if (receiver->kind() == K::insufficientDisk) code = LocalProtocolErrorCode::diskFull;
            if (receiver->kind() == K::invalidChunk || receiver->kind() == K::checksumMismatch)
                code = LocalProtocolErrorCode::invalidChunk;
        }
        const bool retryable = code == LocalProtocolErrorCode::diskFull || code == LocalProtocolErrorCode::invalidChunk;
        return {code, error.what(), retryable, relatedMessageID};
    }

    static void send(LocalHubConnection& connection, const LocalFrame& frame) {
        try {
            // Encoding and sending failures are both swallowed; the caller cannot tell whether a
            // reply went out.
            connection.send(transport::LocalFrameEncoder::encode(frame, transport::FrameLimits::defaults()));
        } catch (const std::exception&) {
            // A reply that cannot be encoded is not sent.
        }
    }

    void connectionDidEnd(const std::shared_ptr<LocalHubConnection>& connection) {
        // Only the end of the active connection changes pairing state; waiting connections just
        // disappear.
        if (!activeConnection || connection != activeConnection) return;
        report(LocalHubConnectionStatus::ended);
        activeConnection.reset();
        authenticatedConnectionID.reset();
        activeSessionID.reset();
        // The store in use now is captured, so a later stop or pairing that installs another store
        // is not reported as unpaired.
        auto store = sessions;
        std::weak_ptr<Impl> weak = weak_from_this();
        // Invalidation is posted rather than done inline; the unpaired callback fires only if the
        // same store is still installed when the post runs, which after stop it never is.
        loop.post([weak, store] {
            if (store) store->invalidate();
            auto self = weak.lock();
            if (self && self->sessions == store && self->callbacks.onPairingChanged)
                self->callbacks.onPairingChanged(std::nullopt);
        });
    }

    // ---- requests of the authenticated phone -------------------------------------------

    static loop::Task<void> messageTask(std::weak_ptr<Impl> weak, LocalFrame frame,
                                        std::shared_ptr<LocalTransferHubService> service,
                                        std::weak_ptr<LocalHubConnection> connection, std::uint64_t connectionID) {
        const domain::SessionID sessionID = frame.envelope.sessionID;
        const std::optional<domain::ProjectID> projectID = frame.envelope.projectID;
        const crypto::Uuid requestID = frame.envelope.messageID;
        // Rechecked after every suspension, because while the task waited the phone may have been
        // replaced, ended or stopped.
        auto current = [&]() -> std::shared_ptr<Impl> {
            auto self = weak.lock();
            return self && self->isCurrent(connectionID, sessionID, projectID) ? self : nullptr;
        };
        auto sendIfCurrent = [&](const LocalFrame& reply) {
            auto link = connection.lock();
            if (current() && link) send(*link, reply);
        };
        // Nothing is done once the coordinator is gone.
        if (!weak.lock()) co_return;

        // A commit first reports its verifying progress, ahead of the commit itself; a failure
        // there is ignored.
        if (frame.envelope.type == LocalMessageType::commitTransfer && frame.envelope.transferID) {
            std::optional<transport::TransferProgress> verifying;
            try {
                verifying = co_await service->verifyingProgress(*frame.envelope.transferID);
            } catch (const std::exception&) {
            }
            auto self = current();
            if (verifying && self && self->callbacks.onTransferProgress) self->callbacks.onTransferProgress(*verifying);
        }

        std::optional<LocalFrame> response;
        std::optional<LocalProtocolError> failure;
        try {
            response = co_await service->handle(frame, connectionID);
        } catch (const std::exception& error) {
            // Service errors become error frames with a mapped code; the error is dropped if the
            // request is no longer current.
            failure = transferProtocolError(error, requestID);
        }
        if (failure) {
            sendIfCurrent(makeErrorFrame(*failure, sessionID, projectID));
            co_return;
        }
        // A response that arrives after the phone stopped being current is discarded without any
        // progress being reported.
        if (!current()) co_return;

        std::optional<capture::TransferStatus> status;
        try {
            const std::string_view text(reinterpret_cast<const char*>(response->payload.data()),
                                        response->payload.size());
            // Replies whose payload is not a transfer status are forwarded unchanged.
            status = json::decodeText<capture::TransferStatus>(text);
        } catch (const std::exception&) {
        }
        if (!status) {
            sendIfCurrent(*response);
            co_return;
        }

        std::optional<transport::TransferProgress> progress;
        try {
            // Progress is best effort: a failure only skips the callback.
            progress = co_await service->progress(*status);
        } catch (const std::exception&) {
        }
        if (progress) {
            auto self = current();
            if (!self) co_return;
            if (self->callbacks.onTransferProgress) self->callbacks.onTransferProgress(*progress);
        }

        const auto type = response->envelope.type;
        const bool reportsCommit = type == LocalMessageType::createTransferAck ||
                                   type == LocalMessageType::transferStatus ||
                                   type == LocalMessageType::commitTransferAck;
        // A committed status on any of these three reply types starts the hand-off, so a
        // transferStatus for an already committed transfer starts it too.
        if (reportsCommit && status->state == capture::TransferState::committed && current()) {
            HandOffRequest handOff{frame.envelope, std::move(*response), *status, service, {}};
            auto self = current();
            handOff.callback = self->callbacks.onTransferCommitted;
            auto loopRef = &self->loop;
            // Impl is released before the hand-off is awaited, so the running task does not keep
            // the coordinator alive; sendIfCurrent checks again at reply time.
            self.reset();
            // The hand-off sends the reply itself through sendIfCurrent, so it is not sent again
            // here.
            co_await handOffCommittedTake(*loopRef, std::move(handOff), std::move(sendIfCurrent));
            co_return;
        }
        sendIfCurrent(*response);
    }
};

// ---- the public face ----------------------------------------------------------------

LocalCaptureHubCoordinator::LocalCaptureHubCoordinator(const crypto::Uuid& hubID, std::string serviceName,
                                                       std::shared_ptr<LocalTLSIdentityStore> identityStore,
                                                       LocalHubServices services)
    : impl_(std::make_shared<Impl>(hubID, std::move(serviceName), std::move(identityStore), std::move(services))) {
    // The listener holds only a weak reference; a connection accepted after Impl is gone is
    // cancelled at once.
    std::weak_ptr<Impl> weak = impl_;
    impl_->listener->onConnectionAccepted = [weak](std::shared_ptr<LocalHubConnection> connection) {
        if (auto self = weak.lock()) return self->accept(std::move(connection));
        connection->cancel();
    };
}

LocalCaptureHubCoordinator::~LocalCaptureHubCoordinator() {
    // Cleared before the listener stops, so a connection accepted during teardown is no longer
    // handed to accept.
    impl_->listener->onConnectionAccepted = nullptr;
    impl_->listener->stop();
    // Timers are cancelled too, since Impl may outlive this object through tasks that still hold
    // it.
    for (auto& t : impl_->open) {
        impl_->loop.cancel(t.deadline);
        t.connection->cancel();
    }
    impl_->open.clear();
    if (impl_->activeConnection) impl_->activeConnection->cancel();
    impl_->activeConnection.reset();
}

const crypto::Uuid& LocalCaptureHubCoordinator::hubID() const { return impl_->hubID; }
const std::string& LocalCaptureHubCoordinator::serviceName() const { return impl_->serviceName; }
LocalHubListener& LocalCaptureHubCoordinator::listener() { return *impl_->listener; }
LocalHubCallbacks& LocalCaptureHubCoordinator::callbacks() { return impl_->callbacks; }

namespace {

// The gate admits one caller at a time: the first loads or creates the identity on the executor,
// and later callers find it cached for Impl's lifetime.
loop::Task<LocalTLSIdentity> cachedIdentity(std::shared_ptr<LocalCaptureHubCoordinator::Impl> impl) {
    auto lease = co_await impl->identityGate.acquire();
    if (impl->identity) co_return *impl->identity;
    auto load = [store = impl->identityStore] { return store->loadOrCreate(); };
    LocalTLSIdentity identity = co_await impl->executor.run(std::move(load));
    impl->identity = identity;
    co_return identity;
}

loop::Task<PairingPresentation> beginPairingOn(std::shared_ptr<LocalCaptureHubCoordinator::Impl> impl,
                                               domain::ProjectID projectID) {
    // Set at once, before any suspension.
    impl->activeProjectID = projectID;
    const std::uint64_t stopsBefore = impl->stops;
    LocalTLSIdentity identity = co_await cachedIdentity(impl);
    // A stop during the first load of the identity must not be undone by starting afresh.
    if (impl->stops != stopsBefore) throw LocalHubError(LocalHubError::Kind::noPairingSession);
    // Created once and reused by later pairings until stop drops it.
    if (!impl->sessions)
        impl->sessions = std::make_shared<PairingSessionStore>(impl->hubID, impl->serviceName,
                                                               identity.certificateSHA256, impl->randomBytes);
    const auto store = impl->sessions;
    // Started with the identity before waiting for it to become ready.
    impl->listener->start(identity);
    co_await impl->listener->waitUntilReady(kListenerReadyTimeout);
    // A stop during the wait clears sessions, so the captured store no longer matches and the
    // pairing is refused.
    if (impl->sessions != store) throw LocalHubError(LocalHubError::Kind::noPairingSession);
    // Read afresh for every code: a network that appeared since the listener started
    // counts at once. Without an address the phone can dial, a code would be of no use.
    const std::vector<std::string> addresses = impl->listener->refreshLocalAddresses();
    if (addresses.empty()) throw LocalHubError(LocalHubError::Kind::noLocalNetworkAddress);
    // The pairing code comes from the captured store, with the fresh addresses, the port and the
    // current time.
    auto payload = store->create(projectID, addresses, impl->listener->port(), impl->wallClock());
    co_return PairingPresentation{std::move(payload), impl->serviceName, impl->listener->serviceType(),
                                  identity.certificateSHA256, impl->listener->port()};
}

}  // namespace

void LocalCaptureHubCoordinator::warmIdentity() {
    // Starts loading the identity ahead of pairing; the result and any error are discarded, and a
    // later beginPairing either finds it cached or loads it again.
    loop::startDetached(cachedIdentity(impl_), [](loop::Outcome<LocalTLSIdentity>) {});
}

loop::Task<PairingPresentation> LocalCaptureHubCoordinator::beginPairing(domain::ProjectID projectID) {
    return beginPairingOn(impl_, projectID);
}

void LocalCaptureHubCoordinator::configureTransfer(const std::filesystem::path& projectRoot,
                                                   const domain::ProjectID& projectID,
                                                   std::optional<capture::ProjectDescriptor> descriptor,
                                                   std::optional<capture::CaptureGuideReference> guideReference,
                                                   std::optional<std::filesystem::path> guideURL,
                                                   std::optional<std::filesystem::path> guideVisualURL) {
    // Also marks the project as current for requests, as beginPairing does.
    impl_->activeProjectID = projectID;
    // The same package keeps its service: one receiver and journal connection, and the
    // claims and progress of the transfers under way, whatever the guide it serves now.
    if (auto current = impl_->serviceFor(projectID, projectRoot)) {
        current->update(std::move(descriptor), std::move(guideReference), std::move(guideURL),
                        std::move(guideVisualURL));
        impl_->transferService = std::move(current);
        return;
    }
    auto service = std::make_shared<LocalTransferHubService>(
        impl_->executor, projectRoot, projectID, std::move(descriptor), std::move(guideReference),
        std::move(guideURL), std::move(guideVisualURL), impl_->monotonicClock, impl_->availableCapacity);
    // Only a weak reference is listed; the service stays alive through transferService or through
    // running requests.
    impl_->transferServices.push_back(service);
    impl_->transferService = std::move(service);
}

void LocalCaptureHubCoordinator::stop() {
    // Bumped first so a beginPairing still loading its identity notices the stop.
    ++impl_->stops;
    if (impl_->activeConnection) impl_->activeConnection->cancel();
    impl_->activeConnection.reset();
    impl_->authenticatedConnectionID.reset();
    impl_->activeSessionID.reset();
    impl_->activeProjectID.reset();
    // Clears only the current service; services still used by running requests stay reachable
    // through transferServices.
    impl_->transferService.reset();
    impl_->listener->stop();
    // Moved out so no new hello can authenticate while the posted task invalidates the old store;
    // no unpaired callback is reported here.
    auto store = std::move(impl_->sessions);
    impl_->sessions.reset();
    impl_->loop.post([store] {
        if (store) store->invalidate();
    });
}

// Checks a hello against the store without touching connections or the active state.
PairingSessionInfo LocalCaptureHubCoordinator::authenticate(const capture::AuthenticatedHello& hello) {
    if (!impl_->sessions) throw LocalHubError(LocalHubError::Kind::noPairingSession);
    return impl_->sessions->authenticate(hello, impl_->wallClock());
}

// Empty before pairing and after stop.
std::optional<PairingSessionInfo> LocalCaptureHubCoordinator::connectedDevice() const {
    if (!impl_->sessions) return std::nullopt;
    return impl_->sessions->current();
}

// Takes the same path as a listener connection, including eviction and the hello deadline.
void LocalCaptureHubCoordinator::handleConnection(std::shared_ptr<LocalHubConnection> connection) {
    impl_->accept(std::move(connection));
}

// Counts every connection in open, the waiting ones and the active one alike.
std::size_t LocalCaptureHubCoordinator::openConnectionCount() const { return impl_->open.size(); }

}  // namespace dz::localhub
