#include "discovery/identification_pass.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "discovery/address_forms.h"
#include "discovery/device_query.h"
#include "discovery/family_choice.h"
#include "discovery/local_subnets.h"
#include "platform/file_descriptor.h"
#include "snmp/dev_snmp.h"
#include "store/id_file_cipher.h"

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
    const std::string subnets = LocalSubnetsText(settings.m_localSubnets, false);
    if (transport == Transport::Ipv4 && settings.m_bUseSubnet && !subnets.empty())
        return "IPv4 range " + settings.m_ipv4RangeFrom.get_printable() + " to " +
               settings.m_ipv4RangeTo.get_printable() + " or local subnets " + subnets;
    if (transport == Transport::Ipv4)
        return "IPv4 range " + settings.m_ipv4RangeFrom.get_printable() + " to " +
               settings.m_ipv4RangeTo.get_printable();
    return "IPv6 range " + settings.m_strIPv6RangeFrom + " to " + settings.m_strIPv6RangeTo;
}

// What identifying one responder gave: its outcome and what it asked the
// device list to do, kept until the responders before it are through.
struct Identified {
    ResponderOutcome outcome;
    std::vector<std::string> familiesDecided;
    std::vector<std::pair<DiscoveredDevice, bool>> rows;  // row, record its address
    bool repaint = false;
    bool languageMissing = false;
};

// The sink of one responder's identification while others are in flight:
// it keeps what the identification asks for until the device list takes it
// in list order. A pass that is ending asks its identifications to stop as
// a stop would.
class HeldRows : public DeviceSink {
public:
    HeldRows(DeviceSink& devices, const bool& ending, Identified& result)
        : devices_(devices), ending_(ending), result_(result) {}
    bool StopRequested() const override { return ending_ || devices_.StopRequested(); }
    bool AddDevice(const DiscoveredDevice& row, bool recordAddress) override {
        if (StopRequested()) return false;
        result_.rows.emplace_back(row, recordAddress);
        return true;
    }
    void Repaint() override { result_.repaint = true; }
    void ReportLanguageLibraryMissing() override { result_.languageMissing = true; }
    void FamilyDecided(const std::string& sysObjectId) override {
        result_.familiesDecided.push_back(sysObjectId);
    }

private:
    DeviceSink& devices_;
    const bool& ending_;
    Identified& result_;
};

// One responder in the order of its list. Its query and sink live while its
// GETs are in flight; once it is over only its result stays.
struct Slot {
    Slot(DeviceSink& devices, const bool& ending) : sink(devices, ending, result) {}
    Identified result;
    HeldRows sink;
    std::unique_ptr<DeviceQuery> query;
    Transport transport = Transport::Ipv4;
    bool over = false;
};

// One stage of the plan: how far its list was taken, and its responders
// from the oldest one not yet handed to the device list.
struct StageCursor {
    Transport transport = Transport::Ipv4;
    Stage stage;
    size_t index = 0;
    bool drained = false;  // every entry taken, the dummy responders merged
    std::deque<std::unique_ptr<Slot>> slots;
};

// Responders held (started, or over and waiting for the ones before them)
// by the stages behind the oldest stage still going, and by that stage
// itself: identification runs on behind a silent responder or a slow stage
// for this many, some seconds at the pace of a large network, while the
// memory they hold stays bounded.
constexpr size_t kCommitWindow = 2 * kMaxIdentificationsInFlight;

// The longest the pass waits for answers before it looks at its lists and
// the stop request again.
constexpr std::chrono::milliseconds kPollSlice{10};

// SNMPv1 and SNMPv2c GETs share the loop's sockets and one limit.
size_t VersionIndex(SnmpVersion version) {
    return snmp::UsesCommunity(version) ? 0 : 1;
}

class Pass {
public:
    Pass(const StagePlan& plan, IdentificationContext& context, const IdentificationOptions& options)
        : context_(context), run_(context.run) {
        for (const TransportPass& pass : plan.passes)
            for (const Stage& stage : pass.stages) stages_.push_back({pass.transport, stage, 0, false, {}});
        for (SnmpVersion version : {SnmpVersion::V1, SnmpVersion::V3})
            limits_[VersionIndex(version)] =
                options.inFlight ? options.inFlight : IdentificationInFlightLimit(version);
        if (!context.inputs.families) liveFamilies_ = SnapshotFamilies();
        // The machine setting is a registry read: once for the whole pass.
        std::string defaultCommunity = snmp::DefaultReadCommunity();
        snmp::GetLoopOptions getOptions = IdentificationGetOptions(context.inputs, defaultCommunity);
        store::WipeSecret(defaultCommunity);
        transport_ = options.transport ? options.transport(getOptions) : MakeDefaultGetTransport(getOptions);
        store::WipeSecret(getOptions.community);
        store::WipeSecret(getOptions.user.authPassword);
        store::WipeSecret(getOptions.user.privPassword);
    }
    // Whatever ends the pass, no GET outlives it.
    ~Pass() {
        ending_ = true;
        try {
            if (transport_) transport_->Cancel();
        } catch (...) {
            // The transport goes next; nothing is listed from here on.
        }
        transport_.reset();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    bool Run() {
        for (;;) {
            if (run_.StopRequested()) return Stopped();
            const bool started = StartArrivals();
            FinishDrainedStages();
            CommitOver();
            if (head_ == stages_.size()) return true;
            if (transport_->Outstanding() > 0) {
                transport_->Poll(kPollSlice);
            } else if (!started) {
                const StageCursor& waiting = FirstUndrained();
                run_.WaitForMore(waiting.stage.actual, waiting.index, waiting.transport);
            }
        }
    }

private:
    // Starts the new entries of every stage, oldest stage first, as far as
    // the limits allow. True when it started any.
    bool StartArrivals() {
        bool started = false;
        for (size_t s = head_; s < stages_.size(); ++s) {
            StageCursor& cursor = stages_[s];
            const size_t version = VersionIndex(cursor.stage.version);
            while (cursor.index < run_.Count(cursor.stage.actual) && inFlight_[version] < limits_[version] &&
                   (s == head_ ? cursor.slots.size() : held_) < kCommitWindow) {
                Start(cursor, *run_.ResponderAt(cursor.stage.actual, cursor.index));
                ++cursor.index;
                if (s != head_) ++held_;
                started = true;
            }
        }
        return started;
    }

    // The responder is asked in the version that it answered.
    void Start(StageCursor& cursor, const RunState::Responder& entry) {
        std::string text = CutAt(EntryText(entry.address), '/');
        const DiscoverySettings& settings = context_.inputs.settings;
        bool inRange = true;
        switch (cursor.transport) {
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
        Slot& slot = *cursor.slots.emplace_back(std::make_unique<Slot>(context_.devices, ending_));
        slot.transport = cursor.transport;
        if (!inRange) {
            slot.result.outcome = {text, cursor.transport, entry.version, ResponderResult::OutOfRange,
                                   RangeText(cursor.transport, settings)};
            slot.over = true;
            return;
        }
        slot.query = std::make_unique<DeviceQuery>(context_.inputs, context_.language, Families(),
                                                   std::move(text), entry.version, slot.sink);
        if (!slot.query->Pending()) {
            Finish(slot);
            return;
        }
        ++inFlight_[VersionIndex(entry.version)];
        Ask(slot);
    }

    void Ask(Slot& slot) {
        transport_->Get(slot.query->address(), slot.query->version(), *slot.query->Pending(),
                        [this, &slot](snmp::GetResult result) { Answered(slot, std::move(result)); });
    }

    // From the transport's Poll or Cancel.
    void Answered(Slot& slot, snmp::GetResult result) {
        slot.query->Answer(result);
        // A pass that is ending asks no further GET of anyone.
        if (slot.query->Pending() && !ending_) {
            Ask(slot);
            return;
        }
        --inFlight_[VersionIndex(slot.query->version())];
        Finish(slot);
    }

    void Finish(Slot& slot) {
        slot.result.outcome = slot.query->outcome();
        slot.result.outcome.transport = slot.transport;
        slot.query.reset();
        slot.over = true;
    }

    // A stage is drained once its transport's pass is done and every entry
    // was taken; its dummy responders are then merged in, and the new
    // entries are taken as any other.
    void FinishDrainedStages() {
        for (size_t s = head_; s < stages_.size(); ++s) {
            StageCursor& cursor = stages_[s];
            if (cursor.drained || !run_.PassDone(cursor.transport)) continue;
            const RunList actual = cursor.stage.actual;
            if (static_cast<size_t>(run_.RecordedCount(actual)) != cursor.index) continue;
            if (!cursor.stage.dummy) {
                cursor.drained = true;
                continue;
            }
            const size_t merged = run_.MergeDummyList(*cursor.stage.dummy, actual);
            if (merged <= static_cast<size_t>(run_.RecordedCount(actual)))
                cursor.drained = true;
            else
                run_.SetRecordedCount(actual, static_cast<int32_t>(merged));
        }
    }

    // Hands every responder that is over to the device list, in plan order
    // and list order: a stage's rows wait for every stage before it.
    void CommitOver() {
        while (head_ < stages_.size()) {
            StageCursor& cursor = stages_[head_];
            while (!cursor.slots.empty() && cursor.slots.front()->over) CommitFront(cursor);
            if (!cursor.drained || !cursor.slots.empty()) return;
            ++head_;
            if (head_ < stages_.size()) held_ -= stages_[head_].slots.size();
        }
    }

    void CommitFront(StageCursor& cursor) {
        const std::unique_ptr<Slot> slot = std::move(cursor.slots.front());
        cursor.slots.pop_front();
        DeviceSink& devices = context_.devices;
        Identified& result = slot->result;
        if (result.languageMissing) devices.ReportLanguageLibraryMissing();
        for (const std::string& sysObjectId : result.familiesDecided) devices.FamilyDecided(sysObjectId);
        bool added = false;
        for (const auto& [row, recordAddress] : result.rows)
            added = devices.AddDevice(row, recordAddress) || added;
        // A stop meanwhile keeps the rows out, as for a row added late.
        if (!result.rows.empty() && !added && result.outcome.result == ResponderResult::Listed)
            result.outcome.result = ResponderResult::Dropped;
        if (added && result.repaint) devices.Repaint();
        if (context_.observer) context_.observer->ResponderDone(result.outcome);
    }

    const StageCursor& FirstUndrained() const {
        for (size_t s = head_; s < stages_.size(); ++s)
            if (!stages_[s].drained) return stages_[s];
        return stages_[head_];
    }

    // Cancels the GETs in flight and hands over what the responders taken so
    // far came to; the device list refuses their rows.
    bool Stopped() {
        ending_ = true;
        transport_->Cancel();
        for (size_t s = head_; s < stages_.size(); ++s) {
            StageCursor& cursor = stages_[s];
            while (!cursor.slots.empty() && cursor.slots.front()->over) CommitFront(cursor);
        }
        return false;
    }

    const std::vector<FamilyChoice>& Families() const {
        return context_.inputs.families ? *context_.inputs.families : liveFamilies_;
    }

    IdentificationContext& context_;
    RunState& run_;
    std::vector<FamilyChoice> liveFamilies_;
    std::deque<StageCursor> stages_;  // in plan order
    size_t head_ = 0;                 // the oldest stage not yet drained and handed over
    size_t held_ = 0;                 // responders held by the stages after it
    std::array<size_t, 2> limits_{};
    std::array<size_t, 2> inFlight_{};
    bool ending_ = false;
    // Declared last: it goes first, while the slots its GETs point at stay.
    std::unique_ptr<GetTransport> transport_;
};

}  // namespace

bool InIpv4Range(const std::string& address, const DiscoverySettings& settings) {
    const snmp::IpAddress parsed(address);
    if (parsed.family() != snmp::IpAddress::Family::V4) return false;
    const std::array<uint8_t, 4> value = Octets(parsed);
    if (Octets(settings.m_ipv4RangeFrom) <= value && value <= Octets(settings.m_ipv4RangeTo)) return true;
    // The range of a local-subnet search is the first interface's; the
    // other links are as local as that one.
    return settings.m_bUseSubnet && InLocalSubnets(parsed, settings.m_localSubnets);
}

bool InIpv6Range(const std::string& address, const DiscoverySettings& settings) {
    const std::string value = ExpandedOrAsIs(address);
    std::string from = settings.m_strIPv6RangeFrom;
    std::string to = settings.m_strIPv6RangeTo;
    if (from.size() < kIPv6TextLimit) from = ExpandedOrAsIs(from);
    if (to.size() < kIPv6TextLimit) to = ExpandedOrAsIs(to);
    return value.compare(to) <= 0 && value.compare(from) >= 0;
}

size_t IdentificationInFlightLimit(SnmpVersion version) {
    // SNMPv1/v2c GETs share the loop's sockets; each SNMPv3 agent asked holds one.
    if (snmp::UsesCommunity(version)) return kMaxIdentificationsInFlight;
    return platform::HalfTheFreeFileDescriptors(kMaxIdentificationsInFlight);
}

bool RunIdentificationPass(const StagePlan& plan, IdentificationContext& context,
                           const IdentificationOptions& options) {
    Pass pass(plan, context, options);
    return pass.Run();
}

}  // namespace discovery
