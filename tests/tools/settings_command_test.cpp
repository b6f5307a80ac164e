// discovery settings show: what a caller will use, run as a user runs the
// command. The command probes the computer's interfaces, so it runs inside
// the lab's manager namespace, whose address and mask are known.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "platform/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::ProcessResult;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

std::string Example(const std::string& caller) {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".bin";
}
// A file and its missing folders.
void WriteFileIn(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, bytes);
}

std::string DiscoveryProgram() {
    return testing_support::BuildBinFolder() + "/discovery";
}

// The lines of `text` that `out` must hold, each whole.
void ExpectLines(const std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        EXPECT_NE(("\n" + out).find("\n" + line + "\n"), std::string::npos)
            << "missing line: " << line << "\n"
            << out;
}

void StoreValues(const std::string& keyPath, const std::vector<std::pair<std::string, std::string>>& texts,
                 const std::vector<std::pair<std::string, uint32_t>>& numbers) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, keyPath, key), 0u);
    for (const auto& [name, text] : texts) ASSERT_EQ(key.SetString(name, text), 0u);
    for (const auto& [name, number] : numbers) ASSERT_EQ(key.SetDword(name, number), 0u);
}

class SettingsShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab_ = std::make_unique<lab::Lab>(lab::LabLayout{});
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
    }

    ProcessResult Show(const std::vector<std::string>& selector) {
        std::vector<std::string> args = {"settings", "show"};
        args.insert(args.end(), selector.begin(), selector.end());
        return lab_->RunInManager(DiscoveryProgram(), args);
    }

    static std::unique_ptr<lab::Lab> lab_;
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    const std::string profile_ = dir_.File("profile");
    ScopedEnv userProfile_{"USERPROFILE", profile_};
    ScopedEnv userName_{"USERNAME", "tester"};
};

std::unique_ptr<lab::Lab> SettingsShow::lab_;

TEST_F(SettingsShow, DriverCallerShowsItsIniStoreAndAStoredRange) {
    WriteFileIn(profile_ + "/.ambrel/Discovery.ini", "[SNMP]\nSNMPVersion=13\nIDFilePath=" + profile_ +
                                                         "\\Scanner\\Scanner.id\n"
                                                         "LastSelectedIDFilePath=" +
                                                         profile_ +
                                                         "\\Scanner\\ScannerLastselectedIDfile.id\n"
                                                         "[tester]\nSNMPCommunityName=lab-community\n");
    WriteFileIn(profile_ + "/Scanner/Scanner.id", "");
    // With TCP/IP search off and a valid range stored, the range survives
    // loading.
    StoreValues("Software\\Ambrel\\Discovery",
                {{"DoIpDiscoveryRangeFrom", "10.0.0.1"}, {"DoIpDiscoveryRangeTo", "10.0.0.20"}},
                {{"DoIpDiscovery", 0}});

    const ProcessResult shown = Show({"--config", Example("wia")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectLines(shown.out,
                {
                    "caller: configured, module key \"WIA\"",
                    "SNMPv3 allowed: yes",
                    "settings store: INI file",
                    "registry key: HKEY_CURRENT_USER\\Software\\Ambrel\\Discovery\\SNMP\\Scanner",
                    "INI file: " + profile_ + "/.ambrel/Discovery.ini (present)",
                    "ID file: " + profile_ + "/Scanner/Scanner.id (present)",
                    "last-selected copy: " + profile_ + "/Scanner/ScannerLastselectedIDfile.id (missing)",
                    "SNMP version: 13 (SNMPv1/v2c and SNMPv3)",
                    "ID-file path: " + profile_ + "/Scanner/Scanner.id (present)",
                    "settings dialog choice: V1,V2 /V3",
                    "community: \"lab-community\"",
                    "discovery settings: HKEY_CURRENT_USER\\Software\\Ambrel\\Discovery (location 11)",
                    "  this computer: TCP/IP yes, IPv4 yes, IPv6 yes, IPX no",
                    "  local address: " + lab_->managerIpv4(0) + "  subnet mask: 255.255.255.0",
                    "  TCP/IP search: off (IPv4 on, IPv6 on)",
                    "  IPv4 range: 10.0.0.1 to 10.0.0.20",
                });
    EXPECT_NE(shown.out.find("(family 11, priority 0): searched"), std::string::npos) << shown.out;
}

TEST_F(SettingsShow, ToolCallerShowsItsRegistryKeyAndTheSubnet) {
    StoreValues("Software\\Ambrel\\Discovery\\SNMP\\ZN-JobWatch",
                {{"IDFilePath", profile_ + "\\JobWatch\\JobWatch.id"}}, {{"SNMPVersion", 3}});

    const ProcessResult shown = Show({"--config", Example("jobwatch")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectLines(
        shown.out,
        {
            "settings store: registry",
            "registry key: HKEY_CURRENT_USER\\Software\\Ambrel\\Discovery\\SNMP\\ZN-JobWatch",
            "ID file: " + profile_ + "/JobWatch/JobWatch.id (missing)",
            "SNMP version: 3 (SNMPv3 only)",
            "settings dialog choice: V3",
            "community: \"meadow\"",
            "community key: HKEY_CURRENT_USER\\Software\\Ambrel\\Discovery\\ZN-JobWatch\\DeviceFinder",
            "  TCP/IP search: on (IPv4 on, IPv6 on)",
            "  search local subnet: yes",
            "  IPv4 range: 198.51.100.0 to 198.51.100.255",
        });
}

TEST_F(SettingsShow, CallerWithoutSnmpV3SeesTheCombinedChoiceAsV1) {
    WriteFileIn(profile_ + "/.ambrel/Discovery.ini", "[SNMP]\nSNMPVersion=13\nIDFilePath=x.id\n");
    const ProcessResult shown = Show({"--config", Example("fax")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectLines(shown.out, {"SNMPv3 allowed: no", "ID file: " + profile_ + "/Fax/Fax.id (missing)",
                            "SNMP version: 13 (SNMPv1/v2c and SNMPv3)", "settings dialog choice: V1,V2"});
}

TEST_F(SettingsShow, LegacyCallerShowsItsFamilyDefaults) {
    const ProcessResult shown = Show({"--caller-mode", "163"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectLines(shown.out,
                {
                    "caller: legacy caller mode 163",
                    "settings store: INI file",
                    "ID file: " + profile_ + "/Printer/Printer.id (missing)",
                    "SNMP version: not stored",
                    "discovery settings: HKEY_CURRENT_USER\\Software\\Ambrel\\Discovery (location 4)",
                    "  family flags: 11 12 14 15",
                });
}

// These end before anything is probed, so they run without the lab.
TEST(SettingsShowErrors, BadArgumentsAndConfigurationsFailClearly) {
    testing_support::TempDir dir;
    WriteFile(dir.File("broken.bin"), "not an archive");
    // The scanner driver's source, naming a language library that is nowhere.
    std::string source = testing_support::ReadFile(std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.xml");
    const size_t name = source.find("DiscoveryLang.dll");
    ASSERT_NE(name, std::string::npos);
    source.replace(name, std::strlen("DiscoveryLang.dll"), "MissingLang.dll");
    WriteFile(dir.File("nolang.xml"), source);
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Row rows[] = {
        {{"settings"}, 2, "usage: discovery settings show"},
        {{"settings", "show"}, 2, "usage: discovery settings show"},
        {{"settings", "show", "--caller-mode", "x"}, 2, "usage: discovery settings show"},
        {{"settings", "show", "--caller-mode", "-1"}, 2, "use --config FILE"},
        {{"settings", "show", "--config", dir.File("missing.bin")}, 1, "missing.bin"},
        {{"settings", "show", "--config", dir.File("broken.bin")}, 1, "broken.bin"},
        {{"settings", "show", "--config", dir.File("nolang.xml")},
         1,
         "the language library \"MissingLang.dll\" could not be loaded"},
    };
    for (const Row& row : rows) {
        const ProcessResult result = testing_support::RunProgram(DiscoveryProgram(), row.args);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.args.back();
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "nothing is printed for a caller that cannot be shown";
    }
}

}  // namespace
