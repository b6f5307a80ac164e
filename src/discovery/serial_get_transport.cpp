#include <deque>
#include <thread>
#include <utility>

#include "discovery/get_transport.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"

namespace discovery {
namespace {

class SerialGetTransport final : public GetTransport {
public:
    SerialGetTransport(snmp::GetLoopOptions options, const std::atomic<bool>& stop)
        : options_(std::move(options)), stop_(stop) {}
    ~SerialGetTransport() override {
        store::WipeSecret(options_.community);
        store::WipeSecret(options_.user.authPassword);
        store::WipeSecret(options_.user.privPassword);
    }

    void Get(const std::string& address, snmp::SnmpVersion version, const std::string& oid,
             snmp::GetCallback done) override {
        queue_.push_back({address, version, oid, std::move(done)});
    }

    void Poll(std::chrono::milliseconds maxWait) override {
        if (queue_.empty()) {
            std::this_thread::sleep_for(maxWait);
            return;
        }
        Pending get = std::move(queue_.front());
        queue_.pop_front();
        get.done(Perform(get));
    }

    size_t Outstanding() const override { return queue_.size(); }

    void Cancel() override {
        std::deque<Pending> cancelled;
        cancelled.swap(queue_);
        for (Pending& get : cancelled) get.done({snmp::GetError::Stopped, {}, "stopped"});
    }

private:
    struct Pending {
        std::string address;
        snmp::SnmpVersion version;
        std::string oid;
        snmp::GetCallback done;
    };

    snmp::GetResult Perform(const Pending& get) const {
        snmp::CDevSnmp request(options_.community);
        request.SetStopCheck([this] { return stop_.load(std::memory_order_acquire); });
        request.SetSnmpVersion(snmp::VersionNumber(get.version));
        if (get.version != snmp::SnmpVersion::V1) {
            const snmp::UsmUser& user = options_.user;
            request.PopulateV3Parameters("", user.privPassword.c_str(), user.name.c_str(),
                                         user.authPassword.c_str(), "", "", snmp::kSecurityModelUsm,
                                         user.securityLevel, 1, user.authProtocol, user.privProtocol);
        }
        request.SetIPOrIPXAddress(get.address.c_str());
        request.SetAttempts(options_.attempts, options_.attemptMilliseconds);
        request.FormPduWithOid(get.oid.c_str());
        snmp::GetResult result;
        if (const char* answer = request.SnmpGetPtrToStringValue()) {
            result.value = answer;
        } else {
            result.error = request.lastError();
            result.errorText = request.lastErrorText();
        }
        return result;
    }

    snmp::GetLoopOptions options_;
    const std::atomic<bool>& stop_;
    std::deque<Pending> queue_;
};

}  // namespace

std::unique_ptr<GetTransport> MakeSerialGetTransport(const snmp::GetLoopOptions& options,
                                                     const std::atomic<bool>& stop) {
    return std::make_unique<SerialGetTransport>(options, stop);
}

}  // namespace discovery
