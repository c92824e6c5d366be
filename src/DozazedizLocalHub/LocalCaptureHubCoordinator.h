#pragma once
// The Mac's end of the link to the phone's capture app. It owns the listener, the pairing
// code, the cached TLS identity, the transfer service of the project being captured for
// and the one authenticated phone connection; it authenticates a phone's hello against
// the pairing code, passes every other request of that phone to the transfer service,
// sends the replies and errors back, and hands each committed take to the application
// before the phone hears that it was received.
//
// Threads: all of the coordinator's state lives on its loop; every operation and every
// callback runs there. The network thread only does TLS and framing and posts whole
// frames, and stops reading a connection while a few of its frames wait for the loop or
// more than a window's worth of its requests are under way;
// receiver work, guide reads and identity creation run on the background executor. The
// 3 s wait for the listener and the 90 s wait for an import are loop timers. Once the
// coordinator is gone its tasks and handlers do nothing.
//
// Limits on strangers: at most 32 connections besides the authenticated one (a new one
// closes the oldest); each is closed unless TLS and a good hello finish within 10 s (a
// hello that arrived in time is judged however busy the loop is); before its hello a peer
// may send payloads of 8,192 bytes at most and may leave at most 64 KiB of replies unread.
// The network thread enforces the count and the deadline itself, so they hold while the
// loop is busy; the loop keeps its own bookkeeping of both.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DozazedizCaptureProtocol/ProtocolSchemasEnvelope.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasGuide.h"
#include "DozazedizLocalHub/CommittedTakeHandOff.h"
#include "DozazedizLocalHub/LocalHubConnection.h"
#include "DozazedizLocalHub/LocalHubListener.h"
#include "DozazedizLocalHub/LocalHubPairing.h"
#include "DozazedizLocalHub/LocalTLSIdentity.h"
#include "DozazedizLocalHub/LocalTransferHubService.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "Platform/Discovery/ServicePublisher.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/Task.h"

namespace dz::localhub {

enum class LocalHubConnectionStatus { connected, recovering, ended };

// What the coordinator runs on and reads its time from.
struct LocalHubServices {
    LocalHubServices(loop::MainLoop& loop, loop::BackgroundExecutor& executor) : loop(loop), executor(executor) {}

    loop::MainLoop& loop;
    loop::BackgroundExecutor& executor;
    std::function<Date()> wallClock = [] { return Date::now(); };
    transport::MonotonicClock monotonicClock;  // transfer throughput; empty: the loop's clock
    // Free space of the package's volume; empty: the volume's own figure.
    transport::CapacityProvider availableCapacity;
    std::shared_ptr<discovery::ServicePublisher> publisher;  // empty: Avahi
    LocalHubListener::InterfaceList interfaces = net::ipv4InterfaceAddresses;
    PairingSessionStore::RandomBytes randomBytes = PairingSessionStore::secureRandomBytes;
    loop::Duration helloDeadline = kHelloDeadline;
};

// Installed by the pairing window; all are called on the loop. onTransferCommitted adds a
// committed package's take to the project and answers whether it did; its token is
// cancelled when the hub stops waiting (90 s).
struct LocalHubCallbacks {
    std::function<void(const std::optional<PairingSessionInfo>&)> onPairingChanged;
    CommittedPackageImport onTransferCommitted;
    std::function<void(const transport::TransferProgress&)> onTransferProgress;
    std::function<void(LocalHubConnectionStatus)> onConnectionStatus;
};

inline constexpr double kListenerReadyTimeout = 3.0;

class LocalCaptureHubCoordinator {
public:
    LocalCaptureHubCoordinator(const crypto::Uuid& hubID, std::string serviceName,
                               std::shared_ptr<LocalTLSIdentityStore> identityStore, LocalHubServices services);
    // Closes the listener and every connection without calling back.
    ~LocalCaptureHubCoordinator();
    LocalCaptureHubCoordinator(const LocalCaptureHubCoordinator&) = delete;
    LocalCaptureHubCoordinator& operator=(const LocalCaptureHubCoordinator&) = delete;

    const crypto::Uuid& hubID() const;
    const std::string& serviceName() const;
    LocalHubListener& listener();
    LocalHubCallbacks& callbacks();

    // Loads or creates the TLS identity in the background; failures are dropped.
    void warmIdentity();
    // Starts the hub if needed and mints a fresh pairing code for the addresses the
    // machine has now. Throws the identity's errors, LocalHubError (listenerUnavailable,
    // noPairingSession when stop() ran meanwhile, noLocalNetworkAddress, activePhone,
    // pairingTokenUnavailable).
    loop::Task<PairingPresentation> beginPairing(domain::ProjectID projectID);
    // Installs the transfer service for the package. A package served already, or still in
    // use by requests or a hand-off under way whatever was served since, keeps its service,
    // brought up to date, so it has one receiver and one set of claims; another package
    // gets a new one. On failure the old one stays.
    void configureTransfer(const std::filesystem::path& projectRoot, const domain::ProjectID& projectID,
                           std::optional<capture::ProjectDescriptor> descriptor,
                           std::optional<capture::CaptureGuideReference> guideReference,
                           std::optional<std::filesystem::path> guideURL,
                           std::optional<std::filesystem::path> guideVisualURL);
    // Ends the phone's connection and the pairing and stops the listener; no callback.
    void stop();

    // Checks a hello against the pairing code without touching the coordinator.
    PairingSessionInfo authenticate(const capture::AuthenticatedHello& hello);
    std::optional<PairingSessionInfo> connectedDevice() const;

    // Takes an accepted connection (the listener's path; tests hand in their own).
    void handleConnection(std::shared_ptr<LocalHubConnection> connection);
    // Connections open now, the authenticated one included.
    std::size_t openConnectionCount() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace dz::localhub
