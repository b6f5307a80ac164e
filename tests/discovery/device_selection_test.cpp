// The web page address of a listed device, and the record of the list and
// the chosen device in the user's section of the per-user INI file.
#include "discovery/device_selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caller/language_library.h"
#include "lab/lab.h"
#include "platform/ini_file.h"
#include "snmp/enterprise.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using discovery::DiscoveredDevice;
using testing_support::ScopedEnv;

TEST(DeviceLink, WebPageAddressesAndTheLongAddressRule) {
    struct Row {
        const char* address;
        const char* web;
        bool staysForFoundProduct;
    };
    const Row rows[] = {
        {"10.1.2.3", "http://10.1.2.3:8080", false},
        {"fe80::1", "http://[fe80::1]:8080", false},
        {"2001:db8::5", "http://[2001:db8::5]:8080", false},
        {"fe80::1%seg0", "http://[fe80::1%25seg0]:8080", false},
        // One colon is no IPv6 address: the IPX form network:node.
        {"00000000:ffffffffffff", "http://00000000:ffffffffffff:8080", true},
        {"0000000:ffffffffffff", "http://0000000:ffffffffffff:8080", false},
        // A long IPv6 address keeps its link.
        {"2001:db8:1234:5678:9abc:def0:1234:5678", "http://[2001:db8:1234:5678:9abc:def0:1234:5678]:8080",
         false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(discovery::WebPageAddress(row.address), row.web) << row.address;
        EXPECT_EQ(discovery::LinkStaysForFoundProduct(row.address), row.staysForFoundProduct) << row.address;
    }
}

class SelectionStoreTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the environment overrides still hold during the
    // reset. SelectedDeviceLab inherits it and needs it, because its SetUp writes to the
    // CallContext singleton, which outlives a fixture.
    void TearDown() override { testing_support::ResetSharedCallState(); }

    std::string IniText() { return testing_support::ReadFile(iniPath_); }

    testing_support::TempDir dir_;
    const std::string profile_ = dir_.File("profile");
    const std::string iniPath_ = profile_ + "/.ambrel/Discovery.ini";
    ScopedEnv userProfile_{"USERPROFILE", profile_};
    ScopedEnv userName_{"USERNAME", "tester"};
    const caller::LanguageLibrary language_ = testing_support::CurrentCaller().LoadLanguageLibrary();
};

// The initialisers run name, address, version, location, model, while the INI keys run address,
// name, location, model, version.
const DiscoveredDevice kLobby{"Lobby scanner", "198.51.100.2", "V1/V2", "Ground floor", "Rowan 2400"};
const DiscoveredDevice kOffice{"Office MFP", "fe80::3%seg0", "V3", "First floor", "Hazel 1430"};
const DiscoveredDevice kArchive{"Archive", "198.51.100.5", "V1/V2", "Basement", "Rowan 2650"};

TEST_F(SelectionStoreTest, TheSectionHoldsExactlyTheListAndTheSelection) {
    ASSERT_TRUE(language_);
    // Another user's section stays as it is.
    std::filesystem::create_directories(profile_ + "/.ambrel");
    ASSERT_TRUE(platform::ReplaceIniSection(iniPath_, "someone", {{"Address0", "192.0.2.1"}}));
    struct Case {
        const char* name;
        std::vector<DiscoveredDevice> rows;
        std::optional<size_t> selected;
        std::optional<std::string> community;
        std::string section;
    };
    const Case cases[] = {
        {"an empty list keeps only the community",
         {},
         std::nullopt,
         "user-community",
         "[tester]\nSNMPCommunityName=user-community\n"},
        {"an empty list without community empties the section", {}, std::nullopt, std::nullopt, ""},
        {"one row selected",
         {kLobby},
         0,
         std::nullopt,
         "[tester]\nAddress0=198.51.100.2\nName0=Lobby scanner\nLocation0=Ground floor\nModel0=Rowan 2400\n"
         "SNMP Version0=V1/V2\nLast Selected IP=198.51.100.2\nLast Selected Name=Lobby scanner\n"
         "Last Selected Location=Ground floor\nLast Selected Model=Rowan 2400\n"
         "Last Selected SNMP Version=V1/V2\n"},
        {"three rows, the second selected",
         {kLobby, kOffice, kArchive},
         1,
         "c",
         "[tester]\nSNMPCommunityName=c\n"
         "Address0=198.51.100.2\nName0=Lobby scanner\nLocation0=Ground floor\nModel0=Rowan 2400\n"
         "SNMP Version0=V1/V2\n"
         "Address1=fe80::3%seg0\nName1=Office MFP\nLocation1=First floor\nModel1=Hazel 1430\nSNMP "
         "Version1=V3\n"
         "Address2=198.51.100.5\nName2=Archive\nLocation2=Basement\nModel2=Rowan 2650\nSNMP Version2=V1/V2\n"
         "Last Selected IP=fe80::3%seg0\nLast Selected Name=Office MFP\nLast Selected Location=First floor\n"
         "Last Selected Model=Hazel 1430\nLast Selected SNMP Version=V3\n"},
        {"no selection: no Last Selected keys",
         {kArchive},
         std::nullopt,
         "",
         "[tester]\nAddress0=198.51.100.5\nName0=Archive\nLocation0=Basement\nModel0=Rowan 2650\n"
         "SNMP Version0=V1/V2\n"},
        {"a device text with a line break is stored on one line",
         {{"Two\nlines", "198.51.100.9", "V1/V2", "a\r\nb", "m"}},
         std::nullopt,
         std::nullopt,
         "[tester]\nAddress0=198.51.100.9\nName0=Two lines\nLocation0=a  b\nModel0=m\nSNMP Version0=V1/V2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of an earlier dialog, more than this one lists.
        ASSERT_TRUE(platform::ReplaceIniSection(
            iniPath_, "tester", {{"Address5", "192.0.2.5"}, {"Last Selected IP", "192.0.2.5"}}));
        EXPECT_EQ(discovery::StoreDeviceSelection(c.rows, c.selected, c.community, language_),
                  discovery::SelectionStored::Stored);
        EXPECT_EQ(IniText(), "[someone]\nAddress0=192.0.2.1\n" + c.section);
    }
}

TEST_F(SelectionStoreTest, WithoutAFolderForTheUserFileNothingIsStored) {
    testing_support::WriteFile(dir_.File("a-file"), "not a folder");
    // Overrides the fixture's USERPROFILE with a regular file, beneath which no .ambrel folder can
    // be created.
    ScopedEnv profile("USERPROFILE", dir_.File("a-file"));
    EXPECT_EQ(discovery::StoreDeviceSelection({kLobby}, 0, std::nullopt, language_),
              discovery::SelectionStored::NoUserFile);
    EXPECT_EQ(testing_support::ReadFile(dir_.File("a-file")), "not a folder");
}

TEST_F(SelectionStoreTest, AUserCommunityNeedsTheUsersSectionWithANonEmptyValue) {
    struct Case {
        const char* name;
        // nullopt means that no file is written at all, which differs from a file lacking the key.
        std::optional<std::string> text;
        bool has;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"another user's section", "[someone]\nSNMPCommunityName=c\n", false},
        {"the section in another case", "[Tester]\nSNMPCommunityName=c\n", false},
        {"an empty value", "[tester]\nSNMPCommunityName=\n", false},
        {"no value", "[tester]\nAddress0=x\n", false},
        {"a value", "[tester]\nSNMPCommunityName=c\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the case before. remove only returns false when nothing is there, so
        // the first pass works even though the folder does not exist yet.
        std::filesystem::remove(iniPath_);
        if (c.text) {
            std::filesystem::create_directories(profile_ + "/.ambrel");
            testing_support::WriteFile(iniPath_, *c.text);
        }
        EXPECT_EQ(discovery::HasUserCommunity(language_), c.has);
    }
}

// A selected row's device is asked for its sysObjectID with the row's
// version and the caller's stored SNMPv3 credentials.
class SelectedDeviceLab : public SelectionStoreTest {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        lab::DeviceSetup device;
        device.sysObjectId = snmp::EnterpriseOid(".2.3.30.1");
        device.users = {kSurveyor};
        layout.devices.push_back(device);
        // A device with SNMPv1 switched off.
        lab::DeviceSetup v2cOnly;
        v2cOnly.sysObjectId = snmp::EnterpriseOid(".2.3.30.2");
        v2cOnly.communityVersions = "v2c";
        layout.devices.push_back(v2cOnly);
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        testing_support::CallAs(caller::kLegacyDiscoveryCaller163);
        store::IdFileItems items;
        items.user = kSurveyor.name;
        items.authPassword = kSurveyor.authPassword;
        items.privPassword = kSurveyor.privPassword;
        items.authProtocol = snmp::kAuthHmacSha;
        items.privProtocol = snmp::kPrivCfbAes128;
        std::filesystem::create_directories(profile_ + "/.ambrel");
        ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), goodIdFile_, items));
        testing_support::WriteFile(brokenIdFile_, "not an ID file");
    }
    void StoreSettings(int version, const std::string& idFile) {
        ASSERT_TRUE(platform::ReplaceIniSection(
            iniPath_, "SNMP", {{"SNMPVersion", std::to_string(version)}, {"IDFilePath", idFile}}));
    }

    static inline const lab::V3User kSurveyor{"surveyor", "SHA", "auth-secret-7", "AES", "priv-secret-7"};
    static std::unique_ptr<lab::Lab> lab_;
    // Base class members are built first, so dir_ is ready for use here.
    const std::string goodIdFile_ = dir_.File("good.id");
    const std::string brokenIdFile_ = dir_.File("broken.id");
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
};

std::unique_ptr<lab::Lab> SelectedDeviceLab::lab_;

TEST_F(SelectedDeviceLab, TheVersionTheRowWasFoundWithAndTheStoredIdFileDecideTheRequest) {
    using snmp::SnmpVersion;
    struct Case {
        const char* name;
        size_t device;
        SnmpVersion heard;  // the version the row's discovery heard
        int storedVersion;
        bool goodIdFile;
        bool idFileFailed;
        bool answered;
    };
    const Case cases[] = {
        {"a V1/V2 row asks with SNMPv1", 0, SnmpVersion::V1, 3, false, false, true},
        {"a V1/V2 row heard by SNMPv2c asks with SNMPv2c", 1, SnmpVersion::V2c, 1, false, false, true},
        {"SNMPv1 gets no answer from a device without it", 1, SnmpVersion::V1, 1, false, false, false},
        {"a V3 row with the stored ID file", 0, SnmpVersion::V3, 3, true, false, true},
        {"a V3 row of a caller that stores both versions", 0, SnmpVersion::V3, 13, true, false, true},
        {"an ID file that does not decrypt asks nothing", 0, SnmpVersion::V3, 3, false, true, false},
        {"a stored SNMPv1 leaves the request without a user", 0, SnmpVersion::V3, 1, true, false, false},
    };
    lab::ScopedManagerNamespace inside(*lab_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSettings(c.storedVersion, c.goodIdFile ? goodIdFile_ : brokenIdFile_);
        const discovery::SelectedDeviceReply reply =
            discovery::AskSelectedDevice(lab_->device(c.device).ipv4, c.heard,
                                         testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
        const std::string sysObjectId = snmp::EnterpriseOid(c.device == 0 ? ".2.3.30.1" : ".2.3.30.2");
        EXPECT_EQ(reply.idFileFailed, c.idFileFailed);
        EXPECT_EQ(reply.sysObjectId, c.answered ? std::optional<std::string>(sysObjectId) : std::nullopt);
    }
}

}  // namespace
