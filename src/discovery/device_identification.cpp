#include "discovery/device_identification.h"

#include <array>
#include <vector>

#include "discovery/address_forms.h"
#include "discovery/device_query.h"
#include "discovery/family_choice.h"
#include "platform/text_encoding.h"
#include "snmp/dev_snmp.h"
#include "snmp/enterprise.h"
#include "snmp/model_type.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/snmp_credentials.h"

namespace discovery {
namespace {

constexpr int kLanguageStringBufferSize = 256;
constexpr unsigned kSnmpV3VersionString = 193;
constexpr const char* kV1VersionText = "V1/V2";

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

// The SNMPv3 request parameters from the ID file's items (the query asks
// nothing by SNMPv3 when the ID file did not decrypt).
void SetVersionAndCredentials(snmp::CDevSnmp& request, SnmpVersion version, const RunInputs& inputs) {
    request.SetSnmpVersion(version);
    if (snmp::UsesCommunity(version)) return;
    store::PopulateV3FromIdFile(request, inputs.credentials.idFile, kSingleAttempt);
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
    if (snmp::UsesCommunity(version)) return kV1VersionText;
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
    const std::vector<FamilyChoice> live = inputs.families ? std::vector<FamilyChoice>{} : SnapshotFamilies();
    DeviceQuery query(inputs, language, inputs.families ? *inputs.families : live, address, version, sink);
    if (!query.Pending()) return query.outcome();

    snmp::CDevSnmp request(defaultCommunity ? *defaultCommunity : snmp::DefaultReadCommunity());
    // A stop ends the request under way instead of letting it wait out its
    // budget: its answer would be dropped anyway.
    request.SetStopCheck([&sink] { return sink.StopRequested(); });
    SetVersionAndCredentials(request, version, inputs);
    request.SetIPOrIPXAddress(address.c_str());
    request.SetAttempts(kIdentificationAttempts, kIdentificationAttemptMilliseconds);
    // A configured caller whose configuration asks for it reads with the
    // community of the call.
    if (const std::optional<std::string> community = store::CallCommunityFor(inputs.caller))
        request.SetReadCommunity(community->c_str());

    while (const std::string* oid = query.Pending()) {
        request.FormPduWithOid(oid->c_str());
        snmp::GetResult result;
        if (const char* answer = request.SnmpGetPtrToStringValue()) {
            result.value = answer;
        } else {
            result.error = request.lastError();
            result.errorText = request.lastErrorText();
        }
        query.Answer(result);
    }
    return query.outcome();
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
    row.answeredVersion = version;
    // A result that arrives after a stop request is dropped by the sink.
    return sink.AddDevice(row, row.address.find_first_of(".:") != std::string::npos);
}

}  // namespace discovery
