#include "discovery/identification_pass.h"

#include <cstring>

#include "discovery/address_forms.h"

namespace discovery {

namespace {

// An entry's printable text is read into a buffer of this size.
constexpr size_t kEntryBufferSize = 260;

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

std::string RangeText(Transport transport, const DiscoverySettings& settings) {
    if (transport == Transport::Ipv4)
        return "IPv4 range " + settings.m_ipv4RangeFrom.get_printable() + " to " +
               settings.m_ipv4RangeTo.get_printable();
    return "IPv6 range " + settings.m_strIPv6RangeFrom + " to " + settings.m_strIPv6RangeTo;
}

class Drainer {
public:
    explicit Drainer(IdentificationContext& context) : context_(context), run_(context.run) {}

    // False once a stop is requested.
    bool Drain(Transport transport, const Stage& stage) {
        size_t index = 0;
        for (;;) {
            while (index < run_.Count(stage.actual)) {
                if (run_.StopRequested()) return false;
                Process(transport, run_.Entry(stage.actual, index), stage.version);
                ++index;
            }
            if (run_.StopRequested()) return false;
            if (run_.PassDone(transport) && static_cast<size_t>(run_.RecordedCount(stage.actual)) == index) {
                if (!stage.dummy) return true;
                const size_t merged = run_.MergeDummyList(*stage.dummy, stage.actual);
                if (merged <= static_cast<size_t>(run_.RecordedCount(stage.actual))) return true;
                run_.SetRecordedCount(stage.actual, static_cast<int32_t>(merged));
                continue;
            }
            run_.WaitForMore(stage.actual, index, transport);
        }
    }

private:
    void Process(Transport transport, const snmp::GenAddress& entry, SnmpVersion version) {
        std::string text = CutAt(EntryText(entry), '/');
        const DiscoverySettings& settings = context_.inputs.settings;
        bool inRange = true;
        switch (transport) {
            case Transport::Ipx:
                break;
            case Transport::Ipv4:
                inRange = InIpv4Range(text, settings);
                break;
            case Transport::Ipv6:
                text = CutAt(text.empty() ? text : text.substr(1), ']');
                inRange = settings.m_bUseSubnet || InIpv6Range(text, settings);
                break;
        }
        ResponderOutcome outcome;
        if (!inRange) {
            outcome = {text, transport, version, ResponderResult::OutOfRange, RangeText(transport, settings)};
        } else {
            if (run_.StopRequested()) return;
            outcome = BroadCastQuery(context_.inputs, context_.language, text, version, context_.devices);
            outcome.transport = transport;
        }
        if (context_.observer) context_.observer->ResponderDone(outcome);
    }

    IdentificationContext& context_;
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

bool RunIdentificationPass(const StagePlan& plan, IdentificationContext& context) {
    Drainer drainer(context);
    for (const TransportPass& pass : plan.passes) {
        for (const Stage& stage : pass.stages)
            if (!drainer.Drain(pass.transport, stage)) return false;
    }
    return !context.run.StopRequested();
}

}  // namespace discovery
