#include "platform/atomic_file.h"

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using platform::AtomicPlacement;
using platform::AtomicWriteResult;
using platform::WriteFileAtomically;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<std::string> EntriesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t PermissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Root is not held back by folder modes: as root the write runs in a child
// that has given root up, and its errno comes back as the exit status.
int WriteAsUnprivileged(const std::string& target, const std::string& content) {
    if (::geteuid() != 0) return WriteFileAtomically(target, content, 0600).error;
    constexpr uid_t kNobody = 65534;
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(!dropped ? 255 : WriteFileAtomically(target, content, 0600).error);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0); }  // a child must reach it

    TempDir dir_;
};

TEST_F(AtomicFile, WritesTheWholeContentWithExactlyTheModeAsked) {
    const mode_t oldMask = ::umask(077);  // the mode asked holds whatever the umask
    const struct {
        const char* name;
        mode_t mode;
        bool existing;
    } cases[] = {
        {"private.ini", 0600, false},
        {"shared.xml", 0644, false},
        {"replaced.ini", 0640, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir_.File(c.name);
        if (c.existing) WriteFile(target, "an older and longer content\n");
        const AtomicWriteResult result = WriteFileAtomically(target, std::string("new\0bytes", 9), c.mode);
        EXPECT_TRUE(result) << result.Describe();
        EXPECT_EQ(result.Describe(), "");
        EXPECT_EQ(ReadFile(target), std::string("new\0bytes", 9));
        EXPECT_EQ(PermissionsOf(target), c.mode);
    }
    ::umask(oldMask);
    EXPECT_EQ(EntriesIn(dir_.path()), (std::vector<std::string>{"private.ini", "replaced.ini", "shared.xml"}))
        << "no temporary file is left";
}

TEST_F(AtomicFile, AFailedWriteSaysWhyAndLeavesTheTargetAsItWas) {
    const std::string locked = dir_.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    WriteFile(locked + "/kept.ini", "kept\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(dir_.File("folder.ini").c_str(), 0700), 0);
    WriteFile(dir_.File("file"), "not a folder");

    const struct {
        const char* what;
        std::string target;
        int error;
        std::string reported;  // the path the reason names
    } cases[] = {
        {"missing folder", dir_.File("none/a.ini"), ENOENT, dir_.File("none")},
        {"a file as folder", dir_.File("file/a.ini"), ENOTDIR, dir_.File("file")},
        {"target is a folder", dir_.File("folder.ini"), EISDIR, dir_.File("folder.ini")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AtomicWriteResult result = WriteFileAtomically(c.target, "text", 0600);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, c.error) << result.Describe();
        EXPECT_EQ(result.path, c.reported);
        EXPECT_NE(result.Describe().find(c.reported + ": "), std::string::npos) << result.Describe();
    }

    EXPECT_EQ(WriteAsUnprivileged(locked + "/kept.ini", "lost\n"), EACCES) << "unwritable folder";
    EXPECT_EQ(ReadFile(locked + "/kept.ini"), "kept\n");
    EXPECT_EQ(EntriesIn(locked), std::vector<std::string>{"kept.ini"});
    ::chmod(locked.c_str(), 0755);

    EXPECT_TRUE(EntriesIn(dir_.File("folder.ini")).empty());
    EXPECT_EQ(EntriesIn(dir_.path()), (std::vector<std::string>{"file", "folder.ini", "locked"}))
        << "no temporary file is left";
}

TEST_F(AtomicFile, AnAbandonedContentLeavesTheExistingTargetAndNoTemporaryFile) {
    const std::string target = dir_.File("settings.ini");
    WriteFile(target, "[s]\nk=1\n");
    const AtomicWriteResult result = WriteFileAtomically(target, 0600, [](int fd) {
        EXPECT_EQ(::write(fd, "[s]\n", 4), 4);  // half of it, then the disk is full
        return ENOSPC;
    });
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(result.path, target);
    EXPECT_EQ(ReadFile(target), "[s]\nk=1\n");
    EXPECT_EQ(EntriesIn(dir_.path()), std::vector<std::string>{"settings.ini"});
}

TEST_F(AtomicFile, CreateNewNeverReplacesAnExistingFile) {
    const std::string target = dir_.File("key");
    const AtomicWriteResult first = WriteFileAtomically(target, "first", 0600, AtomicPlacement::CreateNew);
    EXPECT_TRUE(first) << first.Describe();
    const AtomicWriteResult second = WriteFileAtomically(target, "second", 0600, AtomicPlacement::CreateNew);
    EXPECT_EQ(second.error, EEXIST);
    EXPECT_EQ(ReadFile(target), "first");
    EXPECT_EQ(PermissionsOf(target), 0600u);
    EXPECT_EQ(EntriesIn(dir_.path()), std::vector<std::string>{"key"});
}

}  // namespace

namespace {

// A writer killed in the middle of its write leaves its temporary file; the
// next write of the same file removes it, and nothing else: not a file of
// another target, not one that merely looks alike, not one whose writer still
// runs, not one of another account.
TEST_F(AtomicFile, TheNextWriteRemovesTheTemporaryFileOfAKilledWriterAndNoOther) {
    const std::string target = dir_.File("settings.ini");
    WriteFile(target, "old\n");
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        WriteFileAtomically(target, 0600, [&](int fd) {
            (void)!::write(fd, "half", 4);
            (void)!::write(started[1], "x", 1);
            ::pause();  // killed here
            return 0;
        });
        ::_exit(0);
    }
    ::close(started[1]);
    char go;
    ASSERT_EQ(::read(started[0], &go, 1), 1);
    ::close(started[0]);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);

    std::vector<std::string> expected = EntriesIn(dir_.path());
    ASSERT_EQ(expected.size(), 2u) << "the killed writer's temporary file";
    const std::string dead = std::to_string(killed);
    std::vector<std::string> kept = {
        "other.ini.tmp-" + dead + "-abcdef",    // another target's
        "settings.ini.tmp-1-abcdef",            // its writer (init) runs
        "settings.ini.tmp-" + dead + "-abcde",  // not a name of ours
        "settings.ini.tmp-" + dead + "-abcdef1",
        "settings.ini.tmp--abcdef",
        "settings.ini.backup",
        "xsettings.ini.tmp-" + dead + "-abcdef",
    };
    if (::geteuid() == 0) kept.push_back("settings.ini.tmp-" + dead + "-nobody");
    for (const std::string& name : kept) WriteFile(dir_.File(name), "kept\n");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir_.File(kept.back()).c_str(), 65534, 65534), 0);
    }

    ASSERT_TRUE(WriteFileAtomically(target, "new\n", 0600));
    EXPECT_EQ(ReadFile(target), "new\n");
    kept.push_back("settings.ini");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(EntriesIn(dir_.path()), kept);
}

}  // namespace
