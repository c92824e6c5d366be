/*
 * Runs the hub's TLS listener and reports to the loop. start() checks the identity, opens the
 * socket and advertises the service. Accepted connections are wrapped on the network thread and
 * handed to onConnectionAccepted on the loop. stop() and destruction retire the shared Core, so
 * work already posted finds no owner. waitUntilReady polls the listener's state, and the addresses
 * offered to the phone come from private IPv4 interfaces, with en interfaces ranked first.
 */
#include "DozazedizLocalHub/LocalHubListener.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "DozazedizLocalHub/HubLog.h"
#include "DozazedizLocalHub/LocalHubError.h"

namespace dz::localhub {

namespace {

// Indexed by the enum's value, so this order must match the order of LocalHubListenerState.
constexpr std::array<std::string_view, 5> kStateNames = {"idle", "starting", "ready", "failed", "stopped"};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Interfaces that never reach the phone: tunnels, peer links of other systems, and the
// bridges of virtual machines and containers.
bool isExcludedInterface(std::string_view name) {
    if (name == "lo0") return true;
    for (std::string_view prefix : {"utun", "awdl", "llw", "bridge", "docker", "br-", "virbr", "veth"})
        if (startsWith(name, prefix)) return true;
    return false;
}

// Lower ranks sort first: en0 gets 0, other en interfaces get 1, and everything else gets 2.
int priorityOf(std::string_view name) {
    if (name == "en0") return 0;
    if (startsWith(name, "en")) return 1;
    return 2;
}

}  // namespace

std::string_view rawValue(LocalHubListenerState state) { return kStateNames[static_cast<std::size_t>(state)]; }

// Inverse of rawValue; any text that is not one of the names gives nullopt.
std::optional<LocalHubListenerState> listenerStateFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kStateNames.size(); ++i)
        if (kStateNames[i] == text) return static_cast<LocalHubListenerState>(i);
    return std::nullopt;
}

std::vector<std::string> LocalEndpointDiscovery::privateIPv4Addresses() {
    return privateIPv4Addresses(net::ipv4InterfaceAddresses());
}

std::vector<std::string> LocalEndpointDiscovery::privateIPv4Addresses(
    const std::vector<net::InterfaceAddress>& interfaces) {
    std::vector<std::pair<int, std::string>> candidates;
    for (const auto& entry : interfaces) {
        if (!entry.isUp || entry.isLoopback || isExcludedInterface(entry.interfaceName)) continue;
        if (!isPrivateIPv4(entry.numericHost)) continue;
        candidates.emplace_back(priorityOf(entry.interfaceName), entry.numericHost);
    }
    std::stable_sort(candidates.begin(), candidates.end());
    std::vector<std::string> out;
    for (auto& [priority, address] : candidates)
        if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
    return out;
}

bool LocalEndpointDiscovery::isPrivateIPv4(std::string_view address) {
    std::vector<long> numbers;
    std::size_t start = 0;
    while (start <= address.size()) {
        // With no dot left, dot becomes the length, so the last piece is still read and start
        // passes the end, which ends the loop.
        const std::size_t dot = std::min(address.find('.', start), address.size());
        const std::string_view piece = address.substr(start, dot - start);
        start = dot + 1;
        if (piece.empty()) continue;
        long value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error != std::errc() || end != piece.data() + piece.size()) continue;
        numbers.push_back(value);
    }
    if (numbers.size() != 4) return false;
    for (long n : numbers)
        if (n < 0 || n > 255) return false;
    return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
           (numbers[0] == 192 && numbers[1] == 168) || (numbers[0] == 169 && numbers[1] == 254);
}

// The part of a started listener that the network thread reaches: it posts to the loop
// only while the listener it belongs to is current.
struct LocalHubListener::Core {
    std::mutex mutex;
    loop::MainLoop* loop = nullptr;
    LocalHubListener* owner = nullptr;

    // Called from the network thread; the mutex guards loop and owner against retire(). Nothing is
    // posted once the Core is retired. Otherwise the task keeps the Core alive and reads owner
    // again when it runs, so work queued before a stop is given nullptr.
    template <class Work>
    void post(Work work) {
        std::lock_guard lock(mutex);
        if (!loop) return;
        loop->post([this, self = selfRef.lock(), work = std::move(work)]() mutable {
            if (!self) return;
            LocalHubListener* current;
            {
                std::lock_guard lock(mutex);
                current = owner;
            }
            work(current);
        });
    }
    void retire() {
        std::lock_guard lock(mutex);
        loop = nullptr;
        owner = nullptr;
    }
    std::weak_ptr<Core> selfRef;
};

LocalHubListener::LocalHubListener(loop::MainLoop& loop, std::string serviceName, std::optional<crypto::Uuid> hubID,
                                   std::shared_ptr<discovery::ServicePublisher> publisher, InterfaceList interfaces,
                                   net::AdmissionLimits admission)
    : loop_(loop),
      serviceName_(std::move(serviceName)),
      hubID_(hubID),
      publisher_(std::move(publisher)),
      interfaces_(std::move(interfaces)),
      admission_(admission) {}

// Retires the Core first, so accept tasks already queued cancel their connections instead of
// reaching a listener that no longer exists.
LocalHubListener::~LocalHubListener() {
    if (core_) core_->retire();
    if (listener_) listener_->stop();
    if (publisher_) publisher_->stop();
}

void LocalHubListener::start(const LocalTLSIdentity& identity) {
    // A listener that is starting or ready is left as it is; a failed or stopped one is torn down
    // and rebuilt.
    if (listener_ && state_ != LocalHubListenerState::failed && state_ != LocalHubListenerState::stopped) return;
    if (listener_) stop();
    state_ = LocalHubListenerState::starting;
    if (!net::isUsableTlsServerIdentity(identity.secIdentity)) {
        state_ = LocalHubListenerState::failed;
        throw LocalHubError(LocalHubError::Kind::identityUnavailable);
    }
    // The Core is built before the listener so that the callbacks can post, but it is stored in
    // core_ only once the start succeeds.
    auto core = std::make_shared<Core>();
    core->selfRef = core;
    core->loop = &loop_;
    core->owner = this;
    loop::MainLoop& loop = loop_;
    // Runs on the network thread. The connection is wrapped there so framing starts at once, and
    // it is cancelled on the loop if the listener was retired meanwhile.
    auto onAccept = [core, &loop](std::shared_ptr<net::TlsConnection> accepted) {
        auto connection = makeNetHubConnection(loop, std::move(accepted));
        core->post([connection](LocalHubListener* owner) {
            if (!owner) return connection->cancel();
            hubLog("local hub accepted connection");
            if (owner->onConnectionAccepted) owner->onConnectionAccepted(connection);
        });
    };
    auto onFailure = [core](const std::string& reason) {
        core->post([reason](LocalHubListener* owner) {
            if (owner) owner->listenerFailed(reason);
        });
    };
    try {
        listener_ = net::TlsListener::start(identity.secIdentity, std::move(onAccept), std::move(onFailure), 0,
                                            admission_);
    } catch (const net::ListenerError& error) {
        core->retire();
        state_ = LocalHubListenerState::failed;
        throw LocalHubError(error.kind() == net::ListenerError::Kind::identityUnusable
                                ? LocalHubError::Kind::identityUnavailable
                                : LocalHubError::Kind::listenerUnavailable);
    }
    core_ = std::move(core);
    // The socket is bound and listening once start returns.
    listenerBecameReady(listener_->port());
}

// The state becomes ready even without a port, but waitUntilReady also needs port_, so in that
// case it keeps waiting.
void LocalHubListener::listenerBecameReady(std::optional<std::uint16_t> port) {
    state_ = LocalHubListenerState::ready;
    if (!port) return;
    port_ = port;
    refreshLocalAddresses();
    if (publisher_) {
        discovery::ServiceAdvertisement advertisement;
        advertisement.name = serviceName_;
        advertisement.type = std::string(kHubServiceType);
        advertisement.port = *port;
        if (hubID_) advertisement.txt.emplace_back("hubID", hubID_->string());
        // Stopping first leaves a single advertisement, carrying the current port, when the
        // listener restarts.
        publisher_->stop();
        publisher_->publish(advertisement);
    }
    hubLog("local hub ready port=" + std::to_string(*port) + " endpointCount=" + std::to_string(localAddresses_.size()));
}

// Recomputes only while ready with a port; otherwise it returns the cached list, which stop()
// empties. Without an interface provider the list is empty.
const std::vector<std::string>& LocalHubListener::refreshLocalAddresses() {
    if (state_ == LocalHubListenerState::ready && port_)
        localAddresses_ = LocalEndpointDiscovery::privateIPv4Addresses(
            interfaces_ ? interfaces_() : std::vector<net::InterfaceAddress>{});
    return localAddresses_;
}

// Marks the listener failed, which makes waitUntilReady throw and lets the next start() rebuild
// it.
void LocalHubListener::listenerFailed(const std::string& reason) {
    hubLog("local hub failed: " + reason);
    state_ = LocalHubListenerState::failed;
}

void LocalHubListener::stop() {
    // Same order as the destructor. Here port and addresses are also cleared, so
    // refreshLocalAddresses returns an empty list until the next start.
    if (core_) core_->retire();
    core_.reset();
    if (listener_) listener_->stop();
    listener_.reset();
    if (publisher_) publisher_->stop();
    state_ = LocalHubListenerState::stopped;
    port_.reset();
    localAddresses_.clear();
}

// Polls the state every 20 ms on the loop. Failed or stopped throws at once, and so does reaching
// the deadline; a timeout of zero or less checks only once. Example: 3.0 seconds gives up after
// about 150 polls. When start() got a port, the first check returns.
loop::Task<void> LocalHubListener::waitUntilReady(double timeoutSeconds) {
    using namespace std::chrono;
    const auto limit = timeoutSeconds > 0 ? duration_cast<loop::Duration>(duration<double>(timeoutSeconds))
                                          : loop::Duration::zero();
    const loop::Duration deadline = loop_.now() + limit;
    for (;;) {
        if (state_ == LocalHubListenerState::ready && port_) co_return;
        if (state_ == LocalHubListenerState::failed || state_ == LocalHubListenerState::stopped)
            throw LocalHubError(LocalHubError::Kind::listenerUnavailable);
        if (loop_.now() >= deadline) throw LocalHubError(LocalHubError::Kind::listenerUnavailable);
        co_await loop::delay(loop_, milliseconds(20));
    }
}

}  // namespace dz::localhub
