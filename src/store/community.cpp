#include "store/community.h"

#include <fstream>

#include "caller/caller.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "snmp/dev_snmp.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"

namespace store {

namespace {

// The community text returned when the profile folder cannot be expanded.
constexpr const char* kNoProfileCommunity = "NULL";

}  // namespace

std::optional<std::string> CallCommunityFor(const caller::Caller& caller) {
    if (!caller.UsesCallCommunity()) return std::nullopt;
    const std::string& community = caller.callCommunity();
    if (community.empty()) return std::nullopt;
    return BoundedCommunity(community);
}

std::string BoundedCommunity(std::string community) {
    community.resize(platform::Utf8CutLength(community, kCommunityLimit));
    return community;
}

std::string ReadCommName() {
    const std::string fallback = snmp::DefaultReadCommunity();
    const std::optional<std::string> profile = ExpandedUserProfile();
    if (!profile) return kNoProfileCommunity;

    const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(
        ModuleRelativePath(model ? model->GetLangDllPath() : std::string()));
    const std::string iniPath = DriverIniFile(language, *profile);
    if (!platform::PathExists(iniPath)) return fallback;

    const std::optional<std::string> user = ExpandedUserName();
    if (!user || !HasIniSection(iniPath, *user)) return fallback;
    const std::string community = ReadIniValue(kCommunityNameValue, iniPath);
    return community.empty() ? fallback : BoundedCommunity(community);
}

std::string ReadIniValue(std::string_view key, const std::string& path) {
    std::ifstream file(platform::FileSystemPath(path));
    if (!file) return {};
    for (std::string line; std::getline(file, line);) {
        if (line.find(key) == std::string::npos) continue;
        // A file written on Windows keeps its '\r' before the '\n'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        return equals == std::string::npos ? line : line.substr(equals + 1);
    }
    return {};
}

}  // namespace store
