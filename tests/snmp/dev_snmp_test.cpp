/*
 * Sends SNMP GET requests through CDevSnmp to the devices of a test lab and checks the returned
 * text, the reported error and, where it matters, the time taken. The fixture builds one lab for
 * its whole suite and enters the lab's manager namespace for each test. A test gives an object its
 * OID, time-out, address and version, adds credentials through UseV3 for version 3, then reads a
 * value and lastError. Fixture tests start with LAB_REQUIRED because the lab pointer stays null
 * where no lab can run. The last two tests stop at input checks and use no lab.
 */
#include "snmp/dev_snmp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.h"
#include "lab/v3_protocol_users.h"
#include "platform/registry.h"
#include "snmp/protocol_codes.h"
#include "support/test_environment.h"

namespace {

using snmp::CDevSnmp;
using snmp::GetError;

// Stays above the constants built from it: namespace-scope strings in one file are initialised
// from top to bottom, so a later kEnt would still be empty when they are put together.
const std::string kEnt = DISCOVERY_ENTERPRISE_ARC;
// The standard sysObjectID.0, which names the device type. The lab devices each get their own
// value, so the answer also tells which device replied.
const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";
const std::string kModelNameOid = kEnt + ".2.3.50.1.2.3.1.3.1";
const std::string kIntegerOid = kEnt + ".9.1.2.0";
const std::string kLongTextOid = kEnt + ".9.1.3.0";
// Not among the overrides given to the printer, so the agent has no value for it.
const std::string kMissingOid = kEnt + ".9.9.9.0";

const std::string kPrinterObjectId = kEnt + ".2.3.43.1";
const std::string kSecondObjectId = kEnt + ".2.3.15.2";
const std::string kModelName = "VK310 Model Name";
// 300 bytes, longer than the 259 characters that fit in the 260-byte buffer form, so it shows the
// cut there and comes back whole through the pointer form.
const std::string kLongText(300, 'x');
// A community only the second device knows, set as the machine-wide default
// in one test.
const std::string kOtherCommunity = "orchard";

// Seconds. The timing checks derive their bounds from it: 0.9 and 2.0 times for one full wait, and
// times 500 for half of it in milliseconds.
constexpr int kTimeout = 1;

struct V3Case {
    std::string user;
    int authCode;
    int privCode;
};

// MD5 and SHA-1 with no privacy, DES and AES-128, then every pairing with
// the SHA-2 family and AES-192/256.
const std::vector<V3Case>& V3Cases() {
    // Built once, on first use, and not changed afterwards, so references into the vector stay
    // good until the program ends.
    static const std::vector<V3Case> cases = [] {
        std::vector<V3Case> all;
        for (const lab::V3ProtocolUser& u : lab::EveryV3ProtocolUser())
            all.push_back({u.user.name, u.authCode, u.privCode});
        return all;
    }();
    return cases;
}

// Returns a reference into the shared list. An unknown name throws, so a misspelt user ends the
// test with that name instead of running with other credentials.
const V3Case& V3CaseNamed(const std::string& user) {
    for (const V3Case& c : V3Cases())
        if (c.user == user) return c;
    throw std::out_of_range(user);
}

// Gives each user its own password, derived from the name. The lab's printer must hold the same
// texts, or the version 3 tests against it fail to authenticate.
std::string AuthPassword(const std::string& user) {
    return user + "-auth-pw";
}
std::string PrivPassword(const std::string& user) {
    return user + "-priv-pw";
}

// Selects version 3 and hands over all credentials in one call. The security level is derived from
// the privacy code, so callers can't pass a level that contradicts it; a test that needs such a
// pair calls PopulateV3Parameters itself.
void UseV3(CDevSnmp& request, const std::string& user, const std::string& authPassword,
           const std::string& privPassword, int authCode, int privCode) {
    request.SetSnmpVersion(snmp::kVersion3);
    request.PopulateV3Parameters("", privPassword.c_str(), user.c_str(), authPassword.c_str(), "tag", "",
                                 snmp::kSecurityModelUsm, snmp::SecurityLevelForPrivacy(privCode), 1,
                                 authCode, privCode);
}

void UseV3(CDevSnmp& request, const V3Case& c) {
    UseV3(request, c.user, AuthPassword(c.user), PrivPassword(c.user), c.authCode, c.privCode);
}

// The full form of an IPv6 address: eight groups of four hex digits.
std::string FullIpv6(const std::string& text) {
    // A text with a zone such as "%eth0" isn't accepted by inet_pton, so callers pass the bare
    // address and add the zone to the result. The check isn't fatal: a bad text marks the test as
    // failed, yet the function still returns.
    in6_addr address{};
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &address), 1) << text;
    std::string full;
    // Takes two bytes a turn and keeps leading zeros, so "fd00::1" becomes
    // "fd00:0000:0000:0000:0000:0000:0000:0001". The group buffer holds four digits and the
    // closing null.
    for (int i = 0; i < 16; i += 2) {
        char group[5];
        std::snprintf(group, sizeof group, "%02x%02x", address.s6_addr[i], address.s6_addr[i + 1]);
        if (i) full += ':';
        full += group;
    }
    return full;
}

// One lab for the whole suite: a printer with every SNMPv3 combination, a
// second agent with its own community and user, and a silent device.
class DevSnmpLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves lab_ null, which SetUp checks before it enters the namespace. Printer, Second and
        // Silent don't check it, so a test may call them only once the lab is known to exist.
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        lab::DeviceSetup printer;
        printer.sysObjectId = kPrinterObjectId;
        // Values are given as text with a type beside them; the agent must answer with that SNMP
        // type, which lets the tests check how each type is turned back into text.
        printer.overrides = {{kModelNameOid, "octet_str", kModelName},
                             {kIntegerOid, "integer", "-42"},
                             {kLongTextOid, "octet_str", kLongText}};
        // Adds one user for each protocol combination, from the same source as V3Cases, so the
        // cases tested and the users known to the agent can't drift apart.
        for (const lab::V3ProtocolUser& u : lab::EveryV3ProtocolUser()) printer.users.push_back(u.user);
        lab::DeviceSetup second;
        second.sysObjectId = kSecondObjectId;
        second.community = kOtherCommunity;
        // The user name also exists on the printer, with other passwords. Keys looked up by name
        // alone would therefore fail on one of the two devices.
        second.users.push_back({"shaaes", "SHA", "second-auth-pw", "AES", "second-priv-pw"});
        lab::DeviceSetup silent;
        silent.sysObjectId = kEnt + ".2.3.16.1";
        // The order fixes the indexes used by Printer, Second and Silent, and the 2 passed to
        // Silence below. A device added in front would shift all of them.
        layout.devices = {printer, second, silent};
        lab_ = std::make_unique<lab::Lab>(layout);
        lab_->Silence(2);
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        // A fresh scope for each test. It refers to the lab, so TearDown ends it before
        // TearDownTestSuite destroys the lab.
        if (lab_) inManager_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override { inManager_.reset(); }

    static const lab::Device& Printer() { return lab_->device(0); }
    static const lab::Device& Second() { return lab_->device(1); }
    static const lab::Device& Silent() { return lab_->device(2); }

    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inManager_;
};

// The static member needs this one definition outside the class. It starts as null and is filled
// in SetUpTestSuite.
std::unique_ptr<lab::Lab> DevSnmpLab::lab_;

TEST_F(DevSnmpLab, V1GetReturnsValuesAsText) {
    LAB_REQUIRED();
    const struct {
        std::string oid;
        std::string expected;
    } cases[] = {
        {kSysObjectId, kPrinterObjectId},  // object identifier: dotted, no leading dot
        {"." + kSysObjectId, kPrinterObjectId},
        {kModelNameOid, kModelName},  // octet string: its bytes
        {kIntegerOid, "-42"},         // integer: decimal
    };
    // A new object for each row, so no value or error can carry over from the row before.
    // Comparing the pointer with a std::string compares the characters, not the addresses.
    for (const auto& c : cases) {
        CDevSnmp request(c.oid.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion1);
        const char* value = request.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << c.oid << ": " << request.lastErrorText();
        EXPECT_EQ(value, c.expected) << c.oid;
        EXPECT_EQ(request.lastError(), GetError::None);
    }
}

TEST_F(DevSnmpLab, DefaultObjectUsesVersion1AndTheDefaultCommunity) {
    LAB_REQUIRED();
    // Neither a version nor a community is set here, so an answer from the printer shows that the
    // defaults of an empty object are enough.
    CDevSnmp request;
    request.SetPduAndTimeoutAndAddress(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str());
    const char* value = request.SnmpGetPtrToStringValue();
    ASSERT_NE(value, nullptr) << request.lastErrorText();
    EXPECT_EQ(value, kPrinterObjectId);
}

TEST_F(DevSnmpLab, DefaultCommunityComesFromTheMachineSetting) {
    LAB_REQUIRED();
    testing_support::ScopedRegistry registry;
    // Read once before the setting exists and again after it is written. The second read must give
    // the new text, so a value remembered from the first call would fail.
    EXPECT_EQ(snmp::DefaultReadCommunity(), "meadow");
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                            "Software\\Ambrel\\Discovery\\SNMP", key),
              0u);
    ASSERT_EQ(key.SetString("DefaultCommunity", kOtherCommunity), 0u);
    EXPECT_EQ(snmp::DefaultReadCommunity(), kOtherCommunity);

    // Created after the setting is written and given no community of its own. The second device
    // answers to kOtherCommunity, so a reply shows that the changed default reached the request.
    CDevSnmp request(kSysObjectId.c_str(), kTimeout, Second().ipv4.c_str(), snmp::kVersion1);
    const char* value = request.SnmpGetPtrToStringValue();
    ASSERT_NE(value, nullptr) << request.lastErrorText();
    EXPECT_EQ(value, kSecondObjectId);
}

TEST_F(DevSnmpLab, UnansweredRequestsTimeOutAfterOneAttempt) {
    LAB_REQUIRED();
    const struct {
        const char* what;
        std::string address;
        std::string community;
    } cases[] = {
        {"wrong community", Printer().ipv4, "not-the-community"},
        {"silent agent", Silent().ipv4, "meadow"},
        {"silent agent over IPv6", Silent().ipv6, "meadow"},
    };
    for (const auto& c : cases) {
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, c.address.c_str(), snmp::kVersion1);
        request.SetReadCommunity(c.community.c_str());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr) << c.what;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(request.lastError(), GetError::Timeout) << c.what << ": " << request.lastErrorText();
        // One attempt: the failure comes after one time-out, not after retries.
        EXPECT_GE(seconds, kTimeout * 0.9) << c.what;
        EXPECT_LT(seconds, kTimeout * 2.0) << c.what;
    }
}

// Tries of some milliseconds in place of whole seconds: a silent agent costs
// every try, and no more; a later time-out in seconds replaces the tries.
TEST_F(DevSnmpLab, AttemptsOfMillisecondsAreWaitedOutInTurn) {
    LAB_REQUIRED();
    // Both versions run the same steps, as a version 3 request has to learn the agent's engine
    // first, and that exchange must obey the same limits.
    for (int version : {snmp::kVersion1, snmp::kVersion3}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, Silent().ipv4.c_str(), version);
        if (version == snmp::kVersion3) UseV3(request, V3CaseNamed("shaaes"));
        // Three tries of 200 ms make 0.6 s in all. The checks below accept 0.54 s up to 0.9 s, so
        // a skipped try and a wait for the whole 1 s time-out both fail.
        request.SetAttempts(3, 200);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(request.lastError(), GetError::Timeout) << request.lastErrorText();
        EXPECT_NE(request.lastErrorText().find(" within 3 attempts of 200 ms"), std::string::npos)
            << request.lastErrorText();
        EXPECT_GE(seconds, 0.9 * 3 * 0.2);
        EXPECT_LT(seconds, kTimeout * 0.9) << "tries of 200 ms, not of the whole time-out";

        // Goes back to one wait in seconds on the same object. The error text shows which rule
        // applied: " within 1 s" now, " within 3 attempts of 200 ms" before.
        request.SetTimeOut(kTimeout);
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr);
        EXPECT_NE(request.lastErrorText().find(" within " + std::to_string(kTimeout) + " s"),
                  std::string::npos)
            << request.lastErrorText();
    }
}

TEST_F(DevSnmpLab, SilentAgentTimesOutForVersion3) {
    LAB_REQUIRED();
    CDevSnmp request(kSysObjectId.c_str(), kTimeout, Silent().ipv4.c_str(), snmp::kVersion3);
    UseV3(request, V3CaseNamed("shaaes"));
    EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr);
    EXPECT_EQ(request.lastError(), GetError::Timeout) << request.lastErrorText();
}

TEST_F(DevSnmpLab, AStopEndsTheWaitForASilentAgentAndTheObjectServesOnAfterwards) {
    LAB_REQUIRED();
    for (int version : {snmp::kVersion1, snmp::kVersion3}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, Silent().ipv4.c_str(), version);
        if (version == snmp::kVersion3) UseV3(request, V3CaseNamed("shaaes"));
        request.SetAttempts(5, 600);
        // Asked before the request and then while it waits: the stop comes
        // once the request is under way, long before its 3 s are over.
        int asked = 0;
        // Answers false for calls 1 to 3 and true from call 4 on. The count of 4 below thus also
        // shows that the check isn't asked again once it has said stop; the next request makes it
        // 5.
        request.SetStopCheck([&asked] { return ++asked > 3; });
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr);
        EXPECT_EQ(request.lastError(), GetError::Stopped) << request.lastErrorText();
        EXPECT_EQ(asked, 4);
        char buffer[260] = {};
        EXPECT_NE(request.SnmpGetStringValue(buffer), 0) << "a stop holds for later requests";
        EXPECT_EQ(request.lastError(), GetError::Stopped);
        EXPECT_EQ(asked, 5) << "asked once, before anything is sent";

        // An empty function removes the check. With it gone and the address moved to the printer,
        // the same object must answer, so a stop leaves no lasting state behind.
        request.SetStopCheck({});
        request.SetIPOrIPXAddress(Printer().ipv4.c_str());
        const char* value = request.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << request.lastErrorText();
        EXPECT_EQ(value, kPrinterObjectId);
    }
}

TEST_F(DevSnmpLab, MissingObjectIsNoSuchObject) {
    LAB_REQUIRED();
    // The protocols report a missing object differently: version 1 by an error status for the
    // whole reply, version 3 by an exception value in place of the object's value. Both must end
    // as NoSuchObject.
    for (int version : {snmp::kVersion1, snmp::kVersion3}) {
        CDevSnmp request(kMissingOid.c_str(), kTimeout, Printer().ipv4.c_str(), version);
        if (version == snmp::kVersion3) UseV3(request, V3CaseNamed("shaaes"));
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr) << "version " << version;
        EXPECT_EQ(request.lastError(), GetError::NoSuchObject)
            << "version " << version << ": " << request.lastErrorText();
        // The same object still answers an existing OID afterwards.
        request.FormPduWithOid(kSysObjectId.c_str());
        const char* value = request.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << request.lastErrorText();
        EXPECT_EQ(value, kPrinterObjectId);
    }
}

TEST_F(DevSnmpLab, Version3SucceedsForEveryProtocolCombination) {
    LAB_REQUIRED();
    for (const auto& c : V3Cases()) {
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion3);
        UseV3(request, c);
        // Stops at the first combination that fails; the user name in the message tells which one
        // it was.
        const char* value = request.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << c.user << ": " << request.lastErrorText();
        EXPECT_EQ(value, kPrinterObjectId) << c.user;
        // A second GET on the same object reuses what the first one learnt.
        request.FormPduWithOid(kModelNameOid.c_str());
        value = request.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << c.user << ": " << request.lastErrorText();
        EXPECT_EQ(value, kModelName) << c.user;
        // A changed time-out opens a new session to the same engine: its keys
        // must not be the ones the closed session's wipe left behind.
        request.SetTimeOut(kTimeout + 1);
        value = request.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << c.user << " after a new session: " << request.lastErrorText();
        EXPECT_EQ(value, kModelName) << c.user;
    }
}

TEST_F(DevSnmpLab, Version3FailsWithWrongCredentials) {
    LAB_REQUIRED();
    const std::string user = "shaaes";
    // Each row changes one thing from a working set for this user, so the expected error can be
    // traced to that change alone. The user names and passwords are kept apart because the error
    // text is searched for them below.
    const struct {
        const char* what;
        std::string user, authPassword, privPassword;
        int authCode, privCode;
        GetError expected;
    } cases[] = {
        {"wrong authentication password", user, "wrong-auth-secret", PrivPassword(user), snmp::kAuthHmacSha,
         snmp::kPrivCfbAes128, GetError::Authentication},
        {"wrong authentication protocol", user, AuthPassword(user), PrivPassword(user), snmp::kAuthHmacMd5,
         snmp::kPrivCfbAes128, GetError::Authentication},
        // The agent cannot decrypt the request and drops it unanswered.
        {"wrong privacy password", user, AuthPassword(user), "wrong-priv-secret", snmp::kAuthHmacSha,
         snmp::kPrivCfbAes128, GetError::Timeout},
        {"unknown user", "nobody", AuthPassword(user), PrivPassword(user), snmp::kAuthHmacSha,
         snmp::kPrivCfbAes128, GetError::Authentication},
        {"unknown authentication code", user, AuthPassword(user), PrivPassword(user), 7, snmp::kPrivCfbAes128,
         GetError::Authentication},
        {"unknown privacy code", user, AuthPassword(user), PrivPassword(user), snmp::kAuthHmacSha, 3,
         GetError::Authentication},
    };
    for (const auto& c : cases) {
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion3);
        UseV3(request, c.user, c.authPassword, c.privPassword, c.authCode, c.privCode);
        if (c.privCode == 3) {
            // A privacy code that is neither none, DES nor AES, at the privacy level.
            request.PopulateV3Parameters("", c.privPassword.c_str(), c.user.c_str(), c.authPassword.c_str(),
                                         "", "", snmp::kSecurityModelUsm, snmp::kSecurityLevelAuthPriv, 1,
                                         c.authCode, c.privCode);
        }
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr) << c.what;
        EXPECT_EQ(request.lastError(), c.expected) << c.what << ": " << request.lastErrorText();
        EXPECT_FALSE(request.lastErrorText().empty()) << c.what;
        // The error text may end up in logs, so neither password, right or wrong, may appear in
        // it.
        EXPECT_EQ(request.lastErrorText().find(c.authPassword), std::string::npos) << c.what;
        EXPECT_EQ(request.lastErrorText().find(c.privPassword), std::string::npos) << c.what;
    }
}

TEST_F(DevSnmpLab, ObjectsWithDifferentPasswordsForOneUserDoNotDisturbEachOther) {
    LAB_REQUIRED();
    const V3Case& c = V3CaseNamed("shaaes");
    CDevSnmp right(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion3);
    CDevSnmp wrong(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion3);
    UseV3(right, c);
    UseV3(wrong, c.user, "wrong-auth-secret", PrivPassword(c.user), c.authCode, c.privCode);
    // The two objects take turns against one user on one engine. From the second round on, each
    // request follows one made with the other password, so keys shared between the objects would
    // break one of them.
    for (int round = 0; round < 3; ++round) {
        const char* value = right.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << "round " << round << ": " << right.lastErrorText();
        EXPECT_EQ(value, kPrinterObjectId);
        EXPECT_EQ(wrong.SnmpGetPtrToStringValue(), nullptr) << "round " << round;
        EXPECT_EQ(wrong.lastError(), GetError::Authentication) << "round " << round;
    }
    // Credentials replaced on the same object take effect.
    UseV3(wrong, c);
    const char* value = wrong.SnmpGetPtrToStringValue();
    ASSERT_NE(value, nullptr) << wrong.lastErrorText();
    EXPECT_EQ(value, kPrinterObjectId);
}

TEST_F(DevSnmpLab, Ipv6AddressForms) {
    LAB_REQUIRED();
    // A link-local address is only unique on its own link, so it needs the manager's interface on
    // the printer's segment as a zone.
    const std::string scope = lab_->managerInterface(Printer().segment);
    const std::string linkLocal = Printer().linkLocal + "%" + scope;
    const std::string forms[] = {
        Printer().ipv6,
        FullIpv6(Printer().ipv6),
        "[" + Printer().ipv6 + "]",
        "[" + Printer().ipv6 + "]/161",
        Printer().ipv6 + "/161",
        "[" + FullIpv6(Printer().ipv6) + "]/161",
        linkLocal,
        "[" + linkLocal + "]/161",
        "[" + FullIpv6(Printer().linkLocal) + "%" + scope + "]/161",
    };
    for (const auto& address : forms) {
        for (int version : {snmp::kVersion1, snmp::kVersion3}) {
            CDevSnmp request(kSysObjectId.c_str(), kTimeout, address.c_str(), version);
            if (version == snmp::kVersion3) UseV3(request, V3CaseNamed("shades"));
            const char* value = request.SnmpGetPtrToStringValue();
            ASSERT_NE(value, nullptr) << address << " v" << version << ": " << request.lastErrorText();
            EXPECT_EQ(value, kPrinterObjectId) << address;
        }
    }
}

TEST_F(DevSnmpLab, Ipv4AddressWithPort) {
    LAB_REQUIRED();
    // IPv4 takes the port after a slash or a colon. IPv6 uses the slash, as a colon would read as
    // part of the address.
    for (const std::string& address : {Printer().ipv4 + "/161", Printer().ipv4 + ":161"}) {
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, address.c_str(), snmp::kVersion1);
        const char* value = request.SnmpGetPtrToStringValue();
        ASSERT_NE(value, nullptr) << address << ": " << request.lastErrorText();
        EXPECT_EQ(value, kPrinterObjectId);
    }
    // Another port reaches no agent.
    CDevSnmp request(kSysObjectId.c_str(), kTimeout, (Printer().ipv4 + "/1161").c_str(), snmp::kVersion1);
    EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr);
    EXPECT_EQ(request.lastError(), GetError::Timeout);
}

TEST_F(DevSnmpLab, RefusedAddressTextsFailBeforeAnyTraffic) {
    LAB_REQUIRED();
    const std::string v4 = Printer().ipv4;
    // Covers empty text, transport prefixes, a host name, ports just outside 1 to 65535, trailing
    // characters, an octet of 256, unbalanced or overfull brackets, and zones that are empty or
    // hold characters such as ";" and "/". Only plain IPv4 and IPv6 forms may pass.
    const std::string texts[] = {
        "",
        "tcp:" + v4,
        "tcp:" + v4 + ":161",
        "udp:" + v4,
        "udp6:[" + Printer().ipv6 + "]",
        "unix:/tmp/agent.sock",
        "ipx:00000000:ffffffffffff",
        "00000000:ffffffffffff/36879",  // IPX: not available here
        "printer.example",
        v4 + "/0",
        v4 + "/65536",
        v4 + "/161x",
        v4 + "/",
        v4 + " ",
        "198.51.100.256",
        "[" + Printer().ipv6,
        "[" + Printer().ipv6 + "]x",
        Printer().ipv6 + "%",
        Printer().linkLocal + "%seg0;id",
        Printer().linkLocal + "%../x",
    };
    for (const auto& text : texts) {
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, text.c_str(), snmp::kVersion1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr) << "'" << text << "'";
        EXPECT_EQ(request.lastError(), GetError::NoAddress)
            << "'" << text << "': " << request.lastErrorText();
        // Refused at once: no request went out and waited for its time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeout * 500))
            << "'" << text << "'";
    }
    // An object that never got an address must report the same error as one with a refused text.
    CDevSnmp none;
    none.FormPduWithOid(kSysObjectId.c_str());
    EXPECT_EQ(none.SnmpGetPtrToStringValue(), nullptr);
    EXPECT_EQ(none.lastError(), GetError::NoAddress);
}

TEST_F(DevSnmpLab, ValuesStayValidAcrossLaterGets) {
    LAB_REQUIRED();
    // One object makes all the reads, and the pointers are compared only at the end, while it
    // still lives. Between them lie a failed read and 40 long values, so a single reused buffer,
    // or a ring with fewer than 42 places, would show up as changed text.
    CDevSnmp request(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion1);
    const char* objectId = request.SnmpGetPtrToStringValue();
    ASSERT_NE(objectId, nullptr) << request.lastErrorText();
    request.FormPduWithOid(kModelNameOid.c_str());
    const char* model = request.SnmpGetPtrToStringValue();
    ASSERT_NE(model, nullptr) << request.lastErrorText();
    request.FormPduWithOid(kMissingOid.c_str());
    EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr);
    std::vector<const char*> more;
    request.FormPduWithOid(kLongTextOid.c_str());
    for (int i = 0; i < 40; ++i) {
        more.push_back(request.SnmpGetPtrToStringValue());
        ASSERT_NE(more.back(), nullptr) << request.lastErrorText();
    }
    EXPECT_STREQ(objectId, kPrinterObjectId.c_str());
    EXPECT_STREQ(model, kModelName.c_str());
    for (const char* value : more) EXPECT_STREQ(value, kLongText.c_str());
}

TEST_F(DevSnmpLab, BufferFormCutsAt259Bytes) {
    LAB_REQUIRED();
    CDevSnmp request(kLongTextOid.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion1);
    char buffer[260] = {};
    // Zero means success here, the reverse of the pointer form, where null means failure. Of the
    // 300 bytes, 259 are kept and the last place holds the closing null.
    ASSERT_EQ(request.SnmpGetStringValue(buffer), 0) << request.lastErrorText();
    EXPECT_EQ(std::string(buffer), kLongText.substr(0, 259));

    request.FormPduWithOid(kModelNameOid.c_str());
    char shortBuffer[260] = {};
    ASSERT_EQ(request.SnmpGetStringValue(shortBuffer), 0) << request.lastErrorText();
    EXPECT_EQ(std::string(shortBuffer), kModelName);

    // A failed read leaves the buffer as it was.
    request.FormPduWithOid(kMissingOid.c_str());
    char untouched[260];
    // Filled with a letter that no expected value contains, so even a lone null written at the
    // start would be noticed.
    std::memset(untouched, 'q', sizeof untouched);
    EXPECT_NE(request.SnmpGetStringValue(untouched), 0);
    for (char c : untouched) ASSERT_EQ(c, 'q');
}

TEST_F(DevSnmpLab, TwoThreadsRequestAtOnce) {
    LAB_REQUIRED();
    constexpr int kRounds = 150;
    std::atomic<bool> go{false};
    // With the go flag this lines up the start: each thread counts itself off and spins, and the
    // main thread sets go once both have arrived. Without it one thread could be well ahead before
    // the other begins.
    std::atomic<int> waiting{2};
    // One list per thread, and the main thread reads them only after the joins, so they need no
    // lock.
    std::vector<std::string> failures1, failures3;
    // Threads started here inherit the manager namespace.
    std::thread v1([&] {
        waiting--;
        while (!go) std::this_thread::yield();
        CDevSnmp reused(kModelNameOid.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion1);
        for (int round = 0; round < kRounds; ++round) {
            // A fresh object (new session) and a reused one in turn.
            CDevSnmp fresh(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion1);
            const char* a = fresh.SnmpGetPtrToStringValue();
            const char* b = reused.SnmpGetPtrToStringValue();
            // The null test comes first because comparing a null pointer with a std::string is
            // undefined.
            if (!a || a != kPrinterObjectId) failures1.push_back("fresh: " + fresh.lastErrorText());
            if (!b || b != kModelName) failures1.push_back("reused: " + reused.lastErrorText());
        }
    });
    std::thread v3([&] {
        waiting--;
        while (!go) std::this_thread::yield();
        CDevSnmp reused(kSysObjectId.c_str(), kTimeout, Second().ipv4.c_str(), snmp::kVersion3);
        UseV3(reused, "shaaes", "second-auth-pw", "second-priv-pw", snmp::kAuthHmacSha, snmp::kPrivCfbAes128);
        for (int round = 0; round < kRounds; ++round) {
            // Same user name as on the printer, other passwords and engine.
            CDevSnmp fresh(kSysObjectId.c_str(), kTimeout, Second().ipv4.c_str(), snmp::kVersion3);
            UseV3(fresh, "shaaes", "second-auth-pw", "second-priv-pw", snmp::kAuthHmacSha,
                  snmp::kPrivCfbAes128);
            const char* a = fresh.SnmpGetPtrToStringValue();
            const char* b = reused.SnmpGetPtrToStringValue();
            if (!a || a != kSecondObjectId) failures3.push_back("fresh: " + fresh.lastErrorText());
            if (!b || b != kSecondObjectId) failures3.push_back("reused: " + reused.lastErrorText());
        }
    });
    // Meanwhile this thread uses the printer's user of the same name.
    while (waiting > 0) std::this_thread::yield();
    go = true;
    int printerFailures = 0;
    // 50 rounds with one request each, against 150 rounds with two in each of the other threads.
    for (int round = 0; round < kRounds / 3; ++round) {
        CDevSnmp request(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion3);
        UseV3(request, V3CaseNamed("shaaes"));
        const char* value = request.SnmpGetPtrToStringValue();
        if (!value || value != kPrinterObjectId) ++printerFailures;
    }
    v1.join();
    v3.join();
    // The streamed part runs only when the check fails, so front() isn't called on an empty list.
    EXPECT_TRUE(failures1.empty()) << failures1.size() << " v1 failures, first: " << failures1.front();
    EXPECT_TRUE(failures3.empty()) << failures3.size() << " v3 failures, first: " << failures3.front();
    EXPECT_EQ(printerFailures, 0);
}

TEST_F(DevSnmpLab, RequestsWriteNothingToTheHomeFolder) {
    LAB_REQUIRED();
    testing_support::TempDir home;
    // Set before the first request object of this test is made. It is declared after the folder,
    // so it is destroyed first, while the folder still exists.
    testing_support::ScopedEnv homeEnv("HOME", home.path());
    {
        CDevSnmp v1(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion1);
        ASSERT_NE(v1.SnmpGetPtrToStringValue(), nullptr) << v1.lastErrorText();
        CDevSnmp v3(kSysObjectId.c_str(), kTimeout, Printer().ipv4.c_str(), snmp::kVersion3);
        UseV3(v3, V3CaseNamed("md5aes"));
        ASSERT_NE(v3.SnmpGetPtrToStringValue(), nullptr) << v3.lastErrorText();
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// Checks made before any traffic: they need no lab.
TEST(DevSnmp, MalformedOidsFailWithoutARequest) {
    // The number 4294967296 is 2 to the power of 32, one more than a part of an OID can hold. A
    // single number, empty parts, a trailing dot, signs and names are refused as well, while one
    // leading dot before a full OID is accepted elsewhere.
    for (const char* oid :
         {"", ".", "1", "1.3.6.x.1", "1..3.6", "1.3.6.", "1.3.-6", "1.3.6.4294967296", "iso.3.6"}) {
        CDevSnmp request;
        // The address is well formed, so the OID is the only reason left for the failure.
        request.SetPduAndTimeoutAndAddress(oid, kTimeout, "198.51.100.2");
        EXPECT_EQ(request.SnmpGetPtrToStringValue(), nullptr) << "'" << oid << "'";
        EXPECT_EQ(request.lastError(), GetError::NoOid) << "'" << oid << "'";
    }
    // No OID was ever given, which must report the same error as a malformed one.
    CDevSnmp noOid;
    noOid.SetIPOrIPXAddress("198.51.100.2");
    EXPECT_EQ(noOid.SnmpGetPtrToStringValue(), nullptr);
    EXPECT_EQ(noOid.lastError(), GetError::NoOid);
}

TEST(DevSnmp, OnlyVersions1And3AreAccepted) {
    CDevSnmp request;
    EXPECT_TRUE(request.SetSnmpVersion(1));
    EXPECT_TRUE(request.SetSnmpVersion(3));
    // Version 2 is refused like the numbers that name no version at all, and the caller learns it
    // from the return value.
    for (int version : {0, 2, 4, -1}) EXPECT_FALSE(request.SetSnmpVersion(version)) << version;
}

}  // namespace
