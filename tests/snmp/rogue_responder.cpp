// A hostile SNMP responder for broadcast tests, run inside a device's
// network namespace. It listens on UDP 161 (IPv4 and IPv6) and answers every
// SNMPv1/v2c GET or SNMPv3 probe it sees with datagrams that must not count
// as an answer:
//   hostile   garbage, answers with other request or message ids, other
//             versions and communities, cut and padded answers, requests
//             instead of answers, a correct answer that is too large, and a
//             flood of wrong answers;
//   repeat    the correct answer, many times over (one responder, once).
//
// Usage: rogue_responder MODE STATUS_FILE [FLOOD_COUNT]
// STATUS_FILE is rewritten after every request with
// "requests R sent S" (and exists once both sockets listen).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "snmp/ber.h"

namespace {

namespace ber = snmp::ber;
using ber::Bytes;

int Listen(int family) {
    const int fd = ::socket(family, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    const int on = 1;
    sockaddr_storage local{};
    socklen_t length;
    if (family == AF_INET6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(161);
        v6->sin6_addr = in6addr_any;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(161);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *v4;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A Response to a SNMPv1/v2c GET, built from the request by turning its PDU
// tag into Response; other fields as given.
Bytes CommunityAnswer(int64_t version, std::string_view community, int32_t requestId, size_t padValue = 0) {
    Bytes answer = ber::EncodeGetRequest(version, community, requestId, "1.3.6.1.2.1.1.2.0");
    // The PDU follows the version and the community.
    ber::Reader outer(ber::ByteView(answer.data(), answer.size()));
    ber::Reader fields(outer.Next()->value);
    fields.Next();
    const auto communityField = fields.Next();
    answer[static_cast<size_t>(communityField->value.data() + communityField->value.size() - answer.data())] =
        ber::kTagResponse;
    if (padValue == 0) return answer;
    // The same answer with an OCTET STRING value of padValue bytes, all
    // lengths in the four-byte long form.
    // Sized once and filled in place: growing a vector made from the six
    // header bytes gives g++ 12 false bounds warnings at -O3.
    auto tlv = [](uint8_t tag, const Bytes& content) {
        Bytes out(6 + content.size());
        out[0] = tag;
        out[1] = 0x84;
        for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<uint8_t>(content.size() >> (24 - 8 * i));
        std::copy(content.begin(), content.end(), out.begin() + 6);
        return out;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes oid{0x06, 0x08, 0x2B, 6, 1, 2, 1, 1, 2, 0};
    auto integer = [](int64_t v) {
        Bytes out{0x02, 0x04};
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
        return out;
    };
    const Bytes binding = tlv(0x30, cat({oid, tlv(0x04, Bytes(padValue, 'x'))}));
    const Bytes pdu =
        tlv(ber::kTagResponse, cat({integer(requestId), integer(0), integer(0), tlv(0x30, binding)}));
    return tlv(0x30, cat({integer(version), tlv(0x04, Bytes(community.begin(), community.end())), pdu}));
}

// A Report to a probe: the probe itself with its PDU tag turned into Report
// and the reportable flag cleared.
Bytes Report(int32_t msgId, int32_t requestId) {
    Bytes report = ber::EncodeDiscoveryProbe(msgId, requestId);
    const auto offset = [&report](const uint8_t* at) { return static_cast<size_t>(at - report.data()); };
    ber::Reader outer(ber::ByteView(report.data(), report.size()));
    ber::Reader fields(outer.Next()->value);
    fields.Next();
    ber::Reader global(fields.Next()->value);
    global.Next();
    global.Next();
    report[offset(global.Next()->value.data())] = 0x00;  // flags: not reportable
    fields.Next();
    ber::Reader scoped(fields.Next()->value);
    scoped.Next();
    const auto contextName = scoped.Next();
    report[offset(contextName->value.data() + contextName->value.size())] = ber::kTagReport;
    return report;
}

struct Counters {
    long requests = 0;
    long sent = 0;
};

void Send(int fd, const Bytes& datagram, const sockaddr_storage& to, socklen_t length, Counters& counters) {
    if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), length) ==
        static_cast<ssize_t>(datagram.size()))
        ++counters.sent;
}

void WriteStatus(const std::string& path, const Counters& counters) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "requests " << counters.requests << " sent " << counters.sent << "\n";
    }
    std::rename(temporary.c_str(), path.c_str());
}

void AnswerHostile(int fd, const Bytes& request, const sockaddr_storage& from, socklen_t length, long flood,
                   Counters& counters) {
    std::mt19937 random(12345);
    std::vector<Bytes> wrong;
    for (size_t size : {1u, 2u, 17u, 100u, 1400u}) {
        Bytes garbage(size);
        for (auto& b : garbage) b = static_cast<uint8_t>(random());
        if (size > 1) garbage[0] = 0x30;
        wrong.push_back(garbage);
    }
    if (const auto get = ber::ParseCommunityMessage(ber::ByteView(request.data(), request.size()))) {
        const auto id = static_cast<int32_t>(get->requestId);
        const Bytes right = CommunityAnswer(get->version, get->community, id);
        wrong.push_back(CommunityAnswer(get->version, get->community, id + 1));
        wrong.push_back(CommunityAnswer(get->version, get->community, id ^ 0x40000000));
        wrong.push_back(CommunityAnswer(get->version == 0 ? 1 : 0, get->community, id));
        wrong.push_back(CommunityAnswer(get->version, "someone else", id));
        wrong.push_back(request);  // the request itself, echoed
        wrong.push_back(Bytes(right.begin(), right.end() - 1));
        Bytes padded = right;
        padded.push_back(0);
        wrong.push_back(padded);
        // Well-formed and with our id, but larger than any answer to a
        // broadcast may be.
        wrong.push_back(CommunityAnswer(get->version, get->community, id, 6000));
    } else if (const auto probe = ber::ParseV3Message(ber::ByteView(request.data(), request.size()))) {
        const auto msgId = static_cast<int32_t>(probe->msgId);
        const Bytes right = Report(msgId, static_cast<int32_t>(probe->requestId));
        wrong.push_back(Report(msgId + 1, static_cast<int32_t>(probe->requestId)));
        wrong.push_back(request);
        wrong.push_back(Bytes(right.begin(), right.end() - 1));
        Bytes padded = right;
        padded.push_back(0);
        wrong.push_back(padded);
    }
    for (const Bytes& datagram : wrong) Send(fd, datagram, from, length, counters);
    // The flood, in bursts that a reader keeps up with.
    const Bytes floodDatagram = wrong.back();
    for (long i = 0; i < flood; ++i) {
        Send(fd, (i % 2) ? floodDatagram : wrong[static_cast<size_t>(i) % wrong.size()], from, length,
             counters);
        if (i % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void AnswerRepeatedly(int fd, const Bytes& request, const sockaddr_storage& from, socklen_t length,
                      long times, Counters& counters) {
    Bytes right;
    if (const auto get = ber::ParseCommunityMessage(ber::ByteView(request.data(), request.size()))) {
        right = CommunityAnswer(get->version, get->community, static_cast<int32_t>(get->requestId));
    } else if (const auto probe = ber::ParseV3Message(ber::ByteView(request.data(), request.size()))) {
        right = Report(static_cast<int32_t>(probe->msgId), static_cast<int32_t>(probe->requestId));
    }
    if (right.empty()) return;
    for (long i = 0; i < times; ++i) Send(fd, right, from, length, counters);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s hostile|repeat STATUS_FILE [COUNT]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string statusPath = argv[2];
    const long count = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 3000;
    if (mode != "hostile" && mode != "repeat") return 2;

    pollfd sockets[2] = {{Listen(AF_INET), POLLIN, 0}, {Listen(AF_INET6), POLLIN, 0}};
    if (sockets[0].fd < 0 || sockets[1].fd < 0) {
        std::perror("bind udp 161");
        return 1;
    }
    Counters counters;
    WriteStatus(statusPath, counters);
    Bytes buffer(65536);
    for (;;) {
        if (::poll(sockets, 2, -1) < 0) return 1;
        for (const pollfd& entry : sockets) {
            if (!(entry.revents & POLLIN)) continue;
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t size = ::recvfrom(entry.fd, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &length);
            if (size <= 0) continue;
            const Bytes request(buffer.begin(), buffer.begin() + size);
            ++counters.requests;
            if (mode == "hostile") {
                AnswerHostile(entry.fd, request, from, length, count, counters);
            } else {
                AnswerRepeatedly(entry.fd, request, from, length, count, counters);
            }
            WriteStatus(statusPath, counters);
        }
    }
}
