#include "machine_wide_profile.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace cups_backend {

std::optional<MachineWideProfile> MachineWideProfile::Make(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/ambrel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        error = "cannot make a private folder from '" + pattern + "': " + std::strerror(errno);
        return std::nullopt;
    }
    MachineWideProfile profile(name.data());
    const std::string& folder = profile.folder_;
    const std::string store = folder + "/hkcu.db";
    for (const auto& [variable, value] :
         {std::pair{"HOME", &folder}, std::pair{"USERPROFILE", &folder},
          std::pair{"XDG_CONFIG_HOME", &folder}, std::pair{"DISCOVERY_HKCU_DB", &store}}) {
        if (::setenv(variable, value->c_str(), 1) != 0) {
            error = std::string("cannot set ") + variable + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    return profile;
}

MachineWideProfile::MachineWideProfile(MachineWideProfile&& other) noexcept
    : folder_(std::exchange(other.folder_, std::string())) {}

MachineWideProfile::~MachineWideProfile() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace cups_backend
