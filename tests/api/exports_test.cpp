// The library loaded as a host loads it: dlopen, resolve by name, call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "discovery/Discovery.h"
#include "discovery/Spooler.h"
#include "platform/registry.h"
#include "sample_configuration.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::BuildBinFolder;
using testing_support::ScopedRegistry;
using testing_support::TempDir;

// These names serve twice: each is looked up in the library, and together with the version node
// they make up the full set of dynamic symbols expected from nm. Keep the size and the list in
// step, since a size larger than the list would leave null pointers at its end, and those can be
// neither looked up nor turned into strings.
const std::array<const char*, 18> kExports = {
    "DoNetworkDiscovery",       "DoNetworkDiscoveryFax",   "GetPrinterAddress",
    "DoNetworkDiscoveryBr",     "DoNetworkDiscoverySetup", "GetPrinterAddressEx",
    "DoNetworkDiscoveryBrEx",   "DoNetworkDiscoveryEx",    "DoNetworkDiscoverySetupEx",
    "DoNetworkDiscoveryFaxEx",  "CallSNMPSettingsDlgEx",   "CallSNMPSettingsDlg",
    "CallSNMPSettingsDlgFaxEx", "CallSNMPSettingsDlgEx1",  "CallSNMPSettingsDlgFaxEx1",
    "CallSNMPSettingsDlgPDEx1", "DoNetworkDiscoveryPDEx",  "IsControllerCompatible"};

// The version node of the exports (src/api/libDiscovery.map).
const std::string kVersionNode = "DISCOVERY_1";

// The path contains a slash, so dlopen takes it as a file and does not go through the loader's
// search path, where another library of the same name could be found.
std::string LibraryPath() {
    return BuildBinFolder() + "/libDiscovery.so";
}

// The library is opened on the first call and the handle is kept until the process ends, so a
// failed load is remembered too and each later call returns null. RTLD_NOW makes an unresolved
// symbol fail here and not in the middle of some test. RTLD_LOCAL keeps the symbols out of the
// global scope, so they are reached through this handle.
void* Library() {
    static void* handle = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Function is a plain function type such as int32_t(), and the result is a pointer to it. dlsym
// knows only names, so nothing compares the type with the real signature: whoever changes an
// export's parameters must change the type at each Resolve call by hand. An unknown name gives
// null, and calling that would crash the test program.
template <class Function>
Function* Resolve(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(Library(), name));
}

// The table is tested in both directions: first that each listed name resolves, then that nm finds
// no symbol beyond the list.
TEST(ExportTable, ExactlyTheEighteenFunctionsAreExported) {
    ASSERT_NE(Library(), nullptr) << ::dlerror();
    for (const char* name : kExports) {
        EXPECT_NE(::dlsym(Library(), name), nullptr) << name;
        // dlvsym asks for the name in one given version and dlsym for the default one. Equal
        // addresses mean that a host linked against the version node and a host that resolves by
        // bare name reach the same function. Two nulls would be equal as well, which is why the
        // line before tests for null.
        EXPECT_EQ(::dlvsym(Library(), name, kVersionNode.c_str()), ::dlsym(Library(), name)) << name;
    }

    // The -D option lists the dynamic symbols, which are what a host can see, and --defined-only
    // drops those the library imports. Error output is thrown away, so a failing nm shows only in
    // the status from pclose.
    const std::string command = "nm -D --defined-only " + LibraryPath() + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], symbol[400];
        // A line for a defined symbol has three fields: address, type letter and name with
        // version. The widths are one less than the arrays, which leaves room for the terminating
        // zero. Lines that do not yield three fields are passed over.
        if (std::sscanf(line, "%63s %7s %399s", address, type, symbol) == 3) defined.insert(symbol);
    }
    // The status comes before the comparison, so a machine without nm gets this message and not a
    // list of eighteen missing names.
    ASSERT_EQ(::pclose(pipe), 0) << "nm is needed to list the dynamic symbols";
    // Each export in the default version (@@) of the one node, and the node
    // itself (an absolute symbol of that name).
    std::set<std::string> expected = {kVersionNode};
    // The inner parentheses build a std::string first. Without them the expression would begin by
    // adding two char pointers, which does not compile. The first entry becomes
    // "DoNetworkDiscovery@@DISCOVERY_1".
    for (const char* name : kExports) expected.insert(name + ("@@" + kVersionNode));
    EXPECT_EQ(defined, expected);
}

// Gives each test a stored sample configuration and three open printers that differ in their
// community value: a short one, none, and one of 300 characters.
class ExportsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library(), nullptr) << ::dlerror();
        LDDM::CDiscoveryModule sample;
        examples::BuildSampleConfiguration(sample);
        // SaveArchive answers 0 for success, while the exports that report on a configuration
        // answer 1 for one that loads.
        ASSERT_EQ(sample.SaveArchive(config.c_str()), 0);
        printerWithCommunity = AddPrinter("Front Desk", "public");
        printerWithoutCommunity = AddPrinter("Back Office", nullptr);
        // The temporary string lives until the whole statement ends, so the pointer from c_str
        // stays valid throughout AddPrinter.
        printerWithLongCommunity = AddPrinter("Long", std::string(300, 'c').c_str());
    }
    // Runs before the members are destroyed, so the printers are closed while the fixture's
    // registry object still exists.
    void TearDown() override {
        for (HANDLE printer : {printerWithCommunity, printerWithoutCommunity, printerWithLongCommunity})
            ClosePrinter(printer);
    }

    // Creates the printer's registry key, opens the printer by the same name and hands the open
    // handle to the caller, who must close it. The checks are EXPECT because ASSERT returns
    // without a value and cannot be used in a function that returns a handle.
    static HANDLE AddPrinter(const char* name, const char* community) {
        platform::RegistryKey key;
        EXPECT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                                std::string(DISCOVERY_PRINTERS_KEY) + "\\" + name, key),
                  0u);
        HANDLE printer = nullptr;
        // The two printer calls report in opposite ways: OpenPrinterA gives nonzero for success,
        // SetPrinterDataA gives 0.
        EXPECT_NE(OpenPrinterA(name, &printer, nullptr), 0);
        // A null community writes no value at all, which is a different state from an empty one.
        // Otherwise the size includes the terminating zero, so "public" is stored as 7 bytes.
        if (community) {
            EXPECT_EQ(SetPrinterDataA(printer, "SNMP Community", platform::kRegSz,
                                      reinterpret_cast<const uint8_t*>(community),
                                      static_cast<uint32_t>(std::strlen(community) + 1)),
                      0u);
        }
        return printer;
    }

    ScopedRegistry registry;
    // Must stay above the three paths: members are initialised in the order of their declaration,
    // and the paths are made from this folder.
    TempDir dir;
    std::string config = dir.File("wia.bin");
    // This file is never created, so its name stands for a configuration that does not exist.
    std::string missing = dir.File("missing.bin");
    std::string garbage = dir.File("garbage.bin");
    HANDLE printerWithCommunity = nullptr;
    HANDLE printerWithoutCommunity = nullptr;
    HANDLE printerWithLongCommunity = nullptr;
};

TEST_F(ExportsFixture, ExportsWithoutArgumentsAnswerTheirFixedValues) {
    EXPECT_EQ(Resolve<int32_t()>("DoNetworkDiscoveryFax")(), 0);
    EXPECT_EQ(Resolve<int32_t()>("DoNetworkDiscoveryBr")(), 1);
    EXPECT_EQ(Resolve<int32_t()>("DoNetworkDiscoverySetup")(), 1);
    // The struct comes back by value with an empty address and status 1, for a port name and for
    // null alike.
    const LD_PRINTER_ADDRESS address = Resolve<LD_PRINTER_ADDRESS(const char*)>("GetPrinterAddress")("IP_1");
    EXPECT_STREQ(address.address, "");
    EXPECT_EQ(address.status, 1);
    EXPECT_EQ(Resolve<LD_PRINTER_ADDRESS(const char*)>("GetPrinterAddress")(nullptr).status, 1);
}

TEST_F(ExportsFixture, ConfigurationExportsAnswerByTheLoad) {
    // The first byte announces a string of 5 characters but only 2 follow, so the load runs out of
    // data and fails.
    testing_support::WriteFile(garbage, "\x05WI");
    auto setupEx = Resolve<int32_t(const char*, const char*)>("DoNetworkDiscoverySetupEx");
    auto brEx = Resolve<int32_t(int32_t, int32_t, const char*)>("DoNetworkDiscoveryBrEx");
    auto addressEx = Resolve<LD_PRINTER_ADDRESS(const char*, int32_t, const char*)>("GetPrinterAddressEx");
    struct Case {
        const char* bin;
        int32_t loaded;
    };
    const std::vector<Case> cases = {
        {config.c_str(), 1}, {missing.c_str(), 0}, {garbage.c_str(), 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        // A null pointer must not reach the trace as text, so the null case gets a name of its
        // own.
        SCOPED_TRACE(c.bin ? c.bin : "(null)");
        EXPECT_EQ(setupEx(c.bin, "/opt/ambrel"), c.loaded);
        // The first case gives this line its weight: its configuration loads and the answer is
        // still 0, so the missing folder alone decides.
        EXPECT_EQ(setupEx(c.bin, nullptr), 0) << "the folder is tested first";
        EXPECT_EQ(brEx(7, 8, c.bin), c.loaded);
        const LD_PRINTER_ADDRESS address = addressEx("IP_1", 0, c.bin);
        EXPECT_STREQ(address.address, "");
        // The address stays empty in each case. Only the status tells whether the configuration
        // was loaded.
        EXPECT_EQ(address.status, c.loaded);
    }
}

TEST_F(ExportsFixture, DiscoveryWithoutDialogChecksArgumentsInOrder) {
    auto faxEx = Resolve<int32_t(const char*, const char*, HANDLE)>("DoNetworkDiscoveryFaxEx");
    auto pdEx = Resolve<int32_t(const char*, const char*, HANDLE, const char*)>("DoNetworkDiscoveryPDEx");
    // A readable address that did not come from OpenPrinterA, so a test for null alone would let
    // it pass.
    int notAHandle = 0;
    // This is a second handle to a printer the fixture already has open. Closing it must leave the
    // fixture's own handle usable, since a later row expects success with that one.
    HANDLE closed = nullptr;
    ASSERT_NE(OpenPrinterA("Back Office", &closed, nullptr), 0);
    ClosePrinter(closed);
    const char* bin = config.c_str();
    const char* ini = "/home/user/.ambrel/Discovery.ini";
    struct Case {
        const char* name;
        const char* bin;
        const char* port;
        HANDLE printer;
        const char* ini;
        int32_t fax;
        int32_t pd;
    };
    // Where two arguments are bad, the result shows which is tested first. With the INI path and
    // the handle both null, the PD export answers for the path, while the fax export, which takes
    // no INI path, answers for the handle. A null configuration is an error, but one that does not
    // load still ends in success, and so does a community that is missing or too long.
    const std::vector<Case> cases = {
        {"null configuration", nullptr, "IP_1", printerWithCommunity, ini, LD_ERROR_OTHER_VALUE,
         LD_ERROR_OTHER_VALUE},
        {"null ini before null handle", bin, "IP_1", nullptr, nullptr, LD_ERROR_DRIVER_NULL,
         LD_ERROR_OTHER_VALUE},
        {"null port", bin, nullptr, printerWithCommunity, ini, LD_ERROR_OTHER_VALUE, LD_ERROR_OTHER_VALUE},
        {"null port before null handle", bin, nullptr, nullptr, ini, LD_ERROR_OTHER_VALUE,
         LD_ERROR_OTHER_VALUE},
        {"null handle", bin, "IP_1", nullptr, ini, LD_ERROR_DRIVER_NULL, LD_ERROR_DRIVER_NULL},
        {"pointer that is no handle", bin, "IP_1", &notAHandle, ini, LD_ERROR_DRIVER_NULL,
         LD_ERROR_DRIVER_NULL},
        {"closed handle", bin, "IP_1", closed, ini, LD_ERROR_DRIVER_NULL, LD_ERROR_DRIVER_NULL},
        {"printer with community", bin, "IP_1", printerWithCommunity, ini, LD_ERROR_SUCCESS,
         LD_ERROR_SUCCESS},
        {"printer without community", bin, "IP_1", printerWithoutCommunity, ini, LD_ERROR_SUCCESS,
         LD_ERROR_SUCCESS},
        {"community longer than the buffer", bin, "IP_1", printerWithLongCommunity, ini, LD_ERROR_SUCCESS,
         LD_ERROR_SUCCESS},
        {"configuration that does not load", missing.c_str(), "IP_1", printerWithCommunity, ini,
         LD_ERROR_SUCCESS, LD_ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faxEx(c.bin, c.port, c.printer), c.fax);
        EXPECT_EQ(pdEx(c.bin, c.port, c.printer, c.ini), c.pd);
    }
}

// The discovery dialog's exports refuse what they must before any window:
// an unknown mode, a configuration that does not load. Without a display
// the dialog cannot be made: the host is told so and goes on, and the result
// is that of a dialog that did not end with OK (1).
TEST_F(ExportsFixture, TheDiscoveryExportsRefuseBadCallsAndSurviveWithoutADisplay) {
    testing_support::TempDir runtime;
    // The XDG rules ask for a runtime folder that only its owner can enter, hence mode 0700.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    testing_support::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    testing_support::ScopedEnv display("DISPLAY", std::nullopt);
    testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // Unset as well, because a value such as "offscreen" from the surrounding environment would
    // let Qt make the dialog without a display.
    testing_support::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    const auto discovery = Resolve<int32_t(int32_t, int32_t)>("DoNetworkDiscovery");
    const auto discoveryEx = Resolve<int32_t(const char*)>("DoNetworkDiscoveryEx");
    EXPECT_EQ(discovery(130, 1), 0) << "a mode other than -1, 141 and 163";
    EXPECT_EQ(discoveryEx(nullptr), 0);
    EXPECT_EQ(discoveryEx("/nonexistent/caller.bin"), 0);
    // Here 1 is the sign that the checks were passed and the dialog was tried. A refused call
    // gives 0, so the two outcomes stay distinct.
    EXPECT_EQ(discovery(141, 1), 1);
    EXPECT_EQ(discoveryEx(config.c_str()), 1);
}

// The SNMP settings exports test their arguments in order before any window;
// without a display the dialog cannot be made and each returns what a
// dialog that did not end with OK returns.
TEST_F(ExportsFixture, TheSettingsExportsCheckTheirArgumentsInOrderAndSurviveWithoutADisplay) {
    testing_support::ScopedEnv display("DISPLAY", std::nullopt);
    testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    testing_support::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    const char* bin = config.c_str();
    const char* absent = "/nonexistent/caller.bin";
    const auto settings = Resolve<int32_t(int32_t, int32_t)>("CallSNMPSettingsDlg");
    const auto settingsEx = Resolve<int32_t(const char*, const char*)>("CallSNMPSettingsDlgEx");
    const auto settingsEx1 = Resolve<int32_t(const char*, HWND, const char*)>("CallSNMPSettingsDlgEx1");
    const auto faxEx = Resolve<int32_t(const char*, HANDLE)>("CallSNMPSettingsDlgFaxEx");
    const auto faxEx1 = Resolve<int32_t(const char*, HANDLE, HWND)>("CallSNMPSettingsDlgFaxEx1");
    const auto pdEx1 = Resolve<int32_t(const char*, HANDLE, HWND, const char*)>("CallSNMPSettingsDlgPDEx1");
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    // The calls are made while this array is being filled, from top to bottom, so all of them have
    // run before the first result is compared. For Ex and Ex1 a refusal and a dialog that could
    // not be made both read 0, whereas the fax and PD exports have separate codes for them.
    const Case cases[] = {
        {"Ex: no folder", settingsEx(bin, nullptr), 0},
        {"Ex: no configuration", settingsEx(absent, "/opt"), 0},
        {"Ex1: no folder", settingsEx1(bin, nullptr, nullptr), 0},
        {"Ex1: no configuration", settingsEx1(absent, nullptr, "/opt"), 0},
        {"FaxEx: no path", faxEx(nullptr, printerWithCommunity), LD_ERROR_OTHER_VALUE},
        {"FaxEx: no driver", faxEx(bin, nullptr), LD_ERROR_DRIVER_NULL},
        {"FaxEx: no configuration", faxEx(absent, printerWithCommunity), LD_ERROR_OTHER_VALUE},
        {"FaxEx1: no driver", faxEx1(bin, nullptr, nullptr), LD_ERROR_DRIVER_NULL},
        {"PDEx1: no INI path before no driver", pdEx1(bin, nullptr, nullptr, nullptr), LD_ERROR_OTHER_VALUE},
        {"PDEx1: no driver", pdEx1(bin, nullptr, nullptr, "/tmp/x.ini"), LD_ERROR_DRIVER_NULL},
        // Past the checks: no dialog without a display.
        {"CallSNMPSettingsDlg", settings(141, 1), 0},
        {"Ex", settingsEx(bin, "/opt"), 0},
        {"Ex1", settingsEx1(bin, nullptr, "/opt"), 0},
        {"FaxEx", faxEx(bin, printerWithCommunity), LD_ERROR_SUCCESS},
        {"FaxEx1", faxEx1(bin, printerWithCommunity, nullptr), LD_ERROR_SUCCESS},
        {"PDEx1", pdEx1(bin, printerWithCommunity, nullptr, "/tmp/x.ini"), LD_ERROR_SUCCESS},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

// The lab tests ask real agents; without an address nothing is sent.
TEST_F(ExportsFixture, IsControllerCompatibleWithoutAddressIsZero) {
    EXPECT_EQ(Resolve<int32_t(char*)>("IsControllerCompatible")(nullptr), 0);
}

}  // namespace
