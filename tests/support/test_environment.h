// Per-test isolation of the process environment and of the registry stores,
// and a recorder for message boxes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "support/temp_dir.h"

namespace testing_support {

// Sets (or, with nullopt, unsets) an environment variable for the lifetime
// of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points both registry hives at fresh databases in a temporary folder.
class ScopedRegistry {
public:
    ScopedRegistry();
    std::string hkcuPath() const { return dir_.File("hkcu.db"); }
    std::string hklmPath() const { return dir_.File("hklm.db"); }

private:
    TempDir dir_;
    ScopedEnv hkcu_;
    ScopedEnv hklm_;
};

// The user "tester" with every per-user location in folders of `root`:
// runtime/ (made private), config/, shared/ (all users) and profile/, the
// folders made.
class ScopedTestUser {
public:
    explicit ScopedTestUser(const TempDir& root);

private:
    bool made_;
    ScopedEnv runtime_;
    ScopedEnv config_;
    ScopedEnv allUsers_;
    ScopedEnv userProfile_;
    ScopedEnv userName_;
};

// Records every message box shown while it lives and answers `answer`.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = platform::kIdOk);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<platform::MessageBoxRequest>& shown() const { return shown_; }

private:
    std::vector<platform::MessageBoxRequest> shown_;
    platform::MessageBoxHandler previous_;
};

// The folder of the built libraries and modules (set by the test runner).
std::string BuildBinFolder();

}  // namespace testing_support
