#include "store/snmp_libraries.h"

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/module_loader.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_settings_values.h"

namespace store {

bool SnmpV3ModulesLoad(const caller::Caller& caller, const caller::LanguageLibrary& language) {
    const std::optional<std::string> cipherName = CipherModuleName(caller);
    const std::string supportName = language ? language.String(kSnmpV3SupportModuleString) : std::string();
    const bool cipher = cipherName && static_cast<bool>(platform::LoadedModule::Load(*cipherName));
    const bool support = !supportName.empty() && static_cast<bool>(platform::LoadedModule::Load(supportName));
    return cipher && support;
}

void WriteDefaultSnmpSettings(const caller::Caller& caller, const caller::LanguageLibrary& language) {
    SnmpSettingsValues defaults;
    defaults.m_caller = caller;
    ComputeSettingsLocations(defaults);
    WriteToRegistry(defaults);
    WriteToIni(defaults, language);
}

bool ResetSnmpSettingsWithoutV3Modules(const caller::Caller& caller,
                                       const caller::LanguageLibrary& language) {
    if (SnmpV3ModulesLoad(caller, language)) return false;
    WriteDefaultSnmpSettings(caller, language);
    return true;
}

UserIdFile LoadUserIdFile(const caller::Caller& caller) {
    UserIdFile result;
    const CSNMPRegistry locations(caller);
    const std::string path = locations.ApplicationIdFilePath();
    if (!platform::PathExists(path)) return result;
    result.loaded = true;
    result.snapshot.idFilePath = path;
    if (std::optional<IdFileItems> items = IdFileCipher::Load(caller).Decrypt(path)) {
        result.snapshot.items = std::move(*items);
        result.decrypted = true;
    }
    return result;
}

}  // namespace store
