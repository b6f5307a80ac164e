// The SNMPv3 protocols the SNMP layer supports, with the names the command
// line and printed output use for them. Lists are in the order in which the
// settings dialog offers them, which is also the order of their codes: new
// protocols are appended, so that an index stored before keeps its meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace snmp {

struct ProtocolName {
    int32_t code;
    const char* option;  // as snmpget's -a / -x take it
    const char* shown;   // as it is printed
};

std::span<const ProtocolName> AuthProtocolNames();
// Starts with "none" (no privacy).
std::span<const ProtocolName> PrivProtocolNames();

bool IsAuthProtocolCode(int32_t code);
bool IsPrivProtocolCode(int32_t code);

// The code of an option name, in any case; nullopt for an unknown name.
std::optional<int32_t> ProtocolCodeOf(std::span<const ProtocolName> names, std::string_view option);
// The shown name of a code; "unknown (CODE)" for an unknown one.
std::string ShownProtocolName(std::span<const ProtocolName> names, int32_t code);
// The option names joined by `separator` ("MD5|SHA|...").
std::string ProtocolOptionList(std::span<const ProtocolName> names, std::string_view separator);

}  // namespace snmp
