#include "caller/caller.h"

#include "config/discovery_module.h"

namespace caller {

Caller Caller::Build(int32_t mode, bool v3Allowed, LDDM::CDiscoveryModule* configuration) {
    Caller value;
    value.mode_ = mode;
    value.v3Allowed_ = v3Allowed;
    if (!value.IsConfigured()) return value;
    value.languageLibraryName_.clear();
    if (!configuration) return value;
    value.hasConfiguration_ = true;
    // The families' marks change during a call, so they are read from the
    // model itself.
    value.configuration_ = configuration;
    value.moduleKey_ = configuration->GetModuleKey();
    for (const auto& [name, id] : configuration->GetGenericResIDs().m_map) value.resIds_.emplace(name, id);
    for (const auto& [name, text] : configuration->GetChecks().m_map) value.checks_.emplace(name, text);
    value.languageLibraryName_ = configuration->GetLangDllPath();
    value.usesCallCommunity_ = value.ResId(kCallCommunityResource) == 1;
    return value;
}

Caller Caller::Legacy(int32_t mode, bool v3Allowed) {
    return Build(mode, v3Allowed, nullptr);
}

Caller Caller::Configured(LDDM::CDiscoveryModule* configuration) {
    const bool v3 = configuration && configuration->GetCheck(kSnmpVersionsCheck) == kSnmpAllVersions;
    return Build(kConfiguredCaller, v3, configuration);
}

Caller Caller::ForCall(int32_t mode, bool v3Allowed) {
    return Build(mode, v3Allowed,
                 mode == kConfiguredCaller ? LDDM::CDiscoveryModule::GetInstance() : nullptr);
}

Caller Caller::ForLoadedConfiguration() {
    return Configured(LDDM::CDiscoveryModule::GetInstance());
}

Caller Caller::WithCallCommunity(std::string community) const {
    Caller copy = *this;
    copy.callCommunity_ = std::move(community);
    return copy;
}

int32_t Caller::ResId(std::string_view name) const {
    const auto it = resIds_.find(name);
    return it == resIds_.end() ? -1 : it->second;
}

std::string Caller::Check(std::string_view name) const {
    const auto it = checks_.find(name);
    return it == checks_.end() ? std::string() : it->second;
}

LanguageLibrary Caller::LoadLanguageLibrary() const {
    // A configured caller without a configuration has no library to load.
    if (IsConfigured() && !hasConfiguration_) return LanguageLibrary();
    return LanguageLibrary::LoadFile(languageLibraryName_);
}

}  // namespace caller
