#include "discovery/discovery_engine.h"

#include <chrono>

#include "discovery/broadcast_pass.h"
#include "discovery/identification_pass.h"
#include "discovery/last_discovered.h"

namespace discovery {

namespace {

constexpr std::chrono::milliseconds kPumpInterval{10};

}  // namespace

DiscoveryEngine::DiscoveryEngine(DiscoveryWindow& window, const caller::LanguageLibrary& language)
    : window_(window), language_(language) {}

DiscoveryEngine::~DiscoveryEngine() {
    RequestStop();
    JoinWorkers();
}

void DiscoveryEngine::StartWorkers() {
    JoinWorkers();
    run_.Reset();
    broadcastEnded_.store(false, std::memory_order_release);
    queryEnded_.store(false, std::memory_order_release);
    broadcastThread_ = std::thread([this] {
        RunBroadcastPass(*this);
        broadcastEnded_.store(true, std::memory_order_release);
    });
    queryThread_ = std::thread([this] {
        RunIdentificationPass(*this);
        queryEnded_.store(true, std::memory_order_release);
    });
}

void DiscoveryEngine::RequestStop() {
    run_.RequestStop();
}

bool DiscoveryEngine::WorkersRunning() const {
    return !broadcastEnded_.load(std::memory_order_acquire) || !queryEnded_.load(std::memory_order_acquire);
}

void DiscoveryEngine::JoinWorkers(const std::function<void()>& pump) {
    if (pump) {
        while (WorkersRunning()) {
            pump();
            std::this_thread::sleep_for(kPumpInterval);
        }
    }
    if (broadcastThread_.joinable()) broadcastThread_.join();
    if (queryThread_.joinable()) queryThread_.join();
}

void DiscoveryEngine::ResetRunState() {
    if (WorkersRunning())
        run_.ClearLists();
    else
        run_.Reset();
}

void DiscoveryEngine::SaveLastDiscovered() {
    WriteLastDiscovered(LastDiscoveredBase(m_nCallerMode, language_), run_.TakeDeviceAddresses());
}

}  // namespace discovery
