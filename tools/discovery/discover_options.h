// What discover's per-run options change in the settings a run starts from.
#pragma once

#include "discovery/discovery_settings.h"

namespace tool {

enum class AddressFamilies { Both, Ipv4Only, Ipv6Only };

// -4 leaves this run without its IPv6 search, -6 without its IPv4 search;
// neither switches a search on that the caller's settings leave off.
inline void LimitAddressFamilies(discovery::DiscoverySettings& settings, AddressFamilies families) {
    if (families == AddressFamilies::Ipv4Only) settings.m_bIPv6 = 0;
    if (families == AddressFamilies::Ipv6Only) settings.m_bIPv4 = 0;
}

}  // namespace tool
