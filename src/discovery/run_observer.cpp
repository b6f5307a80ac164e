#include "discovery/run_observer.h"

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

std::string DescribeOutcome(const ResponderOutcome& outcome) {
    std::string line = outcome.address + " (" + TransportText(outcome.transport) + ", SNMPv" +
                       std::to_string(snmp::VersionNumber(outcome.version)) + "): " +
                       ResultText(outcome.result);
    if (!outcome.detail.empty()) line += ": " + outcome.detail;
    return line;
}

}  // namespace discovery
