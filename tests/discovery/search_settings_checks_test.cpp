// The discovery settings dialog's rules without its window: the checks of
// OK in their order, the family rows of each caller, and the local subnet
// range that the address controls show.
#include "discovery/search_settings_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "discovery/discovery_settings.h"
#include "discovery/family_rows.h"
#include "discovery/local_probes.h"
#include "support/shared_state.h"
#include "support/test_caller.h"

namespace {

using discovery::SearchField;
namespace refusal = discovery::search_refusal;

// Each case pairs one choice with the refusal text it must get, 0 meaning accepted. A missing
// transport is refused only while something is installed to choose: with every flag false the
// check moves on and names the family instead. The IP version counts only for TCP/IP, so IPX alone
// passes with neither IPv4 nor IPv6 chosen.
TEST(SearchSettingsChecks, TheSearchChoiceNeedsATransportAFamilyAndAnIpVersion) {
    struct Case {
        const char* name;
        discovery::SearchChoice choice;
        unsigned text;
    };
    // The choices are filled by position with seven bools, so reordering the fields of
    // SearchChoice would still compile here and silently change what each case means.
    const std::vector<Case> cases = {
        {"no transport while TCP/IP is installed",
         {false, false, true, false, true, true, false},
         refusal::kNoTransport},
        {"no transport while only IPX is installed",
         {false, false, false, true, true, true, false},
         refusal::kNoTransport},
        {"no transport, nothing installed: the family comes next",
         {false, false, false, false, false, false, false},
         refusal::kNoFamily},
        {"no family", {true, false, true, false, false, true, false}, refusal::kNoFamily},
        {"TCP/IP without IPv4 and IPv6",
         {true, false, true, false, true, false, false},
         refusal::kNoIpVersion},
        {"IPX alone needs no IP version", {false, true, true, true, true, false, false}, 0},
        {"TCP/IP with IPv6", {true, false, true, false, true, false, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const discovery::SearchRefusal refused = discovery::CheckSearchChoice(c.choice);
        EXPECT_EQ(refused.text, c.text);
        // An accepted choice is judged by its zero text alone. Every refusal of this check must be
        // an error, not a warning, and must point at the OK button, whichever rule failed.
        if (c.text != 0) {
            EXPECT_EQ(refused.caption, refusal::kErrorCaption);
            EXPECT_FALSE(refused.warning);
            EXPECT_EQ(refused.field, SearchField::OkButton);
        }
    }
}

// Builds ranges with the IPv4 gates switched on, so that in most cases the bounds alone decide the
// result. Cases that test a gate switch it off afterwards.
discovery::SearchRanges Ranges(const std::string& from4, const std::string& to4,
                               const std::string& from6 = "", const std::string& to6 = "") {
    discovery::SearchRanges ranges;
    ranges.ipv4Usable = ranges.tcpIpInstalled = ranges.ipv6Installed = true;
    ranges.ipSearch = ranges.ipv4 = ranges.rangeSelected = true;
    // One bound is enough to turn IPv6 on. That lets a case pass "2001:db8::1" with an empty last
    // bound and reach the check for an empty bound, while the IPv4 cases, with both left out, keep
    // IPv6 off.
    ranges.ipv6 = !from6.empty() || !to6.empty();
    ranges.ipv4From = from4;
    ranges.ipv4To = to4;
    ranges.ipv6From = from6;
    ranges.ipv6To = to6;
    return ranges;
}

TEST(SearchSettingsChecks, TheRangesInTheirOrderWithTextCaptionIconAndField) {
    struct Case {
        const char* name;
        discovery::SearchRanges ranges;
        unsigned text;
        unsigned caption;
        bool warning;
        SearchField field;
    };
    discovery::SearchRanges subnet = Ranges("10.0.0.6", "10.0.0.5", "::", "::");
    subnet.rangeSelected = false;
    discovery::SearchRanges ipv6Off = Ranges("10.0.0.1", "10.0.0.2", "::", "::");
    ipv6Off.ipv6 = false;
    discovery::SearchRanges ipv4Off = Ranges("0.0.0.0", "255.255.255.255", "::1", "::2");
    ipv4Off.ipv4 = false;
    discovery::SearchRanges noIpv6Bounds = Ranges("10.0.0.1", "10.0.0.2");
    noIpv6Bounds.ipv6 = true;
    discovery::SearchRanges ipv6Alone = noIpv6Bounds;
    ipv6Alone.ipv4 = false;
    const std::string allF = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
    const std::vector<Case> cases = {
        {"a single IPv4 address", Ranges("10.0.0.5", "10.0.0.5"), 0, 0, false, SearchField::None},
        {"IPv4 last below first", Ranges("10.0.0.6", "10.0.0.5"), refusal::kIpv4Range,
         refusal::kWarningCaption, true, SearchField::Ipv4From},
        {"bytes compare unsigned, first byte first", Ranges("9.255.255.0", "10.0.0.0"), 0, 0, false,
         SearchField::None},
        {"IPv4 at the limit", Ranges("10.0.0.0", "10.0.255.255"), 0, 0, false, SearchField::None},
        {"IPv4 one over the limit", Ranges("10.0.0.0", "10.1.0.0"), refusal::kIpv4TooLarge,
         refusal::kErrorCaption, false, SearchField::Ipv4From},
        {"IPv4 every address", Ranges("0.0.0.0", "255.255.255.255"), refusal::kIpv4TooLarge,
         refusal::kErrorCaption, false, SearchField::Ipv4From},
        {"IPv4 off skips its size", ipv4Off, 0, 0, false, SearchField::None},
        {"IPv6 at the limit", Ranges("10.0.0.1", "10.0.0.2", "2001:db8::", "2001:DB8::FFFF"), 0, 0, false,
         SearchField::None},
        {"IPv6 one over the limit", Ranges("10.0.0.1", "10.0.0.2", "2001:db8::", "2001:db8::1:0"),
         refusal::kIpv6TooLarge, refusal::kErrorCaption, false, SearchField::Ipv6From},
        {"IPv6 beyond 64 bits", Ranges("10.0.0.1", "10.0.0.2", "::1", allF), refusal::kIpv6TooLarge,
         refusal::kErrorCaption, false, SearchField::Ipv6From},
        {"the IPv6 size comes before the IPv4 order",
         Ranges("10.0.0.6", "10.0.0.5", "2001:db8::", "2001:db8::1:0"), refusal::kIpv6TooLarge,
         refusal::kErrorCaption, false, SearchField::Ipv6From},
        {"the IPv6 size after its own order", Ranges("10.0.0.1", "10.0.0.2", "2001:db9::", "2001:db8::"),
         refusal::kIpv6Range, refusal::kWarningCaption, true, SearchField::Ipv6From},
        {"both 0.0.0.0", Ranges("0.0.0.0", "0.0.0.0"), refusal::kIpv4Zero, refusal::kErrorCaption, false,
         SearchField::Ipv4From},
        {"both 255.255.255.255", Ranges("255.255.255.255", "255.255.255.255"), refusal::kIpv4Range,
         refusal::kErrorCaption, false, SearchField::Ipv4From},
        {"the local subnet skips every range check", subnet, 0, 0, false, SearchField::None},
        {"IPv6 off skips its bounds", ipv6Off, 0, 0, false, SearchField::None},
        {"IPv6 bounds in two forms are one address",
         Ranges("10.0.0.1", "10.0.0.2", "2001:db8::1", "2001:DB8:0:0:0:0:0:1"), 0, 0, false,
         SearchField::None},
        {"IPv6 last below first", Ranges("10.0.0.1", "10.0.0.2", "2001:db8::9", "2001:db8::1"),
         refusal::kIpv6Range, refusal::kWarningCaption, true, SearchField::Ipv6From},
        {"IPv6 :: to ::", Ranges("10.0.0.1", "10.0.0.2", "::", "::"), refusal::kIpv6Empty,
         refusal::kErrorCaption, false, SearchField::Ipv6From},
        {"IPv6 all f to all f", Ranges("10.0.0.1", "10.0.0.2", allF, allF), refusal::kIpv6Range,
         refusal::kWarningCaption, true, SearchField::Ipv6From},
        {"a first bound that does not parse", Ranges("10.0.0.1", "10.0.0.2", "2001:db8::g", "2001:db8::1"),
         refusal::kIpv6FromInvalid, refusal::kWarningCaption, true, SearchField::Ipv6From},
        {"a last bound that does not parse", Ranges("10.0.0.1", "10.0.0.2", "2001:db8::1", "2001:db8:::1"),
         refusal::kIpv6ToInvalid, refusal::kWarningCaption, true, SearchField::Ipv6To},
        {"an empty last bound", Ranges("10.0.0.1", "10.0.0.2", "2001:db8::1", ""), refusal::kIpv6ToEmpty,
         refusal::kErrorCaption, false, SearchField::Ipv6To},
        {"an empty first bound", Ranges("10.0.0.1", "10.0.0.2", "", "2001:db8::1"), refusal::kIpv6FromEmpty,
         refusal::kErrorCaption, false, SearchField::Ipv6From},
        {"IPv6 ticked, both bounds empty, beside an IPv4 range", noIpv6Bounds, 0, 0, false,
         SearchField::None},
        {"IPv6 ticked, both bounds empty, IPv4 off", ipv6Alone, refusal::kIpv6FromEmpty,
         refusal::kErrorCaption, false, SearchField::Ipv6From},
        {"a bound with a space is refused by the strict parse", Ranges("10.0.0.1", "10.0.0.2", " ::1", "::2"),
         refusal::kIpv6FromInvalid, refusal::kWarningCaption, true, SearchField::Ipv6From},
        {"IPv4 zeros come before IPv6", Ranges("0.0.0.0", "0.0.0.0", "::", "::"), refusal::kIpv4Zero,
         refusal::kErrorCaption, false, SearchField::Ipv4From},
        {"IPv6 comes before the IPv4 order", Ranges("10.0.0.6", "10.0.0.5", "::", "::"), refusal::kIpv6Empty,
         refusal::kErrorCaption, false, SearchField::Ipv6From},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const discovery::SearchRefusal refused = discovery::CheckSearchRanges(c.ranges);
        EXPECT_EQ(refused.text, c.text);
        EXPECT_EQ(refused.caption, c.caption);
        EXPECT_EQ(refused.warning, c.warning);
        EXPECT_EQ(refused.field, c.field);
    }
}

TEST(SearchSettingsChecks, ARangeTooLargeIsToldEvenByALibraryWithoutItsText) {
    const caller::LanguageLibrary library =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    ASSERT_TRUE(library);
    // A library of another caller, made before the limit, without the texts.
    const caller::LanguageLibrary older = caller::LanguageLibrary::LoadFile("TestLangA.so");
    ASSERT_TRUE(older);
    for (const unsigned text : {refusal::kIpv4TooLarge, refusal::kIpv6TooLarge}) {
        SCOPED_TRACE(text);
        const std::string own = discovery::RefusalText(text, library);
        EXPECT_EQ(own, library.String(text));
        EXPECT_NE(own.find("65,536"), std::string::npos) << own;
        const std::string fallback = discovery::RefusalText(text, older);
        EXPECT_NE(fallback.find("65,536"), std::string::npos) << fallback;
        EXPECT_NE(fallback.find(text == refusal::kIpv4TooLarge ? "IPv4" : "IPv6"), std::string::npos);
    }
    EXPECT_EQ(discovery::RefusalText(refusal::kIpv4Range, library), library.String(refusal::kIpv4Range));
    EXPECT_EQ(discovery::RefusalText(refusal::kIpv4Range, older), "") << "only the new texts have a fallback";
    EXPECT_NE(discovery::RefusalText(refusal::kIpv6ToEmpty, library).find("IPv6 To"), std::string::npos);
    // A bound's own message, from a library without it: the general one.
    const caller::LanguageLibrary olderIpv6 = caller::LanguageLibrary::LoadFile("TestLangOlderIpv6.so");
    ASSERT_TRUE(olderIpv6);
    EXPECT_EQ(discovery::RefusalText(refusal::kIpv6ToEmpty, olderIpv6), "Old empty IPv6 text");
    EXPECT_EQ(discovery::RefusalText(refusal::kIpv6FromInvalid, olderIpv6), "Old invalid IPv6 range text");
}

TEST(SearchSettingsChecks, TheLocalSubnetRangeOfEachByte) {
    struct Case {
        const char* mask;
        const char* local;
        const char* from;
        const char* to;
    };
    const std::vector<Case> cases = {
        {"255.255.254.0", "192.168.3.7", "192.168.2.0", "192.168.3.255"},
        {"255.255.255.0", "198.51.100.7", "198.51.100.0", "198.51.100.255"},
        {"0.0.0.0", "192.168.3.7", "0.0.0.0", "255.255.255.255"},
        {"255.0.255.0", "10.20.30.40", "10.0.30.0", "10.255.30.255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        snmp::IpAddress from;
        snmp::IpAddress to;
        discovery::SubnetBlockRange(c.mask, c.local, from, to);
        EXPECT_EQ(from.get_printable(), c.from);
        EXPECT_EQ(to.get_printable(), c.to);
    }
}

TEST(FamilyRows, TheLegacyRowsAndTheirFlags) {
    const auto flags = [](int32_t callerMode) {
        std::vector<std::pair<unsigned, size_t>> rows;
        for (const discovery::LegacyFamilyRow& row :
             discovery::LegacyFamilyRows(testing_support::CallerOf(callerMode)))
            rows.emplace_back(row.text, row.flag);
        return rows;
    };
    using Rows = std::vector<std::pair<unsigned, size_t>>;
    EXPECT_EQ(flags(caller::kLegacyDiscoveryCaller141), (Rows{{181, 11}, {182, 12}}));
    EXPECT_EQ(flags(caller::kLegacyDiscoveryCaller163), (Rows{{233, 14}, {234, 15}, {181, 11}, {182, 12}}));
    EXPECT_TRUE(flags(7).empty());
}

class ConfiguredFamilyRows : public ::testing::Test {
protected:
    // The size check guards the fixed indexes 0 to 2 in the test: a fatal failure in SetUp keeps
    // the test body from running.
    void SetUp() override {
        const std::string path = std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin";
        ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(path.c_str()), 0);
        LDDM::CDiscoveryModule::GetInstance()->GetProducts()->GetAll(families_);
        ASSERT_EQ(families_.size(), 3u);
    }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    // Loads the rows anew on each call, so a change made through families_ shows up in the next
    // comparison.
    std::vector<std::pair<int32_t, bool>> Rows() const {
        std::vector<std::pair<int32_t, bool>> rows;
        for (const discovery::ConfiguredFamilyRow& row : discovery::LoadConfiguredFamilyRows())
            rows.emplace_back(row.text, row.checked);
        return rows;
    }

    // Pointers to the module's own families, not copies: what the test sets here reaches the row
    // functions, and what they store is read back here. The fixture deletes none of them.
    std::vector<LDDM::COID*> families_;
};

TEST_F(ConfiguredFamilyRows, RowsByPriorityAndTheirChecksStoredBack) {
    using Expected = std::vector<std::pair<int32_t, bool>>;
    EXPECT_EQ(Rows(), (Expected{{181, true}, {182, true}, {233, false}}));
    EXPECT_EQ(discovery::ConfiguredFamilyCount(), 3u);

    // The checks are matched to rows by position, so entry 0 goes to the row of priority 0 and so
    // on.
    discovery::StoreConfiguredFamilyChecks({false, true, true});
    EXPECT_FALSE(families_[0]->m_bChecked);
    EXPECT_TRUE(families_[1]->m_bChecked);
    EXPECT_TRUE(families_[2]->m_bChecked);
    discovery::StoreConfiguredFamilyChecks({true});
    EXPECT_FALSE(families_[2]->m_bChecked) << "past the last row: unchecked";

    // A disabled family leaves no row; two of one priority share the row of
    // the later one, and both take its check; a gap in the priorities ends
    // the rows.
    families_[0]->m_bEnabled = false;
    EXPECT_EQ(Rows(), (Expected{})) << "no family of priority 0";
    families_[0]->m_bEnabled = true;
    families_[1]->m_nPriority = 0;
    // Set explicitly so that the two families sharing priority 0 differ: families_[0] is still
    // checked from the last store, families_[1] is not. The single row then shows text 182
    // unchecked, so text and check both come from the later family.
    families_[1]->m_bChecked = false;
    EXPECT_EQ(Rows(), (Expected{{182, false}})) << "priority 1 is missing: Aspen's row 2 cannot follow row 0";
    // Entry 0 now belongs to both families of priority 0. families_[1] goes from unchecked to
    // checked, which shows that the store reaches each family behind a shared row.
    discovery::StoreConfiguredFamilyChecks({true, true, true});
    EXPECT_TRUE(families_[0]->m_bChecked);
    EXPECT_TRUE(families_[1]->m_bChecked);
}

}  // namespace
