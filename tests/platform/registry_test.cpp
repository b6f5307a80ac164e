/*
 * Exercises the registry, which keeps keys and typed values in one store file for each hive and
 * answers with Win32 result codes. The fixture gives its tests stores of their own; the remaining
 * tests set the environment variables themselves, to choose the path or to spoil the file or its
 * folder. Besides the result code, a failed access can leave a fault record that outlasts the
 * call, so the tests of it clear the record, make one call and fetch it at once. File modes and
 * the umask are put back before the results are checked.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_errors.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace platform;
using namespace platform::win32;
using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::TempDir;

constexpr auto kUser = RegistryHive::CurrentUser;
constexpr auto kMachine = RegistryHive::LocalMachine;

// False for whatever reason stat fails, so a path inside a folder that may not be searched counts
// as absent too.
bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
// the zeroed struct gives 0 on top of the failed check.
mode_t PermissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> NamesOf(const std::vector<RegistryValue>& values) {
    std::vector<std::string> names;
    for (const auto& value : values) names.push_back(value.name);
    return names;
}

// Data of another length than four bytes gives 0. The bytes are copied, not cast, so their
// alignment does not matter, and they are read in the order of the machine.
uint32_t DwordOf(const RegistryValue& value) {
    uint32_t number = 0;
    if (value.data.size() == 4) std::memcpy(&number, value.data.data(), 4);
    return number;
}

class Registry : public ::testing::Test {
protected:
    // Uses EXPECT because the fatal ASSERT needs a function that returns void. After a failure the
    // caller still gets a key, so a test that depends on it has to check for itself.
    RegistryKey CreateKey(RegistryHive hive, const std::string& path) {
        RegistryKey key;
        EXPECT_EQ(RegistryKey::Create(hive, path, key), kErrorSuccess) << path;
        return key;
    }

    ScopedRegistry registry_;
};

TEST_F(Registry, StoreThatDoesNotExistHasNoKeysAndReadingDoesNotCreateIt) {
    RegistryKey key;
    EXPECT_EQ(RegistryKey::Open(kUser, "Software\\Maker", RegistryAccess::Read, key), kErrorFileNotFound);
    EXPECT_FALSE(key.IsOpen());
    // Write access makes no difference here: opening needs an existing key, and creating one is
    // left to Create.
    EXPECT_EQ(RegistryKey::Open(kUser, "Software\\Maker", RegistryAccess::Write, key), kErrorFileNotFound);
    // The empty path stands for the root of the hive, and even that is not found while the store
    // has no file.
    EXPECT_EQ(RegistryKey::Open(kMachine, "", RegistryAccess::Read, key), kErrorFileNotFound);
    EXPECT_EQ(DeleteRegistryTree(kUser, "Software"), kErrorFileNotFound);
    // Checked last, after the reads, the write access and the delete have all had their chance to
    // create a file.
    EXPECT_FALSE(FileExists(registry_.hkcuPath()));
    EXPECT_FALSE(FileExists(registry_.hklmPath()));
}

TEST_F(Registry, CreateMakesEveryLevelAndOpenFindsItInAnyCase) {
    // The leading, doubled and trailing backslashes are there to be dropped; path() gives the
    // three names joined by single ones.
    const RegistryKey created = CreateKey(kUser, "\\Software\\\\Maker\\Discovery\\");
    ASSERT_TRUE(created.IsOpen());
    EXPECT_EQ(created.path(), "Software\\Maker\\Discovery");

    RegistryKey parent;
    ASSERT_EQ(RegistryKey::Open(kUser, "SOFTWARE\\maker", RegistryAccess::Write, parent), kErrorSuccess);
    std::vector<std::string> subKeys;
    ASSERT_EQ(parent.EnumSubKeys(subKeys), kErrorSuccess);
    // The names listed are those of the direct subkeys, in the spelling they were created with,
    // not as full paths.
    EXPECT_EQ(subKeys, std::vector<std::string>{"Discovery"});

    // Creating an existing key in another case opens it, adding nothing.
    CreateKey(kUser, "software\\MAKER\\discovery");
    ASSERT_EQ(parent.EnumSubKeys(subKeys), kErrorSuccess);
    EXPECT_EQ(subKeys, std::vector<std::string>{"Discovery"});

    RegistryKey missing;
    EXPECT_EQ(RegistryKey::Open(kUser, "Software\\Maker\\Other", RegistryAccess::Read, missing),
              kErrorFileNotFound);
}

TEST_F(Registry, ClosedKeyAnswersInvalidHandle) {
    RegistryKey key = CreateKey(kUser, "Software\\Maker");
    ASSERT_EQ(key.SetDword("Interval", 5), kErrorSuccess);
    key.Close();
    RegistryKey neverOpened;
    // A key that was open once and one that was not must answer alike. The value set above exists
    // in the store, so kErrorFileNotFound would be the wrong answer for either.
    for (const RegistryKey* closed : {&key, &neverOpened}) {
        uint32_t size = 4;
        uint8_t data[4];
        RegistryValue value;
        std::vector<RegistryValue> values;
        std::vector<std::string> names;
        EXPECT_EQ(closed->QueryValue("Interval", nullptr, data, &size), kErrorInvalidHandle);
        EXPECT_EQ(closed->GetValue("Interval", value), kErrorInvalidHandle);
        EXPECT_EQ(closed->SetDword("Interval", 6), kErrorInvalidHandle);
        EXPECT_EQ(closed->DeleteValue("Interval"), kErrorInvalidHandle);
        EXPECT_EQ(closed->EnumValues(values), kErrorInvalidHandle);
        EXPECT_EQ(closed->EnumSubKeys(names), kErrorInvalidHandle);
    }
}

TEST_F(Registry, ValuesRoundTripWithTheirTypes) {
    const RegistryKey key = CreateKey(kUser, "Software\\Maker");
    // Starts with a zero byte, so a value treated as text would be cut to nothing.
    const uint8_t blob[] = {0x00, 0xFF, 0x10};
    ASSERT_EQ(key.SetString("Community", "public"), kErrorSuccess);
    // Four different bytes make the stored order visible: the row below expects 04 03 02 01, the
    // lowest byte first.
    ASSERT_EQ(key.SetDword("Timeout", 0x01020304), kErrorSuccess);
    ASSERT_EQ(key.SetValue("Blob", kRegBinary, blob, sizeof blob), kErrorSuccess);
    // A null pointer is accepted together with size 0 and stores a value that exists but has no
    // data.
    ASSERT_EQ(key.SetValue("Empty", kRegBinary, nullptr, 0), kErrorSuccess);
    // The empty name is a valid one and stands for the default value of the key.
    ASSERT_EQ(key.SetString("", "default value"), kErrorSuccess);

    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // Strings are stored with their terminating zero, so "public" takes 7 bytes, not 6.
    const std::vector<Case> cases = {
        {"Community", kRegSz, {'p', 'u', 'b', 'l', 'i', 'c', 0}},
        {"Timeout", kRegDword, {0x04, 0x03, 0x02, 0x01}},
        {"Blob", kRegBinary, {0x00, 0xFF, 0x10}},
        {"Empty", kRegBinary, {}},
        {"", kRegSz, {'d', 'e', 'f', 'a', 'u', 'l', 't', ' ', 'v', 'a', 'l', 'u', 'e', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a type that no row uses, so a query that leaves it alone would be noticed.
        uint32_t type = kRegNone;
        uint8_t buffer[32];
        // Goes in as the room in the buffer and comes back as the length of the data. It has to be
        // set again for each row; the 7 left by "Community" would be too small for the 14 bytes of
        // the default value.
        uint32_t size = sizeof buffer;
        ASSERT_EQ(key.QueryValue(c.name, &type, buffer, &size), kErrorSuccess);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), c.data);
    }
}

TEST_F(Registry, QueryTellsTheSizeNeeded) {
    const RegistryKey key = CreateKey(kUser, "Software\\Maker");
    ASSERT_EQ(key.SetString("Community", "public"), kErrorSuccess);

    // Without a buffer the query succeeds and only reports the size: six letters and the
    // terminator make 7.
    uint32_t size = 0;
    EXPECT_EQ(key.QueryValue("Community", nullptr, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(size, 7u);

    uint8_t small[4] = {'#', '#', '#', '#'};
    // Room for 4 of the 7 bytes gives kErrorMoreData, and the size still comes back as the 7
    // needed, so a caller can allocate and ask again.
    size = sizeof small;
    uint32_t type = kRegNone;
    EXPECT_EQ(key.QueryValue("Community", &type, small, &size), kErrorMoreData);
    EXPECT_EQ(size, 7u);

    uint8_t exact[7];
    size = sizeof exact;
    EXPECT_EQ(key.QueryValue("Community", nullptr, exact, &size), kErrorSuccess);
    // The length 7 is given on both sides so that the terminating zero is compared as well.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exact), 7), std::string("public", 7));

    // Set again before the query for a missing name, so that the buffer is large enough and the
    // name is the one thing wrong.
    size = sizeof exact;
    EXPECT_EQ(key.QueryValue("Missing", &type, exact, &size), kErrorFileNotFound);
    EXPECT_EQ(key.DeleteValue("Missing"), kErrorFileNotFound);
}

TEST_F(Registry, ValueNamesIgnoreCaseAndAReplacedValueKeepsItsPlace) {
    const RegistryKey key = CreateKey(kUser, "Software\\Maker");
    ASSERT_EQ(key.SetDword("First", 1), kErrorSuccess);
    ASSERT_EQ(key.SetDword("Second", 2), kErrorSuccess);
    ASSERT_EQ(key.SetDword("Third", 3), kErrorSuccess);
    // Replaces the number with a text under another spelling. The old entry takes the new type and
    // data but keeps its first spelling, "Second", and its place between the other two.
    ASSERT_EQ(key.SetString("SECOND", "two"), kErrorSuccess);

    std::vector<RegistryValue> values;
    ASSERT_EQ(key.EnumValues(values), kErrorSuccess);
    EXPECT_EQ(NamesOf(values), (std::vector<std::string>{"First", "Second", "Third"}));
    // Fatal, since values[1] is read next.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].type, kRegSz);
    EXPECT_EQ(values[1].data, (std::vector<uint8_t>{'t', 'w', 'o', 0}));

    RegistryValue third;
    ASSERT_EQ(key.GetValue("tHIRD", third), kErrorSuccess);
    EXPECT_EQ(DwordOf(third), 3u);

    // Deleting ignores case too, and the values that remain keep their order.
    ASSERT_EQ(key.DeleteValue("first"), kErrorSuccess);
    ASSERT_EQ(key.EnumValues(values), kErrorSuccess);
    EXPECT_EQ(NamesOf(values), (std::vector<std::string>{"Second", "Third"}));
}

TEST_F(Registry, NamesOverTheLimitsAreInvalidParameters) {
    const RegistryKey key = CreateKey(kUser, "Software");
    RegistryKey other;
    // The limit of 255 characters holds for one name in the path, not for the path as a whole:
    // "Software\" and 255 letters make 264 characters and are accepted below. One letter more is
    // refused, by Create and Open alike.
    EXPECT_EQ(RegistryKey::Create(kUser, "Software\\" + std::string(256, 'k'), other),
              kErrorInvalidParameter);
    EXPECT_EQ(RegistryKey::Open(kUser, "Software\\" + std::string(256, 'k'), RegistryAccess::Read, other),
              kErrorInvalidParameter);
    EXPECT_EQ(RegistryKey::Create(kUser, "Software\\" + std::string(255, 'k'), other), kErrorSuccess);
    // Value names have a limit of their own: 16383 characters pass and 16384 do not.
    EXPECT_EQ(key.SetDword(std::string(16384, 'v'), 1), kErrorInvalidParameter);
    EXPECT_EQ(key.SetDword(std::string(16383, 'v'), 1), kErrorSuccess);
}

TEST_F(Registry, DeleteTreeRemovesTheKeyItsSubkeysAndTheirValues) {
    // Stays open across the delete and is read through afterwards, to show that a sibling of the
    // deleted key is left alone.
    const RegistryKey kept = CreateKey(kUser, "Software\\Maker\\Kept");
    ASSERT_EQ(kept.SetDword("Stays", 3), kErrorSuccess);
    // Created last, so that keys made again after the delete may get the
    // same row ids as the deleted ones.
    ASSERT_EQ(CreateKey(kUser, "Software\\Maker\\Old\\Deeper").SetDword("Deep", 1), kErrorSuccess);
    // Creating "Deeper" has already made "Old", so this opens it and gives the upper level a value
    // too.
    ASSERT_EQ(CreateKey(kUser, "Software\\Maker\\Old").SetDword("Shallow", 2), kErrorSuccess);

    EXPECT_EQ(DeleteRegistryTree(kUser, "software\\maker\\old"), kErrorSuccess);
    // The same tree in its original spelling: the delete in small letters has removed it, so there
    // is nothing left to find.
    EXPECT_EQ(DeleteRegistryTree(kUser, "Software\\Maker\\Old"), kErrorFileNotFound);

    RegistryKey key;
    EXPECT_EQ(RegistryKey::Open(kUser, "Software\\Maker\\Old\\Deeper", RegistryAccess::Read, key),
              kErrorFileNotFound);
    ASSERT_EQ(RegistryKey::Open(kUser, "Software\\Maker", RegistryAccess::Read, key), kErrorSuccess);
    std::vector<std::string> subKeys;
    ASSERT_EQ(key.EnumSubKeys(subKeys), kErrorSuccess);
    EXPECT_EQ(subKeys, std::vector<std::string>{"Kept"});
    RegistryValue stays;
    EXPECT_EQ(kept.GetValue("Stays", stays), kErrorSuccess);

    // A key made again at the same place starts empty.
    std::vector<RegistryValue> values;
    ASSERT_EQ(CreateKey(kUser, "Software\\Maker\\Old").EnumValues(values), kErrorSuccess);
    EXPECT_TRUE(values.empty());
    // Asked for the deeper level too, since a delete that cleared the values of the top key alone
    // would leave "Deep" behind.
    ASSERT_EQ(CreateKey(kUser, "Software\\Maker\\Old\\Deeper").EnumValues(values), kErrorSuccess);
    EXPECT_TRUE(values.empty());

    // The root of a hive cannot be deleted. A lone backslash comes down to the same empty path, so
    // it is refused in the same way.
    EXPECT_EQ(DeleteRegistryTree(kUser, ""), kErrorAccessDenied);
    EXPECT_EQ(DeleteRegistryTree(kUser, "\\"), kErrorAccessDenied);
}

TEST_F(Registry, KeyDeletedWhileOpenAnswersKeyDeleted) {
    const RegistryKey key = CreateKey(kUser, "Software\\Maker\\Discovery");
    ASSERT_EQ(key.SetDword("Interval", 5), kErrorSuccess);
    // Deletes the parent, so the open key goes as a part of the tree and not by its own name.
    ASSERT_EQ(DeleteRegistryTree(kUser, "Software\\Maker"), kErrorSuccess);

    uint32_t size = 4;
    uint8_t data[4];
    RegistryValue value;
    std::vector<RegistryValue> values;
    std::vector<std::string> names;
    // The key object is still open, which is why the answer differs from the kErrorInvalidHandle
    // of a closed key. It also differs from kErrorFileNotFound, which would mean that the value
    // alone is missing.
    EXPECT_EQ(key.QueryValue("Interval", nullptr, data, &size), kErrorKeyDeleted);
    EXPECT_EQ(key.GetValue("Interval", value), kErrorKeyDeleted);
    EXPECT_EQ(key.SetDword("Interval", 6), kErrorKeyDeleted);
    EXPECT_EQ(key.DeleteValue("Interval"), kErrorKeyDeleted);
    EXPECT_EQ(key.EnumValues(values), kErrorKeyDeleted);
    EXPECT_EQ(key.EnumSubKeys(names), kErrorKeyDeleted);

    // Writing through the deleted key did not bring it back.
    RegistryKey reopened;
    EXPECT_EQ(RegistryKey::Open(kUser, "Software\\Maker\\Discovery", RegistryAccess::Read, reopened),
              kErrorFileNotFound);
}

TEST_F(Registry, WriteAccessToAReadOnlyStoreIsDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    TempDir folder;
    // Points the machine hive at a folder made by this test, whose modes it can change freely. The
    // key has to be written before the modes are taken away.
    ScopedEnv store("DISCOVERY_HKLM_DB", folder.File("hklm.db"));
    ASSERT_EQ(CreateKey(kMachine, "Software\\Maker").SetDword("Interval", 5), kErrorSuccess);
    ASSERT_EQ(::chmod(folder.File("hklm.db").c_str(), 0444), 0);
    // The folder loses write permission along with the file, so no new file can be made beside the
    // store either.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);

    RegistryKey key;
    // The results are gathered first and checked once the modes are back, since the folder has to
    // be writable again for its contents to be removed.
    const uint32_t writeResult = RegistryKey::Open(kMachine, "Software\\Maker", RegistryAccess::Write, key);
    // Uses the same key object again: the write access that failed does not stand in the way of a
    // read access.
    const uint32_t readResult = RegistryKey::Open(kMachine, "Software\\Maker", RegistryAccess::Read, key);
    RegistryValue value;
    const uint32_t getResult = key.GetValue("Interval", value);
    // Tried through the key opened for reading, which has to refuse the write while still giving
    // the value.
    const uint32_t setResult = key.SetDword("Interval", 6);
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(folder.File("hklm.db").c_str(), 0644);

    EXPECT_EQ(writeResult, kErrorAccessDenied);
    EXPECT_EQ(readResult, kErrorSuccess);
    EXPECT_EQ(getResult, kErrorSuccess);
    EXPECT_EQ(DwordOf(value), 5u);
    EXPECT_EQ(setResult, kErrorAccessDenied);
}

// A store that is there but cannot be used keeps its Win32 results; the
// fault says which file and why, for the messages of the callers.
TEST(RegistryStoreFault, NamesTheFileAndTheCause) {
    struct Case {
        const char* name;
        // Plants something in the place of the store before it is used. The lambdas below capture
        // nothing, so they convert to this plain function pointer.
        void (*prepare)(const std::string& folder);
        bool write;         // Create, else Open for reading
        uint32_t result;    // the Win32 result, as before there was a fault
        std::string cause;  // empty: no fault
    };
    // The result can depend on the access while the cause does not: a folder in the store's place
    // gives kErrorRegistryIo when read and kErrorAccessDenied when written, both with "Is a
    // directory". A file of other content gives kErrorRegistryIo either way. A store that is
    // merely missing is no fault at all.
    const std::vector<Case> cases = {
        {"store missing", [](const std::string&) {}, false, kErrorFileNotFound, ""},
        {"store is a folder", [](const std::string& folder) { ::mkdir((folder + "/hkcu.db").c_str(), 0700); },
         false, kErrorRegistryIo, "Is a directory"},
        {"store is a folder, written",
         [](const std::string& folder) { ::mkdir((folder + "/hkcu.db").c_str(), 0700); }, true,
         kErrorAccessDenied, "Is a directory"},
        {"store is no store",
         [](const std::string& folder) { testing_support::WriteFile(folder + "/hkcu.db", "not a store\n"); },
         false, kErrorRegistryIo, "not a registry store (file is not a database)"},
        {"store is no store, written",
         [](const std::string& folder) { testing_support::WriteFile(folder + "/hkcu.db", "not a store\n"); },
         true, kErrorRegistryIo, "not a registry store (file is not a database)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ScopedEnv store("DISCOVERY_HKCU_DB", folder.File("hkcu.db"));
        c.prepare(folder.path());
        // Comes right before the one call under test, so a fault found afterwards cannot stem from
        // an earlier row.
        ClearRegistryStoreFault();
        RegistryKey key;
        const uint32_t rc = c.write ? RegistryKey::Create(kUser, "Software\\Maker", key)
                                    : RegistryKey::Open(kUser, "Software\\Maker", RegistryAccess::Read, key);
        EXPECT_EQ(rc, c.result);
        const std::optional<RegistryStoreFault> fault = LastRegistryStoreFault();
        if (c.cause.empty()) {
            // The streamed text is evaluated when the check fails, and then there is a fault to
            // read from.
            EXPECT_FALSE(fault.has_value()) << fault->cause;
            continue;
        }
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->hive, kUser);
        EXPECT_EQ(fault->path, folder.File("hkcu.db"));
        EXPECT_EQ(fault->writing, c.write);
        EXPECT_EQ(fault->cause, c.cause);
        // For the folder row this reads: cannot read the registry store '<path>': Is a directory.
        EXPECT_EQ(DescribeRegistryStoreFault(*fault), std::string(c.write ? "cannot write" : "cannot read") +
                                                          " the registry store '" + folder.File("hkcu.db") +
                                                          "': " + c.cause);
    }
}

TEST(RegistryStoreFault, AFolderThatCannotBeSearchedIsAFaultNotAMissingStore) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    TempDir folder;
    ScopedEnv store("DISCOVERY_HKCU_DB", folder.File("closed/hkcu.db"));
    RegistryKey key;
    // Makes the folder "closed" along with the store, as the chmod that follows relies on.
    ASSERT_EQ(RegistryKey::Create(kUser, "Software\\Maker", key), kErrorSuccess);
    // Without search permission the system answers "permission denied" for the path instead of "no
    // such file", though the store is there.
    ASSERT_EQ(::chmod(folder.File("closed").c_str(), 0), 0);
    ClearRegistryStoreFault();
    const uint32_t rc = RegistryKey::Open(kUser, "Software\\Maker", RegistryAccess::Read, key);
    const std::optional<RegistryStoreFault> fault = LastRegistryStoreFault();
    ::chmod(folder.File("closed").c_str(), 0700);
    // The result code is the same as for a missing store, so the fault is what tells the two
    // apart.
    EXPECT_EQ(rc, kErrorFileNotFound) << "the result stays as it was";
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->cause, "Permission denied");
}

// Write access to a store that this user cannot write names the file, or the
// folder where the journal would go.
TEST(RegistryStoreFault, AStoreThatCannotBeWrittenNamesWhatIsReadOnly) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
    struct Case {
        const char* name;
        mode_t fileMode, folderMode;
        std::string cause;  // "{folder}": the store's folder
    };
    // Both rows give kErrorAccessDenied. In the first the file itself is closed to writing and the
    // cause stands alone; in the second the file is writable but nothing can be created next to
    // it, so the cause goes on to name the folder.
    const std::vector<Case> cases = {
        {"read-only file", 0444, 0755, "Permission denied"},
        {"read-only folder", 0644, 0555, "Permission denied (the folder {folder})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ScopedEnv store("DISCOVERY_HKCU_DB", folder.File("hkcu.db"));
        RegistryKey key;
        // The store has to exist, with the key in it, before the modes change; otherwise the later
        // Open could fail because the key is missing.
        ASSERT_EQ(RegistryKey::Create(kUser, "Software\\Maker", key), kErrorSuccess);
        ASSERT_EQ(::chmod(folder.File("hkcu.db").c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
        ClearRegistryStoreFault();
        const uint32_t rc = RegistryKey::Open(kUser, "Software\\Maker", RegistryAccess::Write, key);
        const std::optional<RegistryStoreFault> fault = LastRegistryStoreFault();
        ::chmod(folder.path().c_str(), 0755);
        EXPECT_EQ(rc, kErrorAccessDenied);
        ASSERT_TRUE(fault.has_value());
        // The path is that of the store file in both rows, even where the folder is to blame; the
        // folder appears in the cause alone.
        EXPECT_EQ(fault->path, folder.File("hkcu.db"));
        EXPECT_TRUE(fault->writing);
        std::string cause = c.cause;
        // The temporary folder is not known when the table is built, so its path goes in here,
        // over the 8 characters of the placeholder. The first row has no placeholder and stays as
        // it is.
        if (const size_t at = cause.find("{folder}"); at != std::string::npos)
            cause.replace(at, 8, folder.path());
        EXPECT_EQ(fault->cause, cause);
    }
}

TEST_F(Registry, CurrentUserAndLocalMachineAreSeparateStores) {
    ASSERT_EQ(CreateKey(kUser, "Software\\Maker").SetDword("Where", 1), kErrorSuccess);
    RegistryKey key;
    // The same path in the other hive is not found, and the failed look-up must not create a store
    // file for it.
    EXPECT_EQ(RegistryKey::Open(kMachine, "Software\\Maker", RegistryAccess::Read, key), kErrorFileNotFound);
    EXPECT_FALSE(FileExists(registry_.hklmPath()));

    ASSERT_EQ(CreateKey(kMachine, "Software\\Maker").SetDword("Where", 2), kErrorSuccess);
    EXPECT_TRUE(FileExists(registry_.hklmPath()));
    // Both stores now hold the same path and value name, so the number is what shows which store
    // was read. The numbers are unsigned to match the type that DwordOf returns.
    for (const auto& [hive, where] : {std::pair{kUser, 1u}, std::pair{kMachine, 2u}}) {
        SCOPED_TRACE(RegistryHiveName(hive));
        RegistryValue value;
        ASSERT_EQ(RegistryKey::Open(hive, "Software\\Maker", RegistryAccess::Read, key), kErrorSuccess);
        ASSERT_EQ(key.GetValue("Where", value), kErrorSuccess);
        EXPECT_EQ(DwordOf(value), where);
    }
}

TEST(RegistryDatabasePath, FollowsTheEnvironment) {
    struct Case {
        const char* label;
        // An absent value unsets the variable, while an empty string sets it to nothing; the last
        // row needs that difference.
        std::optional<std::string> hkcu, hklm, xdg, home;
        std::string userPath, machinePath;
    };
    // For the user store its own variable comes first, then an absolute XDG folder, then ".config"
    // under the home folder. The machine store follows its own variable or stays at its fixed
    // path: the XDG and home values do not move it in these rows.
    const std::vector<Case> cases = {
        {"explicit stores", "/a/cu.db", "/b/lm.db", "/xdg", "/home/u", "/a/cu.db", "/b/lm.db"},
        {"XDG config folder", std::nullopt, std::nullopt, "/xdg", "/home/u", "/xdg/discovery/hkcu.db",
         "/var/lib/discovery/hklm.db"},
        {"no XDG config folder", std::nullopt, std::nullopt, std::nullopt, "/home/u",
         "/home/u/.config/discovery/hkcu.db", "/var/lib/discovery/hklm.db"},
        {"relative XDG config folder is ignored", std::nullopt, std::nullopt, "xdg", "/home/u",
         "/home/u/.config/discovery/hkcu.db", "/var/lib/discovery/hklm.db"},
        {"empty store variables are unset ones", "", "", "/xdg", "/home/u", "/xdg/discovery/hkcu.db",
         "/var/lib/discovery/hklm.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each row and undone at its end, so no setting carries over to the next.
        ScopedEnv hkcu("DISCOVERY_HKCU_DB", c.hkcu);
        ScopedEnv hklm("DISCOVERY_HKLM_DB", c.hklm);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(RegistryDatabasePath(kUser), c.userPath);
        EXPECT_EQ(RegistryDatabasePath(kMachine), c.machinePath);
    }
}

TEST(RegistryStoreFile, NewCurrentUserStoreIsPrivate) {
    TempDir config;
    ScopedEnv hkcu("DISCOVERY_HKCU_DB", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    // Under this mask a file made with the usual 0666 would get 0644 and a folder 0755. The 0600
    // and 0700 expected below must therefore come from the store's own code. The mask belongs to
    // the process, so it is restored before an ASSERT can end the test.
    const mode_t oldMask = ::umask(022);
    RegistryKey key;
    const uint32_t rc = RegistryKey::Create(kUser, "Software\\Maker", key);
    ::umask(oldMask);
    ASSERT_EQ(rc, kErrorSuccess);
    EXPECT_EQ(PermissionsOf(config.File("discovery/hkcu.db")), 0600u);
    EXPECT_EQ(PermissionsOf(config.File("discovery")), 0700u);
}

// Each writer process stores its own values in one key, all at once.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kValuesEach = 300;
    // Holds the writers back until they have all been started. The read in a writer ends when no
    // process has the write end open any more, which is why each child first closes its own copy
    // and the parent closes the last one after the loop.
    int startGate[2];
    ASSERT_EQ(::pipe(startGate), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_NE(pid, -1);
        // The child leaves through _exit, so it runs neither the destructors of the fixture nor
        // the rest of the test program. The exit codes 2, 3 and 4 tell a failed Create, a failed
        // SetDword and a broken gate apart.
        if (pid == 0) {
            ::close(startGate[1]);
            char byte;
            // Returns at end of file, once the parent has closed its end.
            if (::read(startGate[0], &byte, 1) != 0) ::_exit(4);
            // Opened after the fork, so each writer works through a key of its own and shares none
            // with the parent.
            RegistryKey key;
            if (RegistryKey::Create(kUser, "Software\\Maker\\Shared", key) != kErrorSuccess) ::_exit(2);
            for (int n = 0; n < kValuesEach; ++n) {
                const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(n);
                // Writer and index can both be read from the number, since the index stays below
                // 300: writer 2 stores 200007 under "w2_7".
                if (key.SetDword(name, static_cast<uint32_t>(writer * 100000 + n)) != kErrorSuccess)
                    ::_exit(3);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    ::close(startGate[0]);
    ::close(startGate[1]);
    // All writers must have ended before the key is read, or values still on their way would count
    // as lost.
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }

    RegistryKey key;
    ASSERT_EQ(RegistryKey::Open(kUser, "Software\\Maker\\Shared", RegistryAccess::Read, key), kErrorSuccess);
    std::vector<RegistryValue> values;
    ASSERT_EQ(key.EnumValues(values), kErrorSuccess);
    // Starts with the 900 names that were written and loses each one that is found, so what
    // remains is what got lost.
    std::set<std::string> missing;
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int n = 0; n < kValuesEach; ++n)
            missing.insert("w" + std::to_string(writer) + "_" + std::to_string(n));
    }
    for (const auto& value : values) {
        // Takes the name apart again: in "w2_17" the underscore is at 2, so one character from
        // position 1 gives writer 2, and the rest gives 17.
        const size_t underscore = value.name.find('_');
        const int writer = std::stoi(value.name.substr(1, underscore - 1));
        const int n = std::stoi(value.name.substr(underscore + 1));
        EXPECT_EQ(DwordOf(value), static_cast<uint32_t>(writer * 100000 + n)) << value.name;
        missing.erase(value.name);
    }
    // The count catches extra or doubled entries, which the set of missing names would not show.
    EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kValuesEach));
    // The first missing name is read when the check fails, so the set is not empty then.
    EXPECT_TRUE(missing.empty()) << missing.size() << " values lost, e.g. " << *missing.begin();
}

}  // namespace
