// discovery settings show (--config FILE | --caller-mode N): what a caller
// will use. Prints the caller's computed settings locations (registry key,
// INI file, ID file and its last-selected copy), the SNMP version, ID-file
// path and community stored there, and the discovery settings as a discovery
// dialog loads them when it opens (including the probes of this computer's
// protocols, address and subnet mask).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/call_frame.h"
#include "caller/call_context.h"
#include "caller/language_library.h"
#include "caller/settings_table.h"
#include "command.h"
#include "config/discovery_module.h"
#include "config_source.h"
#include "discovery/discovery_settings.h"
#include "json_writer.h"
#include "options.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_loader.h"
#include "store/community.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"
#include "store/snmp_settings_values.h"

namespace tool {

namespace {

constexpr const char* kUsage =
    "usage: discovery settings show (--config FILE | --caller-mode N)\n"
    "Where a caller keeps its SNMP settings and ID file, what is stored there, and the\n"
    "discovery settings a discovery would load (probes this computer's interfaces).\n"
    "  --config FILE      a configured caller's configuration (XML or archive)\n"
    "  --caller-mode N    a legacy caller by its mode number\n"
    "Exit codes: 0 shown, 1 the configuration did not load, 2 usage\n";
constexpr const char* kCommand = "settings";

struct ShowOptions {
    std::string configPath;
    bool hasCallerMode = false;
    int32_t callerMode = 0;
};

// Fills `options`; on a usage error sets `error` to the reason.
bool ParseShowArguments(const Arguments& args, ShowOptions& options, bool& help, std::string& error) {
    ParsedArguments parsed;
    if (!ParseArguments(args, {{"config", 0, true}, {"caller-mode", 0, true}}, parsed, error)) return false;
    help = parsed.help;
    if (help) return true;
    if (parsed.positional.empty() || parsed.positional[0] != "show") {
        error = parsed.positional.empty() ? "missing operation (show)"
                                          : "unknown operation '" + parsed.positional[0] + "'";
        return false;
    }
    if (parsed.positional.size() > 1) {
        error = "unexpected argument '" + parsed.positional[1] + "'";
        return false;
    }
    if (parsed.options.size() != 1) {
        error = parsed.options.empty() ? "--config FILE or --caller-mode N is needed"
                                       : "give one of --config and --caller-mode, once";
        return false;
    }
    const auto& [name, value] = parsed.options.front();
    if (name == "config") {
        options.configPath = value;
        if (value.empty()) error = "--config needs a file name";
        return !value.empty();
    }
    const std::optional<long> mode = ParseNumber(value, INT32_MIN, INT32_MAX);
    if (!mode) {
        error = "--caller-mode must be a number";
        return false;
    }
    if (*mode == caller::kConfiguredCaller) {
        error = "caller mode -1 is a configured caller; use --config FILE";
        return false;
    }
    options.hasCallerMode = true;
    options.callerMode = static_cast<int32_t>(*mode);
    return true;
}

const char* OnOff(int32_t flag) {
    return flag ? "on" : "off";
}
const char* YesNo(bool flag) {
    return flag ? "yes" : "no";
}

const char* VersionMeaning(int32_t code) {
    switch (code) {
        case store::kVersionCodeV1V2:
            return "SNMPv1/v2c only";
        case store::kVersionCodeV3:
            return "SNMPv3 only";
        case store::kVersionCodeV1V2V3:
            return "SNMPv1/v2c and SNMPv3";
        default:
            return "not a version code";
    }
}

const char* RadioText(int32_t radio) {
    switch (radio) {
        case store::kRadioV3:
            return "V3";
        case store::kRadioV1V2V3:
            return "V1,V2 /V3";
        default:
            return "V1,V2";
    }
}

std::string Quoted(const std::string& text) {
    return JsonQuote(text);
}

// A file path as the file system names it, and whether something is there.
std::string FileLine(const std::string& path) {
    if (path.empty()) return "(none)";
    return platform::FileSystemPath(path) + (platform::PathExists(path) ? " (present)" : " (missing)");
}

std::string RegistryKeyText(const std::string& path) {
    return path.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + path;
}

void PrintLocations(const store::CSNMPRegistry& registry, bool driverModule) {
    const std::optional<std::string> profile = store::ExpandedUserProfile();
    std::printf("settings store: %s\n", driverModule ? "INI file" : "registry");
    std::printf("registry key: %s\n", RegistryKeyText(registry.m_strRegKeyPath).c_str());
    std::printf("INI file: %s\n", profile
                                      ? FileLine(store::DriverIniFile(registry.m_hLangLib, *profile)).c_str()
                                      : "(no profile folder)");
    std::printf("ID file: %s\n", FileLine(registry.ApplicationIdFilePath()).c_str());
    std::printf("last-selected copy: %s\n", FileLine(registry.LastSelectedIdFileCopyPath()).c_str());
}

void PrintStoredSnmpSettings(store::CSNMPRegistry& registry, bool driverModule, bool v3Allowed) {
    int32_t version = 0;
    std::string idFilePath;
    const bool stored = driverModule ? store::ReadIniSettings(registry, version, idFilePath)
                                     : store::ReadRegistrySettings(registry, version, idFilePath);
    if (stored) {
        std::printf("SNMP version: %d (%s)\n", version, VersionMeaning(version));
        std::printf("ID-file path: %s\n", FileLine(idFilePath).c_str());
    } else {
        std::printf("SNMP version: not stored\n");
        std::printf("ID-file path: not stored\n");
    }
    std::string lastSelected;
    if (driverModule) {
        if (auto ini = store::ReadDriverIniSettings(registry.m_hLangLib))
            lastSelected = ini->lastSelectedIdFilePath;
    } else {
        store::ReadLastSelectedIDFilePath(registry, lastSelected);
    }
    std::printf("last-selected ID-file path: %s\n", FileLine(lastSelected).c_str());

    // What the SNMP settings dialog would show for it.
    store::SnmpSettingsValues values;
    values.m_nCallerMode = registry.m_nCallerMode;
    values.m_bV3Allowed = v3Allowed;
    store::ComputeSettingsLocations(values);
    const bool read =
        driverModule ? store::ReadFromIni(values, registry.m_hLangLib) : store::ReadFromRegistry(values);
    std::printf("settings dialog choice: %s\n",
                read ? RadioText(values.m_nSNMPVersion) : "V1,V2 (nothing stored)");

    std::printf("community: %s\n", Quoted(store::ReadCommName()).c_str());
    if (!driverModule && registry.m_nCallerMode == caller::kConfiguredCaller) {
        const std::string key = store::GetCommNameKeyPath();
        std::printf("community key: %s\n",
                    key.empty() ? "(none for this caller)" : RegistryKeyText(key).c_str());
    }
}

void PrintFamilies(const discovery::DiscoverySettings& settings, int32_t callerMode) {
    if (callerMode == caller::kConfiguredCaller) {
        std::vector<LDDM::COID*> products;
        LDDM::CDiscoveryModule::GetInstance()->GetProducts()->GetAll(products);
        std::printf("  families:\n");
        for (const LDDM::COID* product : products) {
            if (!product->m_bEnabled) continue;
            std::printf("    %s %s (family %d, priority %d): %s\n", Quoted(product->m_strKey).c_str(),
                        Quoted(product->m_strID).c_str(), product->m_nFamily, product->m_nPriority,
                        product->m_bChecked ? "searched" : "not searched");
        }
        return;
    }
    std::string flags;
    for (size_t i = 0; i < settings.m_familyFlags.size(); ++i) {
        if (!settings.m_familyFlags[i]) continue;
        if (!flags.empty()) flags += ' ';
        flags += std::to_string(i);
    }
    std::printf("  family flags: %s\n", flags.empty() ? "(none)" : flags.c_str());
    std::printf("  Larch: %s  VK310: %s  VK320: %s  ZN2: %s\n", OnOff(settings.m_bFindLarch),
                OnOff(settings.m_bFindVK310), OnOff(settings.m_bFindVK320), OnOff(settings.m_bFindZN2));
}

void PrintDiscoverySettings(int32_t callerMode) {
    discovery::DiscoverySettings settings;
    discovery::FillAvailability(settings, callerMode);
    discovery::LoadDiscoverySettings(settings, callerMode);
    const int location = discovery::DiscoverySettingsLocation(callerMode);
    const caller::LanguageLibrary language = caller::LanguageLibrary::Load();
    std::printf("discovery settings: %s (location %d)\n",
                RegistryKeyText(language.String(caller::SettingsKeyStringId(location))).c_str(), location);
    std::printf("  this computer: TCP/IP %s, IPv4 %s, IPv6 %s, IPX %s\n", YesNo(settings.m_bTcpIpInstalled),
                YesNo(settings.m_bIPv4Installed), YesNo(settings.m_bIPv6Installed),
                YesNo(settings.m_bIpxInstalled));
    std::printf("  local address: %s  subnet mask: %s\n",
                settings.m_localAddress.valid() ? settings.m_localAddress.get_printable().c_str() : "(none)",
                settings.m_subnetMask.get_printable().c_str());
    std::printf("  TCP/IP search: %s (IPv4 %s, IPv6 %s)\n", OnOff(settings.m_bDoIpDiscovery),
                OnOff(settings.m_bIPv4), OnOff(settings.m_bIPv6));
    std::printf("  IPX/SPX search: %s\n", OnOff(settings.m_bDoIpxDiscovery));
    std::printf("  search local subnet: %s\n", YesNo(settings.m_bUseSubnet));
    const auto printable = [](const snmp::IpAddress& address) {
        return address.valid() ? address.get_printable() : std::string("(none)");
    };
    std::printf("  IPv4 range: %s to %s\n", printable(settings.m_ipv4RangeFrom).c_str(),
                printable(settings.m_ipv4RangeTo).c_str());
    std::printf("  IPv6 range: %s to %s\n", Quoted(settings.m_strIPv6RangeFrom).c_str(),
                Quoted(settings.m_strIPv6RangeTo).c_str());
    PrintFamilies(settings, callerMode);
}

// Every location is named by the caller's language library: without it
// they would all be wrong, so nothing is shown.
bool LanguageLibraryLoads(int32_t callerMode) {
    if (caller::LanguageLibrary::LoadFor(callerMode)) return true;
    const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    const std::string name = callerMode == caller::kConfiguredCaller && model
                                 ? model->GetLangDllPath()
                                 : std::string(caller::kDefaultLanguageLibrary);
    std::fprintf(
        stderr,
        "discovery settings: the language library %s could not be loaded (looked for as given, in %s, "
        "in %s and in $DISCOVERY_LIBRARY_PATH)\n",
        Quoted(name).c_str(), platform::OwnModuleFolder().c_str(), platform::PrivateModuleFolder().c_str());
    return false;
}

}  // namespace

int RunSettingsCommand(const Arguments& args) {
    ShowOptions options;
    bool help = false;
    std::string error;
    if (!ParseShowArguments(args, options, help, error)) return UsageError(kCommand, error, kUsage);
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    caller::CallContext& context = caller::CallContext::Instance();
    bool v3Allowed = true;
    if (options.hasCallerMode) {
        context.callerMode = options.callerMode;
        if (!LanguageLibraryLoads(context.callerMode)) return 1;
        std::printf("caller: legacy caller mode %d\n", options.callerMode);
    } else {
        LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
        if (!model) {
            std::fputs("discovery settings: out of memory\n", stderr);
            return 1;
        }
        if (const std::string why = LoadConfiguration(*model, options.configPath); !why.empty()) {
            std::fprintf(stderr, "discovery settings: %s: %s\n", options.configPath.c_str(), why.c_str());
            return 1;
        }
        context.callerMode = caller::kConfiguredCaller;
        if (!LanguageLibraryLoads(context.callerMode)) return 1;
        v3Allowed = api::SnmpV3PermissionFromConfiguration() != 0;
        std::printf("caller: configured, module key %s\n", Quoted(model->GetModuleKey()).c_str());
        std::printf("SNMPv3 allowed: %s\n", YesNo(v3Allowed));
    }
    context.snmpV3Allowed = v3Allowed ? 1 : 0;

    store::CSNMPRegistry registry(context.callerMode);
    const bool driverModule = store::DriverModule(context.callerMode);
    PrintLocations(registry, driverModule);
    PrintStoredSnmpSettings(registry, driverModule, v3Allowed);
    PrintDiscoverySettings(context.callerMode);
    return 0;
}

}  // namespace tool
