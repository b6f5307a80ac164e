// libFuzzer target: arbitrary datagrams read as SNMP answers must never
// crash, read outside the datagram or allocate by a claimed length.
#include <cstddef>
#include <cstdint>

#include "snmp/ber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const snmp::ber::ByteView datagram(data, size);
    snmp::ber::IsWellFormed(datagram);
    snmp::ber::ParseCommunityMessage(datagram);
    snmp::ber::ParseV3Message(datagram);
    snmp::ber::IsResponseTo(datagram, 0, "meadow", 1);
    snmp::ber::IsReportTo(datagram, 1);
    return 0;
}
