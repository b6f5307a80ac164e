#include "discovery/identification_pass.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "discovery/address_forms.h"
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
// it keeps the rows for the drainer, which adds them in list order. A pass
// that ends by a failure asks its identifications to stop as a stop would.
class HeldRows : public DeviceSink {
public:
    HeldRows(DeviceSink& devices, const std::atomic<bool>& abandoned, Identified& result)
        : devices_(devices), abandoned_(abandoned), result_(result) {}
    bool StopRequested() const override {
        return abandoned_.load(std::memory_order_acquire) || devices_.StopRequested();
    }
    bool AddDevice(const DiscoveredDevice& row, bool recordAddress) override {
        if (StopRequested()) return false;
        result_.rows.emplace_back(row, recordAddress);
        return true;
    }
    void Repaint() override { result_.repaint = true; }
    // The window hears of it from the drainer's thread, like of every row.
    void ReportLanguageLibraryMissing() override { result_.languageMissing = true; }

private:
    DeviceSink& devices_;
    const std::atomic<bool>& abandoned_;
    Identified& result_;
};

// One responder in the order of its list.
struct Slot {
    enum class State {
        Queued,   // waiting for a worker
        Running,  // a worker identifies it
        Done,     // identified, or out of range and never asked
        Skipped,  // a stop came before a worker took it: never asked
    };
    std::string address;
    Transport transport = Transport::Ipv4;
    SnmpVersion version = SnmpVersion::V1;
    Identified result;
    State state = State::Queued;  // guarded by the workers' lock once queued
};

// A silent responder costs its whole request budget (about 3 s for the
// sysObjectID alone) and an answering one some 400 ms (four exchanges one
// after the other), so a pass keeps many under way at once: 512 identify
// some 1,250 devices a second. Each under way holds one socket, and 512
// stay within half of the common per-user limit of 1,024 open files.
constexpr size_t kMaxWorkers = 512;

// Identifications need little stack (their buffers are a few hundred bytes;
// net-snmp reads into the heap), and hundreds of workers should not reserve
// the default 8 MiB each.
constexpr size_t kWorkerStackBytes = 256 * 1024;

// Responders between the oldest one not yet committed and the newest one
// started: identification runs on behind a silent responder for this many,
// some seconds at the pace of a large network. Each holds a few hundred
// bytes until it is committed.
constexpr size_t kCommitWindow = 8192;

// The drainer looks at its lists and the stop flag again after this long
// when it waits for the oldest responder.
constexpr std::chrono::milliseconds kCommitSlice{10};

// The worker threads of one pass: queued slots are identified by up to
// `limit` threads, started as the queue needs them, in queue order. Once
// `stopped` says so, a worker skips the slots it takes.
class Workers {
public:
    Workers(size_t limit, std::function<void(Slot&)> identify, std::function<bool()> stopped)
        : limit_(limit), identify_(std::move(identify)), stopped_(std::move(stopped)) {}
    ~Workers() { Close(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Throws std::system_error when no worker thread can be made at all;
    // with fewer than the limit the ones there take the slot in turn.
    void Post(Slot& slot) {
        std::unique_lock guard(lock_);
        queue_.push_back(&slot);
        if (queue_.size() > threads_.size() - busy_ && threads_.size() < limit_) {
            pthread_t thread{};
            const int error = StartThread(thread);
            if (error == 0) {
                threads_.push_back(thread);
            } else if (threads_.empty()) {
                queue_.pop_back();
                throw std::system_error(error, std::generic_category(), "no identification worker");
            }
        }
        guard.unlock();
        work_.notify_one();
    }

    bool Finished(const Slot& slot) {
        std::lock_guard guard(lock_);
        return Ended(slot);
    }

    // What the first identification that threw threw; null while none did.
    std::exception_ptr Failure() {
        std::lock_guard guard(lock_);
        return failure_;
    }

    // Waits until `slot` has ended or an identification threw, but at most
    // `limit`.
    void WaitFor(const Slot& slot, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        done_.wait_for(guard, limit, [&] { return Ended(slot) || failure_; });
    }

    // The queued slots are never asked.
    void DropQueued() {
        std::lock_guard guard(lock_);
        for (Slot* slot : queue_) slot->state = Slot::State::Skipped;
        queue_.clear();
    }

    // Drops the queue and joins every worker once its slot has ended.
    void Close() {
        {
            std::lock_guard guard(lock_);
            for (Slot* slot : queue_) slot->state = Slot::State::Skipped;
            queue_.clear();
            closing_ = true;
        }
        work_.notify_all();
        for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
        threads_.clear();
    }

private:
    static bool Ended(const Slot& slot) {
        return slot.state == Slot::State::Done || slot.state == Slot::State::Skipped;
    }

    int StartThread(pthread_t& thread) {
        pthread_attr_t attributes;
        if (const int error = ::pthread_attr_init(&attributes)) return error;
        int error = ::pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
        if (error == 0) error = ::pthread_create(&thread, &attributes, &Workers::Main, this);
        ::pthread_attr_destroy(&attributes);
        return error;
    }

    static void* Main(void* self) {
        static_cast<Workers*>(self)->Loop();
        return nullptr;
    }

    void Loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            work_.wait(guard, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Slot& slot = *queue_.front();
            queue_.pop_front();
            if (stopped_()) {
                slot.state = Slot::State::Skipped;
                done_.notify_one();
                continue;
            }
            slot.state = Slot::State::Running;
            ++busy_;
            guard.unlock();
            std::exception_ptr failure;
            try {
                identify_(slot);
            } catch (...) {
                failure = std::current_exception();
            }
            guard.lock();
            if (failure && !failure_) failure_ = failure;
            --busy_;
            slot.state = Slot::State::Done;
            // Only the drainer waits, and only for the oldest slot.
            done_.notify_one();
        }
    }

    const size_t limit_;
    const std::function<void(Slot&)> identify_;
    const std::function<bool()> stopped_;
    std::mutex lock_;
    std::condition_variable work_;  // a slot was queued, or the workers close
    std::condition_variable done_;  // a slot ended
    std::deque<Slot*> queue_;
    std::vector<pthread_t> threads_;
    size_t busy_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
};

class Drainer {
public:
    Drainer(IdentificationContext& context, const IdentificationOptions& options)
        : context_(context),
          run_(context.run),
          identify_(options.identify),
          defaultCommunity_(snmp::DefaultReadCommunity()),
          workers_(
              options.workers ? options.workers : IdentificationWorkerLimit(),
              [this](Slot& slot) { Identify(slot); },
              [this] { return abandoned_.load(std::memory_order_acquire) || run_.StopRequested(); }) {}
    // A failure leaves responders under way: they are asked to stop and end
    // before the run does.
    ~Drainer() {
        abandoned_.store(true, std::memory_order_release);
        workers_.Close();
        store::WipeSecret(defaultCommunity_);
    }
    Drainer(const Drainer&) = delete;
    Drainer& operator=(const Drainer&) = delete;

    // False once a stop is requested. The last responders of a stage may
    // still be under way when it returns; Settle waits for them.
    bool Drain(Transport transport, const Stage& stage) {
        size_t index = 0;
        for (;;) {
            while (index < run_.Count(stage.actual) && slots_.size() < kCommitWindow) {
                if (run_.StopRequested()) return Stopped();
                Start(transport, run_.Entry(stage.actual, index), stage.version);
                ++index;
            }
            CommitFinished();
            if (run_.StopRequested()) return Stopped();
            if (run_.PassDone(transport) && static_cast<size_t>(run_.RecordedCount(stage.actual)) == index) {
                if (!stage.dummy) return true;
                const size_t merged = run_.MergeDummyList(*stage.dummy, stage.actual);
                if (merged <= static_cast<size_t>(run_.RecordedCount(stage.actual))) return true;
                run_.SetRecordedCount(stage.actual, static_cast<int32_t>(merged));
                continue;
            }
            if (slots_.empty())
                run_.WaitForMore(stage.actual, index, transport);
            else
                workers_.WaitFor(*slots_.front(), kCommitSlice);
        }
    }

    // Waits for every responder under way and hands over their rows in
    // order; after a stop only for the ones a worker had taken.
    void Settle() {
        for (;;) {
            CommitFinished();
            if (slots_.empty()) return;
            if (run_.StopRequested()) workers_.DropQueued();
            workers_.WaitFor(*slots_.front(), kCommitSlice);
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
        Slot& slot = *slots_.emplace_back(std::make_unique<Slot>());
        slot.transport = transport;
        slot.version = version;
        if (!inRange) {
            slot.result.outcome = {text, transport, version, ResponderResult::OutOfRange,
                                   RangeText(transport, settings)};
            slot.state = Slot::State::Done;
            return;
        }
        slot.address = std::move(text);
        workers_.Post(slot);
    }

    // On a worker thread.
    void Identify(Slot& slot) {
        HeldRows sink(context_.devices, abandoned_, slot.result);
        slot.result.outcome = identify_ ? identify_(slot.address, slot.version, sink)
                                        : BroadCastQuery(context_.inputs, context_.language, slot.address,
                                                         slot.version, sink, &defaultCommunity_);
        slot.result.outcome.transport = slot.transport;
    }

    // Hands the oldest responder's rows to the device list once its
    // identification has ended.
    void CommitFront() {
        const std::unique_ptr<Slot> slot = std::move(slots_.front());
        slots_.pop_front();
        if (slot->state == Slot::State::Skipped) return;
        Identified& result = slot->result;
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

    // An identification that threw ends the run at once, not in its turn:
    // the ones before it may be waiting out their budgets.
    void CommitFinished() {
        if (std::exception_ptr failure = workers_.Failure()) std::rethrow_exception(failure);
        while (!slots_.empty() && workers_.Finished(*slots_.front())) CommitFront();
    }

    bool Stopped() {
        workers_.DropQueued();
        Settle();
        return false;
    }

    IdentificationContext& context_;
    RunState& run_;
    const IdentifyResponder identify_;
    // Read once for the whole pass: the machine setting is a registry read
    // that costs some 100 us and serialises concurrent readers.
    std::string defaultCommunity_;
    std::atomic<bool> abandoned_{false};
    // In list order, from the oldest responder not yet committed.
    std::deque<std::unique_ptr<Slot>> slots_;
    // Declared last: its threads end before the slots and the flag go.
    Workers workers_;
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

size_t IdentificationWorkerLimit() {
    size_t limit = kMaxWorkers;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        // The host's own open files count against the same limit.
        std::error_code error;
        size_t open = 0;
        for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
             entry.increment(error))
            ++open;
        const size_t free = files.rlim_cur > open ? files.rlim_cur - open : 0;
        limit = std::min<size_t>(limit, free / 2);
    }
    return std::max<size_t>(limit, 1);
}

bool RunIdentificationPass(const StagePlan& plan, IdentificationContext& context,
                           const IdentificationOptions& options) {
    Drainer drainer(context, options);
    // A stage's last responders are still being identified while the next
    // stage starts; rows keep the order of the stages all the same.
    for (const TransportPass& pass : plan.passes) {
        for (const Stage& stage : pass.stages)
            if (!drainer.Drain(pass.transport, stage)) return false;
    }
    drainer.Settle();
    return !context.run.StopRequested();
}

}  // namespace discovery
