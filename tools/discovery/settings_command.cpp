// discovery settings show (--config FILE | --caller-mode N): what a caller
// will use. Prints the caller's computed settings locations (registry key,
// INI file, ID file and its last-selected copy), the SNMP version, ID-file
// path and community stored there, and the discovery settings as a discovery
// dialog loads them when it opens (including the probes of this computer's
// protocols, address and subnet mask); with --json the same as one object.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "caller/settings_table.h"
#include "command.h"
#include "config/discovery_module.h"
#include "config_source.h"
#include "discovery/discovery_settings.h"
#include "json_writer.h"
#include "language_check.h"
#include "options.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_loader.h"
#include "store/community.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"
#include "store/snmp_settings_values.h"
#include "store_check.h"

namespace tool {

namespace {

// Also printed to stdout by --help; the exit codes listed here must stay in step with the returns
// of RunSettingsCommand.
constexpr const char* kUsage =
    "usage: discovery settings show (--config FILE | --caller-mode N) [--json]\n"
    "Where a caller keeps its SNMP settings and ID file, what is stored there, and the\n"
    "discovery settings a discovery would load (probes this computer's interfaces).\n"
    "  --config FILE      a configured caller's configuration (XML or archive)\n"
    "  --caller-mode N    a legacy caller by its mode number\n"
    "  --json             the same as one JSON object\n"
    "Exit codes: 0 shown, 1 the configuration, the language library or the registry store could\n"
    "not be read, 2 usage\n";
constexpr const char* kCommand = "settings";

// After a successful parse without help, exactly one caller is chosen: either configPath is not
// empty or hasCallerMode is true. The separate flag is needed because 0 is an acceptable mode
// number and cannot mean "not given".
struct ShowOptions {
    std::string configPath;
    bool hasCallerMode = false;
    int32_t callerMode = 0;
    bool json = false;
};

// Fills `options`; on a usage error sets `error` to the reason.
bool ParseShowArguments(const Arguments& args, ShowOptions& options, bool& help, std::string& error) {
    ParsedArguments parsed;
    if (!ParseArguments(args, {{"config", 0, true}, {"caller-mode", 0, true}, {"json", 0, false}}, parsed,
                        error))
        return false;
    help = parsed.help;
    if (help) return true;
    options.json = parsed.Has("json");
    std::erase_if(parsed.options, [](const auto& option) { return option.first == "json"; });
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
    if (caller::Caller::ForCall(static_cast<int32_t>(*mode), false).IsConfigured()) {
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

// Takes the stored version code, not the radio value that RadioText takes; the two are separate
// sets of constants. A code outside the set is still shown, with text saying so, instead of being
// treated as an error.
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

// Any value other than the two cases reads as "V1,V2", which is also the choice shown when nothing
// is stored.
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

// The text output borrows JSON quoting for stored strings, so an empty value shows as "" and
// quotes or control characters inside one cannot break up the line.
std::string Quoted(const std::string& text) {
    return JsonQuote(text);
}

// `path` is relative to the current user's root, without a leading backslash: "Software\X" becomes
// HKEY_CURRENT_USER\Software\X, and an empty path means the root itself.
std::string RegistryKeyText(const std::string& path) {
    return path.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + path;
}

// A file as the file system names it, and whether something is there; an
// empty path is no file.
struct FileState {
    std::string path;
    bool present = false;
};

// Presence is tested with the path as given, while the path shown is the file system's form of it.
// The early return keeps an empty path from being translated or looked up.
FileState FileAt(const std::string& path) {
    if (path.empty()) return {};
    return {platform::FileSystemPath(path), platform::PathExists(path)};
}

// A copy of the product fields that are printed, so the output functions need no access to the
// configuration model.
struct Family {
    std::string key, id;
    int32_t family = 0, priority = 0;
    bool searched = false;
};

// Everything the command shows, read once; the text and the JSON are two
// forms of it.
struct ShownSettings {
    // Chooses which of the next two fields means something, and later whether the output lists
    // families or the legacy flags.
    bool configured = false;
    std::string moduleKey;   // configured callers
    int32_t callerMode = 0;  // legacy callers
    bool v3Allowed = true;

    bool driverModule = false;
    std::string registryKey;
    std::optional<FileState> iniFile;  // nullopt: no profile folder
    FileState idFile, lastSelectedCopy;

    // When false, `version` and `idFilePath` carry no stored value; the text output says "not
    // stored" and the JSON writes null for both.
    bool snmpStored = false;
    int32_t version = 0;
    FileState idFilePath;
    FileState lastSelectedIdFilePath;
    bool dialogRead = false;
    // A radio value for RadioText, meaningful only when dialogRead is true.
    int32_t dialogRadio = 0;
    std::string community;
    // Has three states: nullopt when the question does not apply (legacy caller or INI store),
    // empty when a configured registry caller has no key, otherwise the full key name.
    std::optional<std::string> communityKey;  // configured registry callers; empty: none

    std::string discoveryKey;
    int location = 0;
    discovery::DiscoverySettings discovery;
    std::vector<Family> families;  // configured callers: the enabled products
};

void ReadLocations(const store::CSNMPRegistry& registry, ShownSettings& shown) {
    shown.registryKey = RegistryKeyText(registry.m_strRegKeyPath);
    // Without a profile folder iniFile stays nullopt, which the text output words differently from
    // an empty path.
    if (const std::optional<std::string> profile = store::ExpandedUserProfile())
        shown.iniFile = FileAt(store::DriverIniFile(registry.m_hLangLib, *profile));
    shown.idFile = FileAt(registry.ApplicationIdFilePath());
    shown.lastSelectedCopy = FileAt(registry.LastSelectedIdFileCopyPath());
}

void ReadStoredSnmpSettings(store::CSNMPRegistry& registry, ShownSettings& shown) {
    std::string idFilePath;
    shown.snmpStored = shown.driverModule ? store::ReadIniSettings(registry, shown.version, idFilePath)
                                          : store::ReadRegistrySettings(registry, shown.version, idFilePath);
    if (shown.snmpStored) shown.idFilePath = FileAt(idFilePath);
    std::string lastSelected;
    if (shown.driverModule) {
        if (auto ini = store::ReadDriverIniSettings(registry.m_hLangLib))
            lastSelected = ini->lastSelectedIdFilePath;
    } else {
        store::ReadLastSelectedIDFilePath(registry, lastSelected);
    }
    shown.lastSelectedIdFilePath = FileAt(lastSelected);

    // What the SNMP settings dialog would show for it.
    store::SnmpSettingsValues values;
    values.m_caller = registry.m_caller;
    values.m_bV3Allowed = shown.v3Allowed;
    store::ComputeSettingsLocations(values);
    shown.dialogRead = shown.driverModule ? store::ReadFromIni(values, registry.m_hLangLib)
                                          : store::ReadFromRegistry(values);
    shown.dialogRadio = values.m_nSNMPVersion;

    shown.community = store::ReadCommName();
    if (!shown.driverModule && registry.m_caller.IsConfigured()) {
        const std::string key = store::GetCommNameKeyPath(registry.m_caller);
        shown.communityKey = key.empty() ? std::string() : RegistryKeyText(key);
    }
}

void ReadDiscoverySettings(const caller::Caller& caller, ShownSettings& shown) {
    discovery::FillAvailability(shown.discovery, caller);
    discovery::LoadDiscoverySettings(shown.discovery, caller);
    shown.location = discovery::DiscoverySettingsLocation(caller);
    const caller::LanguageLibrary language = caller.LoadLanguageLibrary();
    shown.discoveryKey = RegistryKeyText(language.String(caller::SettingsKeyStringId(shown.location)));
    if (!caller.configuration()) return;
    std::vector<LDDM::COID*> products;
    caller.configuration()->GetProducts()->GetAll(products);
    for (const LDDM::COID* product : products) {
        if (!product->m_bEnabled) continue;
        shown.families.push_back({product->m_strKey, product->m_strID, product->m_nFamily,
                                  product->m_nPriority, product->m_bChecked != 0});
    }
}

std::string FileLine(const FileState& file) {
    if (file.path.empty()) return "(none)";
    return file.path + (file.present ? " (present)" : " (missing)");
}

std::string Printable(const snmp::IpAddress& address) {
    return address.valid() ? address.get_printable() : std::string("(none)");
}

void PrintText(const ShownSettings& shown) {
    if (shown.configured) {
        std::printf("caller: configured, module key %s\n", Quoted(shown.moduleKey).c_str());
        std::printf("SNMPv3 allowed: %s\n", YesNo(shown.v3Allowed));
    } else {
        std::printf("caller: legacy caller mode %d\n", shown.callerMode);
    }
    std::printf("settings store: %s\n", shown.driverModule ? "INI file" : "registry");
    std::printf("registry key: %s\n", shown.registryKey.c_str());
    // The string made by FileLine lives until printf returns, so its c_str() may be used inside
    // this call but must not be kept in a variable.
    std::printf("INI file: %s\n", shown.iniFile ? FileLine(*shown.iniFile).c_str() : "(no profile folder)");
    std::printf("ID file: %s\n", FileLine(shown.idFile).c_str());
    std::printf("last-selected copy: %s\n", FileLine(shown.lastSelectedCopy).c_str());

    if (shown.snmpStored) {
        std::printf("SNMP version: %d (%s)\n", shown.version, VersionMeaning(shown.version));
        std::printf("ID-file path: %s\n", FileLine(shown.idFilePath).c_str());
    } else {
        std::printf("SNMP version: not stored\n");
        std::printf("ID-file path: not stored\n");
    }
    std::printf("last-selected ID-file path: %s\n", FileLine(shown.lastSelectedIdFilePath).c_str());
    std::printf("settings dialog choice: %s\n",
                shown.dialogRead ? RadioText(shown.dialogRadio) : "V1,V2 (nothing stored)");
    std::printf("community: %s\n", Quoted(shown.community).c_str());
    // Prints no line at all when the key does not apply, and a placeholder when it applies but is
    // empty; the JSON form writes null for both.
    if (shown.communityKey)
        std::printf("community key: %s\n",
                    shown.communityKey->empty() ? "(none for this caller)" : shown.communityKey->c_str());

    const discovery::DiscoverySettings& settings = shown.discovery;
    std::printf("discovery settings: %s (location %d)\n", shown.discoveryKey.c_str(), shown.location);
    std::printf("  this computer: TCP/IP %s, IPv4 %s, IPv6 %s, IPX %s\n", YesNo(settings.m_bTcpIpInstalled),
                YesNo(settings.m_bIPv4Installed), YesNo(settings.m_bIPv6Installed),
                YesNo(settings.m_bIpxInstalled));
    std::printf("  local address: %s  subnet mask: %s\n", Printable(settings.m_localAddress).c_str(),
                settings.m_subnetMask.get_printable().c_str());
    std::printf("  TCP/IP search: %s (IPv4 %s, IPv6 %s)\n", OnOff(settings.m_bDoIpDiscovery),
                OnOff(settings.m_bIPv4), OnOff(settings.m_bIPv6));
    std::printf("  IPX/SPX search: %s\n", OnOff(settings.m_bDoIpxDiscovery));
    std::printf("  search local subnet: %s\n", YesNo(settings.m_bUseSubnet));
    std::printf("  IPv4 range: %s to %s\n", Printable(settings.m_ipv4RangeFrom).c_str(),
                Printable(settings.m_ipv4RangeTo).c_str());
    std::printf("  IPv6 range: %s to %s\n", Quoted(settings.m_strIPv6RangeFrom).c_str(),
                Quoted(settings.m_strIPv6RangeTo).c_str());
    // The two kinds of caller part here: configured ones end with their families and return, so
    // everything below is for legacy callers only.
    if (shown.configured) {
        std::printf("  families:\n");
        for (const Family& family : shown.families)
            std::printf("    %s %s (family %d, priority %d): %s\n", Quoted(family.key).c_str(),
                        Quoted(family.id).c_str(), family.family, family.priority,
                        family.searched ? "searched" : "not searched");
        return;
    }
    // Lists the indexes of the flags that are set: flags 0, 1, 0, 1 give "1 3". The space goes in
    // before each index but the first.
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

// A file as {"path", "present"}; null for no file.
void FileMember(JsonWriter& json, std::string_view name, const FileState& file) {
    // A key must be followed by exactly one value, so both branches write one; returning without
    // Null() would leave the object malformed.
    json.Key(name);
    if (file.path.empty()) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.StringMember("path", file.path);
    json.BoolMember("present", file.present);
    json.EndObject();
}

// An address that is not valid becomes null, where the text output prints "(none)".
void AddressMember(JsonWriter& json, std::string_view name, const snmp::IpAddress& address) {
    json.Key(name);
    if (address.valid())
        json.String(address.get_printable());
    else
        json.Null();
}

void PrintJson(const ShownSettings& shown) {
    JsonWriter json;
    json.BeginObject();
    json.Key("caller");
    json.BeginObject();
    json.BoolMember("configured", shown.configured);
    if (shown.configured)
        json.StringMember("moduleKey", shown.moduleKey);
    else
        json.NumberMember("callerMode", shown.callerMode);
    json.EndObject();
    // Written for legacy callers too, for whom it keeps its default of true; the text output shows
    // it only for configured ones.
    json.BoolMember("snmpV3Allowed", shown.v3Allowed);
    json.StringMember("settingsStore", shown.driverModule ? "ini" : "registry");
    json.StringMember("registryKey", shown.registryKey);
    FileMember(json, "iniFile", shown.iniFile.value_or(FileState{}));  // null without a profile folder
    FileMember(json, "idFile", shown.idFile);
    FileMember(json, "lastSelectedCopy", shown.lastSelectedCopy);

    // Null when nothing is stored.
    json.Key("snmpVersion");
    if (shown.snmpStored) {
        json.BeginObject();
        json.NumberMember("code", shown.version);
        json.StringMember("meaning", VersionMeaning(shown.version));
        json.EndObject();
    } else {
        json.Null();
    }
    // Needs no test of snmpStored: the path was filled only on success, and an empty one is
    // written as null.
    FileMember(json, "idFilePath", shown.idFilePath);
    FileMember(json, "lastSelectedIdFilePath", shown.lastSelectedIdFilePath);
    json.Key("settingsDialog");
    json.BeginObject();
    // The fallback choice is written even when nothing was read, so "stored" is what tells a
    // reader whether it came from the store.
    json.StringMember("choice",
                      shown.dialogRead ? RadioText(shown.dialogRadio) : RadioText(store::kRadioV1V2));
    json.BoolMember("stored", shown.dialogRead);
    json.EndObject();
    json.StringMember("community", shown.community);
    json.Key("communityKey");
    if (shown.communityKey && !shown.communityKey->empty())
        json.String(*shown.communityKey);
    else
        json.Null();

    const discovery::DiscoverySettings& settings = shown.discovery;
    json.Key("discoverySettings");
    json.BeginObject();
    json.StringMember("registryKey", shown.discoveryKey);
    json.NumberMember("location", shown.location);
    json.Key("thisComputer");
    json.BeginObject();
    json.BoolMember("tcpIp", settings.m_bTcpIpInstalled);
    json.BoolMember("ipv4", settings.m_bIPv4Installed);
    json.BoolMember("ipv6", settings.m_bIPv6Installed);
    json.BoolMember("ipx", settings.m_bIpxInstalled);
    json.EndObject();
    AddressMember(json, "localAddress", settings.m_localAddress);
    json.StringMember("subnetMask", settings.m_subnetMask.get_printable());
    json.BoolMember("tcpIpSearch", settings.m_bDoIpDiscovery);
    json.BoolMember("ipv4Search", settings.m_bIPv4);
    json.BoolMember("ipv6Search", settings.m_bIPv6);
    json.BoolMember("ipxSearch", settings.m_bDoIpxDiscovery);
    json.BoolMember("searchLocalSubnet", settings.m_bUseSubnet);
    json.Key("ipv4Range");
    json.BeginObject();
    AddressMember(json, "from", settings.m_ipv4RangeFrom);
    AddressMember(json, "to", settings.m_ipv4RangeTo);
    json.EndObject();
    json.Key("ipv6Range");
    json.BeginObject();
    json.StringMember("from", settings.m_strIPv6RangeFrom);
    json.StringMember("to", settings.m_strIPv6RangeTo);
    json.EndObject();
    // The member names depend on the caller: "families" for a configured one, otherwise
    // "familyFlags" and the four product switches. A reader can tell which to expect from
    // caller.configured.
    if (shown.configured) {
        json.Key("families");
        json.BeginArray();
        for (const Family& family : shown.families) {
            json.BeginObject();
            json.StringMember("key", family.key);
            json.StringMember("id", family.id);
            json.NumberMember("family", family.family);
            json.NumberMember("priority", family.priority);
            json.BoolMember("searched", family.searched);
            json.EndObject();
        }
        json.EndArray();
    } else {
        json.Key("familyFlags");
        json.BeginArray();
        // Writes the indexes of the set flags, not the flags themselves, so none set gives an
        // empty array.
        for (size_t i = 0; i < settings.m_familyFlags.size(); ++i)
            if (settings.m_familyFlags[i]) json.Number(static_cast<int64_t>(i));
        json.EndArray();
        json.BoolMember("larch", settings.m_bFindLarch);
        json.BoolMember("vk310", settings.m_bFindVK310);
        json.BoolMember("vk320", settings.m_bFindVK320);
        json.BoolMember("zn2", settings.m_bFindZN2);
    }
    json.EndObject();
    json.EndObject();
    // The object is built in full and written in one go, after all reading is done.
    std::fputs(json.str().c_str(), stdout);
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
    ShownSettings shown;
    caller::Caller shownCaller;
    if (options.hasCallerMode) {
        shownCaller = caller::Caller::ForCall(options.callerMode, shown.v3Allowed);
        if (!LanguageLibraryLoads(kCommand, shownCaller)) return 1;
        shown.callerMode = options.callerMode;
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
        shownCaller = caller::Caller::ForLoadedConfiguration();
        if (!LanguageLibraryLoads(kCommand, shownCaller)) return 1;
        shown.configured = true;
        shown.moduleKey = model->GetModuleKey();
        shown.v3Allowed = shownCaller.v3Allowed();
    }
    // Every setting shown comes from the current user's store.
    if (!RegistryStoresReadable(kCommand, {platform::RegistryHive::CurrentUser})) return 1;

    store::CSNMPRegistry registry(shownCaller);
    shown.driverModule = store::DriverModule(shownCaller);
    ReadLocations(registry, shown);
    ReadStoredSnmpSettings(registry, shown);
    ReadDiscoverySettings(shownCaller, shown);
    // A store that failed while it was read would show defaults as if stored.
    if (!NoRegistryStoreFault(kCommand)) return 1;
    if (options.json)
        PrintJson(shown);
    else
        PrintText(shown);
    return 0;
}

}  // namespace tool
