// discovery get | model-type | controller against real agents in the lab, run
// as a user runs the command (a child process in the manager namespace). The
// SNMPv3 credentials come from ID files written by `discovery id-file write`.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "snmp/enterprise.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;

// Runs the discovery program as a child process against two lab agents, one that answers SNMPv1
// and one that knows only SNMPv3 users, and compares exit code, standard output and standard
// error. The lab is built once for the suite and shared, while each test gets its own temporary
// folder, registry and configuration folder. The SNMPv3 tests first have the program write an ID
// file and then hand that file to its get command. Across the tests, exit code 0 means an answer,
// 1 a request that failed and 2 arguments that were refused.
const std::string kSysObjectId = snmp::kSysObjectIdOid;
const std::string kNameOid = snmp::EnterpriseOid(".2.3.9.1.1.0");

// Values no terminal should get as they are, with what `get` prints of
// them and the member that --json writes after "oid".
struct OddValue {
    std::string oid;
    std::string bytes;
    std::string line;
    std::string json;
};
const std::vector<OddValue> kOddValues = {
    // A name that retitles the terminal it is printed on: OSC 0, then BEL.
    {kNameOid, std::string("\x1b]0;owned\x07") + "Desk",
     "Hex-STRING: 1B 5D 30 3B 6F 77 6E 65 64 07 44 65 73 6B\n", "\"value\": \"\\u001b]0;owned\\u0007Desk\""},
    // A MAC address, which is no UTF-8.
    {snmp::EnterpriseOid(".2.3.9.1.2.0"), std::string("\x08\x00\x27\x9a\xbc\xde", 6),
     "Hex-STRING: 08 00 27 9A BC DE\n", "\"hex\": \"08 00 27 9A BC DE\""},
    // A NUL byte inside the value does not cut it.
    {snmp::EnterpriseOid(".2.3.9.1.3.0"), std::string("A\0B\0", 4), "Hex-STRING: 41 00 42 00\n",
     "\"value\": \"A\\u0000B\\u0000\""},
};

// snmpd reads an unquoted 0x word as an octet string's bytes in hex.
std::string OverrideInHex(const OddValue& value) {
    std::string line = "override " + value.oid + " octet_str 0x";
    char digits[3];
    for (const char byte : value.bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
        line += digits;
    }
    return line + "\n";
}

// One SNMPv3 user, described for both sides: the agent is set up from labPriv and the ID file is
// written from priv. The two differ only for a user without privacy, which is "none" to the
// command and an empty string to the lab.
struct V3Case {
    const char* user;
    const char* auth;
    const char* priv;  // as the id-file command names it
    const char* labPriv;
};
// Two authentication protocols times three privacy choices. The user name also names the ID file,
// so it must be unique. SnmpV3GetWithAWrongPasswordFails picks its user by index, so a change of
// order here can change what that test covers.
const V3Case kV3Cases[] = {
    {"md5none", "MD5", "none", ""}, {"md5des", "MD5", "DES", "DES"}, {"md5aes", "MD5", "AES", "AES"},
    {"shanone", "SHA", "none", ""}, {"shades", "SHA", "DES", "DES"}, {"shaaes", "SHA", "AES", "AES"},
};
const std::string kAuthPassword = "auth-pass-1234";
const std::string kPrivPassword = "priv-pass-5678";

class SnmpCommands : public ::testing::Test {
protected:
    enum Agent { kController, kV3Only, kV2cOnly, kOdd };

    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        layout.devices.resize(4);
        layout.devices[kController].sysObjectId = snmp::EnterpriseOid(".2.3.43.1");
        layout.devices[kController].overrides.push_back({kNameOid, "octet_str", "Front desk MFP"});
        layout.devices[kV3Only].sysObjectId = snmp::EnterpriseOid(".2.3.44.7");
        layout.devices[kV3Only].community.clear();
        for (const V3Case& c : kV3Cases) {
            layout.devices[kV3Only].users.push_back(
                {c.user, c.auth, kAuthPassword, c.labPriv, *c.labPriv ? kPrivPassword : ""});
        }
        layout.devices[kV2cOnly].sysObjectId = snmp::EnterpriseOid(".2.3.44.8");
        layout.devices[kV2cOnly].communityVersions = "v2c";
        // A Larch answers, but with the model type code of no answer.
        layout.devices[kOdd].sysObjectId = snmp::EnterpriseOid(".2.3.14.1");
        for (const OddValue& value : kOddValues) layout.devices[kOdd].extraConfig += OverrideInHex(value);
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        // Must come before the check of lab_, which would otherwise report a missing lab as a
        // plain failure.
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
    }

    // Runs one discovery command and waits for its result. `input` is what the command reads,
    // which is how WriteIdFile() passes passwords without putting them among the arguments.
    ProcessResult Discovery(const std::vector<std::string>& args, const std::string& input = {}) {
        return lab_->RunInManager(testing_support::BuildBinFolder() + "/discovery", args, input);
    }
    std::string Address(Agent agent) const { return lab_->device(agent).ipv4; }

    // Writes an ID file for `c` with the given passwords; fails the test when
    // the command does.
    std::string WriteIdFile(const V3Case& c, const std::string& authPassword,
                            const std::string& privPassword) {
        const std::string path = dir_.File(std::string(c.user) + ".id");
        // One password a line, authentication first. The second line is left out for "none", so
        // the md5none user sends one line and md5des sends two.
        std::string input = authPassword + "\n";
        if (std::string(c.priv) != "none") input += privPassword + "\n";
        const ProcessResult written = Discovery(
            {"id-file", "write", path, "--user", c.user, "--auth", c.auth, "--priv", c.priv}, input);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns a string. The path is returned even when the write
        // failed.
        EXPECT_EQ(written.exitCode, 0) << written.err;
        return path;
    }

    // Static because SetUpTestSuite() fills it before a fixture object exists. All tests talk to
    // the same agents, so a test must not depend on what another one did.
    static std::unique_ptr<lab::Lab> lab_;
    testing_support::TempDir dir_;
    // The cipher key and the registry are the test's own.
    testing_support::ScopedRegistry registry_;
    // The initializer calls dir_.File(), so this member must stay below dir_: members are
    // constructed in the order they are declared.
    testing_support::ScopedEnv configHome_{"XDG_CONFIG_HOME", dir_.File("config")};
};
std::unique_ptr<lab::Lab> SnmpCommands::lab_;

TEST_F(SnmpCommands, GetPrintsTheValueOrExitsWithTheReason) {
    ProcessResult r = Discovery({"get", Address(kController), kSysObjectId});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, snmp::EnterpriseOid(".2.3.43.1") + "\n");

    r = Discovery({"get", Address(kController), kNameOid, "--community", "meadow"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Front desk MFP\n");
    r = Discovery({"get", "--json", Address(kController), kNameOid, "--community=meadow"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"address\": \"" + Address(kController) + "\",\n  \"oid\": \"" + kNameOid +
                         "\",\n  \"value\": \"Front desk MFP\"\n}\n");

    r = Discovery({"get", Address(kController), kSysObjectId, "--community", "wrong", "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(Address(kController)), std::string::npos) << r.err;

    // A v3-only agent does not answer SNMPv1.
    r = Discovery({"get", Address(kV3Only), kSysObjectId, "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);

    // An agent with SNMPv1 switched off answers --version 2c only.
    for (const char* version : {"2c", "v2c"}) {
        r = Discovery({"get", Address(kV2cOnly), kSysObjectId, "--version", version});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, snmp::EnterpriseOid(".2.3.44.8") + "\n");
    }
    r = Discovery({"get", Address(kV2cOnly), kSysObjectId, "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
}

// The values come from a real agent: what the command prints of them is
// what a terminal would get.
TEST_F(SnmpCommands, GetPrintsBytesThatAreNoPrintableTextAsHex) {
    const std::string address = Address(kOdd);
    for (const OddValue& c : kOddValues) {
        SCOPED_TRACE(c.oid);
        ProcessResult r = Discovery({"get", address, c.oid});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
        r = Discovery({"get", address, c.oid, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "{\n  \"address\": \"" + address + "\",\n  \"oid\": \"" + c.oid + "\",\n  " +
                             c.json + "\n}\n");
    }
}

TEST_F(SnmpCommands, GetRefusesBadArgumentsWithUsage) {
    const std::vector<std::vector<std::string>> bad = {
        {"get"},
        {"get", "198.51.100.2"},
        {"get", "198.51.100.2", kSysObjectId, "extra"},
        {"get", "198.51.100.2", kSysObjectId, "--version", "2"},
        {"get", "198.51.100.2", kSysObjectId, "--version", "3"},     // no ID file
        {"get", "198.51.100.2", kSysObjectId, "--id-file", "x.id"},  // v1 with an ID file
        {"get", "198.51.100.2", kSysObjectId, "--version", "2c", "--id-file", "x.id"},
        {"get", "198.51.100.2", kSysObjectId, "--timeout", "0"},
        {"get", "198.51.100.2", kSysObjectId, "--community"},
        {"get", "198.51.100.2", kSysObjectId, "--verbose"},
    };
    for (const auto& args : bad) {
        const ProcessResult r = Discovery(args);
        EXPECT_EQ(r.exitCode, 2) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(SnmpCommands, SnmpV3GetWithEveryProtocolCombinationFromAnIdFile) {
    for (const V3Case& c : kV3Cases) {
        const std::string idFile = WriteIdFile(c, kAuthPassword, kPrivPassword);
        const ProcessResult r =
            Discovery({"get", Address(kV3Only), kSysObjectId, "--version", "3", "--id-file", idFile});
        EXPECT_EQ(r.exitCode, 0) << c.user << ": " << r.err;
        EXPECT_EQ(r.out, snmp::EnterpriseOid(".2.3.44.7") + "\n") << c.user;
    }
}

TEST_F(SnmpCommands, SnmpV3GetWithAWrongPasswordFails) {
    const V3Case& withPrivacy = kV3Cases[5];
    for (const auto& [auth, priv] : {std::pair{std::string("wrong-auth-pass"), kPrivPassword},
                                     std::pair{kAuthPassword, std::string("wrong-priv-pass")}}) {
        const std::string idFile = WriteIdFile(withPrivacy, auth, priv);
        const ProcessResult r = Discovery(
            {"get", Address(kV3Only), kSysObjectId, "--version", "3", "--id-file", idFile, "--timeout", "1"});
        EXPECT_EQ(r.exitCode, 1) << auth << " / " << priv;
        EXPECT_EQ(r.out, "");
        // The reason never shows a password.
        EXPECT_EQ(r.err.find(auth), std::string::npos);
        EXPECT_EQ(r.err.find(priv), std::string::npos);
    }
    const ProcessResult missing = Discovery(
        {"get", Address(kV3Only), kSysObjectId, "--version", "3", "--id-file", dir_.File("missing.id")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot decrypt"), std::string::npos) << missing.err;
}

TEST_F(SnmpCommands, ModelTypeAndControllerReportTheDevice) {
    ProcessResult r = Discovery({"model-type", Address(kController)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "22\n");
    r = Discovery({"controller", Address(kController)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "12\n");
    const std::string address = "{\n  \"address\": \"" + Address(kController) + "\",\n  ";
    r = Discovery({"model-type", "--json", Address(kController)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, address + "\"modelType\": 22\n}\n");
    r = Discovery({"controller", Address(kController), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, address + "\"compatibility\": 12\n}\n");
    // Only SNMPv1 is asked: the v3-only agent stays silent.
    r = Discovery({"model-type", Address(kV3Only)});
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.exitCode, 1) << "no answer";
    EXPECT_NE(r.err.find("no answer"), std::string::npos) << r.err;
    // The export answers 11 for a silent device as for an incompatible one;
    // only the exit code tells them apart.
    r = Discovery({"controller", Address(kV3Only)});
    EXPECT_EQ(r.out, "11\n");
    EXPECT_EQ(r.exitCode, 1) << "no answer";
    EXPECT_NE(r.err.find("no answer"), std::string::npos) << r.err;
    r = Discovery({"model-type", Address(kOdd)});
    EXPECT_EQ(r.out, "1\n") << "a Larch";
    r = Discovery({"controller", Address(kOdd)});
    EXPECT_EQ(r.out, "11\n");
    EXPECT_EQ(r.exitCode, 0) << "the device answered: " << r.err;
    EXPECT_EQ(Discovery({"controller"}).exitCode, 2);
    EXPECT_EQ(Discovery({"model-type", "a", "b"}).exitCode, 2);
}

// The export runs on the library code the command is built with: loading
// libDiscovery.so beside it would give the process two copies of every
// process-wide state of the library.
TEST_F(SnmpCommands, ControllerCallsTheExportWithoutLoadingASecondCopyOfTheLibrary) {
    const testing_support::ScopedEnv debug("LD_DEBUG", "files");
    const ProcessResult r = Discovery({"controller", Address(kController)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "12\n");
    ASSERT_NE(r.err.find("calling init:"), std::string::npos) << "the loader's log is there:\n" << r.err;
    EXPECT_EQ(r.err.find("libDiscovery.so"), std::string::npos) << r.err;
}

}  // namespace
