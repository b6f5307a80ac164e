// Device identification: the legacy family table on its own, the row a device
// gets (AddDeviceToList), then BroadCastQuery against the lab's agents.
#include "discovery/device_identification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "discovery/address_forms.h"
#include "discovery/family_choice.h"
#include "discovery/identification_pass.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "snmp/enterprise.h"
#include "snmp/model_type.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "support/process.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using discovery::DiscoveredDevice;
using discovery::DiscoverySettings;
using snmp::EnterpriseOid;

std::string Ent(const char* suffix) {
    return EnterpriseOid(suffix);
}

const std::string kWindowsAgent(snmp::kWindowsAgentSysObjectId);
const std::string kNetSnmpAgent = "1.3.6.1.4.1.8072.3.2.10";
constexpr const char* kV3Text = "V3";  // language string 193 of the default library
constexpr snmp::SnmpVersion kV1 = snmp::SnmpVersion::V1;
constexpr snmp::SnmpVersion kV3 = snmp::SnmpVersion::V3;

// --- legacy family table -----------------------------------------------------

using Setter = std::function<void(DiscoverySettings&)>;

// The index is captured by value, and at() throws on an index outside the array instead of writing
// past it, so a wrong number in a table row shows up at once.
Setter Flag(size_t index) {
    return [index](DiscoverySettings& s) { s.m_familyFlags.at(index) = 1; };
}
Setter Member(int32_t DiscoverySettings::*member) {
    return [member](DiscoverySettings& s) { s.*member = 1; };
}

// Relies on a default DiscoverySettings having the search settings off; only then does an accepted
// device prove that this one setting is enough.
DiscoverySettings Only(const Setter& set) {
    DiscoverySettings settings;
    set(settings);
    return settings;
}

// AllBut starts from this, so a new search setting has to be switched on here and handled in
// AllBut too, or the rejection checks stop covering it.
DiscoverySettings Everything() {
    DiscoverySettings settings;
    settings.m_familyFlags.fill(1);
    settings.m_bFindVK310 = settings.m_bFindVK320 = settings.m_bFindZN2 = settings.m_bFindLarch = 1;
    return settings;
}

// Every setting on except the one that accepts.
DiscoverySettings AllBut(const Setter& set) {
    // A Setter can only switch on, so it is applied to blank settings and the result serves as a
    // mask. Flag(11) leaves element 11 at 1 in off, which makes that element 0 in settings while
    // the others stay 1.
    const DiscoverySettings on = Everything();
    DiscoverySettings off;
    set(off);
    DiscoverySettings settings = on;
    for (size_t i = 0; i < settings.m_familyFlags.size(); ++i)
        if (off.m_familyFlags[i]) settings.m_familyFlags[i] = 0;
    if (off.m_bFindVK310) settings.m_bFindVK310 = 0;
    if (off.m_bFindVK320) settings.m_bFindVK320 = 0;
    if (off.m_bFindZN2) settings.m_bFindZN2 = 0;
    if (off.m_bFindLarch) settings.m_bFindLarch = 0;
    return settings;
}

// familyMatch is the value expected when the device is accepted; a rejected one must report false.
// In the lab tests a family match goes with the name read at the OID ending in .1, and a VK row
// with the name read at the plain OID.
struct LegacyCase {
    const char* name;
    std::string sysObjectId;
    bool vk310;
    bool vk320;
    Setter accepts;  // null: no setting accepts the device
    bool familyMatch;
};

TEST(DecideLegacyFamily, FirstMatchingRowDecides) {
    // Flag numbers do not follow the arc numbers: .20 to .22 use 5 to 7, .25 to .29 use 8 to 12,
    // and .30 and .31 share 11 and 12 with .28 and .29. The order rows join two OIDs into one text
    // so that two table rows match. The earlier one must decide: with .24 and .22 in the text,
    // flag 7 is on and the device is still rejected.
    const std::vector<LegacyCase> cases = {
        {"VK310", kWindowsAgent, true, false, Member(&DiscoverySettings::m_bFindVK310), false},
        {"VK310 on a net-snmp agent", kNetSnmpAgent, true, false, Member(&DiscoverySettings::m_bFindVK310),
         false},
        {"VK320", kWindowsAgent, false, true, Member(&DiscoverySettings::m_bFindVK320), false},
        {"Windows agent", kWindowsAgent, false, false, Member(&DiscoverySettings::m_bFindZN2), false},
        {"Larch .14.1", Ent(".2.3.14.1"), false, false, Member(&DiscoverySettings::m_bFindLarch), true},
        {"Larch .14.2", Ent(".2.3.14.2"), false, false, Member(&DiscoverySettings::m_bFindLarch), true},
        {".15", Ent(".2.3.15.1"), false, false, Flag(0), true},
        {".16", Ent(".2.3.16.1"), false, false, Flag(1), true},
        {".17", Ent(".2.3.17.1"), false, false, Flag(2), true},
        {".18", Ent(".2.3.18.1"), false, false, Flag(3), true},
        {".19", Ent(".2.3.19.1"), false, false, Flag(4), true},
        {".20", Ent(".2.3.20.1"), false, false, Flag(5), true},
        {".26", Ent(".2.3.26.1"), false, false, Flag(9), true},
        {".27", Ent(".2.3.27.1"), false, false, Flag(10), true},
        {".25", Ent(".2.3.25.1"), false, false, Flag(8), true},
        {".28", Ent(".2.3.28.1"), false, false, Flag(11), true},
        {".29", Ent(".2.3.29.1"), false, false, Flag(12), true},
        {".32", Ent(".2.3.32.1"), false, false, Flag(13), true},
        {".33", Ent(".2.3.33.1"), false, false, Flag(14), true},
        {".34", Ent(".2.3.34.1"), false, false, Flag(15), true},
        {".30 shares flag 11", Ent(".2.3.30.7"), false, false, Flag(11), true},
        {".31 shares flag 12", Ent(".2.3.31.1"), false, false, Flag(12), true},
        {".21", Ent(".2.3.21.1"), false, false, Flag(6), true},
        {".22", Ent(".2.3.22.1"), false, false, Flag(7), true},
        {".24 never", Ent(".2.3.24.1"), false, false, nullptr, false},
        {".35 never", Ent(".2.3.35.1"), false, false, nullptr, false},
        {"unknown arc", Ent(".2.3.43.1"), false, false, nullptr, false},
        {"foreign agent", "1.3.6.1.4.1.9.1.1", false, false, nullptr, false},
        {"net-snmp agent without VK", kNetSnmpAgent, false, false, nullptr, false},
        {"Larch is equality, not containment", Ent(".2.3.14.10"), false, false, nullptr, false},
        // Order: the rejecting .24 row comes before .22.
        {".24 before .22", Ent(".2.3.24") + "." + Ent(".2.3.22"), false, false, nullptr, false},
        {".22 after .15", Ent(".2.3.22") + "." + Ent(".2.3.15"), false, false, Flag(0), true},
        // The VK rows come before every sysObjectID row.
        {"VK310 before a family", Ent(".2.3.15.1"), true, false, Member(&DiscoverySettings::m_bFindVK310),
         false},
        {"VK320 before the Windows agent", kWindowsAgent, false, true,
         Member(&DiscoverySettings::m_bFindVK320), false},
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.accepts) {
            const auto decision =
                discovery::DecideLegacyFamily(c.sysObjectId, c.vk310, c.vk320, Everything());
            EXPECT_FALSE(decision.accepted);
            EXPECT_FALSE(decision.familyMatch);
            continue;
        }
        // Two calls are needed: this one shows that the setting suffices by itself, the next that
        // no later row or other setting takes over once the matching row says no.
        const auto accepted = discovery::DecideLegacyFamily(c.sysObjectId, c.vk310, c.vk320, Only(c.accepts));
        EXPECT_TRUE(accepted.accepted);
        EXPECT_EQ(accepted.familyMatch, c.familyMatch);
        // The matching row rejects although every other setting is on.
        const auto rejected =
            discovery::DecideLegacyFamily(c.sysObjectId, c.vk310, c.vk320, AllBut(c.accepts));
        EXPECT_FALSE(rejected.accepted);
        // A rejected device reports no family match even when its arc is in the table, so
        // familyMatch must not be read as "known family".
        EXPECT_FALSE(rejected.familyMatch);
    }
}

// --- the engine around one identification ------------------------------------

// The device list as identification sees it: rows, records and repaints.
class RecordingSink : public discovery::DeviceSink {
public:
    bool StopRequested() const override { return stopped; }
    bool AddDevice(const DiscoveredDevice& row, bool recordAddress) override {
        if (stopped) return false;
        rows.push_back(row);
        if (recordAddress) records.push_back(row.address);
        return true;
    }
    void Repaint() override { ++repaints; }
    void ReportLanguageLibraryMissing() override { ++languageMissingReports; }
    // As the dialog does, on the thread that owns the configuration.
    void FamilyDecided(const std::string& sysObjectId) override {
        familiesDecided.push_back(sysObjectId);
        discovery::MarkFamilyFound(sysObjectId);
    }

    bool stopped = false;
    std::vector<std::string> familiesDecided;
    std::vector<DiscoveredDevice> rows;
    std::vector<std::string> records;
    int repaints = 0;
    int languageMissingReports = 0;
};

// The shared configuration and the call context, emptied around every test;
// identification has the default language library unless a test drops it.
class IdentificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The discovery module and the call context are single instances shared by the tests, so
        // leftovers from an earlier test could change what is accepted.
        ResetConfiguration();
        ASSERT_TRUE(language) << "the default language library loads";
        ASSERT_EQ(language.String(193), kV3Text);
    }
    void TearDown() override { ResetConfiguration(); }

    static LDDM::CDiscoveryModule& model() { return *LDDM::CDiscoveryModule::GetInstance(); }
    static void ResetConfiguration() { testing_support::ResetSharedCallState(); }
    static LDDM::COID* AddProduct(const std::string& key, const std::string& id, bool checked) {
        auto record = std::make_unique<LDDM::COID>(&model());
        record->m_strKey = key;
        record->m_strID = id;
        record->m_bEnabled = true;
        record->m_bChecked = checked;
        LDDM::COID* raw = record.get();
        model().GetProducts()->Add(std::move(record));
        return raw;
    }
    void CallAs(int32_t callerMode) {
        testing_support::CallAs(callerMode);
        inputs.caller = testing_support::CallerOf(callerMode);
    }

    RecordingSink sink;
    discovery::RunInputs inputs;
    caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
};

struct ShownCase {
    const char* name;
    std::string address;
    snmp::SnmpVersion version;
    std::string shown;
    std::string versionText;
    bool recorded;
};

TEST_F(IdentificationTest, RowShowsTheAddressAndVersionAndKeepsItsRecord) {
    const std::vector<ShownCase> cases = {
        {"IPv4", "198.51.100.2", kV1, "198.51.100.2", "V1/V2", true},
        {"IPv6 full form", "2001:0db8:0000:0000:0000:0000:0000:0001", kV3, "2001:db8::1", kV3Text, true},
        {"link-local keeps its scope", "fe80:0000:0000:0000:0000:0000:0000:0001%seg0", kV1, "fe80::1%seg0",
         "V1/V2", true},
        {"IPX with a single colon", "00000001:00a0c9112233", kV1, "00000001:00a0c9112233", "V1/V2", true},
        // A text that does not compress keeps its address.
        {"IPv6 short form", "2001:db8::5", kV1, "2001:db8::5", "V1/V2", true},
        {"no '.' or ':' gives no record", "printer", kV1, "printer", "V1/V2", false},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        sink.rows.clear();
        sink.records.clear();
        EXPECT_TRUE(
            discovery::AddDeviceToList(sink, language, "Name", c.address, "Room 4", "Model X", c.version));
        const DiscoveredDevice expected{"Name", c.shown, c.versionText, "Room 4", "Model X", c.version};
        EXPECT_EQ(sink.rows, std::vector<DiscoveredDevice>{expected});
        EXPECT_EQ(sink.records, c.recorded ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
    }
    EXPECT_EQ(sink.languageMissingReports, 0);
}

TEST_F(IdentificationTest, NoRowAfterAStopRequestOrWithoutLanguageLibrary) {
    sink.stopped = true;
    EXPECT_FALSE(discovery::AddDeviceToList(sink, language, "Name", "198.51.100.2", "", "", kV1));
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_TRUE(sink.records.empty());

    // A default-constructed library counts as missing. A fresh sink is used because the first one
    // is stopped, which alone would keep the row out.
    const caller::LanguageLibrary none;
    RecordingSink bare;
    EXPECT_FALSE(discovery::AddDeviceToList(bare, none, "Name", "198.51.100.2", "", "", kV1));
    EXPECT_TRUE(bare.rows.empty());
    EXPECT_EQ(bare.languageMissingReports, 1);
}

TEST_F(IdentificationTest, ADevicesTextsAreCleanedBeforeTheRowIsAdded) {
    // A line break, a terminal escape, U+009B (a C1 CSI) and a byte that is
    // no UTF-8; a right-to-left override stays for the outputs to neutralise.
    ASSERT_TRUE(discovery::AddDeviceToList(sink, language, "Front\r\nDesk", "198.51.100.2",
                                           "Floor \x1b[31m2\xc2\x9b",
                                           "Model\xff \xe2\x80\xae"
                                           "9",
                                           kV1));
    ASSERT_EQ(sink.rows.size(), 1u);
    // Each control character becomes one space, so CR and LF give two. In the location the escape
    // byte turns into a space and its [31m stays as plain text, while the two UTF-8 bytes of
    // U+009B give a single space.
    EXPECT_EQ(sink.rows[0].name, "Front  Desk");
    EXPECT_EQ(sink.rows[0].location, "Floor  [31m2 ");
    // The stray byte 0xff turns into U+FFFD, the bytes ef bf bd. The literal is split before the 9
    // because a hex escape takes every hex digit that follows it, so the 9 would become part of
    // \xae.
    EXPECT_EQ(sink.rows[0].model,
              "Model\xef\xbf\xbd \xe2\x80\xae"
              "9");
}

// --- BroadCastQuery against real agents --------------------------------------

const std::string kNameOid = Ent(".2.3.50.1.2.3.1.2.1");
const std::string kLocationOid = Ent(".2.3.50.1.2.4.1.4.1.1");
// In the standard MIB-II tree this is sysName.0; the model column is read from it and not from the
// enterprise arcs that hold the name and the location.
const std::string kModelOid = "1.3.6.1.2.1.1.5.0";
// Different names at the device-name OID with and without ".1" show which
// one was read.
constexpr const char* kPlainName = "name-without-instance";
constexpr const char* kInstanceName = "name-with-instance";
constexpr const char* kLocation = "Room 4, second floor";
constexpr const char* kModel = "Model 30";
constexpr const char* kOtherCommunity = "orchard";
// The SNMPv3 test writes this user to an ID file with kAuthHmacSha and kPrivCfbAes128, so a change
// of protocol here needs a matching change there.
const lab::V3User kV3User{"operator", "SHA", "auth-secret-1", "AES", "priv-secret-1"};

class IdentificationLab : public IdentificationTest {
public:
    // The values index layout.devices and lab_->device(), so their order has to match the list in
    // SetUpTestSuite: kOrchard is 5 and picks the .30.8 agent.
    enum Agent { kFamily30, kFamily15, kWindowsVk320, kNetSnmp, kNetSnmpVk310, kOrchard, kV3Only };

    static void SetUpTestSuite() {
        // Leaves lab_ null when the lab is unavailable; SetUp goes through LAB_REQUIRED and a
        // check of lab_ before using it.
        if (!lab::Lab::Unavailable().empty()) return;
        // The agents serve the same texts and differ in sysObjectID and, where given, in the
        // controller model name. Without a model name no override is added, so the two net-snmp
        // agents differ only in that one answers as VK310.
        auto agent = [](const std::string& sysObjectId, const std::string& modelName = {}) {
            lab::DeviceSetup device;
            device.sysObjectId = sysObjectId;
            device.overrides = {{kNameOid, "octet_str", kPlainName},
                                {kNameOid + ".1", "octet_str", kInstanceName},
                                {kLocationOid, "octet_str", kLocation},
                                {kModelOid, "octet_str", kModel}};
            if (!modelName.empty())
                device.overrides.push_back({snmp::ControllerModelNameOid(), "octet_str", modelName});
            return device;
        };
        lab::LabLayout layout;
        layout.devices = {agent(Ent(".2.3.30.7")),        agent(Ent(".2.3.15.1")),
                          agent(kWindowsAgent, "VK-320"), agent(kNetSnmpAgent),
                          agent(kNetSnmpAgent, "VK310"),  agent(Ent(".2.3.30.8")),
                          agent(Ent(".2.3.30.9"))};
        // This agent and kV3Only belong to family .30 like kFamily30, so when one of them is not
        // listed, the family is not the reason.
        layout.devices[kOrchard].community = kOtherCommunity;
        layout.devices[kV3Only].community.clear();
        layout.devices[kV3Only].users = {kV3User};
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

protected:
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        IdentificationTest::SetUp();
        // Made last and dropped first in TearDown, so the shared configuration is reset after the
        // namespace object is gone. It dereferences lab_, which the assertion above guards.
        inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override {
        inManager_.reset();
        IdentificationTest::TearDown();
    }

    static std::string Ipv4(Agent agent) { return lab_->device(agent).ipv4; }
    // The full form followed by the scope, as the broadcast layer prints a
    // link-local responder.
    static std::string FullForm(const std::string& ipv6) {
        std::string full;
        // ASSERT_EQ cannot be used in a function that returns a value, so a failure is only
        // recorded here and an empty string goes on to the caller.
        EXPECT_EQ(discovery::ExpandIPv6Address(ipv6.c_str(), full), 1) << ipv6;
        return full;
    }

    // Identifies one address and returns the rows it added; its outcome
    // goes to `outcome`.
    std::vector<DiscoveredDevice> Query(const std::string& address, snmp::SnmpVersion version) {
        const size_t before = sink.rows.size();
        outcome = discovery::BroadCastQuery(inputs, language, address, version, sink);
        return {sink.rows.begin() + static_cast<std::ptrdiff_t>(before), sink.rows.end()};
    }
    std::vector<DiscoveredDevice> QueryV1(const std::string& address) { return Query(address, kV1); }
    std::vector<std::string> TakeRecords() {
        std::vector<std::string> taken;
        taken.swap(sink.records);
        return taken;
    }
    static DiscoveredDevice Row(const char* name, const std::string& address,
                                const std::string& version = "V1/V2") {
        return {name,      address, version,
                kLocation, kModel,  version == "V1/V2" ? snmp::SnmpVersion::V1 : snmp::SnmpVersion::V3};
    }

    discovery::ResponderOutcome outcome;
    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};
std::unique_ptr<lab::Lab> IdentificationLab::lab_;

DiscoverySettings Mode163() {
    DiscoverySettings settings;
    discovery::ApplyModeFamilyDefaults(settings,
                                       testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
    return settings;
}

struct LegacyLabCase {
    const char* name;
    IdentificationLab::Agent agent;
    DiscoverySettings settings;
    const char* listedName;  // null: rejected
};

TEST_F(IdentificationLab, LegacyCallersDecideByTheFamilyFlags) {
    // m_bFindZN2 alone accepts a plain Windows agent. It must not accept kWindowsVk320, because
    // the VK-320 row is matched first and its own setting is off; adding m_bFindVK320 gets the
    // same device listed.
    DiscoverySettings zn2;
    zn2.m_bFindZN2 = 1;
    DiscoverySettings zn2AndVk320 = zn2;
    zn2AndVk320.m_bFindVK320 = 1;
    DiscoverySettings vk310;
    vk310.m_bFindVK310 = 1;
    const std::vector<LegacyLabCase> cases = {
        {"163 accepts .30 and reads the name with .1", kFamily30, Mode163(), kInstanceName},
        {"163 rejects .15", kFamily15, Mode163(), nullptr},
        {"VK-320 on a Windows host is not taken as ZN2", kWindowsVk320, zn2, nullptr},
        {"VK-320 accepted by its own flag, no family match", kWindowsVk320, zn2AndVk320, kPlainName},
        {"net-snmp agent rejected with every flag on", kNetSnmp, Everything(), nullptr},
        {"net-snmp agent answering as VK310", kNetSnmpVk310, vk310, kPlainName},
    };
    CallAs(caller::kLegacyDiscoveryCaller163);
    for (const LegacyLabCase& c : cases) {
        SCOPED_TRACE(c.name);
        inputs.settings = c.settings;
        // The count builds up over the cases, so the change is checked: one repaint for a listed
        // device, none for a rejected one.
        const int repaintsBefore = sink.repaints;
        const std::vector<DiscoveredDevice> rows = QueryV1(Ipv4(c.agent));
        const std::vector<std::string> records = TakeRecords();
        if (!c.listedName) {
            EXPECT_TRUE(rows.empty());
            EXPECT_TRUE(records.empty());
            EXPECT_EQ(sink.repaints, repaintsBefore);
            EXPECT_EQ(outcome.result, discovery::ResponderResult::FamilyRejected);
            continue;
        }
        EXPECT_EQ(rows, std::vector<DiscoveredDevice>{Row(c.listedName, Ipv4(c.agent))});
        EXPECT_EQ(records, std::vector<std::string>{Ipv4(c.agent)});
        EXPECT_EQ(sink.repaints, repaintsBefore + 1);
        EXPECT_EQ(outcome.result, discovery::ResponderResult::Listed);
    }
}

TEST_F(IdentificationLab, ConfiguredCallersDecideByTheirCheckedFamilies) {
    CallAs(caller::kConfiguredCaller);
    // Legacy flags do not count for a configured caller.
    inputs.settings = Everything();

    LDDM::COID* family30 = AddProduct("p30", Ent(".2.3.30"), false);
    EXPECT_TRUE(QueryV1(Ipv4(kFamily30)).empty()) << "no family checked: the maker's own device is rejected";
    EXPECT_FALSE(family30->m_bFound);

    family30->m_bChecked = true;
    EXPECT_TRUE(QueryV1(Ipv4(kFamily15)).empty()) << "a family that is not configured";
    EXPECT_TRUE(QueryV1(Ipv4(kWindowsVk320)).empty()) << "the VK outcome is not used";
    EXPECT_EQ(QueryV1(Ipv4(kFamily30)), std::vector<DiscoveredDevice>{Row(kInstanceName, Ipv4(kFamily30))});
    EXPECT_TRUE(family30->m_bFound);
    EXPECT_EQ(TakeRecords(), std::vector<std::string>{Ipv4(kFamily30)});
    // The unchecked start searched nothing; every later device was searched
    // for, the VK agent too.
    EXPECT_EQ(sink.familiesDecided,
              (std::vector<std::string>{Ent(".2.3.15.1"), kWindowsAgent, Ent(".2.3.30.7")}));

    // A run decides by the families as they were when it started.
    family30->m_bFound = false;
    inputs.families = discovery::SnapshotFamilies();
    family30->m_bChecked = false;
    EXPECT_EQ(QueryV1(Ipv4(kFamily30)), std::vector<DiscoveredDevice>{Row(kInstanceName, Ipv4(kFamily30))});
    TakeRecords();
}

// A run decides by its copy of the families as the configuration's own
// search would, and the dialog's replay of the searched decisions, in their
// order, leaves the found marks as searching the configuration device after
// device did: a search clears the marks of the checked families it passes.
TEST_F(IdentificationTest, DecisionsFollowTheConfigurationsSearchAndTheirReplaySetsItsMarks) {
    struct Case {
        const char* name;
        std::vector<std::string> decided;
        std::vector<bool> marks;  // of .28 (checked), .29 (not checked), .30 (checked)
    };
    const std::vector<Case> cases = {
        {"one .30", {Ent(".2.3.30.7")}, {false, false, true}},
        {".30 then .28", {Ent(".2.3.30.7"), Ent(".2.3.28.1")}, {true, false, true}},
        {".28 then .30 passes .28", {Ent(".2.3.28.1"), Ent(".2.3.30.7")}, {false, false, true}},
        {"an unknown family clears every mark", {Ent(".2.3.30.7"), Ent(".2.3.43.1")}, {false, false, false}},
        {"an unchecked family is not found", {Ent(".2.3.29.4")}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetConfiguration();
        const std::vector<LDDM::COID*> records = {AddProduct("a28", Ent(".2.3.28"), true),
                                                  AddProduct("b29", Ent(".2.3.29"), false),
                                                  AddProduct("c30", Ent(".2.3.30"), true)};
        const std::vector<discovery::FamilyChoice> snapshot = discovery::SnapshotFamilies();
        for (const std::string& sysObjectId : c.decided) {
            const discovery::FamilyDecision decision = discovery::DecideFamily(snapshot, sysObjectId);
            EXPECT_TRUE(decision.searched);
            EXPECT_EQ(decision.accepted, model().GetProducts()->FindInText(sysObjectId) != nullptr)
                << sysObjectId;
        }
        for (LDDM::COID* record : records) record->m_bFound = false;
        for (const std::string& sysObjectId : c.decided) discovery::MarkFamilyFound(sysObjectId);
        std::vector<bool> marks;
        for (const LDDM::COID* record : records) marks.push_back(record->m_bFound);
        EXPECT_EQ(marks, c.marks);
    }
    const std::vector<discovery::FamilyChoice> none = {{Ent(".2.3.30"), true, false},
                                                       {Ent(".2.3.28"), false, true}};
    EXPECT_FALSE(discovery::DecideFamily(none, Ent(".2.3.30.7")).searched) << "no family enabled and checked";
}

struct CommunityCase {
    const char* name;
    int32_t callerMode;
    std::optional<int32_t> communityResource;  // the "SNMPCOMMNAME" id
    std::string callCommunity;
    IdentificationLab::Agent listed;  // of kFamily30 (default community) and kOrchard
};

TEST_F(IdentificationLab, CallCommunityOnlyForConfiguredCallersThatAskForIt) {
    const std::vector<CommunityCase> cases = {
        {"configured caller with SNMPCOMMNAME 1", caller::kConfiguredCaller, 1, kOtherCommunity, kOrchard},
        {"configured caller without SNMPCOMMNAME", caller::kConfiguredCaller, std::nullopt, kOtherCommunity,
         kFamily30},
        {"SNMPCOMMNAME other than 1", caller::kConfiguredCaller, 2, kOtherCommunity, kFamily30},
        {"SNMPCOMMNAME 1 with an empty community", caller::kConfiguredCaller, 1, "", kFamily30},
        {"legacy caller", caller::kLegacyDiscoveryCaller163, 1, kOtherCommunity, kFamily30},
    };
    for (const CommunityCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetConfiguration();
        AddProduct("p30", Ent(".2.3.30"), true);
        if (c.communityResource) model().GetGenericResIDs().SetAt("SNMPCOMMNAME", *c.communityResource);
        testing_support::SetCallCommunity(c.callCommunity);
        CallAs(c.callerMode);
        inputs.settings = Mode163();
        std::vector<std::string> listed;
        for (Agent agent : {kFamily30, kOrchard}) {
            for (const DiscoveredDevice& row : QueryV1(Ipv4(agent))) listed.push_back(row.address);
        }
        EXPECT_EQ(listed, std::vector<std::string>{Ipv4(c.listed)});
        TakeRecords();
    }
}

TEST_F(IdentificationLab, APassAsksWithTheMachineWideDefaultCommunity) {
    testing_support::ScopedRegistry registry;
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                            "Software\\Ambrel\\Discovery\\SNMP", key),
              0u);
    ASSERT_EQ(key.SetString("DefaultCommunity", kOtherCommunity), 0u);
    CallAs(caller::kLegacyDiscoveryCaller163);
    inputs.settings = Mode163();
    inputs.settings.m_ipv4RangeFrom = "0.0.0.0";
    inputs.settings.m_ipv4RangeTo = "255.255.255.255";

    // Responders are handed over as address/port text, here with SNMP's port 161, and the pass is
    // finished before identification starts. The plan's one SNMPv1 stage names the same Ipv4V1
    // list that is filled here; with another list the two agents would not be looked up.
    discovery::RunState run;
    for (Agent agent : {kFamily30, kOrchard})
        run.Append(discovery::RunList::Ipv4V1, (Ipv4(agent) + "/161").c_str());
    run.FinishPass(discovery::Transport::Ipv4);
    const discovery::StagePlan plan{
        {{discovery::Transport::Ipv4, {{kV1, discovery::RunList::Ipv4V1, std::nullopt}}}}};
    discovery::IdentificationContext context{inputs, run, language, sink};
    ASSERT_TRUE(discovery::RunIdentificationPass(plan, context));
    std::vector<std::string> listed;
    for (const DiscoveredDevice& row : sink.rows) listed.push_back(row.address);
    // kFamily30, which takes the usual default community, is missing here: the machine-wide value
    // replaces that default and is not tried in addition to it.
    EXPECT_EQ(listed, std::vector<std::string>{Ipv4(kOrchard)}) << "only the agent of that community answers";
}

TEST_F(IdentificationLab, SnmpV3UsesTheIdFileCredentialsOnlyWhenTheyDecrypted) {
    // The credentials as a run gets them: written to an ID file and read back.
    testing_support::ScopedRegistry registry;
    testing_support::TempDir dir;
    testing_support::ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    CallAs(caller::kLegacyDiscoveryCaller163);
    store::IdFileItems written;
    written.user = kV3User.name;
    written.authPassword = kV3User.authPassword;
    written.privPassword = kV3User.privPassword;
    written.authProtocol = snmp::kAuthHmacSha;
    written.privProtocol = snmp::kPrivCfbAes128;
    const std::string path = dir.File("user.id");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, written));
    const std::optional<store::IdFileItems> credentials =
        store::DecryptIdFile(testing_support::CurrentCaller(), path);
    ASSERT_TRUE(credentials.has_value());

    inputs.settings = Mode163();
    inputs.credentials.idFile = *credentials;
    inputs.idFileDecrypted = true;
    EXPECT_EQ(Query(Ipv4(kV3Only), kV3),
              std::vector<DiscoveredDevice>{Row(kInstanceName, Ipv4(kV3Only), kV3Text)});

    inputs.idFileDecrypted = false;
    EXPECT_TRUE(Query(Ipv4(kV3Only), kV3).empty());
    EXPECT_EQ(outcome.result, discovery::ResponderResult::NotAsked) << "the device is not asked";
}

TEST_F(IdentificationLab, EveryOutcomeSaysWhyTheDeviceWasOrWasNotListed) {
    CallAs(caller::kLegacyDiscoveryCaller163);
    inputs.settings = Mode163();
    inputs.credentials.idFile.user = "nobody";
    inputs.credentials.idFile.authPassword = "not-a-secret-1";
    inputs.credentials.idFile.authProtocol = snmp::kAuthHmacSha;
    inputs.credentials.idFile.privProtocol = snmp::kPrivNone;
    // Without this the SNMPv3 case would end as NotAsked before the agent could refuse the user.
    inputs.idFileDecrypted = true;
    // An address of the lab's subnet where no device answers.
    const std::string silent = "198.51.100.250";
    ASSERT_FALSE(lab_->devices().empty());
    // Guards the no-answer case: if the lab's layout gave this address to a device, the outcome
    // would come from that device.
    for (const lab::Device& device : lab_->devices()) ASSERT_NE(device.ipv4, silent);
    struct Case {
        const char* name;
        std::string address;
        snmp::SnmpVersion version;
        discovery::ResponderResult result;
        std::string detail;  // contained in the outcome's detail
    };
    // A wrong community ends like an unused address, as NoAnswer, because the agent drops the
    // request without a reply. An unknown SNMPv3 user is reported back to the sender, so that case
    // can end as AuthenticationFailed.
    const Case cases[] = {
        {"listed", Ipv4(kFamily30), kV1, discovery::ResponderResult::Listed,
         "sysObjectID " + Ent(".2.3.30.7")},
        {"a family the caller does not search", Ipv4(kFamily15), kV1,
         discovery::ResponderResult::FamilyRejected, "sysObjectID " + Ent(".2.3.15.1")},
        {"no device at the address", silent, kV1, discovery::ResponderResult::NoAnswer, "no answer"},
        {"an SNMPv3 user the agent does not know", Ipv4(kFamily30), kV3,
         discovery::ResponderResult::AuthenticationFailed, ""},
        {"a community the agent does not take", Ipv4(kOrchard), kV1, discovery::ResponderResult::NoAnswer,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query(c.address, c.version);
        EXPECT_EQ(outcome.result, c.result) << outcome.detail;
        EXPECT_EQ(outcome.address, c.address);
        EXPECT_EQ(outcome.version, c.version);
        // An empty detail is found at position 0, so rows without one accept whatever reason is
        // given.
        EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << outcome.detail;
        EXPECT_EQ(outcome.detail.find("not-a-secret"), std::string::npos) << "no credential in the reason";
    }
}

TEST_F(IdentificationLab, IPv6RespondersAreShownCompressedWithTheirScope) {
    CallAs(caller::kLegacyDiscoveryCaller163);
    inputs.settings = Mode163();
    const lab::Device& device = lab_->device(kFamily30);
    // A link-local address has a meaning only together with its interface, so the scope is part of
    // the queried text and must survive the compression unchanged.
    const std::string scope = "%" + lab_->managerInterface(0);
    struct Case {
        const char* name;
        std::string queried;
        std::string shown;
    };
    const Case cases[] = {
        {"global", FullForm(device.ipv6), device.ipv6},
        {"link-local", FullForm(device.linkLocal) + scope, device.linkLocal + scope},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QueryV1(c.queried), std::vector<DiscoveredDevice>{Row(kInstanceName, c.shown)});
        EXPECT_EQ(TakeRecords(), std::vector<std::string>{c.shown});
    }
}

TEST_F(IdentificationLab, NothingIsListedAfterAStopRequest) {
    CallAs(caller::kLegacyDiscoveryCaller163);
    inputs.settings = Mode163();
    // Set before the query to an agent that would otherwise be listed, so the Dropped outcome can
    // be put down to the stop.
    sink.stopped = true;
    EXPECT_TRUE(QueryV1(Ipv4(kFamily30)).empty());
    EXPECT_EQ(outcome.result, discovery::ResponderResult::Dropped);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(sink.repaints, 0);
}

// A stop that comes while a device keeps silent (it does not take the
// community) ends the wait for it then, not after the request's budget of
// 3 s, and nothing is listed.
TEST_F(IdentificationLab, AStopWhileADeviceKeepsSilentEndsTheWaitForIt) {
    CallAs(caller::kLegacyDiscoveryCaller163);
    inputs.settings = Mode163();
    // Only the polled answer depends on time. The inherited AddDevice looks at stopped, which
    // stays false here, so a row handed over after the stop would be stored and caught by the
    // check on rows.
    struct StopLater : RecordingSink {
        bool StopRequested() const override { return std::chrono::steady_clock::now() >= at; }
        std::chrono::steady_clock::time_point at;
    } later;
    const auto start = std::chrono::steady_clock::now();
    // Has to be set before the query: a default time_point is the clock's epoch, which would count
    // as a stop from the start.
    later.at = start + std::chrono::milliseconds(300);
    outcome = discovery::BroadCastQuery(inputs, language, Ipv4(kOrchard), kV1, later);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.result, discovery::ResponderResult::Dropped) << outcome.detail;
    EXPECT_TRUE(later.rows.empty());
    // The lower bound shows that the device did keep silent until the stop, since an early answer
    // or error would end sooner. The upper bound stays below the 3 s budget and still leaves room
    // for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(2)) << "the request's budget was waited out";
}

TEST_F(IdentificationLab, WithoutLanguageLibraryOneReportAndNoRequest) {
    const caller::LanguageLibrary none;
    RecordingSink bare;
    inputs.caller = caller::Caller::Legacy(caller::kLegacyDiscoveryCaller163);
    inputs.settings = Mode163();
    outcome = discovery::BroadCastQuery(inputs, none, Ipv4(kFamily30), kV1, bare);
    // Had the device been asked, adding its row would have reported again.
    EXPECT_EQ(bare.languageMissingReports, 1);
    EXPECT_TRUE(bare.rows.empty());
    EXPECT_EQ(outcome.result, discovery::ResponderResult::NotAsked);
}

// A device behind a link that loses every other datagram to it: each request
// of its identification loses its first try and is answered on the next.
class LossyLinkLab : public IdentificationTest {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::DeviceSetup device;
        device.sysObjectId = Ent(".2.3.30.7");
        device.overrides = {{kNameOid + ".1", "octet_str", kInstanceName},
                            {kLocationOid, "octet_str", kLocation},
                            {kModelOid, "octet_str", kModel}};
        lab::LabLayout layout;
        layout.devices = {device};
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        IdentificationTest::SetUp();
        // The commands run in the device's own network namespace. numgen inc mod 2 counts 0, 1, 0,
        // 1 over the datagrams to UDP port 161 and those at 0 are dropped, so the first is lost
        // and the second passes. The rule is appended in each SetUp while the lab is shared by the
        // suite, so a second test would add a second counter and change that pattern.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"nft", "add", "table", "inet", "loss"},
              {"nft", "add", "chain", "inet", "loss", "input", "{ type filter hook input priority 0; }"},
              {"nft", "add", "rule", "inet", "loss", "input", "udp", "dport", "161", "numgen", "inc", "mod",
               "2", "==", "0", "drop"}}) {
            std::vector<std::string> args = {"netns", "exec", lab_->device(0).name};
            args.insert(args.end(), command.begin(), command.end());
            const testing_support::ProcessResult result =
                testing_support::RunProgram(lab::SystemProgram("ip"), args);
            // Fatal, because without the rule the link loses nothing and the test would pass
            // without a single repeated request.
            ASSERT_EQ(result.exitCode, 0) << result.err;
        }
        inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override {
        inManager_.reset();
        IdentificationTest::TearDown();
    }

    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};
std::unique_ptr<lab::Lab> LossyLinkLab::lab_;

TEST_F(LossyLinkLab, EachRequestIsTriedAgainWithinItsBudgetAndTheRowIsComplete) {
    inputs.settings = Mode163();
    const discovery::ResponderOutcome outcome =
        discovery::BroadCastQuery(inputs, language, lab_->device(0).ipv4, kV1, sink);
    EXPECT_EQ(outcome.result, discovery::ResponderResult::Listed) << outcome.detail;
    ASSERT_EQ(sink.rows.size(), 1u);
    // A name, location or model request given up after its first try would leave a gap in this
    // row. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sink.rows[0],
              (DiscoveredDevice{kInstanceName, lab_->device(0).ipv4, "V1/V2", kLocation, kModel}));
}

}  // namespace
