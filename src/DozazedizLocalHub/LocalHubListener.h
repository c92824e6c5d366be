#pragma once
// The hub's TLS listener on a port the system chooses, its DNS-SD advertisement, and the
// private IPv4 addresses the pairing code offers the phone for a direct dial.
//
// The listener lives on the hub's loop: start, stop, the wait for readiness and every
// event (a failure after readiness, an accepted connection) happen there. Events of a
// listener that was stopped or replaced are ignored, and its late connections closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DozazedizLocalHub/LocalHubConnection.h"
#include "DozazedizLocalHub/LocalTLSIdentity.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Discovery/ServicePublisher.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/Task.h"
#include "Platform/Net/Interfaces.h"

namespace dz::localhub {

enum class LocalHubListenerState { idle, starting, ready, failed, stopped };

std::string_view rawValue(LocalHubListenerState state);
std::optional<LocalHubListenerState> listenerStateFromRawValue(std::string_view text);

inline constexpr std::string_view kHubServiceType = "_dozazediz._tcp";

struct LocalEndpointDiscovery {
    // The private IPv4 addresses of the machine's usable interfaces, "en0" first, then
    // other "en" interfaces, then the rest, each group in text order, each address once.
    static std::vector<std::string> privateIPv4Addresses();
    // The same over a given interface list.
    static std::vector<std::string> privateIPv4Addresses(const std::vector<net::InterfaceAddress>& interfaces);
    static bool isPrivateIPv4(std::string_view address);
};

class LocalHubListener {
public:
    using InterfaceList = std::function<std::vector<net::InterfaceAddress>()>;

    // `publisher` advertises the service; `interfaces` lists the addresses, read once the
    // listener is ready and again on refreshLocalAddresses(); `admission` holds peers that
    // have not authenticated yet.
    LocalHubListener(loop::MainLoop& loop, std::string serviceName, std::optional<crypto::Uuid> hubID,
                     std::shared_ptr<discovery::ServicePublisher> publisher,
                     InterfaceList interfaces = net::ipv4InterfaceAddresses, net::AdmissionLimits admission = {});
    ~LocalHubListener();
    LocalHubListener(const LocalHubListener&) = delete;
    LocalHubListener& operator=(const LocalHubListener&) = delete;

    // Called on the loop with every accepted connection, not yet started.
    std::function<void(std::shared_ptr<LocalHubConnection>)> onConnectionAccepted;

    // Starts listening with the identity; a running listener keeps running. Throws
    // LocalHubError (identityUnavailable, listenerUnavailable).
    void start(const LocalTLSIdentity& identity);
    void stop();
    // Returns once ready with a port; throws LocalHubError::listenerUnavailable when the
    // listener failed or stopped, or at the timeout (loop time).
    loop::Task<void> waitUntilReady(double timeoutSeconds);

    const std::string& serviceName() const { return serviceName_; }
    std::string serviceType() const { return std::string(kHubServiceType); }
    LocalHubListenerState state() const { return state_; }
    std::optional<std::uint16_t> port() const { return port_; }
    const std::vector<std::string>& localAddresses() const { return localAddresses_; }
    // Reads the interface list again while ready, so a network that came up (or went)
    // after the listener started shows; returns the addresses.
    const std::vector<std::string>& refreshLocalAddresses();

    // What the network listener reports, on the loop (also for tests).
    void listenerBecameReady(std::optional<std::uint16_t> port);
    void listenerFailed(const std::string& reason);

private:
    struct Core;
    loop::MainLoop& loop_;
    std::string serviceName_;
    std::optional<crypto::Uuid> hubID_;
    std::shared_ptr<discovery::ServicePublisher> publisher_;
    InterfaceList interfaces_;
    net::AdmissionLimits admission_;
    LocalHubListenerState state_ = LocalHubListenerState::idle;
    std::optional<std::uint16_t> port_;
    std::vector<std::string> localAddresses_;
    std::unique_ptr<net::TlsListener> listener_;
    std::shared_ptr<Core> core_;  // what the network thread may reach; replaced per start
};

}  // namespace dz::localhub
