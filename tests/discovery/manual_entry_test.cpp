// A device entered by hand: the checks of the entry in their order, the
// test against the listed rows, and the check against the device with the
// caller's stored SNMP settings (real agents in the lab).
#include "discovery/manual_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "discovery/manual_entry_form.h"
#include "lab/lab.h"
#include "platform/environment.h"
#include "snmp/enterprise.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_check.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_settings_values.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using discovery::DiscoveredDevice;
using discovery::ManualEntryField;
using Result = discovery::ManualEntryCheck::Result;
using testing_support::ScopedEnv;
namespace refusal = discovery::manual_refusal;

// The form passes the name and location checks and has a single address kind selected, so a case
// that changes one field gets its refusal from that field. TCP/IP and IPv6 are both usable;
// selection is a separate flag, and it decides which address is checked.
discovery::ManualEntryForm Ipv4Form(const std::string& address) {
    discovery::ManualEntryForm form;
    form.name = "Annex printer";
    form.location = "Annex";
    form.ipv4 = address;
    form.tcpIpUsable = true;
    form.ipv6Usable = true;
    form.ipv4Selected = true;
    return form;
}

discovery::ManualEntryForm Ipv6Form(const std::string& address) {
    discovery::ManualEntryForm form = Ipv4Form("");
    form.ipv4Selected = false;
    form.ipv6Selected = true;
    form.ipv6 = address;
    return form;
}

discovery::ManualEntryForm IpxForm(const std::string& network, const std::string& node) {
    discovery::ManualEntryForm form = Ipv4Form("10.0.0.1");
    form.ipxUsable = true;
    form.ipxNetwork = network;
    form.ipxNode = node;
    return form;
}

TEST(ManualEntryForm, EachCheckInItsOrderWithItsStringAndField) {
    // A refusal of 0 with the field None means the entry is accepted. The address is the text to
    // list the device under; it is empty for a refused entry, but also for an accepted one with no
    // address kind selected.
    struct Case {
        const char* name;
        discovery::ManualEntryForm form;
        unsigned refusal;
        ManualEntryField field;
        std::string address;
    };
    discovery::ManualEntryForm noName = Ipv4Form("0.0.0.0");
    noName.name = "   ";
    // One character past the longest accepted name, which the next form holds.
    discovery::ManualEntryForm longName = Ipv4Form("10.0.0.1");
    longName.name = std::string(33, 'n');
    // 16 letters, four two-byte characters and 12 letters make 32 characters in 36 bytes. A limit
    // that counted bytes would refuse this name.
    discovery::ManualEntryForm fullName = Ipv4Form("10.0.0.1");
    fullName.name = std::string(16, 'n') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" + std::string(12, 'n');  // 32
    discovery::ManualEntryForm longLocation = Ipv4Form("10.0.0.1");
    longLocation.location = std::string(65, 'l');
    // IPv4 is still selected with a valid address, yet with nothing usable the check goes to the
    // IPX fields. The empty network then fails on its length.
    discovery::ManualEntryForm noTcpIp = IpxForm("", "");
    noTcpIp.tcpIpUsable = false;
    noTcpIp.ipv6Usable = false;
    noTcpIp.ipxUsable = false;
    // This form is accepted with an empty address, so a caller can't take a refusal of 0 as a
    // promise that there is an address.
    discovery::ManualEntryForm noKind = Ipv4Form("10.0.0.1");
    noKind.ipv4Selected = false;

    // The faulty IPX texts otherwise keep the full length, 8 for a network and 12 for a node:
    // "0000000G", "0000 001" and "00000000-0a1" fail on a character and not on their length. The
    // non-ASCII literal is split because a hex escape takes in every hex digit after it, so "\xa9"
    // directly followed by "00" would be read as one escape. For IPv6, an accepted address is
    // rewritten in its short form, while an accepted IPX address keeps its letter case.
    const std::vector<Case> cases = {
        {"a name of spaces comes first", noName, refusal::kNameMissing, ManualEntryField::Name, ""},
        {"a name of 33 characters", longName, refusal::kNameTooLong, ManualEntryField::Name, ""},
        {"32 characters, some of two bytes", fullName, 0, ManualEntryField::None, "10.0.0.1"},
        {"a location of 65 characters", longLocation, refusal::kLocationTooLong, ManualEntryField::Location,
         ""},
        // IPv4
        {"0.0.0.0", Ipv4Form("0.0.0.0"), refusal::kIpv4Zero, ManualEntryField::Ipv4, ""},
        {"a blank address reads as 0.0.0.0", Ipv4Form(""), refusal::kIpv4Zero, ManualEntryField::Ipv4, ""},
        {"255.255.255.255", Ipv4Form("255.255.255.255"), refusal::kIpv4Broadcast, ManualEntryField::Ipv4, ""},
        {"0.0.0.1 is an address", Ipv4Form("0.0.0.1"), 0, ManualEntryField::None, "0.0.0.1"},
        // IPX, checked when IPX is usable and a field is filled, or when
        // nothing else is usable
        {"a network with a letter past F", IpxForm("0000000G", "0000000000a1"), refusal::kIpxNetworkCharacter,
         ManualEntryField::IpxNetwork, ""},
        {"a non-ASCII network",
         IpxForm("0000\xc3\xa9"
                 "00",
                 "0000000000a1"),
         refusal::kIpxNetworkCharacter, ManualEntryField::IpxNetwork, ""},
        {"a short network", IpxForm("0000001", "0000000000a1"), refusal::kIpxNetworkLength,
         ManualEntryField::IpxNetwork, ""},
        {"a network with a space", IpxForm("0000 001", "0000000000a1"), refusal::kIpxNetworkSpace,
         ManualEntryField::IpxNetwork, ""},
        {"a node with a bad character", IpxForm("00000001", "00000000-0a1"), refusal::kIpxNodeCharacter,
         ManualEntryField::IpxNode, ""},
        {"a short node", IpxForm("00000001", "00000000a1"), refusal::kIpxNodeLength,
         ManualEntryField::IpxNode, ""},
        {"a node with a space", IpxForm("00000001", "0000 00000a1"), refusal::kIpxNodeSpace,
         ManualEntryField::IpxNode, ""},
        {"the zero node reads as a bad character", IpxForm("00000001", "000000000000"),
         refusal::kIpxNodeCharacter, ManualEntryField::IpxNode, ""},
        {"an IPX address", IpxForm("0000000a", "0000000000A1"), 0, ManualEntryField::None,
         "0000000a:0000000000A1"},
        {"without TCP/IP the IPX fields are checked", noTcpIp, refusal::kIpxNetworkLength,
         ManualEntryField::IpxNetwork, ""},
        {"no address kind selected", noKind, 0, ManualEntryField::None, ""},
        // IPv6
        {"not an IPv6 text", Ipv6Form("2001:db8::zz"), refusal::kIpv6Invalid, ManualEntryField::Ipv6, ""},
        {"colons only", Ipv6Form("::"), refusal::kIpv6Empty, ManualEntryField::Ipv6, ""},
        {"all zeros", Ipv6Form("0:0:0:0:0:0:0:0"), refusal::kIpv6Empty, ManualEntryField::Ipv6, ""},
        {"a space the parse trims", Ipv6Form(" 2001:db8::1"), refusal::kIpv6Invalid, ManualEntryField::Ipv6,
         ""},
        {"eight groups of ffff", Ipv6Form("ffff:ffff:ffff:ffff:ffff:FFFF:ffff:ffff"), refusal::kIpv6Invalid,
         ManualEntryField::Ipv6, ""},
        {"listed in the short form", Ipv6Form("2001:0db8:0000:0000:0000:0000:0000:0001"), 0,
         ManualEntryField::None, "2001:db8::1"},
        {"a short form stays", Ipv6Form("fe80::5"), 0, ManualEntryField::None, "fe80::5"},
    };
    // The trace puts the case name into a failure message, and the EXPECT checks let the remaining
    // cases run after a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const discovery::ManualEntryVerdict verdict = discovery::CheckManualEntry(c.form);
        // Refusal, field and address are compared together, so a right refusal that points to the
        // wrong field still fails.
        EXPECT_EQ(verdict.refusal, c.refusal);
        EXPECT_EQ(verdict.field, c.field);
        EXPECT_EQ(verdict.address, c.address);
    }
}

TEST(ManualEntryDuplicates, AnAddressAndANameBothListedAlready) {
    // One row for each address kind, because each has its own rule for equal texts. The IPv6 row
    // holds the short form that an accepted entry is listed in.
    const std::vector<DiscoveredDevice> rows = {
        {"Lobby scanner", "198.51.100.2", "V1/V2", "", ""},
        {"Office MFP", "2001:db8::3", "V3", "", ""},
        {"Archive", "0000000a:0000000000a1", "V1/V2", "", ""},
    };
    struct Case {
        const char* name;
        std::string address;
        std::string deviceName;
        bool listed;
    };
    // Both the address and the name have to match; one alone leaves the entry free to be added.
    // Names match without regard to case. IPv6 addresses match by value: "2001:db8:0::3" and the
    // fully written form both equal the listed "2001:db8::3". IPX digits match in either case, so
    // "0000000A" finds "0000000a".
    const std::vector<Case> cases = {
        {"the same address and name", "198.51.100.2", "Lobby scanner", true},
        {"the name in another case", "198.51.100.2", "LOBBY SCANNER", true},
        {"the same address with another name", "198.51.100.2", "Lobby printer", false},
        {"another address with the same name", "198.51.100.9", "Lobby scanner", false},
        {"an IPv6 address written in full", "2001:0DB8:0000:0000:0000:0000:0000:0003", "office mfp", true},
        {"an IPv6 address in another short form", "2001:db8:0::3", "Office MFP", true},
        {"another IPv6 address", "2001:db8::4", "Office MFP", false},
        {"an IPX address in another case", "0000000A:0000000000A1", "Archive", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discovery::IsListedAlready(rows, c.address, c.deviceName), c.listed);
    }
}

// The check against the device, with real agents: a printer that answers
// SNMPv3 only, one that answers SNMPv1 with the community "orchard", and an
// address where nothing answers.
class ManualEntryLab : public ::testing::Test {
protected:
    // The lab is built once and shared by the tests of the fixture. Where it is unavailable, lab_
    // stays null, and SetUp goes through LAB_REQUIRED before it asserts the pointer.
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::DeviceSetup secure;
        secure.sysObjectId = snmp::EnterpriseOid(".2.3.14.4");
        // With no community and one user, this agent can be reached with SNMPv3 credentials alone.
        secure.community.clear();
        secure.users = {kSurveyor};
        secure.overrides = {{store::kPrinterNameOid, "octet_str", "Secure MFP"}};
        lab::DeviceSetup plain;
        plain.sysObjectId = snmp::EnterpriseOid(".2.3.14.3");
        plain.community = "orchard";
        plain.overrides = {{store::kPrinterNameOid, "octet_str", "Annex MFP"}};
        lab::LabLayout layout;
        // The order fixes the indices used by the tests: 0 is the SNMPv3 device, 1 answers the
        // community "orchard", and 2 is kSilent.
        layout.devices = {secure, plain, plain};
        lab_ = std::make_unique<lab::Lab>(layout);
        // The silenced device has the same setup as device 1, so a missing answer comes from the
        // silence and not from a different community.
        lab_->Silence(kSilent);
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        // USERPROFILE points to profile_, so the folder is made before a test stores settings for
        // the caller.
        std::filesystem::create_directories(profile_ + "/.ambrel");
    }
    // The tests set the caller mode in the shared call context, and one loads an archive; the
    // reset keeps both from reaching the next test.
    void TearDown() override { testing_support::ResetSharedCallState(); }

    static store::IdFileItems Credentials(const std::string& authPassword) {
        store::IdFileItems items;
        items.user = kSurveyor.name;
        items.authPassword = authPassword;
        items.privPassword = kSurveyor.privPassword;
        items.authProtocol = snmp::kAuthHmacSha;
        items.privProtocol = snmp::kPrivCfbAes128;
        return items;
    }
    // The caller's stored version radio and ID file, where it keeps them.
    static void Store(int32_t callerMode, int32_t radio, const std::string& idFile) {
        store::SnmpSettingsValues values;
        values.m_caller = testing_support::CallerOf(callerMode);
        values.m_nSNMPVersion = radio;
        values.m_nSNMPV3Option = store::kV3OptionUserPassword;  // the path as given
        values.m_strIDFilePath = idFile;
        store::ComputeSettingsLocations(values);
        const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(callerMode);
        ASSERT_TRUE(store::DriverModule(testing_support::CallerOf(callerMode))
                        ? store::WriteToIni(values, language)
                        : store::WriteToRegistry(values));
    }
    static std::optional<std::string> AuthPasswordOf(const std::string& idFile) {
        const std::optional<store::IdFileItems> items =
            store::DecryptIdFile(testing_support::CurrentCaller(), idFile);
        if (!items) return std::nullopt;
        return items->authPassword;
    }

    // Index into layout.devices; it has to follow the order set in SetUpTestSuite.
    static constexpr size_t kSilent = 2;
    // One definition serves the agent's setup and the ID files, so the good credentials can't
    // drift from what the agent accepts. It is static because SetUpTestSuite has no fixture
    // object.
    static inline const lab::V3User kSurveyor{"surveyor", "SHA", "auth-secret-7", "AES", "priv-secret-7"};
    static std::unique_ptr<lab::Lab> lab_;
    // Must be declared before the members below that build paths from it, since members are
    // initialised in this order. Destruction runs in reverse, so the environment overrides end
    // before the directory object does.
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    const std::string profile_ = dir_.File("profile");
    ScopedEnv userProfile_{"USERPROFILE", profile_};
    ScopedEnv userName_{"USERNAME", "tester"};
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
};

std::unique_ptr<lab::Lab> ManualEntryLab::lab_;

// SNMPv3: a good ID file lists the device and becomes the last-selected
// copy unless that copy holds the same credentials (otherwise the SNMPv3
// rows found with the old ones go); a wrong one is refused and gives way to
// the last-selected copy.
TEST_F(ManualEntryLab, AnSnmpV3EntryIsAskedWithTheStoredIdFile) {
    constexpr int32_t kCaller = caller::kLegacyDiscoveryCaller163;
    testing_support::CallAs(kCaller);
    const std::string stored = dir_.File("stored.id");
    const std::string copy = platform::FileSystemPath(
        store::CSNMPRegistry(testing_support::CallerOf(kCaller)).LastSelectedIdFileCopyPath());
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    Store(kCaller, store::kRadioV3, stored);
    const std::string good = kSurveyor.authPassword;
    const std::string other = "auth-secret-8";
    struct Case {
        const char* name;
        std::optional<std::string> storedAuth;  // nullopt: a file that does not decrypt
        std::optional<std::string> copyAuth;    // nullopt: no last-selected copy
        bool silentAddress;
        Result result;
        bool unchanged;
        bool removeV3Rows;
        std::optional<std::string> storedAfter;
        std::optional<std::string> copyAfter;
    };
    const std::vector<Case> cases = {
        {"good, no copy yet: the file becomes the copy", good, std::nullopt, false, Result::List, false,
         false, good, good},
        {"good, the copy holds the same", good, good, false, Result::List, true, false, good, good},
        {"good, the copy holds others: the V3 rows go", good, other, false, Result::List, false, true, good,
         good},
        {"wrong: the copy is put back", other, good, false, Result::NoV3Answer, false, false, good, good},
        {"wrong, no copy: the file stays", other, std::nullopt, false, Result::NoV3Answer, false, false,
         other, std::nullopt},
        {"a silent address", good, other, true, Result::NoV3Answer, false, false, other, other},
        {"a file that does not decrypt asks nothing", std::nullopt, good, false, Result::IdFileUnreadable,
         false, false, std::nullopt, good},
    };
    const lab::ScopedManagerNamespace inManager(*lab_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(copy);
        if (c.storedAuth) {
            ASSERT_TRUE(
                store::EncryptIdFile(testing_support::CurrentCaller(), stored, Credentials(*c.storedAuth)));
        } else {
            testing_support::WriteFile(stored, "not an ID file");
        }
        if (c.copyAuth) {
            ASSERT_TRUE(
                store::EncryptIdFile(testing_support::CurrentCaller(), copy, Credentials(*c.copyAuth)));
        }

        const std::string address = c.silentAddress ? lab_->device(kSilent).ipv4 : lab_->device(0).ipv4;
        const discovery::ManualEntryCheck check =
            discovery::CheckManualEntryDevice(address, testing_support::CallerOf(kCaller));
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.versionCode, 3);
        EXPECT_FALSE(check.askedWithCommunity);
        EXPECT_EQ(check.idFileUnchanged, c.unchanged);
        EXPECT_EQ(check.removeV3Rows, c.removeV3Rows);
        EXPECT_EQ(AuthPasswordOf(stored), c.storedAfter);
        EXPECT_EQ(AuthPasswordOf(copy), c.copyAfter);
    }
}

// SNMPv1 is asked only by a configured caller that keeps a read community
// of its own, with that community; version 13 then too.
TEST_F(ManualEntryLab, AnSnmpV1EntryIsAskedWithTheCallersCommunity) {
    const std::string pd = std::string(DISCOVERY_EXAMPLES_DIR) + "/pd.bin";
    struct Case {
        const char* name;
        bool configured;
        int32_t radio;
        std::string community;
        bool silentAddress;
        Result result;
        bool asked;
    };
    const std::vector<Case> cases = {
        {"the right community", true, store::kRadioV1V2, "orchard", false, Result::List, true},
        {"another community", true, store::kRadioV1V2, "meadow", false, Result::NoV1Answer, true},
        {"a silent address", true, store::kRadioV1V2, "orchard", true, Result::NoV1Answer, true},
        {"version 13 asks with SNMPv1", true, store::kRadioV1V2V3, "orchard", false, Result::List, true},
        {"a legacy caller asks nothing", false, store::kRadioV1V2V3, "meadow", true, Result::List, false},
    };
    const lab::ScopedManagerNamespace inManager(*lab_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ResetSharedCallState();
        int32_t callerMode = caller::kLegacyDiscoveryCaller163;
        if (c.configured) {
            ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(pd.c_str()), 0);
            callerMode = caller::kConfiguredCaller;
            ASSERT_TRUE(caller::Caller::ForLoadedConfiguration().UsesCallCommunity());
        }
        testing_support::CallAs(callerMode);
        Store(callerMode, c.radio, "");
        store::WriteCommNameToIni(c.community, caller::LanguageLibrary::LoadFor(callerMode));

        const std::string address = c.silentAddress ? lab_->device(kSilent).ipv4 : lab_->device(1).ipv4;
        const discovery::ManualEntryCheck check =
            discovery::CheckManualEntryDevice(address, testing_support::CallerOf(callerMode));
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.askedWithCommunity, c.asked);
        EXPECT_EQ(check.versionCode, c.radio == store::kRadioV1V2 ? 1 : 13);
    }
}

}  // namespace
