/*
 * Checks how LocalEndpointDiscovery picks and orders private IPv4 addresses, and how
 * LocalHubListener moves between states. Starting makes the listener ready with a port, a
 * published service record and a log line. Stopping clears the port, addresses and publication,
 * and makes later waits fail. listenerBecameReady and listenerFailed are called directly to test
 * waiting for a port and the failure log.
 */
#include <gtest/gtest.h>

#include "DozazedizLocalHub/LocalHubError.h"
#include "DozazedizLocalHub/LocalHubListener.h"
#include "HubTestSupport.h"
#include "fixtures/ThrownError.h"

using namespace dz;
using namespace dz::localhub;
using namespace dz::localhub::testing;

TEST(LocalEndpointDiscovery, ListsPrivateAddressesOfUsableInterfacesInOrder) {
    const std::vector<net::InterfaceAddress> interfaces = {
        {"en1", "10.0.0.5", true, false},       {"en0", "192.168.1.20", true, false},
        {"bridge100", "192.168.2.1", true, false}, {"docker0", "172.17.0.1", true, false},
        {"br-1a2b", "172.18.0.1", true, false},  {"virbr0", "192.168.122.1", true, false},
        {"veth12", "10.1.0.1", true, false},     {"lo", "127.0.0.1", true, true},
        {"wlan0", "8.8.8.8", true, false},       {"en2", "192.168.1.30", false, false},
        {"wlan0", "192.168.1.10", true, false},  {"wlan1", "192.168.1.9", true, false},
        {"en5", "10.0.0.5", true, false},
    };
    EXPECT_EQ(LocalEndpointDiscovery::privateIPv4Addresses(interfaces),
              (std::vector<std::string>{"192.168.1.20", "10.0.0.5", "192.168.1.10", "192.168.1.9"}));
}

// The accepted ranges are 10/8, 172.16–172.31, 192.168/16 and 169.254. A three-part address, an
// octet of 256 and text that is not an address are all refused.
TEST(LocalEndpointDiscovery, KnowsThePrivateRanges) {
    for (const char* address : {"10.0.0.1", "172.16.0.1", "172.31.255.255", "192.168.0.1", "169.254.1.1"})
        EXPECT_TRUE(LocalEndpointDiscovery::isPrivateIPv4(address)) << address;
    for (const char* address : {"8.8.8.8", "172.32.0.1", "172.15.0.1", "192.169.0.1", "10.0.0", "10.0.0.256", "x"})
        EXPECT_FALSE(LocalEndpointDiscovery::isPrivateIPv4(address)) << address;
}

TEST(LocalHubListener, StartsAdvertisesAndStops) {
    HubFixture f;
    const auto identity = LocalTLSIdentityStore("tag").loadOrCreate();
    const crypto::Uuid hubID = crypto::Uuid::random();
    LocalHubListener listener(f.loop, "Vororidir Avedir", hubID, f.publisher,
                              [] { return std::vector<net::InterfaceAddress>{{"en0", "192.168.1.20", true, false}}; });
    EXPECT_EQ(listener.state(), LocalHubListenerState::idle);
    HubLogCapture log;
    listener.start(identity);
    EXPECT_EQ(listener.state(), LocalHubListenerState::ready);
    ASSERT_TRUE(listener.port());
    EXPECT_EQ(listener.localAddresses(), std::vector<std::string>{"192.168.1.20"});
    const auto port = *listener.port();
    listener.start(identity);
    EXPECT_EQ(listener.port(), port) << "a running listener keeps running";
    // The argument is a timeout in seconds. A ready listener with a port succeeds at once, even
    // with 0.
    EXPECT_TRUE(f.run(listener.waitUntilReady(0)).succeeded());
    const auto published = f.publisher->published();
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().type, "_dozazediz._tcp");
    EXPECT_EQ(published.back().name, "Vororidir Avedir");
    EXPECT_EQ(published.back().port, port);
    // The TXT record carries only the hub id, as its string.
    EXPECT_EQ(published.back().txt, (std::vector<std::pair<std::string, std::string>>{{"hubID", hubID.string()}}));
    EXPECT_EQ(log.lines().back(), "[Dozazediz] local hub ready port=" + std::to_string(port) + " endpointCount=1");

    listener.stop();
    EXPECT_EQ(listener.state(), LocalHubListenerState::stopped);
    EXPECT_FALSE(listener.port());
    EXPECT_TRUE(listener.localAddresses().empty());
    EXPECT_FALSE(f.publisher->isActive());
    // Once stopped, waiting fails with listenerUnavailable rather than timing out.
    auto waited = f.run(listener.waitUntilReady(3));
    EXPECT_EQ(dz::testing::thrownError<LocalHubError>([&] { std::move(waited).get(); }),
              LocalHubError(LocalHubError::Kind::listenerUnavailable));
}

TEST(LocalHubListener, WaitsForAPortUntilTheTimeout) {
    HubFixture f;
    // This listener has no hub id and no interface provider.
    LocalHubListener listener(f.loop, "Hub", std::nullopt, f.publisher);
    // The listener is ready but has no port, so waiting for a port must use its whole 3 virtual
    // seconds and then fail.
    listener.listenerBecameReady(std::nullopt);
    EXPECT_EQ(listener.state(), LocalHubListenerState::ready);
    const auto before = f.loop.now();
    auto waited = f.run(listener.waitUntilReady(3));
    EXPECT_THROW(std::move(waited).get(), LocalHubError);
    EXPECT_GE(f.loop.now() - before, std::chrono::seconds(3));
    listener.listenerBecameReady(4242);
    EXPECT_TRUE(f.run(listener.waitUntilReady(0)).succeeded());
    EXPECT_TRUE(f.publisher->published().back().txt.empty()) << "no hub identifier, no TXT record";
    HubLogCapture log;
    listener.listenerFailed("boom");
    EXPECT_EQ(listener.state(), LocalHubListenerState::failed);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[Dozazediz] local hub failed: boom"});
    // Raw values match case-sensitively: "Ready" is rejected.
    EXPECT_EQ(listenerStateFromRawValue("ready"), LocalHubListenerState::ready);
    EXPECT_FALSE(listenerStateFromRawValue("Ready"));
}
