// The arguments of `discovery reg`, in the syntax of the Windows reg command,
// parsed into a request before anything touches a store:
//
//   reg query  KEY [/v NAME | /ve | /s]
//   reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
//
// KEY is ROOT[\PATH] with ROOT one of HKCU, HKEY_CURRENT_USER, HKLM,
// HKEY_LOCAL_MACHINE (any case). Switches may start with '/' or '-' and
// ignore case; each may be given once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "platform/registry.h"

namespace tool {

enum class RegOperation { Query, Add, Delete };

struct RegKeyName {
    platform::RegistryHive hive = platform::RegistryHive::CurrentUser;
    std::string path;  // components joined by '\', no empty ones; "" for the root

    // "HKEY_CURRENT_USER\Software\X" (the root alone for an empty path).
    std::string FullName() const;
};

struct RegRequest {
    RegOperation operation = RegOperation::Query;
    RegKeyName key;
    // The value /v names, or "" for /ve; none when the request is about the
    // key (or, with allValues, all of its values).
    std::optional<std::string> value;
    bool allValues = false;            // delete /va
    bool recurse = false;              // query /s
    bool force = false;                // add, delete /f: no questions
    uint32_t type = platform::kRegSz;  // add /t
    std::vector<uint8_t> data;         // add /d, converted for `type`
};

enum class RegParseStatus {
    Ok,
    Help,            // /?, --help or -h was asked for; `usage` holds the text
    InvalidSyntax,   // "ERROR: Invalid syntax." and the `usage` line
    InvalidKeyName,  // "ERROR: Invalid key name."
    InvalidData,     // "ERROR: " and `message`
};

struct RegParseResult {
    RegParseStatus status = RegParseStatus::InvalidSyntax;
    RegRequest request;
    std::string message;
    std::string usage;
    // With InvalidSyntax: the operation the first argument names ("QUERY"),
    // "" when it names none.
    std::string operationName;
};

// Parses the arguments after the word "reg".
RegParseResult ParseRegArguments(const Arguments& args);

// Parses ROOT[\PATH]; false for any other root.
bool ParseRegKeyName(const std::string& text, RegKeyName& key);

}  // namespace tool
