// Probes of the local computer that decide which kinds of discovery are
// possible: usable protocols (with the IPX probe), the own IPv4 address, the
// IPv4 subnet mask and the local subnet's address range. They look at the
// calling thread's network namespace.
#pragma once

#include "discovery/discovery_settings.h"
#include "snmp/address.h"

namespace discovery {

// Sets m_bTcpIpInstalled, m_bIpxInstalled, m_bIPv6Installed,
// m_bIPv4Installed and m_localAddress; returns the IPX probe's result.
int CheckInstalledProtocols(DiscoverySettings& settings);

// 1 when one IPX broadcast datagram could be sent, else 0.
int SendIpxDummyPacket();

// Sets m_subnetMask from the first non-loopback interface with a mask other
// than 0.0.0.0; leaves it unchanged when there is none.
void GetSubnetMask(DiscoverySettings& settings);

// The first and last address of the subnet of `local` under `mask`, each byte
// by itself: a mask byte with n trailing zero bits makes blocks of 2^n (a
// zero byte: 256). Without an IPv4 mask and address, 0.0.0.0 to
// 255.255.255.255.
void SubnetBlockRange(const snmp::IpAddress& mask, const snmp::IpAddress& local, snmp::IpAddress& from,
                      snmp::IpAddress& to);
// SubnetBlockRange, except both "0.0.0.0" when the mask is "0.0.0.0" (or
// either is no IPv4 address).
void GetSubnetRange(const snmp::IpAddress& mask, const snmp::IpAddress& local, snmp::IpAddress& from,
                    snmp::IpAddress& to);

}  // namespace discovery
