// discovery dialog discover (--config FILE | --caller-mode 141|163): opens the
// discovery dialog through the library's export, as a driver does, and when
// it has closed prints the user's section of the per-user INI file, where the
// dialog's OK records the listed devices and the chosen one.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "api/call_frame.h"
#include "caller/language_library.h"
#include "command.h"
#include "platform/ini_file.h"
#include "platform/module_loader.h"
#include "store/settings_locations.h"

namespace tool {

namespace {

constexpr const char* kUsage = "usage: discovery dialog discover (--config FILE | --caller-mode 141|163)\n";

// The key names of a section, in file order.
std::vector<std::string> KeysOf(const std::string& path, const std::string& section) {
    std::vector<char> buffer(1 << 16);
    const uint32_t length = platform::GetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(),
                                                              static_cast<uint32_t>(buffer.size()), path);
    std::vector<std::string> keys;
    for (uint32_t at = 0; at < length && buffer[at] != '\0';) {
        keys.emplace_back(&buffer[at]);
        at += static_cast<uint32_t>(keys.back().size()) + 1;
    }
    return keys;
}

void PrintUserSection(int32_t callerMode) {
    const std::optional<std::string> profile = store::ExpandedUserProfile();
    const std::optional<std::string> user = store::ExpandedUserName();
    if (!profile || !user) return;
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(callerMode);
    const std::string path = store::DriverIniFile(language, *profile);
    for (const std::string& key : KeysOf(path, *user)) {
        const std::optional<std::string> value = platform::IniReadValue(path, *user, key);
        std::printf("%s=%s\n", key.c_str(), value.value_or("").c_str());
    }
}

}  // namespace

int RunDialogCommand(const Arguments& args) {
    if (args.size() != 3 || args[0] != "discover" || (args[1] != "--config" && args[1] != "--caller-mode")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool configured = args[1] == "--config";
    int32_t callerMode = -1;
    if (!configured) {
        if (args[2] != "141" && args[2] != "163") {
            std::fputs(kUsage, stderr);
            return 2;
        }
        callerMode = std::stoi(args[2]);
    }

    const platform::LoadedModule library = platform::LoadedModule::Load("libDiscovery.so");
    using DiscoveryEx = int32_t (*)(const char*);
    using Discovery = int32_t (*)(int32_t, int32_t);
    const auto discoveryEx = library ? reinterpret_cast<DiscoveryEx>(library.Symbol("DoNetworkDiscoveryEx")) : nullptr;
    const auto discovery = library ? reinterpret_cast<Discovery>(library.Symbol("DoNetworkDiscovery")) : nullptr;
    if (!discoveryEx || !discovery) {
        std::fputs("discovery dialog: cannot load libDiscovery.so\n", stderr);
        return 1;
    }
    const int32_t result = configured ? discoveryEx(args[2].c_str()) : discovery(callerMode, 1);
    if (result == 0) {
        std::fputs(configured ? "discovery dialog: refused: the configuration does not load, or another "
                                "discovery dialog is open\n"
                              : "discovery dialog: refused: another discovery dialog is open\n",
                   stderr);
        return 1;
    }
    // A configured caller's INI file is where its language library says.
    if (configured && !api::LoadCallerConfiguration(args[2].c_str())) return 1;
    PrintUserSection(callerMode);
    return 0;
}

}  // namespace tool
