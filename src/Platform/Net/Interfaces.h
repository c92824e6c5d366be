#pragma once
// The machine's network interfaces and their IPv4 addresses.

#include <string>
#include <vector>

namespace dz::net {

struct InterfaceAddress {
    std::string interfaceName;
    std::string numericHost;  // dotted IPv4 text
    bool isUp = false;
    bool isLoopback = false;
};

// Every IPv4 address of every interface; empty when the list cannot be read.
std::vector<InterfaceAddress> ipv4InterfaceAddresses();

}  // namespace dz::net
