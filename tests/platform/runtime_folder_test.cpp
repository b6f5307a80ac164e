#include "platform/runtime_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/win32_errors.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using platform::FileDescriptor;
using platform::OpenPrivateFolderIn;
using platform::win32::kErrorAccessDenied;
using platform::win32::kErrorSuccess;
using testing_support::TempDir;
using testing_support::WriteFile;

// The name the opened folder must have, "discovery-1000" for uid 1000. The tests look for the
// folder under it, so a change of naming has to be made here too.
std::string FolderName(uid_t owner) {
    return "discovery-" + std::to_string(owner);
}

// The entry itself, not what a link points to.
struct stat EntryOf(const std::string& path) {
    // Zeroed because a failed lstat is recorded without stopping the test, and callers still read
    // the fields.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Here stat follows links, unlike EntryOf, so a link counts as the folder it points to. An invalid
// descriptor or a failed call gives false.
bool SameFolder(const FileDescriptor& opened, const std::string& path) {
    struct stat left {
    }, right{};
    return opened.valid() && ::fstat(opened.get(), &left) == 0 && ::stat(path.c_str(), &right) == 0 &&
           left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

TEST(PrivateFolder, IsCreatedPrivateAndThenReused) {
    TempDir base;
    const std::string path = base.File(FolderName(::getuid()));
    for (const char* round : {"created", "reused"}) {
        SCOPED_TRACE(round);
        FileDescriptor folder;
        std::string why;
        EXPECT_EQ(OpenPrivateFolderIn(base.path(), FolderName(::getuid()), ::getuid(), folder, why),
                  kErrorSuccess);
        EXPECT_TRUE(SameFolder(folder, path));
        const struct stat entry = EntryOf(path);
        EXPECT_TRUE(S_ISDIR(entry.st_mode));
        EXPECT_EQ(entry.st_mode & 07777, 0700u);
    }
}

// What another account could have left at the folder's path. Each is refused
// and stays as it was: no mode is changed, no link is followed.
struct UnfitFolder {
    const char* what;
    uid_t ownerOffset;  // the folder is asked for getuid() + this
    // An ASSERT in one of these functions leaves just that function; the test itself goes on.
    std::function<void(const std::string& path, const TempDir& elsewhere)> make;
};

const UnfitFolder kUnfitFolders[] = {
    {"a link to a private folder", 0,
     [](const std::string& path, const TempDir& elsewhere) {
         ASSERT_EQ(::symlink(elsewhere.path().c_str(), path.c_str()), 0);
     }},
    {"a folder others may read", 0,
     [](const std::string& path, const TempDir&) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         // The umask trims the mode given to mkdir but not the one given to chmod. With umask 077,
         // mkdir alone would turn 0705 into an acceptable 0700.
         ASSERT_EQ(::chmod(path.c_str(), 0705), 0);
     }},
    {"a folder its group may write", 0,
     [](const std::string& path, const TempDir&) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(path.c_str(), 0730), 0);
     }},
    // Made by this account for another one, which is what an attacker does.
    {"a folder of another account", 1,
     [](const std::string& path, const TempDir&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    {"a file", 0, [](const std::string& path, const TempDir&) { WriteFile(path, ""); }},
};

TEST(PrivateFolder, AnUnfitEntryIsRefusedAndLeftAlone) {
    for (const UnfitFolder& unfit : kUnfitFolders) {
        SCOPED_TRACE(unfit.what);
        TempDir base;
        TempDir elsewhere;  // private, so only the link's own entry can fail the check
        const uid_t owner = ::getuid() + unfit.ownerOffset;
        const std::string path = base.File(FolderName(owner));
        unfit.make(path, elsewhere);
        const struct stat before = EntryOf(path);
        const struct stat target = EntryOf(elsewhere.path());

        FileDescriptor folder(::open("/", O_RDONLY | O_CLOEXEC));
        std::string why;
        EXPECT_EQ(OpenPrivateFolderIn(base.path(), FolderName(owner), owner, folder, why),
                  kErrorAccessDenied);
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(folder.valid()) << "a refusal holds nothing";

        const struct stat after = EntryOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(EntryOf(elsewhere.path()).st_mode, target.st_mode);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
}

// The places a user's processes may see: the variable as their environment
// has it, the system folder and the home as the system has them.
class RuntimeFolderPlaces : public ::testing::Test {
protected:
    RuntimeFolderPlaces() {
        EXPECT_EQ(::mkdir(variable_.c_str(), 0700), 0);
        EXPECT_EQ(::mkdir(system_.c_str(), 0700), 0);
        EXPECT_EQ(::mkdir(home_.c_str(), 0700), 0);
    }

    // Opens the folder among `places`; `expected` is its path, or empty when
    // none is fit and the cause must be told.
    void ExpectFolder(const platform::RuntimeFolderPlaces& places, const std::string& expected,
                      const std::string& cause = "") {
        FileDescriptor folder;
        std::string why;
        const uint32_t error = platform::OpenRuntimeFolderAmong(places, ::getuid(), folder, why);
        if (expected.empty()) {
            EXPECT_NE(error, kErrorSuccess);
            EXPECT_FALSE(folder.valid());
            EXPECT_NE(why.find(cause), std::string::npos) << why;
            return;
        }
        ASSERT_EQ(error, kErrorSuccess) << why;
        EXPECT_TRUE(SameFolder(folder, expected));
    }

    TempDir root_;
    const std::string variable_ = root_.File("session");
    const std::string system_ = root_.File("system");
    const std::string home_ = root_.File("home");
    const std::string inHome_ = home_ + "/.discovery-" + std::to_string(::getuid());
};

TEST_F(RuntimeFolderPlaces, TheVariableServesOnlyWhenItIsAPrivateAbsoluteFolder) {
    const std::string open = root_.File("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string link = root_.File("link");
    ASSERT_EQ(::symlink(variable_.c_str(), link.c_str()), 0);
    // The private folder by a path relative to the working folder.
    std::string relative;
    for (const char c : std::filesystem::current_path().string())
        if (c == '/') relative += "../";
    relative += variable_.substr(1);

    const struct {
        const char* what;
        std::optional<std::string> variable;
        const std::string& expected;
    } kCases[] = {
        {"a private folder", variable_, variable_},
        // A process with the session's value and one without share the guard.
        {"the system folder", system_, system_},
        {"unset", std::nullopt, system_},
        {"empty", "", system_},
        {"relative", relative, system_},
        {"open to others", open, system_},
        {"a link", link, system_},
        {"missing", root_.File("none"), system_},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ExpectFolder({c.variable, system_, home_}, c.expected);
    }
}

// Without the system folder the home serves, where no other account can
// create anything first; a home that others may write in is no safe place.
TEST_F(RuntimeFolderPlaces, WithoutTheSystemFolderTheHomeServesOrTheCauseIsTold) {
    ExpectFolder({std::nullopt, root_.File("no-system"), home_}, inHome_);
    EXPECT_EQ(EntryOf(inHome_).st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(EntryOf(inHome_).st_mode));
    ExpectFolder({std::nullopt, root_.File("no-system"), home_}, inHome_);  // reused

    ASSERT_EQ(::chmod(home_.c_str(), 0777), 0);
    ExpectFolder({std::nullopt, root_.File("no-system"), home_}, "", "may write");
    ExpectFolder({std::nullopt, root_.File("no-system"), ""}, "", "XDG_RUNTIME_DIR is not set");
}

// What another account may have prepared is never used, and never keeps the
// user from the next place. A second process, running as that account,
// prepares it.
TEST_F(RuntimeFolderPlaces, AnotherAccountsFoldersAreSkipped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(::chmod(root_.path().c_str(), 0711), 0);  // the other account passes through
    const std::string theirs = root_.File("theirs");
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(1);
        const std::string inside = theirs + "/run";
        ::_exit(::mkdir(inside.c_str(), 0700) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string prepared = theirs + "/run";

    ExpectFolder({prepared, system_, home_}, system_);
    ExpectFolder({std::nullopt, prepared, home_}, inHome_);
    ExpectFolder({std::nullopt, prepared, theirs}, "", "home");
}

}  // namespace
