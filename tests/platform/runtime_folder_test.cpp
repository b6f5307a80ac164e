/*
 * Runs OpenPrivateFolderIn and OpenRuntimeFolder on real folders and compares the outcome with the
 * file system. The PrivateFolder tests pass a base folder and an owner id, then look at the error,
 * the descriptor and the entry named after that id. The RuntimeFolder test varies XDG_RUNTIME_DIR
 * and checks which folder comes back, with one under /tmp as the fallback. Folders are matched by
 * device and inode, not by path text.
 */
#include "platform/runtime_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
using platform::OpenRuntimeFolder;
using platform::win32::kErrorAccessDenied;
using platform::win32::kErrorSuccess;
using testing_support::ScopedEnv;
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
    // The base outlives both rounds, so the second finds the folder the first one made.
    for (const char* round : {"created", "reused"}) {
        SCOPED_TRACE(round);
        FileDescriptor folder;
        EXPECT_EQ(OpenPrivateFolderIn(base.path(), ::getuid(), folder), kErrorSuccess);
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
        // With offset 1, uid 1000 asks for the folder of 1001. The entry has the right name and
        // mode, so its owner is the reason to refuse it.
        const uid_t owner = ::getuid() + unfit.ownerOffset;
        const std::string path = base.File(FolderName(owner));
        unfit.make(path, elsewhere);
        const struct stat before = EntryOf(path);
        const struct stat target = EntryOf(elsewhere.path());

        // Starts out valid, so finding it invalid later proves that the refusal cleared it.
        FileDescriptor folder(::open("/", O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(OpenPrivateFolderIn(base.path(), owner, folder), kErrorAccessDenied);
        EXPECT_FALSE(folder.valid()) << "a refusal holds nothing";

        const struct stat after = EntryOf(path);
        // The same inode and mode mean the entry was neither replaced nor changed; the checks
        // below do the same for the link's target.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(EntryOf(elsewhere.path()).st_mode, target.st_mode);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
}

TEST(RuntimeFolder, IsXdgRuntimeDirOnlyWhenThatIsAPrivateAbsoluteFolder) {
    TempDir root;
    const std::string runtime = root.File("run");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::string open = root.File("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string link = root.File("link");
    // Points to the folder that is accepted under its own path, so a refusal is due to the link.
    ASSERT_EQ(::symlink(runtime.c_str(), link.c_str()), 0);
    // The private folder by a path relative to the working folder.
    std::string relative;
    // One "../" for each slash climbs to the root: "/home/me" gives "../../". The result names the
    // accepted folder, leaving relativeness as the reason to refuse it.
    for (const char c : std::filesystem::current_path().string())
        if (c == '/') relative += "../";
    relative += runtime.substr(1);
    const std::string tmpFolder = "/tmp/" + FolderName(::getuid());

    const struct {
        const char* what;
        std::optional<std::string> xdg;
        std::string expected;
    } kCases[] = {
        {"a private folder", runtime, runtime},
        {"unset", std::nullopt, tmpFolder},
        {"empty", "", tmpFolder},
        {"relative", relative, tmpFolder},
        {"open to others", open, tmpFolder},
        {"a link", link, tmpFolder},
        {"missing", root.File("none"), tmpFolder},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
        FileDescriptor folder;
        ASSERT_EQ(OpenRuntimeFolder(folder), kErrorSuccess);
        EXPECT_TRUE(SameFolder(folder, c.expected));
    }
    // The fallback cases have opened this folder by now. EntryOf does not follow links, so a link
    // to a private folder would fail here.
    EXPECT_EQ(EntryOf(tmpFolder).st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(EntryOf(tmpFolder).st_mode));
}

}  // namespace
