#include "discovery/window_listings.h"

namespace discovery {

std::vector<snmp::GenAddress> WindowListings::New(RunList list,
                                                  std::span<const snmp::GenAddress> responders) {
    std::unordered_set<std::string>& known = known_[list];
    std::vector<snmp::GenAddress> fresh;
    fresh.reserve(responders.size());
    for (const snmp::GenAddress& responder : responders)
        if (known.insert(responder.get_printable()).second) fresh.push_back(responder);
    return fresh;
}

}  // namespace discovery
