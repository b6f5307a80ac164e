// discovery settings show: what a caller will use, run as a user runs the
// command. The command probes the computer's interfaces, so it runs inside
// the lab's manager namespace, whose address and mask are known.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <filesystem>
#include <functional>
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
    // Folders that already exist are not an error, so a test can write several files below the
    // same profile. A real failure throws and ends the test.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, bytes);
}

std::string DiscoveryProgram() {
    return testing_support::BuildBinFolder() + "/discovery";
}

// The lines of `text` that `out` must hold, each whole.
void ExpectLines(const std::string& out, const std::vector<std::string>& lines) {
    // The newline put before `out` lets the first line match too, and a match must be closed by a
    // newline. So "ID file: x" is not found inside "last ID file: x". Order and extra lines are
    // not checked, and every missing line is reported because EXPECT does not stop the loop.
    for (const std::string& line : lines)
        EXPECT_NE(("\n" + out).find("\n" + line + "\n"), std::string::npos)
            << "missing line: " << line << "\n"
            << out;
}

// Creates the key below the current user and writes the string values, then the number values. The
// assertions need a void function and return only from this helper: a failed write marks the test
// as failed, but the test body carries on.
void StoreValues(const std::string& keyPath, const std::vector<std::pair<std::string, std::string>>& texts,
                 const std::vector<std::pair<std::string, uint32_t>>& numbers) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, keyPath, key), 0u);
    for (const auto& [name, text] : texts) ASSERT_EQ(key.SetString(name, text), 0u);
    for (const auto& [name, number] : numbers) ASSERT_EQ(key.SetDword(name, number), 0u);
}

// One lab serves the whole suite, while the temporary folder, registry guard and environment are
// new for each test, so stored settings are set up afresh by the test that needs them.
class SettingsShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Where the lab cannot run, `lab_` stays null, so no test may reach `Show` before `SetUp`
        // has checked it.
        if (!lab::Lab::Unavailable().empty()) return;
        lab_ = std::make_unique<lab::Lab>(lab::LabLayout{});
    }
    // Ends the lab with the suite instead of leaving it to the destruction of static objects at
    // program exit.
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        // This check comes first because an unavailable lab also means a null `lab_`, which the
        // assertion below would report as a failure. A fatal failure in `SetUp` keeps the test
        // body from running.
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
    }

    // Puts the fixed words before the selector, so {"--caller-mode", "163"} runs as "settings show
    // --caller-mode 163". The exit code is handed back unchecked, and each test asserts it before
    // reading the output.
    ProcessResult Show(const std::vector<std::string>& selector) {
        std::vector<std::string> args = {"settings", "show"};
        args.insert(args.end(), selector.begin(), selector.end());
        return lab_->RunInManager(DiscoveryProgram(), args);
    }

    // Static because GoogleTest builds a new fixture object for each test and the suite-level
    // functions have no object to work on.
    static std::unique_ptr<lab::Lab> lab_;
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    // Members are initialised in the order they are declared, so `dir_` must stay above this line
    // and this line above `userProfile_`, which uses it. Destruction runs the other way, so the
    // environment guards go before the folder.
    const std::string profile_ = dir_.File("profile");
    // The expected INI and ID-file paths all lie below this folder, so the variable has to be set
    // before the command starts.
    ScopedEnv userProfile_{"USERPROFILE", profile_};
    // The name matches the [tester] section in which the INI texts below store the community name;
    // change both together.
    ScopedEnv userName_{"USERNAME", "tester"};
};

std::unique_ptr<lab::Lab> SettingsShow::lab_;

TEST_F(SettingsShow, DriverCallerShowsItsIniStoreAndAStoredRange) {
    // The paths are stored with backslashes and expected back with forward slashes, so this also
    // covers the conversion. Only Scanner.id is created afterwards, which is why the last-selected
    // copy is expected as "(missing)".
    WriteFileIn(profile_ + "/.ambrel/Discovery.ini", "[SNMP]\nSNMPVersion=13\nIDFilePath=" + profile_ +
                                                         "\\Scanner\\Scanner.id\n"
                                                         "LastSelectedIDFilePath=" +
                                                         profile_ +
                                                         "\\Scanner\\ScannerLastselectedIDfile.id\n"
                                                         "[tester]\nSNMPCommunityName=lab-community\n");
    // An empty file is enough, since the output tells only whether it is present.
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
    // Searched as a fragment because a family line begins with a key and an id that this test does
    // not fix. One matching family is enough.
    EXPECT_NE(shown.out.find("(family 11, priority 0): searched"), std::string::npos) << shown.out;
}

TEST_F(SettingsShow, ToolCallerShowsItsRegistryKeyAndTheSubnet) {
    // The version and path go under the caller's own registry key, not into an INI file. The ID
    // file is never created, so it must be shown as missing.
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
    // Version 13 stands for both protocol groups. The stored code must still be shown unchanged,
    // while the dialog choice drops V3 for this caller. The "ID file" line names Fax.id although
    // x.id is stored, so that line does not follow the stored path.
    WriteFileIn(profile_ + "/.ambrel/Discovery.ini", "[SNMP]\nSNMPVersion=13\nIDFilePath=x.id\n");
    const ProcessResult shown = Show({"--config", Example("fax")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ExpectLines(shown.out, {"SNMPv3 allowed: no", "ID file: " + profile_ + "/Fax/Fax.id (missing)",
                            "SNMP version: 13 (SNMPv1/v2c and SNMPv3)", "settings dialog choice: V1,V2"});
}

TEST_F(SettingsShow, LegacyCallerShowsItsFamilyDefaults) {
    // Nothing is stored beforehand, so the output holds defaults only, and the version must read
    // "not stored" instead of showing a number.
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

// The text output rebuilt from the JSON object: every line of the text
// comes from a member, so the two forms carry the same data.
std::string TextOfJson(const QJsonObject& json) {
    // A member that is absent or not a string gives an empty string, so a wrong JSON shape ends as
    // a difference in the compared text, not as a crash.
    const auto text = [](const QJsonValue& value) { return value.toString().toStdString(); };
    // The text quotes as JSON does: Qt's writer quotes the same way.
    const auto quoted = [](const QJsonValue& value) {
        // A JSON document holds an array or an object at its top, not a bare string, so the value
        // is wrapped in an array of one.
        const std::string array =
            QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
        // Drops the two brackets: ["WIA"] has 7 characters, and the 5 from index 1 are "WIA" with
        // its quotes. Quotes inside the value stay escaped, and null comes out as the word null.
        return array.substr(1, array.size() - 2);
    };
    const auto yesNo = [](const QJsonValue& value) { return std::string(value.toBool() ? "yes" : "no"); };
    const auto onOff = [](const QJsonValue& value) { return std::string(value.toBool() ? "on" : "off"); };
    // Only an explicit null gives "(none)". An absent member is undefined, not null, and would
    // give an empty path followed by " (missing)", which the comparison then catches.
    const auto file = [&](const QJsonValue& value) {
        if (value.isNull()) return std::string("(none)");
        const QJsonObject object = value.toObject();
        return text(object["path"]) + (object["present"].toBool() ? " (present)" : " (missing)");
    };
    const auto address = [&](const QJsonValue& value) {
        return value.isNull() ? std::string("(none)") : text(value);
    };
    std::string out;
    // Each line gets its newline here, the last one included, as the final comparison is exact.
    const auto line = [&](const std::string& shown) { out += shown + "\n"; };

    const QJsonObject caller = json["caller"].toObject();
    if (caller["configured"].toBool()) {
        line("caller: configured, module key " + quoted(caller["moduleKey"]));
        line("SNMPv3 allowed: " + yesNo(json["snmpV3Allowed"]));
    } else {
        line("caller: legacy caller mode " + std::to_string(caller["callerMode"].toInt()));
    }
    line(std::string("settings store: ") + (text(json["settingsStore"]) == "ini" ? "INI file" : "registry"));
    line("registry key: " + text(json["registryKey"]));
    // A null INI file has its own wording, so it is tested before `file` could turn it into
    // "(none)".
    line("INI file: " + (json["iniFile"].isNull() ? "(no profile folder)" : file(json["iniFile"])));
    line("ID file: " + file(json["idFile"]));
    line("last-selected copy: " + file(json["lastSelectedCopy"]));
    // Without a stored version the text calls the path "not stored" as well, and `idFilePath` is
    // not read. With a version but a null path, as in the jobwatch case, the line reads "(none)".
    if (json["snmpVersion"].isNull()) {
        line("SNMP version: not stored");
        line("ID-file path: not stored");
    } else {
        const QJsonObject version = json["snmpVersion"].toObject();
        line("SNMP version: " + std::to_string(version["code"].toInt()) + " (" + text(version["meaning"]) +
             ")");
        line("ID-file path: " + file(json["idFilePath"]));
    }
    line("last-selected ID-file path: " + file(json["lastSelectedIdFilePath"]));
    const QJsonObject dialog = json["settingsDialog"].toObject();
    // The JSON gives a choice even when nothing is stored; the suffix tells such a default from a
    // stored choice.
    line("settings dialog choice: " +
         (dialog["stored"].toBool() ? text(dialog["choice"]) : text(dialog["choice"]) + " (nothing stored)"));
    line("community: " + quoted(json["community"]));
    // Both tests are needed: an absent member is undefined, for which `isNull` is false, so
    // without `contains` an empty community key line would be printed.
    if (json.contains("communityKey") && !json["communityKey"].isNull())
        line("community key: " + text(json["communityKey"]));

    const QJsonObject settings = json["discoverySettings"].toObject();
    line("discovery settings: " + text(settings["registryKey"]) + " (location " +
         std::to_string(settings["location"].toInt()) + ")");
    const QJsonObject computer = settings["thisComputer"].toObject();
    line("  this computer: TCP/IP " + yesNo(computer["tcpIp"]) + ", IPv4 " + yesNo(computer["ipv4"]) +
         ", IPv6 " + yesNo(computer["ipv6"]) + ", IPX " + yesNo(computer["ipx"]));
    line("  local address: " + address(settings["localAddress"]) +
         "  subnet mask: " + text(settings["subnetMask"]));
    line("  TCP/IP search: " + onOff(settings["tcpIpSearch"]) + " (IPv4 " + onOff(settings["ipv4Search"]) +
         ", IPv6 " + onOff(settings["ipv6Search"]) + ")");
    line("  IPX/SPX search: " + onOff(settings["ipxSearch"]));
    line("  search local subnet: " + yesNo(settings["searchLocalSubnet"]));
    const QJsonObject ipv4 = settings["ipv4Range"].toObject(), ipv6 = settings["ipv6Range"].toObject();
    line("  IPv4 range: " + address(ipv4["from"]) + " to " + address(ipv4["to"]));
    // The IPv6 ends are quoted and the IPv4 ends are not, so an empty IPv6 end shows as "" and a
    // null one as null.
    line("  IPv6 range: " + quoted(ipv6["from"]) + " to " + quoted(ipv6["to"]));
    // The same flag that chose the heading chooses the ending: configured callers list named
    // families, legacy callers show numeric flags and four switches.
    if (caller["configured"].toBool()) {
        line("  families:");
        for (const QJsonValue& value : settings["families"].toArray()) {
            const QJsonObject family = value.toObject();
            line("    " + quoted(family["key"]) + " " + quoted(family["id"]) + " (family " +
                 std::to_string(family["family"].toInt()) + ", priority " +
                 std::to_string(family["priority"].toInt()) +
                 "): " + (family["searched"].toBool() ? "searched" : "not searched"));
        }
    } else {
        std::string flags;
        // The space goes in only once something has been written, so 11, 12, 14, 15 become "11 12
        // 14 15" with no space at either end.
        for (const QJsonValue& flag : settings["familyFlags"].toArray())
            flags += (flags.empty() ? "" : " ") + std::to_string(flag.toInt());
        line("  family flags: " + (flags.empty() ? std::string("(none)") : flags));
        line("  Larch: " + onOff(settings["larch"]) + "  VK310: " + onOff(settings["vk310"]) +
             "  VK320: " + onOff(settings["vk320"]) + "  ZN2: " + onOff(settings["zn2"]));
    }
    return out;
}

TEST_F(SettingsShow, JsonHoldsWhatTheTextShows) {
    // The community name holds quotation marks on purpose, to prove that the text and the JSON
    // escape them alike.
    WriteFileIn(profile_ + "/.ambrel/Discovery.ini", "[SNMP]\nSNMPVersion=13\nIDFilePath=" + profile_ +
                                                         "\\Scanner\\Scanner.id\n"
                                                         "[tester]\nSNMPCommunityName=lab \"community\"\n");
    WriteFileIn(profile_ + "/Scanner/Scanner.id", "");
    StoreValues("Software\\Ambrel\\Discovery",
                {{"DoIpDiscoveryRangeFrom", "10.0.0.1"}, {"DoIpDiscoveryRangeTo", "10.0.0.20"}},
                {{"DoIpDiscovery", 0}});
    // Both stores are filled before the loop, and each caller must read its own: wia the INI file,
    // jobwatch this key. No path is stored here, which the null check for jobwatch relies on.
    StoreValues("Software\\Ambrel\\Discovery\\SNMP\\ZN-JobWatch", {}, {{"SNMPVersion", 3}});
    struct Case {
        std::vector<std::string> selector;
        // Members checked by value, beside the comparison with the text.
        std::function<void(const QJsonObject&)> check;
    };
    // The lambdas capture by reference and reach `profile_` and `lab_` through the fixture, which
    // is fine because they run only inside this test.
    const std::vector<Case> cases = {
        {{"--config", Example("wia")},
         [&](const QJsonObject& json) {
             EXPECT_EQ(json["settingsStore"].toString(), "ini");
             EXPECT_EQ(json["snmpVersion"]["code"].toInt(), 13);
             EXPECT_EQ(json["idFilePath"]["path"].toString().toStdString(), profile_ + "/Scanner/Scanner.id");
             EXPECT_TRUE(json["idFilePath"]["present"].toBool());
             EXPECT_EQ(json["community"].toString(), "lab \"community\"");
             EXPECT_EQ(json["discoverySettings"]["ipv4Range"]["from"].toString(), "10.0.0.1");
             EXPECT_FALSE(json["discoverySettings"]["tcpIpSearch"].toBool());
             EXPECT_EQ(json["discoverySettings"]["localAddress"].toString().toStdString(),
                       lab_->managerIpv4(0));
             EXPECT_FALSE(json["discoverySettings"]["families"].toArray().isEmpty());
         }},
        {{"--config", Example("jobwatch")},
         [&](const QJsonObject& json) {
             EXPECT_EQ(json["settingsStore"].toString(), "registry");
             EXPECT_EQ(json["snmpVersion"]["code"].toInt(), 3);
             // Passes only if the member is present and null; leaving it out of the JSON would
             // make it undefined and fail.
             EXPECT_TRUE(json["idFilePath"].isNull()) << "no path stored";
             EXPECT_EQ(json["settingsDialog"]["choice"].toString(), "V3");
             EXPECT_TRUE(json["communityKey"].isString());
         }},
        {{"--caller-mode", "163"},
         [&](const QJsonObject& json) {
             EXPECT_EQ(json["caller"]["callerMode"].toInt(), 163);
             EXPECT_EQ(json["discoverySettings"]["location"].toInt(), 4);
             // The four flags are the 11 12 14 15 that the legacy test expects as text.
             EXPECT_EQ(json["discoverySettings"]["familyFlags"].toArray().size(), 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector.back());
        // The same selector runs twice, the second time with --json added, and nothing stored
        // changes in between, so any difference comes from the output form.
        const ProcessResult text = Show(c.selector);
        std::vector<std::string> jsonSelector = c.selector;
        jsonSelector.push_back("--json");
        const ProcessResult json = Show(jsonSelector);
        ASSERT_EQ(text.exitCode, 0) << text.err;
        ASSERT_EQ(json.exitCode, 0) << json.err;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
        // A fatal failure here leaves the whole test, so the cases after it are not run.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                         << json.out;
        ASSERT_TRUE(document.isObject());
        // Compares every character, including line order and spacing. A change to the command's
        // text has to be repeated in `TextOfJson`, and new text needs a JSON member to come from.
        EXPECT_EQ(TextOfJson(document.object()), text.out);
        // The comparison cannot notice a value that is wrong in both forms; these checks against
        // known values can.
        c.check(document.object());
    }
}

// These end before anything is probed, so they run without the lab.
TEST(SettingsShowErrors, BadArgumentsAndConfigurationsFailClearly) {
    testing_support::TempDir dir;
    WriteFile(dir.File("broken.bin"), "not an archive");
    // The scanner driver's source, naming a language library that is nowhere.
    std::string source = testing_support::ReadFile(std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.xml");
    const size_t name = source.find("DiscoveryLang.dll");
    // If the example no longer named this library, `replace` would throw on the bad position; the
    // assertion says plainly what is wrong.
    ASSERT_NE(name, std::string::npos);
    // The length is that of the old name: 17 characters go out and 15 come in, and the rest of the
    // source stays as it was.
    source.replace(name, std::strlen("DiscoveryLang.dll"), "MissingLang.dll");
    WriteFile(dir.File("nolang.xml"), source);
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 marks arguments that cannot be used, 1 a configuration that cannot be loaded.
    // "x" is not a number and gets the usage line, while "-1" is answered with a pointer to
    // --config.
    const Row rows[] = {
        {{"settings"}, 2, "usage: discovery settings show"},
        {{"settings", "show"}, 2, "usage: discovery settings show"},
        {{"settings", "show", "--caller-mode", "x"}, 2, "usage: discovery settings show"},
        {{"settings", "show", "--caller-mode", "-1"}, 2, "use --config FILE"},
        {{"settings", "show", "--json"}, 2, "--config FILE or --caller-mode N is needed"},
        {{"settings", "show", "--json=yes", "--caller-mode", "163"}, 2, "--json takes no value"},
        {{"settings", "show", "--config", dir.File("missing.bin")}, 1, "missing.bin"},
        {{"settings", "show", "--config", dir.File("broken.bin")}, 1, "broken.bin"},
        {{"settings", "show", "--config", dir.File("nolang.xml")},
         1,
         "the language library \"MissingLang.dll\" could not be loaded"},
    };
    for (const Row& row : rows) {
        // Runs the program directly, not through `Show`, so neither the lab nor the fixture's
        // profile is involved.
        const ProcessResult result = testing_support::RunProgram(DiscoveryProgram(), row.args);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.args.back();
        // The message is looked for as a fragment of the error stream, so the wording around it
        // may change freely.
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "nothing is printed for a caller that cannot be shown";
    }
}

}  // namespace
