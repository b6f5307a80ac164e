// The numeric codes by which SNMPv3 credentials name their protocols, as ID
// files and the settings store carry them.
#pragma once

#include <cstdint>

namespace snmp {

// Authentication protocol codes.
inline constexpr int32_t kAuthHmacMd5 = 1;
inline constexpr int32_t kAuthHmacSha = 2;
inline constexpr int32_t kAuthHmacSha224 = 3;
inline constexpr int32_t kAuthHmacSha256 = 4;
inline constexpr int32_t kAuthHmacSha384 = 5;
inline constexpr int32_t kAuthHmacSha512 = 6;

// Privacy protocol codes.
inline constexpr int32_t kPrivNone = 1;
inline constexpr int32_t kPrivCbcDes = 2;
inline constexpr int32_t kPrivCfbAes128 = 4;
// 3 stays unused: older files never carried it, and no reader should take
// it for one of the AES key sizes.
inline constexpr int32_t kPrivCfbAes192 = 5;
inline constexpr int32_t kPrivCfbAes256 = 6;

// USM security levels.
inline constexpr int32_t kSecurityLevelNoAuthNoPriv = 1;
inline constexpr int32_t kSecurityLevelAuthNoPriv = 2;
inline constexpr int32_t kSecurityLevelAuthPriv = 3;

// The security model number of USM.
inline constexpr int32_t kSecurityModelUsm = 3;

// Whether a privacy code names a cipher (DES or one of the AES key sizes).
inline constexpr bool IsCipherCode(int32_t privacyCode) {
    return privacyCode == kPrivCbcDes || privacyCode == kPrivCfbAes128 || privacyCode == kPrivCfbAes192 ||
           privacyCode == kPrivCfbAes256;
}

// The level that goes with a privacy code: privacy (3) for a cipher,
// authentication only (2) otherwise.
inline constexpr int32_t SecurityLevelForPrivacy(int32_t privacyCode) {
    return IsCipherCode(privacyCode) ? kSecurityLevelAuthPriv : kSecurityLevelAuthNoPriv;
}

// SNMP version numbers as requests are told them: 1 for v1 (and v2c), 3 for
// v3 (VersionNumber in snmp_version.h gives them for an SnmpVersion).
inline constexpr int kVersion1 = 1;
inline constexpr int kVersion3 = 3;

}  // namespace snmp
