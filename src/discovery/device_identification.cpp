#include "discovery/device_identification.h"

#include <array>
#include <cstring>
#include <mutex>

#include "caller/caller.h"
#include "config/discovery_module.h"
#include "discovery/address_forms.h"
#include "platform/text_encoding.h"
#include "snmp/dev_snmp.h"
#include "snmp/enterprise.h"
#include "snmp/model_type.h"
#include "snmp/protocol_codes.h"

namespace discovery {
namespace {

// Each GET of an identification may wait 3 s in all, in five tries: a lost
// datagram then costs 600 ms instead of the whole budget.
constexpr int kRequestAttempts = 5;
constexpr int kAttemptMilliseconds = 600;
constexpr int kValueBufferSize = 260;
constexpr int kLanguageStringBufferSize = 256;
constexpr unsigned kSnmpV3VersionString = 193;
constexpr const char* kV1VersionText = "V1/V2";
constexpr const char* kVk320ModelName = "VK-320";
constexpr std::string_view kNetSnmpAgentSysObjectId = "1.3.6.1.4.1.8072.3.2.10";

constexpr int kSingleAttempt = 1;

// How a row of the legacy table tests the sysObjectID.
enum class Test {
    Vk310,     // the VK probe found a VK310
    Vk320,     // the VK probe found a VK320
    Equals,    // whole text of one of `texts`, ignoring case
    Contains,  // plain substring
};

// Which setting accepts a device that a row matches.
enum class Acceptance { Vk310, Vk320, Zn2, Larch, FamilyFlag, Never };

struct LegacyRow {
    Test test;
    bool enterprise;  // `texts` are suffixes of the maker's arc
    std::array<std::string_view, 2> texts;
    Acceptance acceptance;
    size_t familyFlag = 0;
};

constexpr LegacyRow Family(std::string_view suffix, size_t flag) {
    return {Test::Contains, true, {suffix, {}}, Acceptance::FamilyFlag, flag};
}
constexpr LegacyRow Never(std::string_view suffix) {
    return {Test::Contains, true, {suffix, {}}, Acceptance::Never};
}

// Tested in this order; the first matching row decides, also when it rejects.
constexpr std::array kLegacyRows{
    LegacyRow{Test::Vk310, false, {}, Acceptance::Vk310},
    LegacyRow{Test::Vk320, false, {}, Acceptance::Vk320},
    LegacyRow{Test::Equals, false, {snmp::kWindowsAgentSysObjectId, {}}, Acceptance::Zn2},
    LegacyRow{Test::Equals, true, {".2.3.14.1", ".2.3.14.2"}, Acceptance::Larch},
    Family(".2.3.15", 0),
    Family(".2.3.16", 1),
    Family(".2.3.17", 2),
    Family(".2.3.18", 3),
    Family(".2.3.19", 4),
    Family(".2.3.20", 5),
    Family(".2.3.26", 9),
    Family(".2.3.27", 10),
    Family(".2.3.25", 8),
    Family(".2.3.28", 11),
    Family(".2.3.29", 12),
    Family(".2.3.32", 13),
    Family(".2.3.33", 14),
    Family(".2.3.34", 15),
    Family(".2.3.30", 11),
    Family(".2.3.31", 12),
    Family(".2.3.21", 6),
    Never(".2.3.24"),
    Never(".2.3.35"),
    Family(".2.3.22", 7),
};

bool RowMatches(const LegacyRow& row, std::string_view sysObjectId, bool vk310, bool vk320) {
    switch (row.test) {
        case Test::Vk310:
            return vk310;
        case Test::Vk320:
            return vk320;
        case Test::Equals:
        case Test::Contains:
            break;
    }
    for (std::string_view text : row.texts) {
        if (text.empty()) continue;
        const std::string full = row.enterprise ? snmp::EnterpriseOid(text) : std::string(text);
        const bool match = row.test == Test::Equals ? platform::EqualsIgnoringCase(sysObjectId, full)
                                                    : sysObjectId.find(full) != std::string_view::npos;
        if (match) return true;
    }
    return false;
}

bool RowAccepts(const LegacyRow& row, const DiscoverySettings& settings) {
    switch (row.acceptance) {
        case Acceptance::Vk310:
            return settings.m_bFindVK310 != 0;
        case Acceptance::Vk320:
            return settings.m_bFindVK320 != 0;
        case Acceptance::Zn2:
            return settings.m_bFindZN2 != 0;
        case Acceptance::Larch:
            return settings.m_bFindLarch != 0;
        case Acceptance::FamilyFlag:
            return settings.m_familyFlags.at(row.familyFlag) != 0;
        case Acceptance::Never:
            return false;
    }
    return false;
}

// A GET into a zeroed 260-byte buffer; empty when the read fails.
std::string ReadValue(snmp::CDevSnmp& request, const std::string& oid) {
    request.FormPduWithOid(oid.c_str());
    char buffer[kValueBufferSize] = {};
    if (request.SnmpGetStringValue(buffer) != 0) return {};
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

struct VkProbe {
    bool vk310 = false;
    bool vk320 = false;
};

// Agents on Windows hosts and net-snmp agents may be the external VK
// controllers; their model name tells.
VkProbe ProbeVkController(snmp::CDevSnmp& request, std::string_view sysObjectId,
                          const caller::LanguageLibrary& language) {
    VkProbe probe;
    if (!platform::EqualsIgnoringCase(sysObjectId, snmp::kWindowsAgentSysObjectId) &&
        !platform::EqualsIgnoringCase(sysObjectId, kNetSnmpAgentSysObjectId)) {
        return probe;
    }
    request.FormPduWithOid(snmp::ControllerModelNameOid().c_str());
    char buffer[kValueBufferSize] = {};
    if (request.SnmpGetStringValue(buffer) != 0) return probe;
    const std::string_view modelName(buffer, strnlen(buffer, sizeof buffer));
    const std::string vk310Name = language.String(snmp::kVk310ModelNameString, kLanguageStringBufferSize);
    const std::string vk310AltName =
        language.String(snmp::kVk310AltModelNameString, kLanguageStringBufferSize);
    if (platform::EqualsIgnoringCase(modelName, vk310Name) ||
        platform::EqualsIgnoringCase(modelName, vk310AltName)) {
        probe.vk310 = true;
    } else if (platform::EqualsIgnoringCase(modelName, kVk320ModelName)) {
        probe.vk320 = true;
    }
    return probe;
}

struct Decision {
    bool accepted = false;
    bool nameWithInstance = false;  // the device-name OID gets ".1"
};

// A configured caller accepts the devices of its checked families.
Decision DecideConfigured(std::string_view sysObjectId) {
    // Several responders are identified at once; the families' found marks
    // are the configuration's, shared by all of them.
    static std::mutex families;
    const std::lock_guard<std::mutex> guard(families);
    LDDM::CDiscoveryModule* module = LDDM::CDiscoveryModule::GetInstance();
    if (!module) return {};
    LDDM::CProducts* products = module->GetProducts();
    if (!products->IsAnyChecked()) return {};
    LDDM::COID* product = products->FindInText(sysObjectId);
    if (!product) return {};
    product->m_bFound = true;
    return {true, products->IsAnyCheckedFound()};
}

// The SNMPv3 request parameters from the ID file's items; false (the device
// is not asked) when the ID file did not decrypt.
bool SetVersionAndCredentials(snmp::CDevSnmp& request, SnmpVersion version, const RunInputs& inputs) {
    request.SetSnmpVersion(snmp::VersionNumber(version));
    if (version == SnmpVersion::V1) return true;
    if (!inputs.idFileDecrypted) return false;
    const store::IdFileItems& items = inputs.credentials.idFile;
    request.PopulateV3Parameters("", items.privPassword.c_str(), items.user.c_str(),
                                 items.authPassword.c_str(), items.tag.c_str(), "", snmp::kSecurityModelUsm,
                                 snmp::SecurityLevelForPrivacy(items.privProtocol), kSingleAttempt,
                                 items.authProtocol, items.privProtocol);
    return true;
}

ResponderResult ResultOfFailedRequest(snmp::GetError error) {
    switch (error) {
        case snmp::GetError::Timeout:
            return ResponderResult::NoAnswer;
        case snmp::GetError::Authentication:
            return ResponderResult::AuthenticationFailed;
        case snmp::GetError::Stopped:
            return ResponderResult::Dropped;
        default:
            return ResponderResult::RequestFailed;
    }
}

// The address as the list shows it: IPv6 texts compressed. A scoped
// (link-local) address keeps its scope after the compressed address part, so
// that later requests still reach it; a text that does not compress stays as
// it is rather than leaving the row without an address.
std::string ShownAddress(const std::string& address) {
    if (!IsIPv6AddressText(address.c_str())) return address;
    const size_t scopeStart = address.find('%');
    const std::string addressPart = address.substr(0, scopeStart);
    std::string compressed;
    if (!CompressIPv6Address(addressPart.c_str(), compressed)) return address;
    if (scopeStart != std::string::npos) compressed += address.substr(scopeStart);
    return compressed;
}

std::string VersionText(SnmpVersion version, const caller::LanguageLibrary& language) {
    if (version == SnmpVersion::V1) return kV1VersionText;
    return language.String(kSnmpV3VersionString, kLanguageStringBufferSize);
}

}  // namespace

LegacyFamilyDecision DecideLegacyFamily(std::string_view sysObjectId, bool vk310, bool vk320,
                                        const DiscoverySettings& settings) {
    for (size_t index = 0; index < kLegacyRows.size(); ++index) {
        const LegacyRow& row = kLegacyRows[index];
        if (!RowMatches(row, sysObjectId, vk310, vk320)) continue;
        LegacyFamilyDecision decision;
        decision.accepted = RowAccepts(row, settings);
        // The VK and Windows agent rows are no family of the maker's.
        decision.familyMatch = decision.accepted && row.enterprise;
        return decision;
    }
    return {};
}

ResponderOutcome BroadCastQuery(const RunInputs& inputs, const caller::LanguageLibrary& language,
                                const std::string& address, SnmpVersion version, DeviceSink& sink,
                                const std::string* defaultCommunity) {
    ResponderOutcome outcome;
    outcome.address = address;
    outcome.version = version;
    if (!language) {
        sink.ReportLanguageLibraryMissing();
        outcome.detail = "no language library";
        return outcome;
    }

    snmp::CDevSnmp request(defaultCommunity ? *defaultCommunity : snmp::DefaultReadCommunity());
    // A stop ends the request under way instead of letting it wait out its
    // budget: its answer would be dropped anyway.
    request.SetStopCheck([&sink] { return sink.StopRequested(); });
    if (!SetVersionAndCredentials(request, version, inputs)) {
        outcome.detail = "the ID file did not decrypt";
        return outcome;
    }
    request.SetIPOrIPXAddress(address.c_str());
    request.FormPduWithOid(snmp::kSysObjectIdOid);
    request.SetAttempts(kRequestAttempts, kAttemptMilliseconds);
    // A configured caller whose configuration asks for it reads with the
    // community of the call.
    if (inputs.callCommunity) request.SetReadCommunity(inputs.callCommunity->c_str());

    const char* answer = request.SnmpGetPtrToStringValue();
    if (!answer) {
        outcome.result = ResultOfFailedRequest(request.lastError());
        outcome.detail = request.lastErrorText();
        return outcome;
    }
    const std::string sysObjectId = answer;
    outcome.detail = "sysObjectID " + sysObjectId;

    const VkProbe probe = ProbeVkController(request, sysObjectId, language);
    Decision decision;
    if (inputs.callerMode == caller::kConfiguredCaller) {
        decision = DecideConfigured(sysObjectId);
    } else {
        const LegacyFamilyDecision legacy =
            DecideLegacyFamily(sysObjectId, probe.vk310, probe.vk320, inputs.settings);
        decision = {legacy.accepted, legacy.familyMatch};
    }
    if (!decision.accepted) {
        outcome.result = ResponderResult::FamilyRejected;
        return outcome;
    }
    outcome.result = ResponderResult::Dropped;
    if (sink.StopRequested()) return outcome;

    std::string nameOid = snmp::EnterpriseOid(".2.3.50.1.2.3.1.2.1");
    if (decision.nameWithInstance) nameOid += ".1";
    const std::string name = ReadValue(request, nameOid);
    const std::string model = ReadValue(request, "1.3.6.1.2.1.1.5.0");
    const std::string location = ReadValue(request, snmp::EnterpriseOid(".2.3.50.1.2.4.1.4.1.1"));

    if (AddDeviceToList(sink, language, name, address, location, model, version)) {
        sink.Repaint();
        outcome.result = ResponderResult::Listed;
    }
    return outcome;
}

bool AddDeviceToList(DeviceSink& sink, const caller::LanguageLibrary& language, const std::string& name,
                     const std::string& address, const std::string& location, const std::string& model,
                     SnmpVersion version) {
    if (!language) {
        sink.ReportLanguageLibraryMissing();
        return false;
    }
    // A device's texts are cleaned as they enter: the list, the user's INI
    // section, the last-discovered list and every output then see the same
    // safe text (no control characters, valid UTF-8).
    DiscoveredDevice row;
    row.name = platform::CleanDeviceText(name);
    row.address = ShownAddress(address);
    row.snmpVersion = VersionText(version, language);
    row.location = platform::CleanDeviceText(location);
    row.model = platform::CleanDeviceText(model);
    // A result that arrives after a stop request is dropped by the sink.
    return sink.AddDevice(row, row.address.find_first_of(".:") != std::string::npos);
}

}  // namespace discovery
