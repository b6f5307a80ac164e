// The controller model type: what the device at an address is, judged by its
// sysObjectID and, for agents on a Windows host, by a maker-private model
// name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace caller {
class LanguageLibrary;
}

namespace snmp {

// Codes 0 to 25; 8 is never produced.
using ModelType = int32_t;

inline constexpr ModelType kModelNoAddress = 0;
inline constexpr ModelType kModelNoAnswer = 1;  // also the Larch family
inline constexpr ModelType kModelNetSnmpAgent = 2;
inline constexpr ModelType kModelVk310 = 3;
inline constexpr ModelType kModelWindowsAgent = 4;
inline constexpr ModelType kModelCompatibleController = 22;
inline constexpr ModelType kModelUnknown = 25;

// sysObjectID of an SNMP agent on a Windows host; such a device is told apart
// by its model name.
inline constexpr std::string_view kWindowsAgentSysObjectId = "1.3.6.1.4.1.311.1.1.3.1.2";
// The maker-private model-name OID read from a Windows agent.
std::string ControllerModelNameOid();

// Language strings with the two names by which the external controller VK310
// answers.
inline constexpr unsigned kVk310ModelNameString = 67;
inline constexpr unsigned kVk310AltModelNameString = 68;

// True when `sysObjectId` is the Windows agent's (whole text, ignoring case):
// only then does the model type depend on the model name.
bool IsWindowsAgentSysObjectId(std::string_view sysObjectId);

// The model type of an answered sysObjectID. `modelName` is consulted only for
// a Windows agent; it is compared, ignoring case, with `vk310Name` and
// `vk310AltName`.
ModelType ModelTypeOfSysObjectId(std::string_view sysObjectId, std::string_view modelName,
                                 std::string_view vk310Name, std::string_view vk310AltName);

// Asks the device at `address` (IPv4, IPv6 or IPX text) for its sysObjectID
// with the request defaults (no version, community or SNMPv3 parameters set)
// and a 3-second time-out, and for a Windows agent also its model name. The
// VK310 names come from `language` (empty when it is not loaded). Null
// address: 0, nothing sent. No answer: 1.
ModelType GetControllerModelType(const char* address, const caller::LanguageLibrary& language);

// Whether the device at `address` answers the first request of
// GetControllerModelType, asked the same way (a value or "no such object"
// counts as an answer). The model type cannot tell:
// its code 1 stands both for no answer and for the Larch family, and the
// IsControllerCompatible answer 11 for no answer and for any other device.
bool AnswersControllerQuery(const char* address);

// The IsControllerCompatible answer for a model type: 12 for the compatible
// controller (22), 11 for anything else.
int32_t ControllerCompatibility(ModelType type);

}  // namespace snmp
