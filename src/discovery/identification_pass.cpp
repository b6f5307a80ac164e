#include "discovery/identification_pass.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <utility>
#include <vector>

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

// What identifying one responder gave: its outcome and what it asked the
// device list to do, kept until the responders before it are through.
struct Identified {
    ResponderOutcome outcome;
    std::vector<std::pair<DiscoveredDevice, bool>> rows;  // row, record its address
    bool repaint = false;
    bool languageMissing = false;
};

// The sink of one responder's identification while it runs beside others:
// it keeps the rows for the drainer, which adds them in list order.
class HeldRows : public DeviceSink {
public:
    HeldRows(DeviceSink& devices, Identified& result) : devices_(devices), result_(result) {}
    bool StopRequested() const override { return devices_.StopRequested(); }
    bool AddDevice(const DiscoveredDevice& row, bool recordAddress) override {
        if (devices_.StopRequested()) return false;
        result_.rows.emplace_back(row, recordAddress);
        return true;
    }
    void Repaint() override { result_.repaint = true; }
    // The window hears of it from the drainer's thread, like of every row.
    void ReportLanguageLibraryMissing() override { result_.languageMissing = true; }

private:
    DeviceSink& devices_;
    Identified& result_;
};

// One responder in the order of its list: out of range at once, or its
// identification under way.
struct Slot {
    std::unique_ptr<Identified> result = std::make_unique<Identified>();
    std::unique_ptr<HeldRows> sink;
    std::future<void> running;  // not valid: nothing to wait for
};

// At most this many responders are identified at once: a silent one costs
// its whole request budget, and should not hold up the others.
constexpr size_t kInFlight = 32;

class Drainer {
public:
    explicit Drainer(IdentificationContext& context) : context_(context), run_(context.run) {}
    // A failure leaves responders under way: they end before the run does.
    ~Drainer() {
        for (Slot& slot : slots_)
            if (slot.running.valid()) slot.running.wait();
    }
    Drainer(const Drainer&) = delete;
    Drainer& operator=(const Drainer&) = delete;

    // False once a stop is requested.
    bool Drain(Transport transport, const Stage& stage) {
        size_t index = 0;
        for (;;) {
            while (index < run_.Count(stage.actual)) {
                if (run_.StopRequested()) return Stopped();
                Start(transport, run_.Entry(stage.actual, index), stage.version);
                ++index;
                if (slots_.size() >= kInFlight) CommitFront();
            }
            CommitFinished();
            if (run_.StopRequested()) return Stopped();
            if (run_.PassDone(transport) && static_cast<size_t>(run_.RecordedCount(stage.actual)) == index) {
                Settle();
                if (run_.StopRequested()) return false;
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
    void Start(Transport transport, const snmp::GenAddress& entry, SnmpVersion version) {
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
        Slot& slot = slots_.emplace_back();
        if (!inRange) {
            slot.result->outcome = {text, transport, version, ResponderResult::OutOfRange,
                                    RangeText(transport, settings)};
            return;
        }
        slot.sink = std::make_unique<HeldRows>(context_.devices, *slot.result);
        Identified* result = slot.result.get();
        HeldRows* sink = slot.sink.get();
        const RunInputs& inputs = context_.inputs;
        const caller::LanguageLibrary& language = context_.language;
        slot.running =
            std::async(std::launch::async, [result, sink, &inputs, &language, text, version, transport] {
                result->outcome = BroadCastQuery(inputs, language, text, version, *sink);
                result->outcome.transport = transport;
            });
    }

    // Hands the oldest responder's rows to the device list, once its
    // identification has ended; a failure inside it ends the run here.
    void CommitFront() {
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        if (slot.running.valid()) slot.running.get();
        Identified& result = *slot.result;
        if (result.languageMissing) context_.devices.ReportLanguageLibraryMissing();
        bool added = false;
        for (const auto& [row, recordAddress] : result.rows)
            added = context_.devices.AddDevice(row, recordAddress) || added;
        // A stop meanwhile keeps the rows out, as for a row added late.
        if (!result.rows.empty() && !added && result.outcome.result == ResponderResult::Listed)
            result.outcome.result = ResponderResult::Dropped;
        if (added && result.repaint) context_.devices.Repaint();
        if (context_.observer) context_.observer->ResponderDone(result.outcome);
    }

    void CommitFinished() {
        while (!slots_.empty() &&
               (!slots_.front().running.valid() ||
                slots_.front().running.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
            CommitFront();
    }

    // Waits for every responder under way and hands over their rows in order.
    void Settle() {
        while (!slots_.empty()) CommitFront();
    }

    bool Stopped() {
        Settle();
        return false;
    }

    IdentificationContext& context_;
    RunState& run_;
    std::deque<Slot> slots_;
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
