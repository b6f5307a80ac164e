// Benchmark: building and loading large configuration maps.
//
// Fills maps of N entries (default 100,000) directly, stores a configuration
// with N generic resource ids, N checks and N/10 products, and loads it back
// several times. Prints the median of each figure; the target is that a map
// of 100,000 entries loads in well under a second.
//
//   config_load_bench [entries] [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "config/discovery_module.h"

namespace {

using bench::Clock;
using bench::MedianMilliseconds;

void Fill(LDDM::CDiscoveryModule& model, int entries) {
    for (int i = 0; i < entries; ++i) {
        const std::string name = "RESOURCE_" + std::to_string(i);
        model.GetGenericResIDs().SetAt(name, i);
        model.GetChecks().SetAt("CHECK_" + std::to_string(i), "value " + std::to_string(i));
    }
    for (int i = 0; i < entries / 10; ++i) {
        auto record = std::make_unique<LDDM::COID>(&model);
        record->m_strID = "1.3.6.1.4.1.32473.2.3." + std::to_string(i);
        record->m_strKey = "Family" + std::to_string(i);
        record->m_bEnabled = true;
        record->SetDriverTypes("WIA:TWAIN");
        record->SetSpecificResID("FIND", 181);
        model.GetProducts()->Add(std::move(record));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("discovery-bench-" + std::to_string(::getpid()) + ".bin"))
            .string();

    const double insert = MedianMilliseconds(runs, [&] {
        LDDM::StringMap<int32_t> map;
        for (int i = 0; i < entries; ++i) map.SetAt("RESOURCE_" + std::to_string(i), i);
    });

    LDDM::CDiscoveryModule model;
    Fill(model, entries);
    double store = MedianMilliseconds(runs, [&] {
        if (model.SaveArchive(path.c_str()) != 0) std::abort();
    });
    const auto size = std::filesystem::file_size(path);

    const double load = MedianMilliseconds(runs, [&] {
        LDDM::CDiscoveryModule loaded;
        if (loaded.LoadArchive(path.c_str()) != 0) std::abort();
    });
    std::filesystem::remove(path);

    std::printf("entries per map:                  %d (and %d products)\n", entries, entries / 10);
    std::printf("insert %d keys into one map:  %8.1f ms\n", entries, insert);
    std::printf("store archive (%.1f MiB):         %8.1f ms\n", static_cast<double>(size) / (1 << 20), store);
    std::printf("load archive (2 maps + products): %8.1f ms\n", load);
    return 0;
}
