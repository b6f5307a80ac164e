// The command line of the discovery command: --help, usage errors with their
// reasons, the option forms getopt_long gives, and exit codes of inputs that
// are refused before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discover_options.h"
#include "discover_ranges.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;

// Runs the built discovery program as a child process and checks its exit code and both output
// streams, then calls the range, digit-grouping and address-family functions directly. The
// command-line tests go through one helper that puts the build's bin folder before the program
// name and leaves standard input empty unless a text is given. Exit code 2 stands for arguments
// refused as given, 1 for a later step that fails once the options were read. The later tests fill
// a settings object, pass it to the function and compare the fields it must change with those it
// must keep.
ProcessResult Discovery(const std::vector<std::string>& args, const std::string& input = "") {
    return testing_support::RunProgram(testing_support::BuildBinFolder() + "/discovery", args, input);
}

TEST(CommandLine, HelpGoesToStandardOutputAndExitsWithZero) {
    // Help has to win over arguments that would otherwise be incomplete: settings show without
    // --config or --caller-mode is a usage error, yet with -h it exits with 0. The get case is a
    // complete command, so help has to stop it before it runs.
    const std::vector<std::vector<std::string>> cases = {
        {"discover", "--help"},   {"discover", "--caller-mode", "163", "-h"},
        {"settings", "--help"},   {"settings", "show", "-h"},
        {"id-file", "--help"},    {"id-file", "write", "f.id", "--help"},
        {"get", "--help"},        {"get", "10.0.0.1", "1.3.6", "-h"},
        {"model-type", "--help"}, {"controller", "-h"},
        {"config", "--help"},     {"config", "dump", "-h"},
        {"dialog", "--help"},     {"dialog", "snmp-settings", "-h"},
        {"reg", "--help"},        {"reg", "query", "HKCU", "-h"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const ProcessResult result = Discovery(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // that the output opens with the usage line. Only the first argument is compared: reg
        // query HKCU -h must open with "usage: discovery reg".
        EXPECT_EQ(result.out.rfind("usage: discovery " + args[0], 0), 0u) << result.out;
        EXPECT_NE(result.out.find("Exit codes:"), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

TEST(CommandLine, UsageErrorsNameTheirReasonAndExitWithTwo) {
    testing_support::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string reason;  // the first line of standard error
    };
    // The numeric cases sit just outside their limits. Timeouts of 2 and 31 frame the allowed 3 to
    // 30, and 10s shows that trailing text is refused. A /15 leaves 32 - 15 = 17 host bits, so
    // 2^17 = 131,072 addresses; 2001:db8:: to 2001:db8::1:0 spans 0x10000 plus the first address,
    // 65,537, one more than may be searched. With --version=V3 the version itself is accepted in
    // capitals, and the run is refused only for the missing --id-file.
    const std::vector<Case> cases = {
        {{"discover", "--foo"}, "discovery discover: unknown option '--foo'"},
        {{"discover", "--caller-mode", "163", "-x"}, "discovery discover: unknown option '-x'"},
        {{"discover", "--config"}, "discovery discover: missing value for --config"},
        {{"discover", "--json=yes", "--caller-mode", "163"}, "discovery discover: --json takes no value"},
        {{"discover", "--caller-mode", "129"}, "discovery discover: --caller-mode must be 141 or 163"},
        {{"discover", "--caller-mode=x"}, "discovery discover: --caller-mode must be 141 or 163"},
        {{"discover", "--caller-mode", "163", "--timeout", "2"},
         "discovery discover: --timeout must be 3 to 30 seconds"},
        {{"discover", "--caller-mode", "163", "--timeout=31"},
         "discovery discover: --timeout must be 3 to 30 seconds"},
        {{"discover", "--caller-mode", "163", "--timeout", "10s"},
         "discovery discover: --timeout must be 3 to 30 seconds"},
        {{"discover", "--caller-mode", "163", "-4", "-6"},
         "discovery discover: -4 and -6 exclude each other"},
        {{"discover", "--caller-mode", "163", "now"}, "discovery discover: unexpected argument 'now'"},
        {{"discover", "--caller-mode", "163", "--range", "10.0.0.0/15"},
         "discovery discover: --range 10.0.0.0/15 holds 131,072 addresses; at most 65,536 can be searched"},
        {{"discover", "--caller-mode", "163", "--range=2001:db8::-2001:db8::1:0"},
         "discovery discover: --range 2001:db8::-2001:db8::1:0 holds 65,537 addresses; at most 65,536 can be "
         "searched"},
        {{"discover", "--caller-mode", "163", "--range", "printers"},
         "discovery discover: --range printers: expected FROM-TO or ADDRESS/PREFIX"},
        {{"discover", "--caller-mode", "163", "--range", "192.0.2.9-192.0.2.1"},
         "discovery discover: --range 192.0.2.9-192.0.2.1: TO is below FROM"},
        {{"discover", "--caller-mode", "163", "--range", "192.0.2.0/24", "--range", "198.51.100.0/24"},
         "discovery discover: --range is given twice for IPv4 (192.0.2.0/24 and 198.51.100.0/24); "
         "one "
         "range a family can be searched"},
        {{"discover", "--caller-mode", "163", "-4", "--range", "2001:db8::/120"},
         "discovery discover: --range 2001:db8::/120 is IPv6, which -4 leaves out"},
        {{"discover", "--caller-mode", "163", "--range", "192.0.2.0/24", "-6"},
         "discovery discover: --range 192.0.2.0/24 is IPv4, which -6 leaves out"},
        {{"discover", "--caller-mode", "163", "--range"}, "discovery discover: missing value for --range"},
        {{"settings", "--foo"}, "discovery settings: unknown option '--foo'"},
        {{"settings", "show"}, "discovery settings: --config FILE or --caller-mode N is needed"},
        {{"settings", "list", "--caller-mode", "1"}, "discovery settings: unknown operation 'list'"},
        {{"settings", "show", "--caller-mode"}, "discovery settings: missing value for --caller-mode"},
        {{"id-file", "read", dir.File("u.id"), "--foo"}, "discovery id-file: unknown option '--foo'"},
        {{"id-file", "read"}, "discovery id-file: read needs FILE"},
        {{"id-file", "write", dir.File("u.id"), "--json"}, "discovery id-file: --json goes with read"},
        {{"id-file", "read", dir.File("u.id"), "--user", "u"}, "discovery id-file: --user goes with write"},
        {{"id-file", "write", dir.File("u.id"), "--user=u", "--auth=sha1", "--priv=aes"},
         "discovery id-file: unknown authentication protocol 'sha1' (MD5, SHA, SHA-224, SHA-256, SHA-384, "
         "SHA-512)"},
        {{"get", "10.0.0.1", "1.3.6", "--foo"}, "discovery get: unknown option '--foo'"},
        {{"get", "10.0.0.1"}, "discovery get: ADDRESS and OID are needed"},
        {{"get", "10.0.0.1", "1.3.6", "--version=2"}, "discovery get: --version must be 1, 2c or 3"},
        {{"get", "10.0.0.1", "1.3.6", "--version=V3"},
         "discovery get: --version 3 needs --id-file with the SNMPv3 credentials"},
        {{"get", "10.0.0.1", "1.3.6", "--timeout=0"}, "discovery get: --timeout must be 1 to 60 seconds"},
        {{"get", "10.0.0.1", "1.3.6", "--community"}, "discovery get: missing value for --community"},
        {{"model-type", "--foo", "10.0.0.1"}, "discovery model-type: unknown option '--foo'"},
        {{"model-type"}, "discovery model-type: ADDRESS is needed"},
        {{"controller", "10.0.0.1", "10.0.0.2"}, "discovery controller: unexpected argument '10.0.0.2'"},
        {{"controller", "--json=yes", "10.0.0.1"}, "discovery controller: --json takes no value"},
        {{"config", "dump", "f.xml", "--yaml"}, "discovery config dump: unknown option '--yaml'"},
        {{"config", "compile", "in.xml", "--json", "out.bin"},
         "discovery config compile: --json goes with dump"},
        {{"config"}, "discovery config: missing operation (dump or compile)"},
        {{"dialog", "discover", "--foo"}, "discovery dialog: unknown option '--foo'"},
        {{"dialog", "discover", "--caller-mode=5"},
         "discovery dialog discover: --caller-mode must be 141 or 163"},
        {{"dialog", "discover", "--caller-mode", "163", "--folder", "d"},
         "discovery dialog discover: --folder goes with snmp-settings"},
        {{"dialog", "snmp-settings", "--config", "c.xml"},
         "discovery dialog snmp-settings: give one of --folder and --printer"},
        {{"dialog", "snmp-settings", "--config", "c.xml", "--folder", "d", "--parent", "x"},
         "discovery dialog snmp-settings: --parent must be a window number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProcessResult result = Discovery(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.reason) << result.err;
        // The leading line break demands that the usage text starts a line of its own after the
        // reason. For config the longer "usage: discovery config dump" matches too.
        EXPECT_NE(result.err.find("\nusage: discovery " + c.args[0]), std::string::npos) << result.err;
    }
}

// Each of these gets past the command line and stops at its next step, so
// its message shows how the options were read.
TEST(CommandLine, BothOptionFormsAndValuesInAnyCaseAreTaken) {
    testing_support::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errorPart;
    };
    // Exit code 1 in place of 2 is the proof that the options were accepted. The error names the
    // file, so a value given as --config=FILE and one given as --config FILE must both have
    // arrived. A timeout of 30 is the upper limit and still allowed; sha and Md5 pass although the
    // list of protocols is written in capitals.
    const std::vector<Case> cases = {
        {{"discover", "--config=" + dir.File("missing.bin")}, 1, "missing.bin"},
        {{"discover", "--timeout=30", "-4", "--config", dir.File("missing.bin")}, 1, "missing.bin"},
        {{"settings", "show", "--config=" + dir.File("none.xml")}, 1, "none.xml"},
        {{"id-file", "write", dir.File("u.id"), "--user=u", "--auth", "sha", "--priv=aes"},
         1,
         "no authentication password on standard input"},
        {{"id-file", "write", dir.File("u.id"), "--user", "u", "--auth=Md5", "--priv", "NONE"},
         1,
         "no authentication password on standard input"},
        {{"id-file", "read", dir.File("missing.id")}, 1, "missing.id"},
        {{"get", "10.0.0.1", "1.3.6", "--version=v3", "--id-file=" + dir.File("missing.id")},
         1,
         "cannot decrypt the ID file"},
        {{"config", "dump", "--json", dir.File("none.xml")}, 1, "none.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorPart);
        // No input is passed, so standard input is empty. The two id-file write cases depend on
        // that: they end at the missing password.
        const ProcessResult result = Discovery(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
    }
}

// An address that does not parse is refused before any request is sent.
TEST(CommandLine, AnAddressThatDoesNotParseIsBadInput) {
    const std::vector<std::vector<std::string>> cases = {
        {"get", "10.0.0.999", "1.3.6.1.2.1.1.2.0"},
        {"get", "--", "-1", "1.3.6.1.2.1.1.2.0"},
        {"model-type", "printer"},
        {"controller", "10.0.0"},
    };
    for (const auto& args : cases) {
        // Picks the address for the trace. For get the OID follows it, so it is second from the
        // end; for the others it is last. With get -- -1 OID the index is 4 - 2 = 2, which is -1.
        SCOPED_TRACE(args[0] + " " + args[args.size() - (args[0] == "get" ? 2 : 1)]);
        const ProcessResult result = Discovery(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("is no IPv4, IPv6 or IPX address"), std::string::npos) << result.err;
    }
}

TEST(CommandLine, VersionNamesTheProjectVersion) {
    const ProcessResult result = Discovery({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string("discovery ") + DISCOVERY_VERSION + "\n");
    EXPECT_EQ(result.err, "");
}

// What --range makes of the settings the caller's dialog would start from.
TEST(DiscoverRange, TheGivenRangesMakeTheRunARangeSearchOfTheirFamilies) {
    // One run of --range: the texts as typed, which families this computer has, and either the
    // refusal or the settings expected afterwards. When error is set, the fields after it are not
    // looked at.
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        int32_t ipv4Installed, ipv6Installed;
        std::string error;  // of ApplyRunRanges; empty when applied
        int32_t ipv4, ipv6;
        std::string from4, to4, from6, to6;
    };
    // The caller's settings: a local-subnet search of IPv4 and IPv6, TCP/IP
    // switched off by the user, IPv4 bounds of the local subnet.
    const std::vector<Case> cases = {
        {"IPv4 only", {"192.0.2.0/24"}, 1, 1, "", 1, 0, "192.0.2.0", "192.0.2.255", "", ""},
        {"IPv6 only",
         {"2001:DB8::10 - 2001:db8::1f"},
         1,
         1,
         "",
         0,
         1,
         "192.168.3.0",
         "192.168.3.255",
         "2001:0db8:0000:0000:0000:0000:0000:0010",
         "2001:0db8:0000:0000:0000:0000:0000:001f"},
        {"both families",
         {"2001:db8::/112", "198.51.100.7-198.51.100.7"},
         1,
         1,
         "",
         1,
         1,
         "198.51.100.7",
         "198.51.100.7",
         "2001:0db8:0000:0000:0000:0000:0000:0000",
         "2001:0db8:0000:0000:0000:0000:0000:ffff"},
        {"an IPv6 range without IPv6 here",
         {"2001:db8::/120"},
         1,
         0,
         "--range 2001:db8::/120: this computer has no IPv6 interface to search from",
         0,
         0,
         "",
         "",
         "",
         ""},
        {"an IPv4 range without IPv4 here",
         {"192.0.2.0/24"},
         0,
         1,
         "--range 192.0.2.0/24: this computer has no IPv4 interface to search from",
         0,
         0,
         "",
         "",
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool::RunRanges ranges;
        // The ranges are gathered one text at a time, as repeated options would be, and the family
        // follows from the text. The case with both families gives IPv6 first, so the result must
        // not depend on IPv4 coming first.
        for (const std::string& text : c.texts) {
            std::string error;
            ASSERT_TRUE(tool::AddRunRange(text, ranges, error)) << error;
        }
        discovery::DiscoverySettings settings;
        settings.m_bTcpIpInstalled = 1;
        settings.m_bIPv4Installed = c.ipv4Installed;
        settings.m_bIPv6Installed = c.ipv6Installed;
        settings.m_bIPv4 = c.ipv4Installed;
        settings.m_bIPv6 = c.ipv6Installed;
        settings.m_bUseSubnet = 1;
        settings.m_ipv4RangeFrom = "192.168.3.0";
        settings.m_ipv4RangeTo = "192.168.3.255";
        const discovery::DiscoverySettings before = settings;
        EXPECT_EQ(tool::ApplyRunRanges(settings, ranges), c.error);
        // A refusal is returned as text, and the settings must be as they were: a caller that went
        // on with them would still search the local subnet. The remaining comparisons apply only
        // to ranges that were taken.
        if (!c.error.empty()) {
            EXPECT_EQ(settings.m_bUseSubnet, 1) << "a refused range changes nothing";
            EXPECT_EQ(settings.m_bIPv4, before.m_bIPv4);
            EXPECT_EQ(settings.m_bIPv6, before.m_bIPv6);
            continue;
        }
        // This flag was not set above, so the 1 must come from ApplyRunRanges. With m_bUseSubnet
        // at 0 the local-subnet search becomes a search of the given bounds.
        EXPECT_EQ(settings.m_bDoIpDiscovery, 1);
        EXPECT_EQ(settings.m_bUseSubnet, 0);
        EXPECT_EQ(settings.m_bIPv4, c.ipv4);
        EXPECT_EQ(settings.m_bIPv6, c.ipv6);
        EXPECT_EQ(settings.m_ipv4RangeFrom.get_printable(), c.from4);
        EXPECT_EQ(settings.m_ipv4RangeTo.get_printable(), c.to4);
        EXPECT_EQ(settings.m_strIPv6RangeFrom, c.from6);
        EXPECT_EQ(settings.m_strIPv6RangeTo, c.to6);
        // The search uses exactly the ranges given.
        if (ranges.ipv4) {
            // Reads the range back from the settings and compares it with the parsed one, so the
            // bounds must survive being stored there.
            EXPECT_EQ(discovery::Ipv4SearchRange(settings), ranges.ipv4);
        }
        if (ranges.ipv6) {
            EXPECT_EQ(discovery::Ipv6SearchRange(settings), ranges.ipv6);
        }
    }

    // Without --range the caller's choice stays as it is.
    discovery::DiscoverySettings settings;
    // m_bUseSubnet and m_bDoIpDiscovery are left as constructed; the 1 and 0 expected below are
    // therefore their starting values, which an empty RunRanges must not touch.
    settings.m_bTcpIpInstalled = settings.m_bIPv6Installed = settings.m_bIPv6 = 1;
    EXPECT_EQ(tool::ApplyRunRanges(settings, {}), "");
    EXPECT_EQ(settings.m_bUseSubnet, 1);
    EXPECT_EQ(settings.m_bDoIpDiscovery, 0);
    EXPECT_EQ(settings.m_bIPv6, 1);
}

TEST(DiscoverRange, CountsAreWrittenInGroupsOfThree) {
    // 999 and 1000 lie on both sides of the first comma. The last value is 2^64 - 1, the largest
    // uint64_t, whose 20 digits leave a leading group of two.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {65536, "65,536"},
        {18446744073709551615u, "18,446,744,073,709,551,615"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(tool::GroupedDigits(value), text);
}

TEST(DiscoverAddressFamilies, DashFourAndSixEachLeaveOneSearchOut) {
    struct Case {
        tool::AddressFamilies families;
        int32_t ipv4, ipv6;  // what the caller's settings had
        int32_t expectedIpv4, expectedIpv6;
    };
    // A family is searched afterwards only if it was on before and the option allows it. Ipv6Only
    // with IPv6 off gives 0 and 0: the limit switches searches off and does not turn one on, even
    // when nothing is left to search.
    const Case cases[] = {
        {tool::AddressFamilies::Both, 1, 1, 1, 1},     {tool::AddressFamilies::Ipv4Only, 1, 1, 1, 0},
        {tool::AddressFamilies::Ipv6Only, 1, 1, 0, 1}, {tool::AddressFamilies::Ipv6Only, 1, 0, 0, 0},
        {tool::AddressFamilies::Ipv4Only, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        discovery::DiscoverySettings settings;
        settings.m_bIPv4 = c.ipv4;
        settings.m_bIPv6 = c.ipv6;
        // Set to 1 so that clearing it along with m_bIPv6 would show.
        settings.m_bIPv6Installed = 1;
        tool::LimitAddressFamilies(settings, c.families);
        EXPECT_EQ(settings.m_bIPv4, c.expectedIpv4);
        EXPECT_EQ(settings.m_bIPv6, c.expectedIpv6);
        EXPECT_EQ(settings.m_bIPv6Installed, 1) << "only the search choice changes";
    }
}

}  // namespace
