// discovery dialog discover (--config FILE | --caller-mode 141|163): opens the
// discovery dialog through the library's export, as a driver calls it (the
// exports are linked into the command, see CMakeLists.txt), and when
// it has closed with OK prints the user's section of the per-user INI file,
// where the dialog's OK records the listed devices and the chosen one. The
// export answers 1 after Cancel too; how the dialog ended is read from the
// call record, and Cancel exits 3 without printing the section.
//
// discovery dialog snmp-settings --config FILE [--folder DIR | --printer NAME]
// [--parent WID]: opens the SNMP settings dialog through the export a host of
// that kind calls (a folder: CallSNMPSettingsDlgEx or ...Ex1 with a parent;
// a printer: ...FaxEx or ...FaxEx1, ...PDEx1 for a PD configuration), then
// prints what is stored for the caller.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/call_context.h"
#include "api/call_frame.h"
#include "caller/caller.h"
#include "caller/language_library.h"
#include "command.h"
#include "config/discovery_module.h"
#include "discovery/Discovery.h"
#include "discovery/Spooler.h"
#include "discovery/discovery_session.h"
#include "options.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"
#include "store/snmp_settings_values.h"

namespace tool {

namespace {

constexpr const char* kUsage =
    "usage: discovery dialog discover (--config FILE | --caller-mode 141|163)\n"
    "       discovery dialog snmp-settings --config FILE (--folder DIR | --printer NAME) [--parent WID]\n"
    "discover opens the discovery dialog through the library's export as a driver does and,\n"
    "when it ends with OK, prints the user's section of the INI file; snmp-settings opens\n"
    "the SNMP settings dialog through the export a host of that kind calls and afterwards\n"
    "prints what is stored.\n"
    "Exit codes: 0 done, 1 the configuration or printer failed, the export refused or the\n"
    "dialog could not be shown, 2 usage, 3 the discovery dialog was cancelled (nothing is\n"
    "printed)\n";
// The exit code of a discovery dialog ended with Cancel: neither a failure nor
// a usage error, and a script must not read the section as a choice.
constexpr int kCancelled = 3;
constexpr const char* kDiscoverUsage =
    "usage: discovery dialog discover (--config FILE | --caller-mode 141|163)\n";
constexpr const char* kSettingsUsage =
    "usage: discovery dialog snmp-settings --config FILE (--folder DIR | --printer NAME) [--parent WID]\n";

// The key names of a section, in file order.
std::vector<std::string> KeysOf(const std::string& path, const std::string& section) {
    // Room for 65536 bytes of names; the call is told this size and does not write past it.
    std::vector<char> buffer(1 << 16);
    // A null key asks for the names of the section's keys instead of a value. They come back one
    // after another, each ended by a zero byte.
    const uint32_t length = platform::GetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(),
                                                              static_cast<uint32_t>(buffer.size()), path);
    std::vector<std::string> keys;
    // Walks the list by name length plus its zero. Names A and BC start at 0 and 2, and the next
    // position, 5, is past the text. An empty name also ends the walk, and an empty section gives
    // an empty list.
    for (uint32_t at = 0; at < length && buffer[at] != '\0';) {
        keys.emplace_back(&buffer[at]);
        at += static_cast<uint32_t>(keys.back().size()) + 1;
    }
    return keys;
}

// The section is named after the user, and the file depends on the user's profile and the caller's
// language library. For a configured caller the mode passed in is -1, and its configuration has to
// be loaded in this process beforehand.
void PrintUserSection(int32_t callerMode) {
    const std::optional<std::string> profile = store::ExpandedUserProfile();
    const std::optional<std::string> user = store::ExpandedUserName();
    // Without a profile or user name there is no file or section to look in, so nothing is
    // printed.
    if (!profile || !user) return;
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(callerMode);
    const std::string path = store::DriverIniFile(language, *profile);
    for (const std::string& key : KeysOf(path, *user)) {
        const std::optional<std::string> value = platform::IniReadValue(path, *user, key);
        // Each value is read separately after the names were listed; one that cannot be read is
        // shown as empty.
        std::printf("%s=%s\n", key.c_str(), value.value_or("").c_str());
    }
}

// What the configured caller has stored after the dialog.
void PrintStoredSettings() {
    const caller::Caller configured = caller::Caller::ForLoadedConfiguration();
    store::SnmpCredentials stored;
    discovery::ReadStoredSnmpSettings(configured, stored);
    std::printf("SNMP version: %d\n", stored.version);
    std::printf("ID-file path: %s\n", platform::FileSystemPath(stored.idFilePath).c_str());
    if (!stored.idFilePath.empty())
        std::printf("ID file decrypts: %s\n",
                    store::DecryptIdFile(configured, stored.idFilePath) ? "yes" : "no");
    if (!configured.UsesCallCommunity()) return;
    const std::string community =
        store::DriverModule(configured)
            ? store::ReadCommName()
            : store::ReadCommNameFromRegistry(store::GetCommNameKeyPath(configured)).value_or("");
    std::printf("community: %s\n", community.c_str());
}

int SettingsUsageError(const std::string& reason) {
    return UsageError("dialog snmp-settings", reason, kSettingsUsage);
}

int RunSettingsDialogCommand(const ParsedArguments& parsed) {
    if (parsed.positional.size() > 1)
        return SettingsUsageError("unexpected argument '" + parsed.positional[1] + "'");
    if (parsed.Has("caller-mode")) return SettingsUsageError("--caller-mode goes with discover");
    const std::string config = parsed.Value("config").value_or("");
    const std::string folder = parsed.Value("folder").value_or("");
    const std::string printer = parsed.Value("printer").value_or("");
    HWND parent = nullptr;
    if (const std::optional<std::string> text = parsed.Value("parent")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long window = std::strtoull(text->c_str(), &end, 0);
        if (text->empty() || *end || errno == ERANGE || text->front() == '-')
            return SettingsUsageError("--parent must be a window number");
        parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    }
    if (config.empty()) return SettingsUsageError("--config FILE is needed");
    if (folder.empty() == printer.empty()) return SettingsUsageError("give one of --folder and --printer");
    if (!api::LoadCallerConfiguration(config.c_str())) {
        std::fprintf(stderr, "discovery dialog: the configuration %s does not load\n", config.c_str());
        return 1;
    }
    int32_t result = 0;
    bool ok = false;
    if (!folder.empty()) {
        result = parent ? CallSNMPSettingsDlgEx1(config.c_str(), parent, folder.c_str())
                        : CallSNMPSettingsDlgEx(config.c_str(), folder.c_str());
        ok = result == 1;
    } else {
        HANDLE handle = nullptr;
        if (OpenPrinterA(printer.c_str(), &handle, nullptr) == 0 || !handle) {
            std::fprintf(stderr, "discovery dialog: no printer %s\n", printer.c_str());
            return 1;
        }
        const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
        const bool pd = model && model->GetModuleKey() == "PD";
        if (pd) {
            const std::string ini =
                store::DriverIniFile(caller::Caller::ForLoadedConfiguration().LoadLanguageLibrary(),
                                     store::ExpandedUserProfile().value_or(""));
            result = CallSNMPSettingsDlgPDEx1(config.c_str(), handle, parent, ini.c_str());
        } else if (parent) {
            result = CallSNMPSettingsDlgFaxEx1(config.c_str(), handle, parent);
        } else {
            result = CallSNMPSettingsDlgFaxEx(config.c_str(), handle);
        }
        ClosePrinter(handle);
        ok = result == 0;  // LD_ERROR_SUCCESS, whatever the dialog ended with
    }
    if (!ok) std::fprintf(stderr, "discovery dialog: the export answered %d\n", result);
    PrintStoredSettings();
    return ok ? 0 : 1;
}

}  // namespace

int RunDialogCommand(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args,
                        {{"config", 0, true},
                         {"caller-mode", 0, true},
                         {"folder", 0, true},
                         {"printer", 0, true},
                         {"parent", 0, true}},
                        parsed, error))
        return UsageError("dialog", error, kUsage);
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string operation = parsed.positional.empty() ? "" : parsed.positional[0];
    if (operation == "snmp-settings") return RunSettingsDialogCommand(parsed);
    if (operation != "discover")
        return UsageError("dialog",
                          operation.empty() ? "missing operation (discover or snmp-settings)"
                                            : "unknown operation '" + operation + "'",
                          kUsage);
    const auto discoverError = [](const std::string& reason) {
        return UsageError("dialog discover", reason, kDiscoverUsage);
    };
    if (parsed.positional.size() > 1)
        return discoverError("unexpected argument '" + parsed.positional[1] + "'");
    for (const char* other : {"folder", "printer", "parent"})
        if (parsed.Has(other)) return discoverError("--" + std::string(other) + " goes with snmp-settings");
    if (parsed.options.size() != 1) return discoverError("give one of --config and --caller-mode, once");
    const bool configured = parsed.Has("config");
    const std::string config = parsed.Value("config").value_or("");
    if (configured && config.empty()) return discoverError("--config needs a file name");
    int32_t callerMode = -1;
    if (!configured) {
        const std::optional<long> mode = ParseNumber(*parsed.Value("caller-mode"), INT32_MIN, INT32_MAX);
        if (!mode || !caller::Caller::ForCall(static_cast<int32_t>(*mode), true).IsLegacyDiscovery())
            return discoverError("--caller-mode must be 141 or 163");
        callerMode = static_cast<int32_t>(*mode);
    }

    const int32_t result =
        configured ? DoNetworkDiscoveryEx(config.c_str()) : DoNetworkDiscovery(callerMode, 1);
    if (result == 0) {
        std::fputs(configured ? "discovery dialog: refused: the configuration does not load, or another "
                                "discovery dialog is open\n"
                              : "discovery dialog: refused: another discovery dialog is open\n",
                   stderr);
        return 1;
    }
    switch (api::CallContext::Instance().lastDiscoveryEnd) {
        case api::DiscoveryDialogEnd::Ok:
            break;
        case api::DiscoveryDialogEnd::Cancelled:
            // The section is as it was before the dialog: no choice of this run.
            std::fputs("discovery dialog: cancelled: no device was chosen\n", stderr);
            return kCancelled;
        case api::DiscoveryDialogEnd::NotShown:
            std::fputs("discovery dialog: the dialog could not be shown\n", stderr);
            return 1;
    }
    // A configured caller's INI file is where its language library says.
    if (configured && !api::LoadCallerConfiguration(config.c_str())) return 1;
    PrintUserSection(callerMode);
    return 0;
}

}  // namespace tool
