// The SNMP version of one request or broadcast. The library above the SNMP
// layer speaks of versions only in SnmpVersion; the numbers that requests
// and sessions take are derived from it here, and the stored version codes
// (1, 3, 13) are turned into versions by the store.
//
// SNMPv1 and SNMPv2c are one choice for the user (the stored code 1, the
// row text "V1/V2", the number 1): where SNMPv1 is broadcast SNMPv2c goes
// out too, and V2c is the version of a device that answered only that one.
#pragma once

#include <cstdint>

namespace snmp {

enum class SnmpVersion { V1, V2c, V3 };

// The version numbers of a broadcast session (SNMP++'s names).
enum snmp_version { version1 = 0, version2c = 1, version3 = 3 };

// The number a request object is told (CDevSnmp::SetSnmpVersion), which is
// also how the version is written in stored settings: 1 (v1 and v2c) or 3.
constexpr int VersionNumber(SnmpVersion version) {
    return version == SnmpVersion::V3 ? 3 : 1;
}

constexpr snmp_version SessionVersion(SnmpVersion version) {
    switch (version) {
        case SnmpVersion::V1:
            return version1;
        case SnmpVersion::V2c:
            return version2c;
        case SnmpVersion::V3:
            break;
    }
    return version3;
}

// SNMPv1 or SNMPv2c: a request that carries a community.
constexpr bool UsesCommunity(SnmpVersion version) {
    return version != SnmpVersion::V3;
}

// The version field of a community message: 0 for SNMPv1, 1 for SNMPv2c.
constexpr int64_t CommunityWireVersion(SnmpVersion version) {
    return version == SnmpVersion::V2c ? 1 : 0;
}

// The version as people write it after "SNMPv": "1", "2c" or "3".
constexpr const char* VersionName(SnmpVersion version) {
    switch (version) {
        case SnmpVersion::V1:
            return "1";
        case SnmpVersion::V2c:
            return "2c";
        case SnmpVersion::V3:
            break;
    }
    return "3";
}

}  // namespace snmp
