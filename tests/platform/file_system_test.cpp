/*
 * Checks folder creation, empty-file creation and file copying on a real file system, each test in
 * a TempDir of its own. A test prepares files, calls the platform functions and then looks at the
 * result from outside: return value, content, permission bits and, for copies, the number of
 * folder entries. The copy tests also look at what is left after calls that must fail.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

mode_t PermissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits, so a folder with st_mode 040700 compares equal to 0700.
    return info.st_mode & 07777;
}

int EntriesIn(const std::string& folder) {
    int count = 0;
    DIR* dir = ::opendir(folder.c_str());
    // -1 keeps a folder that cannot be opened apart from an empty one, which gives 0.
    if (!dir) return -1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    ::closedir(dir);
    return count;
}

TEST(FileSystem, FoldersAreCreatedPrivateAndOneLevelOnlyByCreateFolder) {
    TempDir dir;
    // This has to come before the next call, which creates the parent.
    EXPECT_FALSE(platform::CreateFolder(dir.File("a/b"))) << "the parent is missing";
    EXPECT_TRUE(platform::CreateFolder(dir.File("a")));
    EXPECT_FALSE(platform::CreateFolder(dir.File("a"))) << "it exists already";
    EXPECT_EQ(PermissionsOf(dir.File("a")), 0700u);

    // Backslash paths reach the file system with '/'.
    EXPECT_TRUE(platform::CreateFolderPath(dir.path() + "\\x\\y\\"));
    // A backslash is an ordinary character in a POSIX name, so finding x/y shows that the path was
    // split into two folders.
    EXPECT_TRUE(platform::FolderExists(dir.File("x/y")));
    EXPECT_EQ(PermissionsOf(dir.File("x")), 0700u);
    EXPECT_EQ(PermissionsOf(dir.File("x/y")), 0700u);
    EXPECT_TRUE(platform::CreateFolderPath(dir.File("x/y"))) << "an existing path is fine";

    WriteFile(dir.File("file"), "data");
    EXPECT_FALSE(platform::CreateFolderPath(dir.File("file/sub")));
    EXPECT_TRUE(platform::PathExists(dir.File("file")));
    EXPECT_FALSE(platform::FolderExists(dir.File("file")));
    EXPECT_FALSE(platform::PathExists(dir.File("none")));
    EXPECT_FALSE(platform::PathExists(""));
}

TEST(FileSystem, EmptyFileIsCreatedPrivateAndNeverOverwritten) {
    TempDir dir;
    EXPECT_TRUE(platform::CreateEmptyFile(dir.path() + "\\new.ini"));
    EXPECT_EQ(ReadFile(dir.File("new.ini")), "");
    EXPECT_EQ(PermissionsOf(dir.File("new.ini")), 0600u);
    WriteFile(dir.File("kept.ini"), "[SNMP]\n");
    // Success here means that the file exists, not that this call created it.
    EXPECT_TRUE(platform::CreateEmptyFile(dir.File("kept.ini")));
    EXPECT_EQ(ReadFile(dir.File("kept.ini")), "[SNMP]\n");
    ASSERT_TRUE(platform::CreateFolder(dir.File("folder")));
    EXPECT_FALSE(platform::CreateEmptyFile(dir.File("folder")));
    EXPECT_FALSE(platform::CreateEmptyFile(dir.File("missing/new.ini")));
}

TEST(FileSystem, CopyReplacesTheTargetWholeAndKeepsItsMode) {
    TempDir dir;
    const std::string big(300000, 'z');
    WriteFile(dir.File("from.id"), big);
    ASSERT_EQ(::chmod(dir.File("from.id").c_str(), 0644), 0);

    // A new target is private whatever the source's mode.
    EXPECT_TRUE(platform::CopyFileOver(dir.File("from.id"), dir.path() + "\\to.id"));
    EXPECT_EQ(ReadFile(dir.File("to.id")), big);
    EXPECT_EQ(PermissionsOf(dir.File("to.id")), 0600u);

    // After 300000 bytes a five-byte source shows truncation: plain overwriting would leave 299995
    // old bytes behind.
    WriteFile(dir.File("from.id"), "short");
    // 0640 differs from the 0600 of a new target and from the 0644 given to the source, so the
    // check below tells which mode was kept.
    ASSERT_EQ(::chmod(dir.File("to.id").c_str(), 0640), 0);
    EXPECT_TRUE(platform::CopyFileOver(dir.File("from.id"), dir.File("to.id")));
    EXPECT_EQ(ReadFile(dir.File("to.id")), "short");
    EXPECT_EQ(PermissionsOf(dir.File("to.id")), 0640u) << "an existing target keeps its mode";
    EXPECT_EQ(EntriesIn(dir.path()), 2) << "no temporary file is left behind";
}

TEST(FileSystem, FailedCopyLeavesTheTargetAsItWas) {
    TempDir dir;
    WriteFile(dir.File("to.id"), "old");
    EXPECT_FALSE(platform::CopyFileOver(dir.File("missing.id"), dir.File("to.id")));
    ASSERT_TRUE(platform::CreateFolder(dir.File("folder")));
    EXPECT_FALSE(platform::CopyFileOver(dir.File("folder"), dir.File("to.id"))) << "a folder is no file";
    EXPECT_FALSE(platform::CopyFileOver(dir.File("to.id"), dir.File("missing/to.id")));
    EXPECT_EQ(ReadFile(dir.File("to.id")), "old");
    // Just to.id and the folder remain, so the failed copies left no temporary file.
    EXPECT_EQ(EntriesIn(dir.path()), 2);
}

}  // namespace
