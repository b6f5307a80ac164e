// The addresses already listed in each run list during one window. The
// SNMPv1 and SNMPv2c requests of a stage feed one list, and a device that
// answers both is listed by its first answer only. Whatever feeds a list of
// the window (its broadcasts, unicast requests to addresses) goes through the
// one WindowListings of that window. Not thread-safe: the window's thread
// uses it alone.
#pragma once

#include <map>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "discovery/run_state.h"
#include "snmp/address.h"

namespace discovery {

class WindowListings {
public:
    // The responders not yet in `list` (in this window), in their order;
    // from here on they count as listed.
    std::vector<snmp::GenAddress> New(RunList list, std::span<const snmp::GenAddress> responders);

private:
    // By the printable text, which tells addresses apart as the run's merge
    // of the dummy responders does (port and scope included).
    std::map<RunList, std::unordered_set<std::string>> known_;
};

}  // namespace discovery
