#include "discovery/local_probes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lab/lab.h"

namespace {

using discovery::DiscoverySettings;
using snmp::IpAddress;

struct RangeCase {
    const char* mask;
    const char* local;
    const char* from;
    const char* to;
};

TEST(SubnetRangeTest, EachMaskByteKeepsTheBlockOfItsTrailingZeroBits) {
    const RangeCase cases[] = {
        {"255.255.254.0", "192.168.3.7", "192.168.2.0", "192.168.3.255"},
        {"255.255.255.0", "10.0.0.77", "10.0.0.0", "10.0.0.255"},
        // No mask is no range, not the whole address space.
        {"0.0.0.0", "10.0.0.77", "0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "198.51.100.9", "198.51.100.9", "198.51.100.9"},
        {"255.0.255.0", "10.20.30.40", "10.0.30.0", "10.255.30.255"},
        // 144 = 10010000: only the four trailing zero bits count, the zero
        // bits between the ones do not.
        {"255.255.255.144", "192.168.1.77", "192.168.1.64", "192.168.1.79"},
        // Without an own address there is no subnet to give.
        {"255.255.255.0", "", "0.0.0.0", "0.0.0.0"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.local);
        IpAddress from("192.0.2.1");
        IpAddress to("192.0.2.2");
        discovery::GetSubnetRange(IpAddress(c.mask), IpAddress(c.local), from, to);
        EXPECT_EQ(from.get_printable(), c.from);
        EXPECT_EQ(to.get_printable(), c.to);
    }
}

// The lab runs programs by path, without a PATH search.
// Values the record holds before probing, to see what the probes leave alone.
const char* const kEarlierLocalAddress = "192.0.2.99";
const char* const kEarlierSubnetMask = "255.0.0.0";

struct Probed {
    DiscoverySettings settings;
    int result = -1;
};

class LocalProbesLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab_ = std::make_unique<lab::Lab>(lab::LabLayout{});
    }

    // Changes the manager's own links and addresses: a system program
    // ("ip", "sysctl") and its arguments.
    void RunInManager(const std::vector<std::string>& command) {
        const std::vector<std::string> args(command.begin() + 1, command.end());
        const testing_support::ProcessResult result =
            lab_->RunInManager(lab::SystemProgram(command.front()), args);
        ASSERT_EQ(result.exitCode, 0) << command.front() << " failed: " << result.err;
    }

    // The dialog's probes, run in the manager namespace.
    Probed ProbeManager() const {
        Probed probed;
        probed.settings.m_localAddress = kEarlierLocalAddress;
        probed.settings.m_subnetMask = kEarlierSubnetMask;
        const lab::ScopedManagerNamespace inside(*lab_);
        probed.result = discovery::CheckInstalledProtocols(probed.settings);
        discovery::GetSubnetMask(probed.settings);
        return probed;
    }

    std::unique_ptr<lab::Lab> lab_;
};

TEST_F(LocalProbesLabTest, ManagerOfOneSegmentCanUseIpv4AndIpv6ButNotIpx) {
    const Probed probed = ProbeManager();
    const DiscoverySettings& settings = probed.settings;
    EXPECT_EQ(settings.m_bIPv4Installed, 1);
    EXPECT_EQ(settings.m_localAddress.get_printable(), lab_->managerIpv4(0));
    EXPECT_EQ(settings.m_bIPv6Installed, 1);
    EXPECT_EQ(settings.m_bTcpIpInstalled, 1);
    EXPECT_EQ(settings.m_bIpxInstalled, 0);
    EXPECT_EQ(probed.result, 0);
    // One segment takes all of 198.51.100.0/24.
    EXPECT_EQ(settings.m_subnetMask.get_printable(), "255.255.255.0");

    IpAddress from;
    IpAddress to;
    discovery::GetSubnetRange(settings.m_subnetMask, settings.m_localAddress, from, to);
    EXPECT_EQ(from.get_printable(), "198.51.100.0");
    EXPECT_EQ(to.get_printable(), "198.51.100.255");
}

enum class Local { Manager, Loopback, Earlier };

struct AddressLayout {
    const char* name;
    std::vector<std::vector<std::string>> commands;  // run in the manager namespace, in order
    int ipv4;
    int ipv6;
    Local local;
    const char* subnetMask;  // null: left as it was
};

// The segment keeps only the one IPv6 address given (ip arguments).
std::vector<std::vector<std::string>> WithoutSegmentAddresses(std::vector<std::string> added) {
    added.insert(added.begin(), "ip");
    return {{"ip", "address", "flush", "dev", "seg0"}, added};
}

std::vector<std::vector<std::string>> ExtraLoopbackAddresses(int count) {
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < count; ++i)
        commands.push_back({"ip", "address", "add", "127.0.0." + std::to_string(2 + i) + "/8", "dev", "lo"});
    return commands;
}

void PrintTo(const AddressLayout& layout, std::ostream* out) {
    *out << layout.name;
}

class AddressLayoutTest : public LocalProbesLabTest, public ::testing::WithParamInterface<AddressLayout> {};

TEST_P(AddressLayoutTest, ProbesJudgeTheAddressesThatAreUp) {
    const AddressLayout& layout = GetParam();
    for (const std::vector<std::string>& command : layout.commands)
        ASSERT_NO_FATAL_FAILURE(RunInManager(command));

    const Probed probed = ProbeManager();
    const DiscoverySettings& settings = probed.settings;
    EXPECT_EQ(settings.m_bIPv4Installed, layout.ipv4);
    EXPECT_EQ(settings.m_bIPv6Installed, layout.ipv6);
    EXPECT_EQ(settings.m_bTcpIpInstalled, (layout.ipv4 || layout.ipv6) ? 1 : 0);
    EXPECT_EQ(settings.m_bIpxInstalled, 0);
    EXPECT_EQ(probed.result, 0);
    const std::string local = layout.local == Local::Manager    ? lab_->managerIpv4(0)
                              : layout.local == Local::Loopback ? "127.0.0.1"
                                                                : kEarlierLocalAddress;
    EXPECT_EQ(settings.m_localAddress.get_printable(), local);
    EXPECT_EQ(settings.m_subnetMask.get_printable(),
              layout.subnetMask ? layout.subnetMask : kEarlierSubnetMask);
}

INSTANTIATE_TEST_SUITE_P(
    ManagerLayouts, AddressLayoutTest,
    ::testing::Values(
        // Loopback is the only interface with IPv4: the host name resolves to
        // 127.0.0.1, and TCP/IP rests on the segment's global IPv6 address.
        AddressLayout{"Ipv4OnlyOnLoopback",
                      {{"ip", "-4", "address", "flush", "dev", "seg0"}},
                      0,
                      1,
                      Local::Loopback,
                      nullptr},
        // A link that is down counts for nothing, although its addresses stay.
        AddressLayout{"SegmentDown", {{"ip", "link", "set", "seg0", "down"}}, 0, 0, Local::Loopback, nullptr},
        // The segment's global IPv6 address stays while the link is down.
        AddressLayout{"Ipv6OnADownLink",
                      {{"sysctl", "-q", "-w", "net.ipv6.conf.seg0.keep_addr_on_down=1"},
                       {"ip", "-4", "address", "flush", "dev", "seg0"},
                       {"ip", "link", "set", "seg0", "down"}},
                      0,
                      0,
                      Local::Loopback,
                      nullptr},
        AddressLayout{"OnlyFe80Colon1AndLoopbackIpv6",
                      WithoutSegmentAddresses({"address", "add", "fe80::1/64", "dev", "seg0", "nodad"}), 0, 0,
                      Local::Loopback, nullptr},
        AddressLayout{"OtherLinkLocal",
                      WithoutSegmentAddresses({"address", "add", "fe80::5:6/64", "dev", "seg0", "nodad"}), 0,
                      1, Local::Loopback, nullptr},
        // Begins with "fe80::1" but is another address.
        AddressLayout{"LinkLocalStartingLikeFe80Colon1",
                      WithoutSegmentAddresses({"address", "add", "fe80::10/64", "dev", "seg0", "nodad"}), 0,
                      1, Local::Loopback, nullptr},
        // Its text carries the embedded IPv4 address with dots.
        AddressLayout{
            "Ipv4CompatibleIpv6",
            WithoutSegmentAddresses({"address", "add", "::198.51.100.9/128", "dev", "seg0", "nodad"}), 0, 0,
            Local::Loopback, nullptr},
        AddressLayout{"NothingUp",
                      {{"ip", "link", "set", "seg0", "down"}, {"ip", "link", "set", "lo", "down"}},
                      0,
                      0,
                      Local::Earlier,
                      nullptr},
        AddressLayout{"NoIpv4AnywhereButIpv6OnTheSegment",
                      {{"ip", "-4", "address", "flush", "dev", "seg0"}, {"ip", "link", "set", "lo", "down"}},
                      0,
                      1,
                      Local::Earlier,
                      nullptr},
        // The mask query has room for 20 IPv4 entries; loopback ones take
        // room although they are skipped.
        AddressLayout{"SegmentMaskIsTwentiethEntry", ExtraLoopbackAddresses(18), 1, 1, Local::Manager,
                      "255.255.255.0"},
        AddressLayout{"SegmentMaskBeyondTwentyEntries", ExtraLoopbackAddresses(19), 1, 1, Local::Manager,
                      nullptr}),
    [](const ::testing::TestParamInfo<AddressLayout>& paramInfo) {
        return std::string(paramInfo.param.name);
    });

}  // namespace
