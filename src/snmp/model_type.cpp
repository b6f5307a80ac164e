#include "snmp/model_type.h"

#include <array>
#include <cstring>

#include "caller/language_library.h"
#include "platform/text_encoding.h"
#include "snmp/dev_snmp.h"
#include "snmp/enterprise.h"

namespace snmp {
namespace {

constexpr int kRequestTimeoutSeconds = 3;
constexpr int kValueBufferSize = 260;
constexpr int kModelNameStringBufferSize = 256;

// How a row of the table tests the sysObjectID text.
enum class Match {
    Equals,    // whole text, ignoring case
    Contains,  // plain substring of the text as received
};

struct Row {
    Match match;
    bool enterprise;  // `text` is a suffix of the maker's arc
    std::string_view text;
    ModelType type;
};

// The rows in the order they are tested; the first match wins. The Windows
// agent row is handled before this table is consulted.
constexpr std::array kRows{
    Row{Match::Equals, true, ".2.3.14.1", kModelNoAnswer},  // Larch
    Row{Match::Equals, true, ".2.3.14.2", kModelNoAnswer},  // Larch
    Row{Match::Equals, false, "1.3.6.1.4.1.8072.3.2.10", kModelNetSnmpAgent},
    Row{Match::Contains, true, ".2.3.15", 5},  // Cedar
    Row{Match::Contains, true, ".2.3.16", 6},  // Birch
    Row{Match::Contains, true, ".2.3.17", 7},  // Alder
    Row{Match::Contains, true, ".2.3.18", 9},  // Maple
    Row{Match::Contains, true, ".2.3.19", 10},
    Row{Match::Contains, true, ".2.3.20", 11},
    Row{Match::Contains, true, ".2.3.21", 12},
    Row{Match::Contains, true, ".2.3.24", 12},
    Row{Match::Contains, true, ".2.3.22", 13},
    Row{Match::Contains, true, ".2.3.26", 14},
    Row{Match::Contains, true, ".2.3.27", 15},
    Row{Match::Contains, true, ".2.3.25", 16},
    Row{Match::Contains, true, ".2.3.28", 17},
    Row{Match::Contains, true, ".2.3.29", 18},
    Row{Match::Contains, true, ".2.3.32", 19},
    Row{Match::Contains, true, ".2.3.33", 20},
    Row{Match::Contains, true, ".2.3.34", 21},
    Row{Match::Contains, true, ".2.3.43", kModelCompatibleController},
    Row{Match::Contains, true, ".2.3.44", 23},
    Row{Match::Contains, true, ".2.3.45", 24},
};

bool RowMatches(const Row& row, std::string_view sysObjectId) {
    const std::string text = row.enterprise ? EnterpriseOid(row.text) : std::string(row.text);
    if (row.match == Match::Equals) return platform::EqualsIgnoringCase(sysObjectId, text);
    return sysObjectId.find(text) != std::string_view::npos;
}

// The first GET of the model type query: the sysObjectID, with the request
// defaults (no version, community or SNMPv3 parameters set).
void PrepareSysObjectIdRequest(CDevSnmp& request, const char* address) {
    request.SetPduAndTimeoutAndAddress(kSysObjectIdOid, kRequestTimeoutSeconds, address);
}

}  // namespace

std::string ControllerModelNameOid() {
    return EnterpriseOid(".2.3.50.1.2.3.1.3.1");
}

bool IsWindowsAgentSysObjectId(std::string_view sysObjectId) {
    return platform::EqualsIgnoringCase(sysObjectId, kWindowsAgentSysObjectId);
}

ModelType ModelTypeOfSysObjectId(std::string_view sysObjectId, std::string_view modelName,
                                 std::string_view vk310Name, std::string_view vk310AltName) {
    // The Windows agent rows come after the Larch and net-snmp rows, which
    // are whole-text comparisons that cannot equal it.
    if (IsWindowsAgentSysObjectId(sysObjectId)) {
        const bool vk310 = platform::EqualsIgnoringCase(modelName, vk310Name) ||
                           platform::EqualsIgnoringCase(modelName, vk310AltName);
        return vk310 ? kModelVk310 : kModelWindowsAgent;
    }
    for (const Row& row : kRows) {
        if (RowMatches(row, sysObjectId)) return row.type;
    }
    return kModelUnknown;
}

bool AnswersControllerQuery(const char* address) {
    if (!address) return false;
    CDevSnmp request;
    PrepareSysObjectIdRequest(request, address);
    // An agent without the value still answered.
    return request.SnmpGetValue().has_value() || request.lastError() == GetError::NoSuchObject;
}

ModelType GetControllerModelType(const char* address, const caller::LanguageLibrary& language) {
    if (!address) return kModelNoAddress;

    CDevSnmp request;
    PrepareSysObjectIdRequest(request, address);
    const char* answer = request.SnmpGetPtrToStringValue();
    if (!answer) return kModelNoAnswer;
    const std::string sysObjectId = answer;

    std::string modelName;
    std::string vk310Name;
    std::string vk310AltName;
    if (IsWindowsAgentSysObjectId(sysObjectId)) {
        const std::string modelNameOid = ControllerModelNameOid();
        request.FormPduWithOid(modelNameOid.c_str());
        char buffer[kValueBufferSize] = {};
        request.SnmpGetStringValue(buffer);  // a failed read leaves it empty
        modelName.assign(buffer, strnlen(buffer, sizeof buffer));
        vk310Name = language.String(kVk310ModelNameString, kModelNameStringBufferSize);
        vk310AltName = language.String(kVk310AltModelNameString, kModelNameStringBufferSize);
    }
    return ModelTypeOfSysObjectId(sysObjectId, modelName, vk310Name, vk310AltName);
}

int32_t ControllerCompatibility(ModelType type) {
    return type == kModelCompatibleController ? 12 : 11;
}

}  // namespace snmp
