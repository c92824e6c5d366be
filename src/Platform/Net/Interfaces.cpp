/*
 * Lists the host's IPv4 addresses with getifaddrs, turning each into dotted text with getnameinfo
 * and recording whether its interface is up or loopback. Entries without an address, of another
 * family, without a name, or that getnameinfo rejects are skipped.
 */
#include "Platform/Net/Interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

namespace dz::net {

std::vector<InterfaceAddress> ipv4InterfaceAddresses() {
    std::vector<InterfaceAddress> out;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr)
            continue;
        char host[1025] = {};
        // Passing the IPv4 structure size is correct only because the family was checked to be
        // AF_INET above.
        if (::getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in), host, sizeof host, nullptr, 0,
                          NI_NUMERICHOST) != 0)
            continue;
        InterfaceAddress address;
        address.interfaceName = entry->ifa_name;
        address.numericHost = host;
        address.isUp = (entry->ifa_flags & IFF_UP) != 0;
        address.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace dz::net
