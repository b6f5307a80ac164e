#include "discovery/window_listings.h"

namespace discovery {

void WindowListings::Feed(RunState& run, RunList list, std::span<const snmp::GenAddress> responders,
                          SnmpVersion version) {
    std::unordered_map<std::string, Listed>& known = known_[list];
    std::vector<snmp::GenAddress> fresh;
    std::vector<std::string> freshKeys;
    fresh.reserve(responders.size());
    freshKeys.reserve(responders.size());
    for (const snmp::GenAddress& responder : responders) {
        std::string key = responder.get_printable();
        const auto found = known.find(key);
        if (found == known.end()) {
            // Listed from here on, its index once it is appended.
            known.emplace(key, Listed{0, version});
            fresh.push_back(responder);
            freshKeys.push_back(std::move(key));
        } else if (version == SnmpVersion::V1 && found->second.version == SnmpVersion::V2c) {
            found->second.version = SnmpVersion::V1;
            --v2cOnly_[list];
            run.PreferVersion(list, found->second.index, SnmpVersion::V1);
        }
    }
    if (fresh.empty()) return;
    const size_t first = run.Append(list, fresh, version);
    if (version == SnmpVersion::V2c) v2cOnly_[list] += fresh.size();
    for (size_t i = 0; i < freshKeys.size(); ++i) known[freshKeys[i]].index = first + i;
}

bool WindowListings::HeardOnlyBySnmpV2c(RunList list) const {
    const auto found = v2cOnly_.find(list);
    return found != v2cOnly_.end() && found->second > 0;
}

}  // namespace discovery
