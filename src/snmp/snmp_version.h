// The SNMP version of one request or broadcast. The library above the SNMP
// layer speaks of versions only in SnmpVersion; the numbers that requests
// and sessions take are derived from it here, and the stored version codes
// (1, 3, 13) are turned into versions by the store.
#pragma once

namespace snmp {

enum class SnmpVersion { V1, V3 };

// The version numbers of a broadcast session (SNMP++'s names).
enum snmp_version { version1 = 0, version2c = 1, version3 = 3 };

// The number a request object is told (CDevSnmp::SetSnmpVersion), which is
// also how the version is written for people: 1 (v1 and v2c) or 3.
constexpr int VersionNumber(SnmpVersion version) {
    return version == SnmpVersion::V1 ? 1 : 3;
}

constexpr snmp_version SessionVersion(SnmpVersion version) {
    return version == SnmpVersion::V1 ? version1 : version3;
}

}  // namespace snmp
