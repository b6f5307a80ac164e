// The commands name the file and the cause when a registry store cannot be
// read or written, or the key file of the ID files is refused, and exit 1;
// run as a user runs them, each case with stores, a key and a profile of its
// own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string DiscoveryProgram() {
    return testing_support::BuildBinFolder() + "/discovery";
}

// Where a case keeps its files; every path of a case is below `dir`.
struct CaseFolder {
    const TempDir dir;
    const std::string store = dir.File("store/hkcu.db");
    const std::string key = dir.File("config/discovery/IdFileCipher.key");
    const std::string idFile = dir.File("user.id");
    ScopedEnv hkcu{"DISCOVERY_HKCU_DB", store};
    ScopedEnv hklm{"DISCOVERY_HKLM_DB", dir.File("machine/hklm.db")};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    ScopedEnv profile{"USERPROFILE", dir.File("profile")};
};

// `text` with every "{dir}" replaced by the case's folder.
std::string InFolder(std::string text, const CaseFolder& folder) {
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, folder.dir.path());
    return text;
}

using Prepare = std::function<void(const CaseFolder&)>;

void StoreIsAFolder(const CaseFolder& folder) {
    std::filesystem::create_directories(folder.store);
}

void StoreIsNoStore(const CaseFolder& folder) {
    std::filesystem::create_directories(std::filesystem::path(folder.store).parent_path());
    WriteFile(folder.store, "[Software]\nnot a registry store\n");
}

// A file where the store's folder would be.
void StoreFolderIsAFile(const CaseFolder& folder) {
    WriteFile(folder.dir.File("store"), "");
}

// A store with a key in it, in a folder nobody but root may search.
void StoreFolderClosed(const CaseFolder& folder) {
    const ProcessResult added =
        testing_support::RunProgram(DiscoveryProgram(), {"reg", "add", "HKCU\\Software\\Test", "/f"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    ASSERT_EQ(::chmod(folder.dir.File("store").c_str(), 0), 0);
}

// An intact ID file, written with the per-user key the command made.
void WriteIdFile(const CaseFolder& folder) {
    const ProcessResult written = testing_support::RunProgram(
        DiscoveryProgram(),
        {"id-file", "write", folder.idFile, "--user", "u", "--auth", "SHA", "--priv", "none"},
        "secret-one\n");
    ASSERT_EQ(written.exitCode, 0) << written.err;
}

Prepare KeyWithMode(mode_t mode) {
    return [mode](const CaseFolder& folder) {
        WriteIdFile(folder);
        ASSERT_EQ(::chmod(folder.key.c_str(), mode), 0);
    };
}

void KeyOfAnotherUser(const CaseFolder& folder) {
    WriteIdFile(folder);
    ASSERT_EQ(::chown(folder.key.c_str(), 4242, 4242), 0);
}

void KeyCut(const CaseFolder& folder) {
    WriteIdFile(folder);
    ASSERT_EQ(::truncate(folder.key.c_str(), 31), 0);
}

void KeyGone(const CaseFolder& folder) {
    WriteIdFile(folder);
    ASSERT_TRUE(std::filesystem::remove(folder.key));
}

struct ErrorCase {
    const char* name;
    Prepare prepare;
    std::vector<std::string> args;  // "{dir}": the case's folder
    std::string line;               // a whole line of standard error
    int exitCode = 1;
};

void RunCases(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseFolder folder;
        c.prepare(folder);
        if (::testing::Test::HasFatalFailure()) return;
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(InFolder(arg, folder));
        // A password on standard input for the cases that write an ID file.
        const ProcessResult result = testing_support::RunProgram(DiscoveryProgram(), args, "secret-one\n");
        // Open again, so that the folder can be removed.
        std::filesystem::permissions(folder.dir.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        if (std::filesystem::is_directory(folder.dir.File("store")))
            std::filesystem::permissions(folder.dir.File("store"), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        const std::string line = InFolder(c.line, folder);
        EXPECT_NE(("\n" + result.err).find("\n" + line + "\n"), std::string::npos)
            << "expected the line: " << line << "\nin: " << result.err;
        EXPECT_EQ(result.out, "") << "nothing is shown on defaults";
        EXPECT_EQ(result.err.find("secret-one"), std::string::npos);
    }
}

const std::string kStore = "'{dir}/store/hkcu.db'";
const std::string kKey = "'{dir}/config/discovery/IdFileCipher.key'";
const std::string kTooOpen =
    " are too open; it must be readable by its owner only (0600), or also by its group (0640), and "
    "writable by nobody else";

// The causes that stop root as well as anyone else.
TEST(CommandErrors, UnreadableStoresAndRefusedKeysAreNamedWithTheirCause) {
    RunCases({
        {"settings: store is a folder",
         StoreIsAFolder,
         {"settings", "show", "--caller-mode", "163"},
         "discovery settings: cannot read the registry store " + kStore + ": Is a directory"},
        {"settings --json: store is not a store",
         StoreIsNoStore,
         {"settings", "show", "--caller-mode", "141", "--json"},
         "discovery settings: cannot read the registry store " + kStore +
             ": not a registry store (file is not a database)"},
        {"reg query: store is a folder",
         StoreIsAFolder,
         {"reg", "query", "HKCU"},
         "ERROR: Cannot read the registry store " + kStore + ": Is a directory"},
        {"reg query: store is not a store",
         StoreIsNoStore,
         {"reg", "query", "HKCU\\Software\\Test", "/v", "A"},
         "ERROR: Cannot read the registry store " + kStore +
             ": not a registry store (file is not a database)"},
        {"reg add: store is not a store",
         StoreIsNoStore,
         {"reg", "add", "HKCU\\Software\\Test", "/v", "A", "/d", "1", "/f"},
         "ERROR: Cannot write the registry store " + kStore +
             ": not a registry store (file is not a database)"},
        {"reg add: the store's folder is a file",
         StoreFolderIsAFile,
         {"reg", "add", "HKCU\\Software\\Test", "/f"},
         "ERROR: Cannot write the registry store " + kStore +
             ": cannot make the folder {dir}/store: Not a directory"},
        {"id-file read: key open to others",
         KeyWithMode(0644),
         {"id-file", "read", "{dir}/user.id"},
         "cannot decrypt {dir}/user.id: Permissions 0644 for " + kKey + kTooOpen},
        {"id-file read: key writable by its group",
         KeyWithMode(0660),
         {"id-file", "read", "{dir}/user.id", "--json"},
         "cannot decrypt {dir}/user.id: Permissions 0660 for " + kKey + kTooOpen},
        {"id-file write: key open to others",
         KeyWithMode(0604),
         {"id-file", "write", "{dir}/other.id", "--user", "u", "--auth", "MD5", "--priv", "none"},
         "cannot write {dir}/other.id: Permissions 0604 for " + kKey + kTooOpen},
        {"id-file read: key cut short",
         KeyCut,
         {"id-file", "read", "{dir}/user.id"},
         "cannot decrypt {dir}/user.id: the key file " + kKey + " holds 31 bytes, not a key of 32"},
        {"id-file read: key gone",
         KeyGone,
         {"id-file", "read", "{dir}/user.id"},
         "cannot decrypt {dir}/user.id: there is no key file " + kKey +
             " yet (the first ID file written makes it)"},
    });
}

TEST(CommandErrors, AKeyFileOfAnotherUserIsNamedWithItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    RunCases({
        {"id-file read: key of uid 4242",
         KeyOfAnotherUser,
         {"id-file", "read", "{dir}/user.id"},
         "cannot decrypt {dir}/user.id: " + kKey + " is owned by uid 4242, not by you (uid 0) or root"},
    });
}

TEST(CommandErrors, AStoreInAFolderThatCannotBeSearchedIsNamed) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    RunCases({
        {"settings: store folder closed",
         StoreFolderClosed,
         {"settings", "show", "--caller-mode", "163"},
         "discovery settings: cannot read the registry store " + kStore + ": Permission denied"},
        {"reg query: store folder closed",
         StoreFolderClosed,
         {"reg", "query", "HKCU"},
         "ERROR: Cannot read the registry store " + kStore + ": Permission denied"},
    });
}

// A discovery on defaults instead of the user's settings would search other
// networks, with other credentials, and could not record its list: the
// command refuses to run. In the lab, since a run that went ahead would send.
TEST(CommandErrors, DiscoverRefusesAnUnreadableStore) {
    LAB_REQUIRED();
    const lab::Lab lab(lab::LabLayout{});
    struct Case {
        const char* name;
        Prepare prepare;
        const char* cause;
    };
    for (const auto& [name, prepare, cause] :
         {Case{"store is a folder", StoreIsAFolder, "Is a directory"},
          Case{"store is not a store", StoreIsNoStore, "not a registry store (file is not a database)"}}) {
        SCOPED_TRACE(name);
        const CaseFolder folder;
        prepare(folder);
        const ProcessResult result =
            lab.RunInManager(DiscoveryProgram(), {"discover", "--caller-mode", "163", "--timeout", "3"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(InFolder(
                      "discovery discover: cannot read the registry store " + kStore + ": " + cause + "\n",
                      folder)),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
