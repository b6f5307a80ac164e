// What a discovery dialog does with the SNMPv3 modules when it opens: without
// the ID-file cipher or the SNMPv3 support module the stored SNMP settings
// are put back to the settings dialog's defaults, so that no run asks for
// SNMPv3 it cannot speak; and the user's ID file as it was at that moment,
// which the dialog writes back when it is cancelled.
#pragma once

#include <cstdint>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "store/snmp_credentials.h"

namespace store {

// The language string that names the SNMPv3 support module.
inline constexpr unsigned kSnmpV3SupportModuleString = 259;

// True when both the cipher module and the SNMPv3 support module load.
bool SnmpV3ModulesLoad(const caller::Caller& caller, const caller::LanguageLibrary& language);

// Writes the settings of a new SNMP settings dialog (SNMPv1/v2c, no ID
// file) for `caller` to the registry and to the user's INI file.
void WriteDefaultSnmpSettings(const caller::Caller& caller, const caller::LanguageLibrary& language);

// When one of the modules does not load, WriteDefaultSnmpSettings. Returns
// whether the settings were reset.
bool ResetSnmpSettingsWithoutV3Modules(const caller::Caller& caller, const caller::LanguageLibrary& language);

// The user's ID file of `caller` (its application ID file) as it is
// now: `loaded` tells whether it existed, `decrypted` whether the snapshot
// holds its items. A missing module or a failed decryption is not reported.
// Only a decrypted snapshot may be written back: one that did not decrypt
// holds no credentials and would overwrite the user's file with empty ones.
struct UserIdFile {
    bool loaded = false;
    bool decrypted = false;
    IdFileSnapshot snapshot;
};
UserIdFile LoadUserIdFile(const caller::Caller& caller);

}  // namespace store
