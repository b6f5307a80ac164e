#include "discovery/run_observer.h"

#include "snmp/snmp_session.h"

namespace discovery {

const char* ResultText(ResponderResult result) {
    switch (result) {
        case ResponderResult::Listed:
            return "listed";
        case ResponderResult::OutOfRange:
            return "out of range";
        case ResponderResult::NotAsked:
            return "not asked";
        case ResponderResult::NoAnswer:
            return "no answer";
        case ResponderResult::AuthenticationFailed:
            return "authentication failed";
        case ResponderResult::RequestFailed:
            return "request failed";
        case ResponderResult::FamilyRejected:
            return "family rejected";
        case ResponderResult::Dropped:
            // Leaves the switch for the return below it, which also serves a value outside the
            // enumeration, so the result is never null and can be appended to a string.
            break;
    }
    return "dropped after a stop";
}

const char* TransportText(Transport transport) {
    switch (transport) {
        case Transport::Ipx:
            return "IPX";
        case Transport::Ipv4:
            return "IPv4";
        case Transport::Ipv6:
            break;
    }
    return "IPv6";
}

std::string DescribeBroadcast(const OpenBroadcast& broadcast, const BroadcastTally& tally) {
    std::string line =
        std::string(TransportText(broadcast.transport)) + " SNMPv" + snmp::VersionName(broadcast.version) +
        (broadcast.dummy ? " dummy" : "") + " broadcast (" + std::to_string(broadcast.timeoutSeconds) +
        " s): " + std::to_string(tally.responders) + (tally.responders == 1 ? " responder" : " responders");
    if (tally.kernelDrops > 0)
        line += "; " + std::to_string(tally.kernelDrops) +
                (tally.kernelDrops == 1 ? " datagram" : " datagrams") +
                " dropped by the kernel (receive buffer full)";
    if (tally.responderLimitReached)
        line += "; responder limit of " + std::to_string(snmp::kMaxResponders) +
                " reached, further responders not recorded";
    return line;
}

std::string DescribeOutcome(const ResponderOutcome& outcome) {
    std::string line = outcome.address + " (" + TransportText(outcome.transport) + ", SNMPv" +
                       snmp::VersionName(outcome.version) + "): " + ResultText(outcome.result);
    if (!outcome.detail.empty()) line += ": " + outcome.detail;
    return line;
}

}  // namespace discovery
