// What an observer's reader is told of a broadcast: the responders, and
// whatever may have kept a device off the list.
#include "discovery/run_observer.h"

#include <gtest/gtest.h>

#include "snmp/snmp_session.h"

namespace {

using discovery::BroadcastTally;
using discovery::OpenBroadcast;
using discovery::Transport;
using snmp::SnmpVersion;

TEST(BroadcastDescription, SaysWhatTheKernelDroppedAndWhenTheLimitCut) {
    const std::string limit = "; responder limit of " + std::to_string(snmp::kMaxResponders) +
                              " reached, further responders not recorded";
    const struct {
        OpenBroadcast broadcast;
        BroadcastTally tally;
        std::string expected;
    } cases[] = {
        {{true, Transport::Ipv4, SnmpVersion::V1, false, 15},
         {4, 0, false, 0},
         "IPv4 SNMPv1 broadcast (15 s): 4 responders"},
        {{true, Transport::Ipv4, SnmpVersion::V2c, true, 3},
         {2, 0, false, 0},
         "IPv4 SNMPv2c dummy broadcast (3 s): 2 responders"},
        {{true, Transport::Ipv6, SnmpVersion::V3, true, 3},
         {1, 0, false, 0},
         "IPv6 SNMPv3 dummy broadcast (3 s): 1 responder"},
        {{true, Transport::Ipv4, SnmpVersion::V1, false, 3},
         {9000, 1, false, 425984},
         "IPv4 SNMPv1 broadcast (3 s): 9000 responders; 1 datagram dropped by the kernel (receive buffer "
         "full)"},
        {{true, Transport::Ipv4, SnmpVersion::V3, false, 3},
         {snmp::kMaxResponders, 2470, true, 425984},
         "IPv4 SNMPv3 broadcast (3 s): " + std::to_string(snmp::kMaxResponders) +
             " responders; 2470 datagrams dropped by the kernel (receive buffer full)" + limit},
        {{true, Transport::Ipx, SnmpVersion::V1, false, 15},
         {snmp::kMaxResponders, 0, true, 0},
         "IPX SNMPv1 broadcast (15 s): " + std::to_string(snmp::kMaxResponders) + " responders" + limit},
    };
    for (const auto& c : cases) EXPECT_EQ(discovery::DescribeBroadcast(c.broadcast, c.tally), c.expected);
}

}  // namespace
