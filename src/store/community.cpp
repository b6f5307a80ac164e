#include "store/community.h"

#include "caller/caller.h"
#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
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
    // 300 ASCII bytes become 259; when a two-byte character covers bytes 259 and 260, 258 bytes
    // stay.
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
    // Only the key of the user's own section: the same section holds device
    // names and locations, texts that devices choose.
    const std::optional<std::string> community = platform::IniReadValue(iniPath, *user, kCommunityNameValue);
    return !community || community->empty() ? fallback : BoundedCommunity(*community);
}

}  // namespace store
