// The SNMP settings dialog's store operations on its record of values: what
// each choice writes to the INI file and to the registry, what reading them
// back gives the dialog, and the user's read community.
#include "store/snmp_settings_values.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "store/community.h"
#include "store/settings_locations.h"
#include "store/snmp_credentials.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using platform::RegistryHive;
using platform::RegistryKey;
using store::SnmpSettingsValues;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

// The job monitor, a legacy tool application: its settings key.
constexpr int32_t kJobWatchCaller = 130;
// Spelled out by hand, so that the computed location is checked against an independent text.
const std::string kJobWatchKey = "Software\\Ambrel\\Discovery\\SNMP\\ZN-JobWatch";

// Keeps the permission bits and drops the file type. A failed stat gives -1 converted to mode_t,
// which no masked value can equal, so a missing file fails the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : static_cast<mode_t>(-1);
}

// What a store holds for one application.
struct Stored {
    // An empty text means the entry exists without a value, which several cases distinguish from
    // nullopt.
    std::optional<std::string> version;  // as text; nullopt: not stored
    std::optional<std::string> idFilePath;
    std::optional<std::string> lastSelected;
    bool operator==(const Stored&) const = default;
};

// GoogleTest calls this when a comparison fails. The quotes keep an empty text, shown as "", apart
// from a value that is not stored, shown as -.
void PrintTo(const Stored& stored, std::ostream* out) {
    const auto show = [](const std::optional<std::string>& text) { return text ? '"' + *text + '"' : "-"; };
    *out << "{" << show(stored.version) << ", " << show(stored.idFilePath) << ", "
         << show(stored.lastSelected) << "}";
}

// The record fields that reading fills.
struct ReadBack {
    // 0 is v1/v2, 1 is SNMPv3 and 2 is both; they are stored as the version codes 1, 3 and 13.
    int32_t radio;
    // 0 offers the ID file, 1 offers user name and password.
    int32_t option;
    std::string idFilePath;
    std::string idFile;
};

// Uses EXPECT throughout, so one run reports all the fields that differ; the caller's SCOPED_TRACE
// names the case.
void ExpectReadBack(const SnmpSettingsValues& values, const ReadBack& expected) {
    EXPECT_EQ(values.m_nSNMPVersion, expected.radio);
    EXPECT_EQ(values.m_nSNMPV3Option, expected.option);
    EXPECT_EQ(values.m_strIDFilePath, expected.idFilePath);
    EXPECT_EQ(values.m_strIDFile, expected.idFile);
}

class SettingsValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::CallAs(kJobWatchCaller);
        std::filesystem::create_directories(profile);
    }
    void TearDown() override { testing_support::CallAs(0); }

    std::string IniFile() const { return profile + "/.ambrel/Discovery.ini"; }

    Stored StoredInIni() const {
        return {platform::IniReadValue(IniFile(), "SNMP", "SNMPVersion"),
                platform::IniReadValue(IniFile(), "SNMP", "IDFilePath"),
                platform::IniReadValue(IniFile(), "SNMP", "LastSelectedIDFilePath")};
    }
    static Stored StoredInRegistry() {
        RegistryKey key;
        if (RegistryKey::Open(RegistryHive::CurrentUser, kJobWatchKey, platform::RegistryAccess::Read, key) !=
            platform::win32::kErrorSuccess)
            return {};
        const auto text = [&](const char* name) -> std::optional<std::string> {
            platform::RegistryValue value;
            if (key.GetValue(name, value) != platform::win32::kErrorSuccess) return std::nullopt;
            if (value.type == platform::kRegDword && value.data.size() == sizeof(uint32_t)) {
                uint32_t number = 0;
                std::memcpy(&number, value.data.data(), sizeof number);
                return std::to_string(number);
            }
            return std::string(value.data.begin(), value.data.end()).c_str();
        };
        return {text("SNMPVersion"), text("IDFilePath"), text("LastSelectedIDFilePath")};
    }
    // A record as the dialog has it after computing its locations.
    SnmpSettingsValues Values(int32_t radio, int32_t option, std::string idFilePath,
                              std::string idFile) const {
        SnmpSettingsValues values;
        values.m_caller = testing_support::CallerOf(kJobWatchCaller);
        store::ComputeSettingsLocations(values);
        values.m_nSNMPVersion = radio;
        values.m_nSNMPV3Option = option;
        values.m_strIDFilePath = std::move(idFilePath);
        values.m_strIDFile = std::move(idFile);
        values.m_bV3Allowed = true;
        return values;
    }
    // A record that reading must fill or, on failure, leave alone.
    static SnmpSettingsValues Untouched(bool v3Allowed) {
        SnmpSettingsValues values;
        values.m_nSNMPVersion = 9;
        values.m_nSNMPV3Option = 9;
        values.m_strIDFilePath = "untouched";
        values.m_strIDFile = "untouched";
        values.m_bV3Allowed = v3Allowed;
        values.m_strRegKeyPath = kJobWatchKey;
        return values;
    }

    testing_support::TempDir dir;
    testing_support::ScopedRegistry registry;
    const std::string profile = dir.File("profile");
    ScopedEnv userProfile{"USERPROFILE", profile};
    ScopedEnv userName{"USERNAME", "alice"};
    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    const std::string appIdFile = profile + "\\JobWatch\\JobWatch.id";
    const std::string chosen = "/media/ids/chosen.id";
    const std::string stored = "/old/stored.id";
};

TEST_F(SettingsValuesTest, TheLocationsOfTheCaller) {
    SnmpSettingsValues values = Values(0, 0, "", "");
    EXPECT_EQ(values.m_strRegKeyPath, kJobWatchKey);
    EXPECT_EQ(values.m_strAppIDFilePath, appIdFile);
}

// Each case writes a record, checks the three stored entries, then reads them into a fresh record.
// The option is not stored itself: reading derives it from the version and the path, so it can
// come back different from what was written.
TEST_F(SettingsValuesTest, IniRoundTrips) {
    struct Case {
        const char* name;
        SnmpSettingsValues values;
        bool applicationFileExists;
        Stored written;
        std::string idFileAfterWrite;
        ReadBack read;
    };
    // With the application file present, choosing a file under choice 2 stores 13, the
    // application's path and the chosen path as last selected. Without that file both entries fall
    // back to the previously stored path, although the record keeps the chosen one. On reading, an
    // SNMPv3 choice with a path gives option 0 and one without a path gives option 1; choice 0
    // gives option 0 either way.
    const std::vector<Case> cases = {
        {"v1/v2 only", Values(0, 0, "", ""), false, {"1", "", ""}, "", {0, 0, "", ""}},
        {"a generated ID file",
         Values(1, 1, appIdFile, ""),
         true,
         {"3", appIdFile, appIdFile},
         appIdFile,
         {1, 0, appIdFile, appIdFile}},
        {"a chosen file, copied to the application file",
         Values(2, 0, stored, chosen),
         true,
         {"13", appIdFile, chosen},
         chosen,
         {2, 0, appIdFile, chosen}},
        {"a chosen file without the application file",
         Values(2, 0, stored, chosen),
         false,
         {"13", stored, stored},
         chosen,
         {2, 0, stored, stored}},
        {"no chosen file", Values(1, 0, stored, ""), true, {"3", "", ""}, "", {1, 1, "", ""}},
        {"no chosen file, no application file",
         Values(1, 0, stored, ""),
         false,
         {"3", "", stored},
         "",
         {1, 1, "", stored}},
        {"user name and password without a file yet",
         Values(2, 1, "", chosen),
         false,
         {"13", "", ""},
         "",
         {2, 1, "", ""}},
        {"an unknown radio choice", Values(7, 0, "", ""), false, {"1", "", ""}, "", {0, 0, "", ""}},
        {"v1/v2 keeps the SNMPv3 paths",
         Values(0, 1, stored, ""),
         false,
         {"1", stored, stored},
         stored,
         {0, 0, stored, stored}},
    };
    // Taken by value because writing also changes the record: the generated case starts with an
    // empty m_strIDFile and ends with the application's path.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the INI file and the application file of the previous case, since the existence
        // of the latter decides which paths are written.
        std::filesystem::remove_all(profile);
        std::filesystem::create_directories(profile + "/JobWatch");
        if (c.applicationFileExists) WriteFile(profile + "/JobWatch/JobWatch.id", "id");
        ASSERT_TRUE(store::WriteToIni(c.values, language));
        EXPECT_EQ(StoredInIni(), c.written);
        EXPECT_EQ(c.values.m_strIDFile, c.idFileAfterWrite);

        // Reading starts from placeholder values, so the result can come only from the file and
        // not from the record just written.
        SnmpSettingsValues read = Untouched(true);
        ASSERT_TRUE(store::ReadFromIni(read, language));
        ExpectReadBack(read, c.read);
    }
}

// Unlike the INI form, choice 0 or an unknown choice stores no paths here, and the application's
// path is stored although no case creates that file.
TEST_F(SettingsValuesTest, RegistryRoundTrips) {
    struct Case {
        const char* name;
        SnmpSettingsValues values;
        Stored written;
        std::string idFileAfterWrite;
        ReadBack read;
    };
    // Reading gives option 1 when a path is stored, the reverse of the INI form: choice 2 with a
    // chosen file was written with option 0 and returns as {2, 1}. When only the version is
    // stored, the option is 0 and both paths are empty.
    const std::vector<Case> cases = {
        {"v1/v2 writes the version alone",
         Values(0, 1, stored, chosen),
         {"1", std::nullopt, std::nullopt},
         chosen,
         {0, 0, "", ""}},
        {"a generated ID file",
         Values(1, 1, appIdFile, ""),
         {"3", appIdFile, appIdFile},
         appIdFile,
         {1, 1, appIdFile, appIdFile}},
        {"a chosen file",
         Values(2, 0, stored, chosen),
         {"13", appIdFile, chosen},
         chosen,
         {2, 1, appIdFile, chosen}},
        {"an unknown radio choice",
         Values(-1, 0, stored, chosen),
         {"1", std::nullopt, std::nullopt},
         chosen,
         {0, 0, "", ""}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the paths of the chosen-file case would still be there for the last case,
        // which expects them not to be stored.
        platform::DeleteRegistryTree(RegistryHive::CurrentUser, kJobWatchKey);
        ASSERT_TRUE(store::WriteToRegistry(c.values));
        EXPECT_EQ(StoredInRegistry(), c.written);
        EXPECT_EQ(c.values.m_strIDFile, c.idFileAfterWrite);

        SnmpSettingsValues read = Untouched(true);
        ASSERT_TRUE(store::ReadFromRegistry(read));
        ExpectReadBack(read, c.read);
    }
}

TEST_F(SettingsValuesTest, WritingToTheRegistryFindsTheKeyItself) {
    SnmpSettingsValues values;
    values.m_caller = testing_support::CallerOf(kJobWatchCaller);
    values.m_nSNMPVersion = store::kRadioV1V2V3;
    ASSERT_TRUE(store::WriteToRegistry(values));
    EXPECT_EQ(values.m_strRegKeyPath, kJobWatchKey);
    EXPECT_EQ(StoredInRegistry(), (Stored{"13", appIdFile, ""}));
}

TEST_F(SettingsValuesTest, StoredVersionCodesGiveTheRadioChoice) {
    // Both stores hold an ID-file path; it is dropped with the combined
    // choice when SNMPv3 is not allowed. The INI form then offers the ID
    // file (option 0); the registry form offers user name and password
    // (option 1) whenever a path is kept.
    struct Case {
        int32_t code;
        bool v3Allowed;
        int32_t radio;
        bool pathKept;
        int32_t iniOption;
        int32_t registryOption;
    };
    // Only 13 depends on the permission: refused, it falls back to choice 0 and loses its path,
    // while 3 stays choice 1 with its path even then. Codes other than 3 and 13, such as 7, 0 and
    // -13, show choice 0 but keep the path.
    const std::vector<Case> cases = {
        {13, true, 2, true, 0, 1}, {13, false, 0, false, 0, 0}, {3, false, 1, true, 0, 1},
        {3, true, 1, true, 0, 1},  {1, true, 0, true, 0, 1},    {7, true, 0, true, 0, 1},
        {0, false, 0, true, 0, 1}, {-13, true, 0, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.v3Allowed ? " allowed" : " not allowed"));
        const std::string path = c.pathKept ? stored : "";
        std::filesystem::create_directories(profile + "/.ambrel");
        // Written as raw text, because codes such as 7 or -13 do not come out of the store's own
        // write.
        WriteFile(IniFile(), "[SNMP]\nSNMPVersion=" + std::to_string(c.code) + "\nIDFilePath=" + stored +
                                 "\nLastSelectedIDFilePath=" + chosen + "\n");
        SnmpSettingsValues fromIni = Untouched(c.v3Allowed);
        ASSERT_TRUE(store::ReadFromIni(fromIni, language));
        // The last selected file is expected in every case, even where the ID-file path is
        // dropped.
        ExpectReadBack(fromIni, {c.radio, c.iniOption, path, chosen});

        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kJobWatchKey, key),
                  platform::win32::kErrorSuccess);
        // The cast wraps -13 to 4294967283; reading must treat that as an unknown code and not as
        // 13.
        key.SetDword("SNMPVersion", static_cast<uint32_t>(c.code));
        key.SetString("IDFilePath", stored);
        key.SetString("LastSelectedIDFilePath", chosen);
        SnmpSettingsValues fromRegistry = Untouched(c.v3Allowed);
        ASSERT_TRUE(store::ReadFromRegistry(fromRegistry));
        ExpectReadBack(fromRegistry, {c.radio, c.registryOption, path, chosen});
    }
}

// The dialog reads "SNMPVersion" as four bytes of any type too; a text is
// no known code, so it shows the first choice.
TEST_F(SettingsValuesTest, TheRegistryVersionOfAnyTypeGivesTheRadioChoice) {
    // Type and bytes are given separately, so a case can pair a type with data of an unusual size.
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
        int32_t radio;
    };
    // The bytes count from the lowest, and those not stored count as zero: a single byte 3 is
    // still version 3. The text 3 begins with the character code 51, and the text 13 gives 49 + 51
    // * 256 = 13105, so both end at choice 0.
    const std::vector<Case> cases = {
        {"a four-byte binary", platform::kRegBinary, {3, 0, 0, 0}, 1},
        {"a four-byte binary of both", platform::kRegBinary, {13, 0, 0, 0}, 2},
        {"a DWORD of one byte", platform::kRegDword, {3}, 1},
        {"the text 3", platform::kRegSz, {'3', 0}, 0},
        {"the text 13", platform::kRegSz, {'1', '3', 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeleteRegistryTree(RegistryHive::CurrentUser, kJobWatchKey);
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kJobWatchKey, key),
                  platform::win32::kErrorSuccess);
        // Stores the bytes under the given type as they are, which SetDword could not do for a
        // one-byte or binary value.
        key.SetValue("SNMPVersion", c.type, c.data.data(), static_cast<uint32_t>(c.data.size()));
        key.SetString("IDFilePath", stored);
        key.SetString("LastSelectedIDFilePath", chosen);
        SnmpSettingsValues values = Untouched(true);
        EXPECT_TRUE(store::ReadFromRegistry(values));
        // The option is 1 even for an unrecognised version, because a path is stored.
        ExpectReadBack(values, {c.radio, 1, stored, chosen});
    }
}

// A failed read must return false and change nothing, so that the dialog keeps the values it had.
TEST_F(SettingsValuesTest, MissingAndDamagedStoresLeaveTheRecordAlone) {
    struct Case {
        const char* name;
        std::optional<std::string> ini;  // nullopt: no file
    };
    // The last text needs its explicit length of 10: it begins with a zero byte, and a plain
    // literal would end there and give an empty file.
    const std::vector<Case> iniCases = {
        {"no file", std::nullopt},
        {"sections but none named SNMP", "[alice]\nSNMPCommunityName=x\n[Other]\nSNMPVersion=3\n"},
        {"not an INI text", std::string("\0\x01\x02garbage", 10)},
    };
    for (const Case& c : iniCases) {
        SCOPED_TRACE(c.name);
        // Removes the whole folder, so the file of one case cannot serve the next.
        std::filesystem::remove_all(profile + "/.ambrel");
        if (c.ini) {
            std::filesystem::create_directories(profile + "/.ambrel");
            WriteFile(IniFile(), *c.ini);
        }
        SnmpSettingsValues values = Untouched(true);
        EXPECT_FALSE(store::ReadFromIni(values, language));
        ExpectReadBack(values, {9, 9, "untouched", "untouched"});
    }

    // One record goes through three failing reads: no key, a key without a version, and a version
    // of the wrong size. The check at the end covers the last two together.
    SnmpSettingsValues values = Untouched(true);
    EXPECT_FALSE(store::ReadFromRegistry(values)) << "no key";
    ExpectReadBack(values, {9, 9, "untouched", "untouched"});
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kJobWatchKey, key),
              platform::win32::kErrorSuccess);
    key.SetString("IDFilePath", stored);
    EXPECT_FALSE(store::ReadFromRegistry(values)) << "no SNMPVersion";
    // Four characters and the terminating zero make five bytes, one more than the version may
    // have.
    key.SetString("SNMPVersion", "0013");
    EXPECT_FALSE(store::ReadFromRegistry(values)) << "SNMPVersion longer than four bytes";
    ExpectReadBack(values, {9, 9, "untouched", "untouched"});
}

// A write drops the old section as a whole, including entries it does not know, but must leave the
// other sections alone, since the users' communities share the file.
TEST_F(SettingsValuesTest, WritingTheIniFileReplacesTheSnmpSectionOnly) {
    std::filesystem::create_directories(profile + "/.ambrel");
    WriteFile(IniFile(),
              "[SNMP]\nSNMPVersion=13\nStale=1\nIDFilePath=/x.id\n[alice]\nSNMPCommunityName=orchard\n");
    SnmpSettingsValues values = Values(0, 0, "", "");
    ASSERT_TRUE(store::WriteToIni(values, language));
    // An entry the store never writes shows whether the section was replaced or merely updated.
    EXPECT_EQ(platform::IniReadValue(IniFile(), "SNMP", "Stale"), std::nullopt);
    EXPECT_EQ(StoredInIni(), (Stored{"1", "", ""}));
    EXPECT_EQ(platform::IniReadValue(IniFile(), "alice", "SNMPCommunityName"), "orchard");
}

// Each case puts something in the way of the file; the write has to report that by returning
// false.
TEST_F(SettingsValuesTest, AnIniFileThatCannotBeWrittenFails) {
    struct Case {
        const char* name;
        std::function<void()> block;
    };
    // The first case puts a file where the profile folder belongs, so no folder can be made below
    // it; the second puts a folder where the INI file belongs.
    const std::vector<Case> cases = {
        {"the profile is a file",
         [&] {
             std::filesystem::remove_all(profile);
             WriteFile(profile, "");
         }},
        {"the INI file is a folder", [&] { std::filesystem::create_directories(IniFile()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the profile as a plain file, so it is removed and made again as a
        // folder before the next one.
        std::filesystem::remove_all(profile);
        std::filesystem::create_directories(profile);
        c.block();
        SnmpSettingsValues values = Values(1, 1, appIdFile, "");
        EXPECT_FALSE(store::WriteToIni(values, language));
    }
    // Nothing at all is written when the profile does not expand.
    std::filesystem::remove_all(profile);
    // At 301 characters the path is too long to expand.
    ScopedEnv tooLong("USERPROFILE", "/" + std::string(300, 'p'));
    SnmpSettingsValues values = Values(1, 1, appIdFile, "");
    EXPECT_FALSE(store::WriteToIni(values, language));
    // An expansion that failed to an empty text would turn the location into this folder at the
    // root, so its absence is checked.
    EXPECT_FALSE(std::filesystem::exists("/.ambrel"));
}

// The files can hold a community and the paths of ID files, so only their owner may have access:
// 0700 for folders, 0600 for the file.
TEST_F(SettingsValuesTest, TheStoreCreatesPrivateFilesAndFolders) {
    // Writing the settings creates the profile folder too, so its mode can be checked as well.
    std::filesystem::remove_all(profile);
    SnmpSettingsValues values = Values(0, 0, "", "");
    ASSERT_TRUE(store::WriteToIni(values, language));
    EXPECT_EQ(ModeOf(profile), 0700u);
    EXPECT_EQ(ModeOf(profile + "/.ambrel"), 0700u);
    EXPECT_EQ(ModeOf(IniFile()), 0600u);

    std::filesystem::remove_all(profile);
    // Writing the community does not create the profile folder, so the test makes it first and
    // then checks only the modes below it.
    std::filesystem::create_directories(profile);
    store::WriteCommNameToIni("orchard", language);
    EXPECT_EQ(ModeOf(profile + "/.ambrel"), 0700u);
    EXPECT_EQ(ModeOf(IniFile()), 0600u);
}

TEST_F(SettingsValuesTest, TheCommunityInTheUsersSection) {
    // The text is 264 bytes long. The limit of 259 would keep only the first half of the two-byte
    // character, so that character is dropped whole and 258 bytes remain.
    const std::string longCommunity = std::string(258, 'c') + "\xC3\xA9" + "tail";  // 'é' straddles byte 259
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file
        std::string community;
        std::string stored;
    };
    // The second case holds the entry twice, and the new value must be the one read back. An empty
    // community is stored as an empty entry, not removed.
    const std::vector<Case> cases = {
        {"a new file", std::nullopt, "orchard", "orchard"},
        {"replacing the user's value", "[alice]\nSNMPCommunityName=old\nSNMPCommunityName=older\n", "orchard",
         "orchard"},
        {"an empty community", "[alice]\nSNMPCommunityName=old\n", "", ""},
        {"a community over 259 bytes", std::nullopt, longCommunity, longCommunity.substr(0, 258)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(profile + "/.ambrel");
        if (c.before) {
            std::filesystem::create_directories(profile + "/.ambrel");
            // Another user's section comes first in the file, so a write that ignored the section
            // name would hit the wrong entry.
            WriteFile(IniFile(), "[bob]\nSNMPCommunityName=bobs\n" + *c.before);
        }
        store::WriteCommNameToIni(c.community, language);
        EXPECT_EQ(platform::IniReadValue(IniFile(), "alice", "SNMPCommunityName"), c.stored);
        if (c.before) {
            EXPECT_EQ(platform::IniReadValue(IniFile(), "bob", "SNMPCommunityName"), "bobs");
        }
    }
    // The folder is made one level deep only: without the profile folder
    // nothing is written.
    std::filesystem::remove_all(profile);
    store::WriteCommNameToIni("orchard", language);
    EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST_F(SettingsValuesTest, TheCommunityReadsBackAsWritten) {
    // A configured driver: the dialog writes with its language library, the
    // reader finds the same file through the library's own folder.
    LDDM::CDiscoveryModule& model = *LDDM::CDiscoveryModule::GetInstance();
    model.m_strLangDllPath = caller::kDefaultLanguageLibrary;
    testing_support::CallAs(caller::kConfiguredCaller);
    for (const std::string community : {"orchard", "grove 2"}) {
        store::WriteCommNameToIni(community, language);
        EXPECT_EQ(store::ReadCommName(), community);
    }
    model.m_strLangDllPath.clear();
}

TEST_F(SettingsValuesTest, TheCommunityOfAToolApplication) {
    const std::string keyPath = "Software\\Ambrel\\Discovery\\ZN-JobWatch\\DeviceFinder";
    // Plain one-byte characters, so the cut falls exactly at 259 bytes, with no character to drop
    // as in the INI test.
    const std::string longCommunity(300, 'c');
    for (const auto& [community, storedCommunity] : std::vector<std::pair<std::string, std::string>>{
             {"orchard", "orchard"}, {"", ""}, {longCommunity, longCommunity.substr(0, 259)}}) {
        SCOPED_TRACE(community.size());
        store::WriteCommNameToRegistry(keyPath, community);
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, keyPath, platform::RegistryAccess::Read, key),
                  platform::win32::kErrorSuccess);
        platform::RegistryValue value;
        ASSERT_EQ(key.GetValue("SNMPCommunityName", value), platform::win32::kErrorSuccess);
        EXPECT_EQ(value.type, platform::kRegSz);
        // The terminating zero belongs to the stored data: the longest community takes 259 + 1 =
        // 260 bytes.
        EXPECT_EQ(std::string(value.data.begin(), value.data.end()), storedCommunity + '\0');
        EXPECT_EQ(store::ReadCommNameFromRegistry(keyPath), storedCommunity);
    }
    // A missing key gives nullopt, whereas the stored empty community above reads back as an empty
    // text.
    EXPECT_EQ(store::ReadCommNameFromRegistry(keyPath + "\\Absent"), std::nullopt);
}

}  // namespace
