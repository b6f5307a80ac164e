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

// Brings up a one-device lab and measures six rates in turn, each with a single request
// outstanding at a time. RawRate sends a hand-built datagram over a plain socket, first to the
// echo server and then to the agent; GetRate asks for the same object through CDevSnmp, with one
// object or a new one per request. The echo rate is the divisor of the printed ratios. A request
// that fails throws, and printing comes after the last measurement, so a failed run prints no
// figures.
const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";
// Used twice: main configures the lab device with it, and GetRate demands it in every answer, so
// the two cannot drift apart.
const std::string kDeviceObjectId = std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.43.1";
constexpr uint16_t kEchoPort = 7161;

// The bytes of an SNMPv1 GET of sysObjectID.0 with the community "meadow".
std::vector<unsigned char> V1GetRequestBytes() {
    // The message is built from the inside out, because each BER header holds the byte count of
    // what follows it. Here 0x0c counts the 12 bytes after it, so varbind is 14 bytes long.
    const std::vector<unsigned char> varbind = {0x30, 0x0c, 0x06, 0x08, 0x2b, 0x06, 0x01,
                                                0x02, 0x01, 0x01, 0x02, 0x00, 0x05, 0x00};
    // These 14 bytes end with the header of the varbind list, whose length is taken from varbind;
    // with the varbind appended, pdu is 28 bytes.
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
    // The 13 bytes that opened message plus the 28 of pdu make 41, and this header brings the
    // datagram to 43. A single length byte holds at most 127, so much longer contents would need
    // BER's long form.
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
    // Connecting a UDP socket sends nothing; it fixes the peer so that send and recv need no
    // address. Success therefore does not show that a server is listening, which is why a trial
    // round trip follows.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
        throw std::runtime_error("cannot reach port " + std::to_string(port));
    const auto request = V1GetRequestBytes();
    unsigned char answer[1500];
    auto roundTrip = [&](int waitMs) {
        if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
            return false;
        pollfd poller{fd, POLLIN, 0};
        // Poll gives 0 on a timeout and -1 on an error; both count as a failed round trip, so recv
        // is not called when it could block.
        if (::poll(&poller, 1, waitMs) != 1) return false;
        return ::recv(fd, answer, sizeof answer, 0) > 0;
    };
    // The echo server may still be starting.

    bool up = false;
    // Up to 100 tries of at most 50 ms each give a server about 5 seconds to start. They run
    // before the clock does, so the waiting does not lower the rate.
    for (int i = 0; i < 100 && !up; ++i) up = roundTrip(50);
    if (!up) throw std::runtime_error("no answer on port " + std::to_string(port));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!roundTrip(1000)) throw std::runtime_error("answer lost on port " + std::to_string(port));
    // Seconds returns a double, so the integer count is not divided as an integer.
    const double rate = count / Seconds(start);
    ::close(fd);
    return rate;
}

// An SNMPv3 user of the agent and the protocols our side is given for it.
struct V3Protocols {
    const char* shown;
    lab::V3User user;
    int32_t authCode;
    int32_t privCode;
};

const V3Protocols kShaAes{"SHA/AES",
                          {"bench", "SHA", "bench-auth-pw", "AES", "bench-priv-pw"},
                          snmp::kAuthHmacSha,
                          snmp::kPrivCfbAes128};
const V3Protocols kSha512Aes256{"SHA-512/AES-256",
                                {"bench512", "SHA-512", "bench512-auth-pw", "AES-256", "bench512-priv-pw"},
                                snmp::kAuthHmacSha512,
                                snmp::kPrivCfbAes256};

// The protocols of the current SNMPv3 figures.
const V3Protocols* v3Protocols = &kShaAes;

void UseV3(snmp::CDevSnmp& request) {
    const lab::V3User& user = v3Protocols->user;
    request.SetSnmpVersion(snmp::kVersion3);
    request.PopulateV3Parameters("", user.privPassword.c_str(), user.name.c_str(), user.authPassword.c_str(),
                                 "", "", snmp::kSecurityModelUsm, snmp::kSecurityLevelAuthPriv, 1,
                                 v3Protocols->authCode, v3Protocols->privCode);
}

double CpuSeconds(std::clock_t since) {
    return static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC;
}

// CPU time of this process per GET of the last GetRate, in microseconds.
double lastCpuPerGet = 0;

// GETs per second: one object for all requests, or a fresh object (new
// session, for SNMPv3 also engine discovery and key derivation) per request.
double GetRate(const std::string& address, int version, bool freshObject, int count) {
    snmp::CDevSnmp reused(kSysObjectId.c_str(), 3, address.c_str(), version);
    if (version == snmp::kVersion3) UseV3(reused);
    if (!reused.SnmpGetPtrToStringValue())
        throw std::runtime_error("warm-up failed: " + reused.lastErrorText());
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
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
    lastCpuPerGet = CpuSeconds(cpu) * 1e6 / count;
    return count / Seconds(start);
}

// GETs per second through one GetLoop with `inFlight` GETs outstanding at
// once, and the CPU time (this process) per GET in microseconds.
std::pair<double, double> LoopRate(const std::string& address, snmp::SnmpVersion version, int count,
                                   int inFlight) {
    snmp::GetLoopOptions options;
    options.community = "meadow";
    const lab::V3User& user = v3Protocols->user;
    options.user = {user.name,
                    user.authPassword,
                    user.privPassword,
                    snmp::kSecurityLevelAuthPriv,
                    v3Protocols->authCode,
                    v3Protocols->privCode};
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
    const double cpuSeconds = CpuSeconds(cpu);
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
        device.users = {kShaAes.user, kSha512Aes256.user};
        layout.devices = {device};
        lab::Lab lab(layout);
        const std::string address = lab.device(0).ipv4;
        const int echo = lab.StartInDevice(0, LAB_UDP_ECHO, {std::to_string(kEchoPort)});
        lab::ScopedManagerNamespace inLab(lab);

        const double bound = RawRate(address, kEchoPort, count);
        const double agent = RawRate(address, 161, count);
        const double v1 = GetRate(address, snmp::kVersion1, false, count);
        const double v1Fresh = GetRate(address, snmp::kVersion1, true, count);
        const int freshCount = count / 10 > 0 ? count / 10 : 1;
        struct V3Figures {
            double rate, cpu, freshRate, freshCpu;
            std::pair<double, double> loop;
        };
        auto v3Figures = [&](const V3Protocols& protocols) {
            v3Protocols = &protocols;
            V3Figures figures{};
            figures.rate = GetRate(address, snmp::kVersion3, false, count);
            figures.cpu = lastCpuPerGet;
            figures.freshRate = GetRate(address, snmp::kVersion3, true, freshCount);
            figures.freshCpu = lastCpuPerGet;
            figures.loop = LoopRate(address, snmp::SnmpVersion::V3, count, 32);
            return figures;
        };
        const auto loopV1 = LoopRate(address, snmp::SnmpVersion::V1, count, 32);
        const std::vector<std::pair<const V3Protocols*, V3Figures>> v3 = {
            {&kShaAes, v3Figures(kShaAes)}, {&kSha512Aes256, v3Figures(kSha512Aes256)}};
        lab.Stop(echo);

        std::printf("requests per figure: %d (fresh SNMPv3 objects: %d)\n", count, freshCount);
        std::printf("raw UDP echo round trips (%zu bytes): %10.0f /s\n", V1GetRequestBytes().size(), bound);
        std::printf("raw SNMPv1 request to the agent:     %10.0f /s  ratio to echo %.2f\n", agent,
                    agent / bound);
        std::printf("SNMPv1 GET, one object:              %10.0f /s  ratio to echo %.2f\n", v1, v1 / bound);
        std::printf("SNMPv1 GET, fresh object each:       %10.0f /s  ratio to echo %.2f\n", v1Fresh,
                    v1Fresh / bound);
        std::printf("GetLoop SNMPv1 GET, 32 in flight:    %10.0f /s  ratio to echo %.2f  CPU %.1f us/GET\n",
                    loopV1.first, loopV1.first / bound, loopV1.second);
        // A fresh object is what one device costs on its own: engine
        // discovery, both keys derived and localised, then the GET.
        for (const auto& [protocols, figures] : v3) {
            std::printf("SNMPv3 %-15s GET, one object:        %8.0f /s  CPU %7.1f us/GET\n", protocols->shown,
                        figures.rate, figures.cpu);
            std::printf("SNMPv3 %-15s fresh object (device):  %8.0f /s  CPU %7.1f us/device\n",
                        protocols->shown, figures.freshRate, figures.freshCpu);
            std::printf("SNMPv3 %-15s GetLoop, 32 in flight:  %8.0f /s  CPU %7.1f us/GET\n", protocols->shown,
                        figures.loop.first, figures.loop.second);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snmp_get_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
