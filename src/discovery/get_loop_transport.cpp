// snmp::GetLoop as the pass's transport.
#include <utility>

#include "discovery/get_transport.h"

namespace discovery {
namespace {

class GetLoopTransport final : public GetTransport {
public:
    explicit GetLoopTransport(snmp::GetLoopOptions options) : loop_(std::move(options)) {}
    void Get(const std::string& address, snmp::SnmpVersion version, const std::string& oid,
             snmp::GetCallback done) override {
        loop_.Get(address, version, oid, std::move(done));
    }
    void Poll(std::chrono::milliseconds maxWait) override { loop_.Poll(maxWait); }
    size_t Outstanding() const override { return loop_.Outstanding(); }
    void Cancel() override { loop_.Cancel(); }

private:
    snmp::GetLoop loop_;
};

}  // namespace

std::unique_ptr<GetTransport> MakeDefaultGetTransport(const snmp::GetLoopOptions& options) {
    return std::make_unique<GetLoopTransport>(options);
}

}  // namespace discovery
