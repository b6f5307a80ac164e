/*
 * Finds unreadable registry stores by opening each hive's root and then looking at the fault the
 * platform layer recorded, which also serves the later check after a command's own reads.
 */
#include "store_check.h"

#include <cstdio>
#include <optional>

#include "platform/win32_errors.h"

namespace tool {

namespace {

void PrintFault(const char* command, const platform::RegistryStoreFault& fault) {
    std::fprintf(stderr, "discovery %s: %s\n", command, platform::DescribeRegistryStoreFault(fault).c_str());
}

}  // namespace

bool RegistryStoresReadable(const char* command, std::initializer_list<platform::RegistryHive> hives) {
    bool readable = true;
    for (const platform::RegistryHive hive : hives) {
        // Cleared per hive, so a fault found below belongs to this open and not to the previous
        // one.
        platform::ClearRegistryStoreFault();
        platform::RegistryKey root;
        const uint32_t rc = platform::RegistryKey::Open(hive, "", platform::RegistryAccess::Read, root);
        if (rc == platform::win32::kErrorSuccess) continue;
        // A failed open without a recorded fault, as for a store not yet created, leaves the
        // result true.
        if (const std::optional<platform::RegistryStoreFault> fault = platform::LastRegistryStoreFault()) {
            PrintFault(command, *fault);
            readable = false;
        }
    }
    platform::ClearRegistryStoreFault();
    return readable;
}

bool NoRegistryStoreFault(const char* command) {
    const std::optional<platform::RegistryStoreFault> fault = platform::LastRegistryStoreFault();
    if (fault) PrintFault(command, *fault);
    return !fault;
}

}  // namespace tool
