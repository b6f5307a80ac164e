// The addresses already listed in each run list during one window. The
// SNMPv1 and SNMPv2c requests of a stage feed one list, and a device that
// answers both is listed once: by its first answer, and by SNMPv1 when that
// answer comes before the identification has taken the entry. Whatever feeds
// a list of the window (its broadcasts, unicast requests to addresses) goes
// through the one WindowListings of that window. Not thread-safe: the
// window's thread uses it alone.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "discovery/run_state.h"
#include "snmp/address.h"

namespace discovery {

class WindowListings {
public:
    // Appends to `list` of `run` the responders (answering by `version`) not
    // yet in it in this window, in their order; one already there by SNMPv2c
    // that answered SNMPv1 now prefers SNMPv1.
    void Feed(RunState& run, RunList list, std::span<const snmp::GenAddress> responders, SnmpVersion version);
    // Some responder of `list` was heard by SNMPv2c and not (yet) by SNMPv1;
    // at the end of a window: the link has devices that answer SNMPv2c only.
    bool HeardOnlyBySnmpV2c(RunList list) const;

private:
    struct Listed {
        size_t index;  // in the run's list
        SnmpVersion version;
    };
    // By the printable text, which tells addresses apart as the run's merge
    // of the dummy responders does (port and scope included).
    std::map<RunList, std::unordered_map<std::string, Listed>> known_;
    // Per list, the entries whose version is SNMPv2c.
    std::map<RunList, size_t> v2cOnly_;
};

}  // namespace discovery
