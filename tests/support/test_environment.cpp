/*
 * Changes process-wide settings for the lifetime of an object and puts back what it found:
 * environment variables, the registry store paths built on them, and the message box handler.
 * Objects that change the same setting must end in reverse order of creation.
 */
#include "support/test_environment.h"

#include <cstdlib>

namespace testing_support {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // previous_ stays empty for an unset variable, which the destructor then unsets instead of
    // setting it to an empty text.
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
