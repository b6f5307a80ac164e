// One of the writers of the INI file tests: sets <count> keys "<prefix>_<i>"
// = "v<i>" in one section, reading each back (and the one before it) after
// writing it. Halfway it waits until the partner's first key is there, so
// that the writers are sure to run at the same time.
//
//   ini_writer <path> <section> <prefix> <count> <partner prefix>
//
// Exit code 0 when every write and read back went right; the first fault is
// printed to stderr.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/ini_file.h"

namespace {

std::string KeyName(const std::string& prefix, int index) {
    return prefix + "_" + std::to_string(index);
}
std::string ValueOf(int index) {
    return "v" + std::to_string(index);
}

bool ReadsBack(const std::string& path, const std::string& section, const std::string& key,
               const std::string& expected) {
    char buffer[64];
    platform::GetPrivateProfileString(section.c_str(), key.c_str(), "(missing)", buffer, sizeof buffer, path);
    if (expected == buffer) return true;
    std::fprintf(stderr, "%s reads \"%s\", wrote \"%s\"\n", key.c_str(), buffer, expected.c_str());
    return false;
}

// The partner started too; a deadline only keeps a broken partner from
// hanging the test.
bool AwaitKey(const std::string& path, const std::string& section, const std::string& key) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!platform::IniReadValue(path, section, key)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "%s never appeared\n", key.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: ini_writer <path> <section> <prefix> <count> <partner prefix>\n");
        return 2;
    }
    const std::string path = argv[1], section = argv[2], prefix = argv[3], partner = argv[5];
    const int count = std::stoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        if (i == count / 2 && !AwaitKey(path, section, KeyName(partner, 0))) return 1;
        const std::string key = KeyName(prefix, i);
        if (!platform::WritePrivateProfileString(section.c_str(), key.c_str(), ValueOf(i).c_str(), path)) {
            std::fprintf(stderr, "writing %s failed\n", key.c_str());
            return 1;
        }
        if (!ReadsBack(path, section, key, ValueOf(i))) return 1;
        if (i > 0 && !ReadsBack(path, section, KeyName(prefix, i - 1), ValueOf(i - 1))) return 1;
    }
    return 0;
}
