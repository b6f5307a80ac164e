// Request rate of CDevSnmp against one lab agent, next to the raw round-trip
// bound of the same link: a UDP echo (in the device's namespace) of a
// datagram as large as the SNMPv1 request. Run as root:
//   snmp_get_bench [REQUESTS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lab/lab.h"
#include "snmp/dev_snmp.h"
#include "snmp/get_loop.h"
#include "snmp/protocol_codes.h"

namespace {

const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";
const std::string kDeviceObjectId = std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.43.1";
constexpr uint16_t kEchoPort = 7161;

// The bytes of an SNMPv1 GET of sysObjectID.0 with the community "meadow".
std::vector<unsigned char> V1GetRequestBytes() {
    const std::vector<unsigned char> varbind = {0x30, 0x0c, 0x06, 0x08, 0x2b, 0x06, 0x01,
                                                0x02, 0x01, 0x01, 0x02, 0x00, 0x05, 0x00};
    std::vector<unsigned char> pdu = {
        0x02, 0x04, 0x12, 0x34, 0x56, 0x78, 0x02,
        0x01, 0x00, 0x02, 0x01, 0x00, 0x30, static_cast<unsigned char>(varbind.size())};
    pdu.insert(pdu.end(), varbind.begin(), varbind.end());
    std::vector<unsigned char> message = {0x02,
                                          0x01,
                                          0x00,
                                          0x04,
                                          0x06,
                                          'm',
                                          'e',
                                          'a',
                                          'd',
                                          'o',
                                          'w',
                                          0xa0,
                                          static_cast<unsigned char>(pdu.size())};
    message.insert(message.end(), pdu.begin(), pdu.end());
    std::vector<unsigned char> bytes = {0x30, static_cast<unsigned char>(message.size())};
    bytes.insert(bytes.end(), message.begin(), message.end());
    return bytes;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Round trips per second of the prepared SNMPv1 request, one at a time: to
// the echo server (the link's bound) or to the agent itself (the agent's
// bound, without any client library).
double RawRate(const std::string& address, uint16_t port, int count) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
        throw std::runtime_error("cannot reach port " + std::to_string(port));
    const auto request = V1GetRequestBytes();
    unsigned char answer[1500];
    auto roundTrip = [&](int waitMs) {
        if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            return false;
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, waitMs) != 1) return false;
        return ::recv(fd, answer, sizeof answer, 0) > 0;
    };
    // The echo server may still be starting.

    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) up = roundTrip(50);
    if (!up) throw std::runtime_error("no answer on port " + std::to_string(port));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!roundTrip(1000)) throw std::runtime_error("answer lost on port " + std::to_string(port));
    const double rate = count / Seconds(start);
    ::close(fd);
    return rate;
}

void UseV3(snmp::CDevSnmp& request) {
    request.SetSnmpVersion(snmp::kVersion3);
    request.PopulateV3Parameters("", "bench-priv-pw", "bench", "bench-auth-pw", "", "",
                                 snmp::kSecurityModelUsm, snmp::kSecurityLevelAuthPriv, 1, snmp::kAuthHmacSha,
                                 snmp::kPrivCfbAes128);
}

// GETs per second: one object for all requests, or a fresh object (new
// session, for SNMPv3 also engine discovery and key derivation) per request.
double GetRate(const std::string& address, int version, bool freshObject, int count) {
    snmp::CDevSnmp reused(kSysObjectId.c_str(), 3, address.c_str(), version);
    if (version == snmp::kVersion3) UseV3(reused);
    if (!reused.SnmpGetPtrToStringValue())
        throw std::runtime_error("warm-up failed: " + reused.lastErrorText());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const char* value = nullptr;
        if (freshObject) {
            snmp::CDevSnmp request(kSysObjectId.c_str(), 3, address.c_str(), version);
            if (version == snmp::kVersion3) UseV3(request);
            value = request.SnmpGetPtrToStringValue();
            if (!value || value != kDeviceObjectId)
                throw std::runtime_error("GET failed: " + request.lastErrorText());
        } else {
            value = reused.SnmpGetPtrToStringValue();
            if (!value || value != kDeviceObjectId)
                throw std::runtime_error("GET failed: " + reused.lastErrorText());
        }
    }
    return count / Seconds(start);
}

// GETs per second through one GetLoop with `inFlight` GETs outstanding at
// once, and the CPU time (this process) per GET in microseconds.
std::pair<double, double> LoopRate(const std::string& address, snmp::SnmpVersion version, int count,
                                   int inFlight) {
    snmp::GetLoopOptions options;
    options.community = "meadow";
    options.user = {"bench",
                    "bench-auth-pw",
                    "bench-priv-pw",
                    snmp::kSecurityLevelAuthPriv,
                    snmp::kAuthHmacSha,
                    snmp::kPrivCfbAes128};
    options.attempts = 3;
    options.attemptMilliseconds = 1000;
    snmp::GetLoop loop(options);
    int started = 0, failed = 0;
    std::function<void(snmp::GetResult)> next = [&](snmp::GetResult result) {
        if (!result.ok() || result.value != kDeviceObjectId) ++failed;
        if (started < count) {
            ++started;
            loop.Get(address, version, kSysObjectId, next);
        }
    };
    // Warm-up: engine discovery and keys.
    loop.Get(address, version, kSysObjectId, [](snmp::GetResult) {});
    while (loop.Outstanding() > 0) loop.Poll(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    for (; started < inFlight && started < count; ++started) loop.Get(address, version, kSysObjectId, next);
    while (loop.Outstanding() > 0) loop.Poll(std::chrono::milliseconds(100));
    const double cpuSeconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    const double rate = count / Seconds(start);
    if (failed > 0) throw std::runtime_error(std::to_string(failed) + " GetLoop GETs failed");
    return {rate, cpuSeconds * 1e6 / count};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("snmp_get_bench skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: %s [REQUESTS]\n", argv[0]);
        return 2;
    }
    try {
        lab::LabLayout layout;
        lab::DeviceSetup device;
        device.sysObjectId = kDeviceObjectId;
        device.users.push_back({"bench", "SHA", "bench-auth-pw", "AES", "bench-priv-pw"});
        layout.devices = {device};
        lab::Lab lab(layout);
        const std::string address = lab.device(0).ipv4;
        const int echo = lab.StartInDevice(0, LAB_UDP_ECHO, {std::to_string(kEchoPort)});
        lab::ScopedManagerNamespace inLab(lab);

        const double bound = RawRate(address, kEchoPort, count);
        const double agent = RawRate(address, 161, count);
        const double v1 = GetRate(address, snmp::kVersion1, false, count);
        const double v1Fresh = GetRate(address, snmp::kVersion1, true, count);
        const double v3 = GetRate(address, snmp::kVersion3, false, count);
        const double v3Fresh = GetRate(address, snmp::kVersion3, true, count / 10 > 0 ? count / 10 : 1);
        const auto loopV1 = LoopRate(address, snmp::SnmpVersion::V1, count, 32);
        const auto loopV3 = LoopRate(address, snmp::SnmpVersion::V3, count, 32);
        lab.Stop(echo);

        std::printf("requests per figure: %d (fresh SNMPv3 objects: %d)\n", count,
                    count / 10 > 0 ? count / 10 : 1);
        std::printf("raw UDP echo round trips (%zu bytes): %10.0f /s\n", V1GetRequestBytes().size(), bound);
        std::printf("raw SNMPv1 request to the agent:     %10.0f /s  ratio to echo %.2f\n", agent,
                    agent / bound);
        std::printf("SNMPv1 GET, one object:              %10.0f /s  ratio to echo %.2f\n", v1, v1 / bound);
        std::printf("SNMPv1 GET, fresh object each:       %10.0f /s  ratio to echo %.2f\n", v1Fresh,
                    v1Fresh / bound);
        std::printf("SNMPv3 SHA/AES GET, one object:      %10.0f /s  ratio to echo %.2f\n", v3, v3 / bound);
        std::printf("SNMPv3 SHA/AES GET, fresh object:    %10.0f /s  ratio to echo %.2f\n", v3Fresh,
                    v3Fresh / bound);
        std::printf("GetLoop SNMPv1 GET, 32 in flight:    %10.0f /s  ratio to echo %.2f  CPU %.1f us/GET\n",
                    loopV1.first, loopV1.first / bound, loopV1.second);
        std::printf("GetLoop SNMPv3 SHA/AES, 32 in flight:%10.0f /s  ratio to echo %.2f  CPU %.1f us/GET\n",
                    loopV3.first, loopV3.first / bound, loopV3.second);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snmp_get_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
