// discovery reg query|add|delete: the Windows reg command over the registry
// stores of the library. Messages and the query layout are those of reg, so
// that instructions written for Windows hosts work here as they stand.
// Exit code 0 on success, 1 on any failure or when the user declines.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "command.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "reg_data.h"
#include "reg_options.h"

namespace tool {

namespace {

using namespace platform;
using namespace platform::win32;

constexpr const char* kDone = "The operation completed successfully.";
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kCanceled = "The operation was canceled by the user.";

// The text reg shows for a failed store operation.
std::string ErrorText(uint32_t rc) {
    switch (rc) {
        case kErrorFileNotFound:
        case kErrorKeyDeleted:
            return kNotFound;
        case kErrorAccessDenied:
            return "ERROR: Access is denied.";
        case kErrorInvalidParameter:
            return "ERROR: Invalid key name.";
        case kErrorOutOfMemory:
            return "ERROR: Not enough memory resources are available to complete this operation.";
        default:
            return "ERROR: The registry store could not be read or written (error " + std::to_string(rc) +
                   ").";
    }
}

// reg's message, then which store file failed and why, when the store layer
// knows: reg's texts alone do not say what to fix.
int Fail(uint32_t rc) {
    std::fprintf(stderr, "%s\n", ErrorText(rc).c_str());
    if (const std::optional<RegistryStoreFault> fault = LastRegistryStoreFault()) {
        std::string detail = DescribeRegistryStoreFault(*fault);
        detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
        std::fprintf(stderr, "ERROR: %s\n", detail.c_str());
    }
    return 1;
}

// Asks until the answer is yes or no; the end of input counts as no.
bool Confirm(const std::string& question) {
    for (;;) {
        std::printf("%s (Yes/No)? ", question.c_str());
        std::fflush(stdout);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            std::printf("\n");
            return false;
        }
        answer = AsciiUppercase(answer);
        if (answer == "Y" || answer == "YES") return true;
        if (answer == "N" || answer == "NO") return false;
    }
}

// Names and data are printed through EscapeRegText: they may hold any bytes,
// and a line end or terminal control in them must not change what is shown.
std::string DisplayName(const std::string& name) {
    return name.empty() ? "(Default)" : EscapeRegText(name);
}

std::string DisplayKey(const RegKeyName& key) {
    return EscapeRegText(key.FullName());
}

void PrintValue(const RegistryValue& value) {
    std::printf("    %s    %s    %s\n", DisplayName(value.name).c_str(), RegTypeName(value.type).c_str(),
                EscapeRegText(FormatRegData(value.type, value.data)).c_str());
}

// Prints one key with its values; with `recurse` every subkey follows the same
// way, otherwise their full names are listed after a blank line.
uint32_t PrintKey(const RegKeyName& name, bool recurse) {
    RegistryKey key;
    uint32_t rc = RegistryKey::Open(name.hive, name.path, RegistryAccess::Read, key);
    std::vector<RegistryValue> values;
    std::vector<std::string> subKeys;
    if (rc == kErrorFileNotFound && name.path.empty() && !LastRegistryStoreFault()) {
        rc = kErrorSuccess;  // a store not written yet: an empty root
    } else if (rc == kErrorSuccess) {
        rc = key.EnumValues(values);
        if (rc == kErrorSuccess) rc = key.EnumSubKeys(subKeys);
    }
    if (rc != kErrorSuccess) return rc;

    std::printf("\n%s\n", DisplayKey(name).c_str());
    for (const auto& value : values) PrintValue(value);
    if (!recurse && !subKeys.empty()) std::printf("\n");
    for (const auto& subKey : subKeys) {
        RegKeyName child = name;
        child.path += (child.path.empty() ? "" : "\\") + subKey;
        if (!recurse) {
            std::printf("%s\n", DisplayKey(child).c_str());
        } else if (rc = PrintKey(child, true); rc != kErrorSuccess) {
            return rc;
        }
    }
    return kErrorSuccess;
}

int Query(const RegRequest& request) {
    if (!request.value) {
        const uint32_t rc = PrintKey(request.key, request.recurse);
        if (rc != kErrorSuccess) return Fail(rc);
        std::printf("\n");
        return 0;
    }
    RegistryKey key;
    RegistryValue value;
    uint32_t rc = RegistryKey::Open(request.key.hive, request.key.path, RegistryAccess::Read, key);
    if (rc == kErrorSuccess) rc = key.GetValue(*request.value, value);
    if (rc != kErrorSuccess) return Fail(rc);
    std::printf("\n%s\n", DisplayKey(request.key).c_str());
    PrintValue(value);
    std::printf("\n");
    return 0;
}

int Add(const RegRequest& request) {
    if (request.value && !request.force) {
        RegistryKey existing;
        RegistryValue current;
        if (RegistryKey::Open(request.key.hive, request.key.path, RegistryAccess::Read, existing) ==
                kErrorSuccess &&
            existing.GetValue(*request.value, current) == kErrorSuccess &&
            !Confirm("Value " + DisplayName(*request.value) + " exists, overwrite")) {
            std::printf("%s\n", kCanceled);
            return 1;
        }
    }
    RegistryKey key;
    uint32_t rc = RegistryKey::Create(request.key.hive, request.key.path, key);
    if (rc == kErrorSuccess && request.value) {
        rc = key.SetValue(*request.value, request.type, request.data.data(),
                          static_cast<uint32_t>(request.data.size()));
    }
    if (rc != kErrorSuccess) return Fail(rc);
    std::printf("%s\n", kDone);
    return 0;
}

uint32_t DeleteAllValues(const RegistryKey& key) {
    std::vector<RegistryValue> values;
    uint32_t rc = key.EnumValues(values);
    for (size_t i = 0; rc == kErrorSuccess && i < values.size(); ++i) rc = key.DeleteValue(values[i].name);
    return rc;
}

int Delete(const RegRequest& request) {
    const bool wholeKey = !request.value && !request.allValues;
    if (wholeKey && request.key.path.empty()) {
        std::fprintf(stderr, "ERROR: Invalid key name.\n");
        return 1;
    }
    RegistryKey key;
    uint32_t rc = RegistryKey::Open(request.key.hive, request.key.path, RegistryAccess::Write, key);
    if (rc == kErrorSuccess && request.value) {
        RegistryValue existing;
        rc = key.GetValue(*request.value, existing);
    }
    if (rc != kErrorSuccess) return Fail(rc);

    if (!request.force) {
        const std::string question =
            request.value       ? "Delete the registry value " + DisplayName(*request.value)
            : request.allValues ? "Delete all values under the registry key " + DisplayKey(request.key)
                                : "Permanently delete the registry key " + DisplayKey(request.key);
        if (!Confirm(question)) {
            std::printf("%s\n", kCanceled);
            return 1;
        }
    }
    if (request.value) {
        rc = key.DeleteValue(*request.value);
    } else if (request.allValues) {
        rc = DeleteAllValues(key);
    } else {
        rc = DeleteRegistryTree(request.key.hive, request.key.path);
    }
    if (rc != kErrorSuccess) return Fail(rc);
    std::printf("%s\n", kDone);
    return 0;
}

}  // namespace

int RunRegCommand(const Arguments& args) {
    ClearRegistryStoreFault();
    const RegParseResult parsed = ParseRegArguments(args);
    switch (parsed.status) {
        case RegParseStatus::Help:
            std::printf("%s\n", parsed.usage.c_str());
            return 0;
        case RegParseStatus::InvalidSyntax:
            // The hint names a command that exists: the operation given when
            // it is one of ours, else the general help.
            std::fprintf(stderr, "ERROR: Invalid syntax.\nType \"discovery reg %s/?\" for usage: %s\n",
                         parsed.operationName.empty() ? "" : (parsed.operationName + " ").c_str(),
                         parsed.usage.c_str());
            return 1;
        case RegParseStatus::InvalidKeyName:
            std::fprintf(stderr, "ERROR: Invalid key name.\n");
            return 1;
        case RegParseStatus::InvalidData:
            std::fprintf(stderr, "ERROR: %s\n", parsed.message.c_str());
            return 1;
        case RegParseStatus::Ok:
            break;
    }
    switch (parsed.request.operation) {
        case RegOperation::Query:
            return Query(parsed.request);
        case RegOperation::Add:
            return Add(parsed.request);
        case RegOperation::Delete:
            return Delete(parsed.request);
    }
    return 1;
}

}  // namespace tool
