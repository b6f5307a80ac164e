// The maker's private OID arc. It is fixed at build time (the CMake setting
// DISCOVERY_ENTERPRISE_ARC); every maker-private OID is built from it.
#pragma once

#include <string>
#include <string_view>

#ifndef DISCOVERY_ENTERPRISE_ARC
#error "DISCOVERY_ENTERPRISE_ARC must be defined by the build"
#endif

namespace snmp {

inline constexpr std::string_view kEnterpriseArc = DISCOVERY_ENTERPRISE_ARC;

// The maker-private OID `kEnterpriseArc` + `suffix` (suffix starts with '.').
inline std::string EnterpriseOid(std::string_view suffix) {
    std::string oid(kEnterpriseArc);
    oid += suffix;
    return oid;
}

// sysObjectID.0, the OID every identification asks for first.
inline constexpr const char* kSysObjectIdOid = "1.3.6.1.2.1.1.2.0";

}  // namespace snmp
