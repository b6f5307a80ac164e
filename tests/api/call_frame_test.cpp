// The exports called in-process, so that the call context they leave behind
// can be inspected.
#include "api/call_frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/call_context.h"
#include "caller/library_state.h"
#include "config/discovery_module.h"
#include "discovery/Discovery.h"
#include "discovery/Spooler.h"
#include "platform/registry.h"
#include "platform/window_messages.h"
#include "sample_configuration.h"
#include "support/test_environment.h"

namespace {

using api::CallContext;
using testing_support::ScopedRegistry;
using testing_support::TempDir;

// Gives each test a saved sample configuration, a path where no file is created, and an open
// handle to a printer whose registry key was made first. The member order counts: `config` and
// `missing` are initialised from `dir`, so it must be declared before them.
class CallFrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LDDM::CDiscoveryModule sample;
        examples::BuildSampleConfiguration(sample);
        ASSERT_EQ(sample.SaveArchive(config.c_str()), 0);
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                                std::string(DISCOVERY_PRINTERS_KEY) + "\\Office", key),
                  0u);
        ASSERT_NE(OpenPrinterA("Office", &printer, nullptr), 0);
    }
    // Runs even when an assertion in SetUp failed, in which case `printer` may still be null. The
    // call context outlives the fixture, so the mode goes back to 0 to keep one test's caller from
    // leaking into the next.
    void TearDown() override {
        ClosePrinter(printer);
        CallContext::Instance().callerMode = 0;
    }

    ScopedRegistry registry;
    TempDir dir;
    std::string config = dir.File("sample.bin");
    std::string missing = dir.File("missing.bin");
    HANDLE printer = nullptr;
};

// The mode is checked after each export rather than once at the end, so a failure shows which of
// the two calls left it changed.
TEST_F(CallFrameFixture, DiscoveryWithoutDialogRestoresTheCallerMode) {
    for (int32_t mode : {0, 129, 141}) {
        SCOPED_TRACE(mode);
        CallContext::Instance().callerMode = mode;
        EXPECT_EQ(DoNetworkDiscoveryFaxEx(config.c_str(), "IP_198.51.100.7", printer), LD_ERROR_SUCCESS);
        EXPECT_EQ(CallContext::Instance().callerMode, mode);
        EXPECT_EQ(DoNetworkDiscoveryPDEx(config.c_str(), "IP_198.51.100.7", printer, "/tmp/x.ini"),
                  LD_ERROR_SUCCESS);
        EXPECT_EQ(CallContext::Instance().callerMode, mode);
    }
    // Without this check the test would also pass if the exports never loaded the file, since the
    // mode would then be untouched anyway.
    EXPECT_EQ(LDDM::CDiscoveryModule::GetInstance()->GetModuleKey(), "WIA") << "the configuration was loaded";
}

TEST_F(CallFrameFixture, ExportsThatLoadAConfigurationSetTheConfiguredMode) {
    // The lambdas bring three different signatures down to one that takes the configuration path
    // and returns a status, so a single loop can drive them.
    struct Case {
        const char* name;
        std::function<int32_t(const char*)> call;
        int32_t success;
    };
    const std::vector<Case> cases = {
        {"DoNetworkDiscoverySetupEx", [](const char* bin) { return DoNetworkDiscoverySetupEx(bin, "/opt"); },
         1},
        {"DoNetworkDiscoveryBrEx", [](const char* bin) { return DoNetworkDiscoveryBrEx(0, 0, bin); }, 1},
        {"GetPrinterAddressEx", [](const char* bin) { return GetPrinterAddressEx("port", 0, bin).status; },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each round, because the successful call of the round before leaves
        // kConfiguredCaller behind. The missing file has to be tried first: after a successful
        // load, an unchanged mode would prove nothing.
        CallContext::Instance().callerMode = 129;
        EXPECT_EQ(c.call(missing.c_str()), 0);
        EXPECT_EQ(CallContext::Instance().callerMode, 129) << "a failed load changes nothing";
        EXPECT_EQ(c.call(config.c_str()), c.success);
        EXPECT_EQ(CallContext::Instance().callerMode, caller::kConfiguredCaller);
    }
    // The loop ended in configured mode, so 129 is restored to make a change visible. The
    // configuration path is valid here, which leaves the null folder as the reason for the 0.
    CallContext::Instance().callerMode = 129;
    EXPECT_EQ(DoNetworkDiscoverySetupEx(config.c_str(), nullptr), 0);
    EXPECT_EQ(CallContext::Instance().callerMode, 129) << "a null folder fails first";
}

TEST_F(CallFrameFixture, SnmpV3PermissionNeedsTheExactText) {
    // A reference into the shared module instance, so each SetAt below replaces the "SNMP" entry
    // that the permission function then reads. Case and a trailing blank both count: "V1:V2:V3"
    // and "v1:v2:v3 " give 0.
    auto& checks = LDDM::CDiscoveryModule::GetInstance()->GetChecks();
    const std::vector<std::pair<std::string, uint8_t>> cases = {
        {"v1:v2:v3", 1}, {"v1:v2", 0}, {"V1:V2:V3", 0}, {"v1:v2:v3 ", 0}, {"", 0}};
    for (const auto& [value, permission] : cases) {
        SCOPED_TRACE(value);
        checks.SetAt("SNMP", value);
        EXPECT_EQ(api::SnmpV3PermissionFromConfiguration(), permission);
    }
}

// The handle was opened in SetUp while the store was still intact, so the failure comes from the
// read and not from the handle. The export must report the same code as the direct check.
TEST_F(CallFrameFixture, PrinterDataReadErrorsOtherThanTheHandleAreOtherValue) {
    // A store that is not a database makes the read fail with an I/O error.
    testing_support::WriteFile(registry.hklmPath(), std::string(4096, 'x'));
    EXPECT_EQ(api::CheckPrinterData(printer), LD_ERROR_OTHER_VALUE);
    EXPECT_EQ(DoNetworkDiscoveryFaxEx(config.c_str(), "port", printer), LD_ERROR_OTHER_VALUE);
}

// Registering the same text again yields the same number, so equality shows that the stored
// message was registered under this name.
TEST(LibraryState, RegistersTheJobWatchExitMessage) {
    const unsigned message = caller::LibraryState::Instance().jobWatchExitMessage;
    EXPECT_GE(message, platform::kFirstRegisteredMessage);
    EXPECT_EQ(platform::RegisterWindowMessage("JobWatch_Exit"), message);
}

}  // namespace
