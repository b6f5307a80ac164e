// The printer spooler stand-in. Printers are keys under
// HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers; a printer's data is
// the values of its PrinterDriverData subkey. Handles are objects of this
// module; a pointer that is not one of its live handles is answered with the
// invalid-handle result and never dereferenced.
#include "discovery/Spooler.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/registry.h"
#include "platform/win32_errors.h"

namespace {

using namespace platform::win32;
using platform::RegistryAccess;
using platform::RegistryHive;
using platform::RegistryKey;

// Offers printer open, close and data calls on top of the registry. OpenPrinterA checks that the
// printer's key exists, then stores a PrinterHandle in a shared table and hands out its address.
// The data calls look that address up to get the printer's name and open the registry anew each
// time, so a handle holds no registry key. ClosePrinter removes the entry. Opening and closing
// report errors through a per-thread last error, while the data calls return their error code
// directly.
struct PrinterHandle {
    std::string name;
};

thread_local uint32_t lastError = kErrorSuccess;

// A function-local static is built on first use, so the lock does not depend on the initialisation
// order of other globals.
std::mutex& HandlesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Each entry is keyed by the address of the object it owns. HandlesMutex must be held for every
// access to the table.
std::unordered_map<const void*, std::unique_ptr<PrinterHandle>>& LiveHandles() {
    static std::unordered_map<const void*, std::unique_ptr<PrinterHandle>> handles;
    return handles;
}

// The printer name of a live handle; false for anything else.
bool NameOfHandle(HANDLE handle, std::string& name) {
    std::lock_guard lock(HandlesMutex());
    auto it = LiveHandles().find(handle);
    if (it == LiveHandles().end()) return false;
    // The name is copied under the lock, because another thread may close the handle and destroy
    // the object as soon as the lock is released.
    name = it->second->name;
    return true;
}

std::string PrinterKeyPath(const std::string& name) {
    return std::string(DISCOVERY_PRINTERS_KEY) + "\\" + name;
}

std::string DriverDataKeyPath(const std::string& name) {
    return PrinterKeyPath(name) + "\\PrinterDriverData";
}

// A printer name is one registry key name: no separators, so no name can
// reach another part of the registry.
bool ValidPrinterName(const char* name) {
    // Null, empty and overlong names are refused as well, before a registry path is built from
    // them.
    return name && *name && std::strlen(name) <= 220 && !std::strpbrk(name, "\\,");
}

// Returns 0 so that a failing call can record its error and return in one statement.
uint32_t Fail(uint32_t error) {
    lastError = error;
    return 0;
}

}  // namespace

extern "C" {

int32_t OpenPrinterA(const char* pPrinterName, HANDLE* phPrinter, void* pDefault) {
    if (!phPrinter) return static_cast<int32_t>(Fail(kErrorInvalidParameter));
    *phPrinter = nullptr;
    // Printer defaults are not supported, so anything but null is refused. The output handle is
    // already null by now and stays so on every failure below.
    if (pDefault) return static_cast<int32_t>(Fail(kErrorInvalidParameter));
    if (!ValidPrinterName(pPrinterName)) return static_cast<int32_t>(Fail(kErrorInvalidPrinterName));
    RegistryKey key;
    const uint32_t rc = RegistryKey::Open(RegistryHive::LocalMachine, PrinterKeyPath(pPrinterName),
                                          RegistryAccess::Read, key);
    // A missing key means that there is no such printer, so it is reported as a bad name; other
    // registry errors pass through unchanged.
    if (rc == kErrorFileNotFound) return static_cast<int32_t>(Fail(kErrorInvalidPrinterName));
    if (rc != kErrorSuccess) return static_cast<int32_t>(Fail(rc));
    auto handle = std::make_unique<PrinterHandle>(PrinterHandle{pPrinterName});
    // The address is taken before the move, which empties `handle` but leaves the object where it
    // is.
    void* address = handle.get();
    {
        std::lock_guard lock(HandlesMutex());
        LiveHandles().emplace(address, std::move(handle));
    }
    *phPrinter = address;
    lastError = kErrorSuccess;
    return 1;
}

int32_t ClosePrinter(HANDLE hPrinter) {
    std::lock_guard lock(HandlesMutex());
    // Erasing also frees the object. A second close of the same handle finds no entry and fails
    // without touching the old memory.
    if (LiveHandles().erase(hPrinter) == 0) return static_cast<int32_t>(Fail(kErrorInvalidHandle));
    lastError = kErrorSuccess;
    return 1;
}

uint32_t GetPrinterDataA(HANDLE hPrinter, const char* pValueName, uint32_t* pType, uint8_t* pData,
                         uint32_t nSize, uint32_t* pcbNeeded) {
    std::string name;
    if (!NameOfHandle(hPrinter, name)) return kErrorInvalidHandle;
    // A null buffer is allowed only with size 0, which asks for the size of the value.
    if (!pValueName || !pcbNeeded || (!pData && nSize)) return kErrorInvalidParameter;
    RegistryKey key;
    if (uint32_t rc =
            RegistryKey::Open(RegistryHive::LocalMachine, DriverDataKeyPath(name), RegistryAccess::Read, key);
        rc != kErrorSuccess)
        return rc == kErrorFileNotFound ? kErrorFileNotFound : rc;
    uint32_t size = nSize;
    const uint32_t rc = key.QueryValue(pValueName, pType, nSize ? pData : nullptr, &size);
    // A successful size query is turned into "more data": for a 12-byte value and nSize 0 the
    // caller gets 12 in pcbNeeded and kErrorMoreData. An empty value stays a success, as nothing
    // is left to fetch.
    if (rc == kErrorSuccess && nSize == 0 && size > 0) {
        *pcbNeeded = size;
        return kErrorMoreData;
    }
    *pcbNeeded = size;
    // pcbNeeded has been set whatever the result, so a caller whose buffer was too small can use
    // it to try again.
    return rc;
}

uint32_t SetPrinterDataA(HANDLE hPrinter, const char* pValueName, uint32_t type, const uint8_t* pData,
                         uint32_t cbData) {
    std::string name;
    if (!NameOfHandle(hPrinter, name)) return kErrorInvalidHandle;
    if (!pValueName || (!pData && cbData)) return kErrorInvalidParameter;
    RegistryKey key;
    // Create, where reading uses Open, lets the first value be stored before the printer has a
    // data subkey.
    if (uint32_t rc = RegistryKey::Create(RegistryHive::LocalMachine, DriverDataKeyPath(name), key);
        rc != kErrorSuccess)
        return rc;
    return key.SetValue(pValueName, type, pData, cbData);
}

// Tells the outcome of this thread's latest open or close; the data calls leave it alone.
uint32_t DiscoverySpoolerLastError(void) {
    return lastError;
}

}  // extern "C"
