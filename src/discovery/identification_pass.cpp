#include "discovery/identification_pass.h"

#include <cstring>

#include "discovery/address_forms.h"
#include "discovery/device_identification.h"
#include "discovery/discovery_engine.h"

namespace discovery {

namespace {

constexpr int kVersionV1 = store::kVersionCodeV1V2;
constexpr int kVersionV3 = store::kVersionCodeV3;
// An entry's printable text is read into a buffer of this size.
constexpr size_t kEntryBufferSize = 260;

using store::VersionUsesV1;
using store::VersionUsesV3;

std::string CutAt(std::string text, char separator) {
    const size_t at = text.find(separator);
    if (at != std::string::npos) text.resize(at);
    return text;
}

std::string EntryText(const snmp::GenAddress& entry) {
    std::string text = entry.get_printable();
    if (text.size() > kEntryBufferSize - 1) text.resize(kEntryBufferSize - 1);
    return text;
}

// The full form when the text expands, else the text as it is.
std::string ExpandedOrAsIs(const std::string& text) {
    std::string expanded;
    return ExpandIPv6Address(text.c_str(), expanded) ? expanded : text;
}

// IPv4 bounds compare octet by octet; a bound that is not an IPv4 address
// counts as 0.0.0.0.
std::array<uint8_t, 4> Octets(const snmp::IpAddress& address) {
    std::array<uint8_t, 4> octets{};
    if (address.family() == snmp::IpAddress::Family::V4) std::memcpy(octets.data(), address.bytes(), 4);
    return octets;
}

class Drainer {
public:
    explicit Drainer(DiscoveryEngine& engine) : engine_(engine), run_(engine.run()) {}

    // False once a stop is requested.
    bool Drain(Transport transport, RunList actual, const RunList* dummy, int version) {
        size_t index = 0;
        for (;;) {
            while (index < run_.Count(actual)) {
                if (run_.StopRequested()) return false;
                Process(transport, run_.Entry(actual, index), version);
                ++index;
            }
            if (run_.StopRequested()) return false;
            if (run_.PassDone(transport) && static_cast<size_t>(run_.RecordedCount(actual)) == index) {
                if (!dummy) return true;
                const size_t merged = run_.MergeDummyList(*dummy, actual);
                if (merged <= static_cast<size_t>(run_.RecordedCount(actual))) return true;
                run_.SetRecordedCount(actual, static_cast<int32_t>(merged));
                continue;
            }
            run_.WaitForMore(actual, index, transport);
        }
    }

private:
    void Process(Transport transport, const snmp::GenAddress& entry, int version) {
        std::string text = CutAt(EntryText(entry), '/');
        const DiscoverySettings& settings = engine_.m_settings;
        switch (transport) {
            case Transport::Ipx:
                break;
            case Transport::Ipv4:
                if (!InIpv4Range(text, settings)) return;
                break;
            case Transport::Ipv6:
                text = CutAt(text.empty() ? text : text.substr(1), ']');
                if (!settings.m_bUseSubnet && !InIpv6Range(text, settings)) return;
                break;
        }
        if (run_.StopRequested()) return;
        BroadCastQuery(engine_, text, version, engine_.m_bIdFileDecrypted,
                             engine_.m_credentials.idFile);
    }

    DiscoveryEngine& engine_;
    RunState& run_;
};

}  // namespace

bool InIpv4Range(const std::string& address, const DiscoverySettings& settings) {
    const snmp::IpAddress parsed(address);
    if (parsed.family() != snmp::IpAddress::Family::V4) return false;
    const std::array<uint8_t, 4> value = Octets(parsed);
    return Octets(settings.m_ipv4RangeFrom) <= value && value <= Octets(settings.m_ipv4RangeTo);
}

bool InIpv6Range(const std::string& address, const DiscoverySettings& settings) {
    const std::string value = ExpandedOrAsIs(address);
    std::string from = settings.m_strIPv6RangeFrom;
    std::string to = settings.m_strIPv6RangeTo;
    if (from.size() < kIPv6TextLimit) from = ExpandedOrAsIs(from);
    if (to.size() < kIPv6TextLimit) to = ExpandedOrAsIs(to);
    return value.compare(to) <= 0 && value.compare(from) >= 0;
}

void RunIdentificationPass(DiscoveryEngine& engine) {
    const DiscoverySettings& s = engine.m_settings;
    const int version = engine.m_credentials.version;
    Drainer drainer(engine);

    if (s.m_bIpxInstalled && s.m_bDoIpxDiscovery) {
        if (VersionUsesV1(version) && !drainer.Drain(Transport::Ipx, RunList::IpxV1, nullptr, kVersionV1)) return;
        if (VersionUsesV3(version) && !drainer.Drain(Transport::Ipx, RunList::IpxV3, nullptr, kVersionV3)) return;
    }
    if (s.m_bTcpIpInstalled && s.m_bDoIpDiscovery && s.m_bIPv4) {
        const RunList dummyV1 = RunList::Ipv4DummyV1;
        const RunList dummyV3 = RunList::Ipv4DummyV3;
        if (VersionUsesV1(version) && !drainer.Drain(Transport::Ipv4, RunList::Ipv4V1, &dummyV1, kVersionV1)) return;
        if (VersionUsesV3(version) && !drainer.Drain(Transport::Ipv4, RunList::Ipv4V3, &dummyV3, kVersionV3)) return;
    }
    if (engine.m_bIPv6OsSupport && s.m_bTcpIpInstalled && s.m_bIPv6Installed && s.m_bIPv6 &&
        s.m_bDoIpDiscovery) {
        const RunList dummyV1 = RunList::Ipv6DummyV1;
        const RunList dummyV3 = RunList::Ipv6DummyV3;
        if (VersionUsesV1(version) && !drainer.Drain(Transport::Ipv6, RunList::Ipv6V1, &dummyV1, kVersionV1)) return;
        if (VersionUsesV3(version) && !drainer.Drain(Transport::Ipv6, RunList::Ipv6V3, &dummyV3, kVersionV3)) return;
    }
    if (engine.run().StopRequested()) return;
    engine.window().RunEnded();
}

}  // namespace discovery
