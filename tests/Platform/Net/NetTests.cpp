#include <gtest/gtest.h>

#include "Platform/Net/Interfaces.h"
#include "Platform/Net/TcpPath.h"
#include "Platform/Net/Tls.h"

using namespace dz;
using namespace dz::net;

// TLS itself is exercised end to end by the hub's loopback tests, which make the
// identity; these cover the parts that need no peer.

TEST(TcpPath, WaitsOnUnansweredRetransmissionsAndProbes) {
    EXPECT_FALSE(tcpPathWaitingReason({0, 0, 0}));
    EXPECT_FALSE(tcpPathWaitingReason({0, 0, 5})) << "data in flight is normal";
    EXPECT_TRUE(tcpPathWaitingReason({2, 0, 3}));
    EXPECT_TRUE(tcpPathWaitingReason({0, 1, 0}));
}

TEST(Tls, RefusesAnIdentityItCannotUse) {
    EXPECT_FALSE(isUsableTlsServerIdentity({Bytes{1, 2, 3}, Bytes{4, 5}}));
    EXPECT_THROW(TlsListener::start({}, {}, {}), ListenerError);
}

TEST(Interfaces, ListsTheLoopback) {
    bool loopback = false;
    for (const auto& a : ipv4InterfaceAddresses()) loopback = loopback || (a.isLoopback && a.numericHost == "127.0.0.1");
    EXPECT_TRUE(loopback);
}
