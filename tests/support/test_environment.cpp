/*
 * Replaces process-wide settings, environment variables and the message box handler, for the
 * lifetime of an object and puts the earlier ones back in its destructor. Nested objects must
 * therefore end in reverse order of creation.
 */
#include "support/test_environment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace testing_support {

namespace {

bool MakeUserFolders(const TempDir& root) {
    std::error_code error;
    for (const char* folder : {"runtime", "config", "shared", "profile"})
        std::filesystem::create_directories(root.File(folder), error);
    return ::chmod(root.File("runtime").c_str(), 0700) == 0;
}

}  // namespace

// made_ is declared first, so the folders are created before any variable points at them.
ScopedTestUser::ScopedTestUser(const TempDir& root)
    : made_(MakeUserFolders(root)),
      runtime_("XDG_RUNTIME_DIR", root.File("runtime")),
      config_("XDG_CONFIG_HOME", root.File("config")),
      allUsers_("ALLUSERSPROFILE", root.File("shared")),
      userProfile_("USERPROFILE", root.File("profile")),
      userName_("USERNAME", "tester") {}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change, as setenv may invalidate the pointer. A variable that was unset
    // leaves previous_ empty and is unset again at the end.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedRegistry::ScopedRegistry()
    : hkcu_("DISCOVERY_HKCU_DB", dir_.File("hkcu.db")), hklm_("DISCOVERY_HKLM_DB", dir_.File("hklm.db")) {}

MessageBoxRecorder::MessageBoxRecorder(int answer) {
    // The handler holds this object's address, so the object must stay in place while installed.
    previous_ = platform::SetMessageBoxHandler([this, answer](const platform::MessageBoxRequest& request) {
        shown_.push_back(request);
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    platform::SetMessageBoxHandler(std::move(previous_));
}

std::string BuildBinFolder() {
    const char* folder = std::getenv("DISCOVERY_BUILD_BIN");
    return folder ? folder : ".";
}

}  // namespace testing_support
