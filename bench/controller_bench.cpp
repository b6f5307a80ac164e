// IsControllerCompatible against a live lab agent, compared with one snmpget
// process doing the same GET, in the same run. Run as root (the lab needs
// network namespaces): build/bin/controller_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "discovery/Discovery.h"
#include "lab/lab.h"
#include "snmp/enterprise.h"
#include "support/process.h"
#include "support/test_caller.h"

namespace {

using Clock = std::chrono::steady_clock;

// Run directly (no PATH search), from this thread's network namespace.
constexpr const char* kSnmpget = "/usr/bin/snmpget";

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (const std::string why = lab::Lab::Unavailable(); !why.empty()) {
        std::printf("controller_bench: skipped, lab unavailable: %s\n", why.c_str());
        return 0;
    }
    lab::LabLayout layout;
    layout.devices.resize(1);
    layout.devices[0].sysObjectId = snmp::EnterpriseOid(".2.3.43.1");
    lab::Lab lab(layout);
    lab::ScopedManagerNamespace inManager(lab);
    std::string address = lab.device(0).ipv4;
    testing_support::CallAs(0);

    // Warm up both paths once (page cache, library loading).
    if (IsControllerCompatible(address.data()) != 12) {
        std::fprintf(stderr, "controller_bench: the agent did not answer as the compatible controller\n");
        return 1;
    }
    const std::vector<std::string> snmpgetArgs = {
        "-v1", "-c", "meadow", "-On", "-t", "3", "-r", "0", address, std::string(snmp::kSysObjectIdOid)};
    testing_support::RunProgram(kSnmpget, snmpgetArgs);

    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) IsControllerCompatible(address.data());
    const double exportSeconds = Seconds(Clock::now() - start) / rounds;

    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (const auto r = testing_support::RunProgram(kSnmpget, snmpgetArgs); r.exitCode != 0) {
            std::fprintf(stderr, "controller_bench: snmpget failed: %s", r.err.c_str());
            return 1;
        }
    }
    const double snmpgetSeconds = Seconds(Clock::now() - start) / rounds;

    std::printf("IsControllerCompatible: %.3f ms per call (%d calls)\n", exportSeconds * 1e3, rounds);
    std::printf("snmpget process:        %.3f ms per call (%d calls)\n", snmpgetSeconds * 1e3, rounds);
    std::printf("ratio export / snmpget: %.3f\n", exportSeconds / snmpgetSeconds);
    return 0;
}
