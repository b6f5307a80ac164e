/*
 * Tests the printer calls against a registry that lives as long as one test. The fixture creates a
 * printer key, OpenPrinterA turns its name into a handle, and the data calls use that handle to
 * reach values in the PrinterDriverData key below the printer. Some results are checked again
 * through RegistryKey, past the spooler. Opening and closing return zero on failure and leave the
 * code in DiscoverySpoolerLastError, while the data calls return the code itself.
 */
#include "discovery/Spooler.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "support/test_environment.h"

namespace {

using namespace platform::win32;
using platform::RegistryAccess;
using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::ScopedRegistry;

constexpr const char* kPrinter = "Office Laser";
const std::string kPrinterKey = std::string(DISCOVERY_PRINTERS_KEY) + "\\" + kPrinter;
// Built from kPrinterKey, so it has to stay below it: these strings are initialised in the order
// they are defined.
const std::string kDriverDataKey = kPrinterKey + "\\PrinterDriverData";
// The closing zero is part of the stored value, so sizeof gives 7 and the size checks expect 7.
const uint8_t kCommunity[] = {'p', 'u', 'b', 'l', 'i', 'c', 0};

// One printer, "Office Laser", installed in a fresh registry.
class Spooler : public ::testing::Test {
protected:
    // registry_ is a member and so already exists here, which puts the key in the test's own
    // registry. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, kPrinterKey, key), kErrorSuccess);
    }

    // Failures here do not stop the test, so a null handle can be returned. The caller closes the
    // handle.
    HANDLE Open(const char* name = kPrinter) {
        HANDLE handle = nullptr;
        EXPECT_NE(OpenPrinterA(name, &handle, nullptr), 0) << name;
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    ScopedRegistry registry_;
};

TEST_F(Spooler, OpensAnInstalledPrinterByName) {
    // The second spelling shows that case does not matter in a printer name.
    for (const char* name : {"Office Laser", "OFFICE LASER"}) {
        SCOPED_TRACE(name);
        HANDLE handle = nullptr;
        ASSERT_NE(OpenPrinterA(name, &handle, nullptr), 0);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(DiscoverySpoolerLastError(), kErrorSuccess);
        EXPECT_NE(ClosePrinter(handle), 0);
    }
}

TEST_F(Spooler, RefusesNamesThatAreNotAPrinter) {
    // A key below the printer's, so that a name reaching it through a
    // separator would open.
    RegistryKey driverData;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, kDriverDataKey, driverData), kErrorSuccess);
    struct Case {
        const char* label;
        const char* name;
        void* defaults;
        uint32_t error;
    };
    // Just its address is used. A non-null defaults pointer is refused with kErrorInvalidParameter
    // even though the printer name is good.
    int defaults = 0;
    const std::string tooLong(221, 'p');
    const std::vector<Case> cases = {
        {"unknown printer", "Back Office", nullptr, kErrorInvalidPrinterName},
        {"no name", nullptr, nullptr, kErrorInvalidPrinterName},
        {"empty name", "", nullptr, kErrorInvalidPrinterName},
        {"name reaching a subkey", "Office Laser\\PrinterDriverData", nullptr, kErrorInvalidPrinterName},
        {"leading separator", "\\Office Laser", nullptr, kErrorInvalidPrinterName},
        {"name too long", tooLong.c_str(), nullptr, kErrorInvalidPrinterName},
        {"printer defaults given", kPrinter, &defaults, kErrorInvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int sentinel = 0;
        // Starts non-null, so a null afterwards proves that the failed call cleared it.
        HANDLE handle = &sentinel;
        EXPECT_EQ(OpenPrinterA(c.name, &handle, c.defaults), 0);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(DiscoverySpoolerLastError(), c.error);
    }
    // The name is an installed one, so the missing place for the handle is what gets refused.
    EXPECT_EQ(OpenPrinterA(kPrinter, nullptr, nullptr), 0);
    EXPECT_EQ(DiscoverySpoolerLastError(), kErrorInvalidParameter);
}

// Uses TEST rather than the fixture, so no SetUp has created the printer key, and the name that
// opens elsewhere is unknown here.
TEST(SpoolerWithoutStore, KnowsNoPrinter) {
    ScopedRegistry empty;
    HANDLE handle = nullptr;
    EXPECT_EQ(OpenPrinterA(kPrinter, &handle, nullptr), 0);
    EXPECT_EQ(DiscoverySpoolerLastError(), kErrorInvalidPrinterName);
}

TEST_F(Spooler, PrinterDataRoundTripsThroughTheDriverDataKey) {
    HANDLE printer = Open();
    // The number 3 as a four-byte value, lowest byte first.
    const uint8_t retries[] = {3, 0, 0, 0};
    // SetUp made just the printer's key, so this first write also has to create PrinterDriverData,
    // which is opened directly further down.
    ASSERT_EQ(SetPrinterDataA(printer, "Community", platform::kRegSz, kCommunity, sizeof kCommunity),
              kErrorSuccess);
    ASSERT_EQ(SetPrinterDataA(printer, "Retries", platform::kRegDword, retries, sizeof retries),
              kErrorSuccess);

    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // "RETRIES" was stored as "Retries", so both ways of reading must ignore case in value names.
    const std::vector<Case> cases = {
        {"Community", platform::kRegSz, {kCommunity, kCommunity + sizeof kCommunity}},
        {"RETRIES", platform::kRegDword, {3, 0, 0, 0}},
    };
    RegistryKey stored;
    ASSERT_EQ(RegistryKey::Open(RegistryHive::LocalMachine, kDriverDataKey, RegistryAccess::Read, stored),
              kErrorSuccess);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t type = 0;
        uint32_t needed = 0;
        uint8_t buffer[32];
        ASSERT_EQ(GetPrinterDataA(printer, c.name, &type, buffer, sizeof buffer, &needed), kErrorSuccess);
        EXPECT_EQ(type, c.type);
        // needed doubles as the length of the reply, 7 bytes and then 4. The rest of the buffer
        // was never set and must not be compared.
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + needed), c.data);

        // Read straight from the registry, so data that the spooler kept somewhere else would not
        // pass.
        platform::RegistryValue value;
        ASSERT_EQ(stored.GetValue(c.name, value), kErrorSuccess);
        EXPECT_EQ(value.data, c.data);
    }
    EXPECT_NE(ClosePrinter(printer), 0);
}

TEST_F(Spooler, GetPrinterDataReportsMissingValuesAndTheSizeNeeded) {
    HANDLE printer = Open();
    uint8_t buffer[32];
    uint32_t needed = 0;
    // Before any data: no PrinterDriverData key at all.
    EXPECT_EQ(GetPrinterDataA(printer, "Community", nullptr, buffer, sizeof buffer, &needed),
              kErrorFileNotFound);

    ASSERT_EQ(SetPrinterDataA(printer, "Community", platform::kRegSz, kCommunity, sizeof kCommunity),
              kErrorSuccess);
    // The key exists now and the value does not, yet the code is the same as when the key itself
    // was missing.
    EXPECT_EQ(GetPrinterDataA(printer, "Missing", nullptr, buffer, sizeof buffer, &needed),
              kErrorFileNotFound);

    // Reset so that the size checked next must come from the next call.
    needed = 0;
    // Room for 3 bytes of 7: the call fails, but needed reports the full 7, not what would fit.
    EXPECT_EQ(GetPrinterDataA(printer, "Community", nullptr, buffer, 3, &needed), kErrorMoreData);
    EXPECT_EQ(needed, sizeof kCommunity);
    needed = 0;
    // A null buffer of size 0 is how a caller asks for the size. The answer comes with
    // kErrorMoreData, not with success.
    EXPECT_EQ(GetPrinterDataA(printer, "Community", nullptr, nullptr, 0, &needed), kErrorMoreData);
    EXPECT_EQ(needed, sizeof kCommunity);
    EXPECT_NE(ClosePrinter(printer), 0);
}

// Handles that are not live must be answered from the handle table alone.
// The PROT_NONE page faults on any access in every build; the freed block
// is what AddressSanitizer reports when touched.
TEST_F(Spooler, HandleThatIsNotLiveIsRefusedWithoutBeingTouched) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    void* guardPage =
        ::mmap(nullptr, static_cast<size_t>(pageSize), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guardPage, MAP_FAILED);
    // Kept as a number: only the address is wanted, never the memory.
    auto block = std::make_unique<char[]>(64);
    // A volatile value is read back from memory, so the compiler cannot carry over what it knew
    // about the freed pointer.
    volatile uintptr_t freedAddress = reinterpret_cast<uintptr_t>(block.get());
    block.reset();
    int local = 0;
    // This value was a live handle once. No printer is opened after it is closed, so it cannot
    // have been handed out again.
    HANDLE closed = Open();
    ASSERT_NE(ClosePrinter(closed), 0);

    struct Case {
        const char* label;
        HANDLE handle;
    };
    const std::vector<Case> cases = {
        {"null", nullptr},
        {"address of a local variable", &local},
        {"inaccessible page", guardPage},
        {"freed heap block", reinterpret_cast<HANDLE>(freedAddress)},
        {"closed handle", closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        uint8_t buffer[8];
        uint32_t needed = 0;
        EXPECT_EQ(GetPrinterDataA(c.handle, "Community", nullptr, buffer, sizeof buffer, &needed),
                  kErrorInvalidHandle);
        // Name, type and data are the ones that succeed in other tests, so the handle alone
        // explains the refusal.
        EXPECT_EQ(SetPrinterDataA(c.handle, "Community", platform::kRegSz, kCommunity, sizeof kCommunity),
                  kErrorInvalidHandle);
        // Closing reports through its zero result and the last error, unlike the two data calls
        // above.
        EXPECT_EQ(ClosePrinter(c.handle), 0);
        EXPECT_EQ(DiscoverySpoolerLastError(), kErrorInvalidHandle);
    }
    ::munmap(guardPage, static_cast<size_t>(pageSize));

    // A successful write would have created this key, as the round trip test shows, so its absence
    // means that none of the refused calls stored anything.
    RegistryKey driverData;
    EXPECT_EQ(RegistryKey::Open(RegistryHive::LocalMachine, kDriverDataKey, RegistryAccess::Read, driverData),
              kErrorFileNotFound)
        << "a refused handle wrote printer data";
}

TEST_F(Spooler, ClosingTwiceFailsTheSecondTime) {
    HANDLE printer = Open();
    EXPECT_NE(ClosePrinter(printer), 0);
    // Read between the two calls, so the error found after the second close must come from that
    // close.
    EXPECT_EQ(DiscoverySpoolerLastError(), kErrorSuccess);
    EXPECT_EQ(ClosePrinter(printer), 0);
    EXPECT_EQ(DiscoverySpoolerLastError(), kErrorInvalidHandle);
}

}  // namespace
