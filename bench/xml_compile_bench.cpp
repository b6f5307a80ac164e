// Benchmark: compiling a large XML configuration source.
//
// Writes a "DISCOVERY" document with N products (default 10,000), N/10
// generic resource ids and N/10 checks, then times reading it into a fresh
// model and storing that model as an archive, as `discovery config compile`
// does. Prints the median of each figure; the aim is well under a second
// for 10,000 products.
//
//   xml_compile_bench [products] [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "config/discovery_module.h"
#include "config/xml_reader.h"

namespace {

using bench::Clock;
using bench::MedianMilliseconds;

// Builds a synthetic configuration in memory, writes it to a temporary folder and times two steps
// on it: loading it into a model and saving a model as an archive. Document makes the text, whose
// size depends only on the product count. In main, a shared flag collects the outcome of each load
// and save, and figures are printed only if all succeeded. The folder is removed before that flag
// is judged, so it goes away on both paths.
std::string Document(int products) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DISCOVERY>\n  <Module Key=\"PD\">\n";
    xml += "    <GenericResIDs>\n";
    // Integer division sets the entry count: 25 products give 2 entries, and fewer than 10 give
    // none.
    for (int i = 0; i < products / 10; ++i)
        xml += "      <Entry ID=\"RESOURCE_" + std::to_string(i) + "\" Val=\"" + std::to_string(i) + "\"/>\n";
    xml += "    </GenericResIDs>\n";
    xml += "    <TYPEx32bit><LangDLLPath32>DiscoveryLang.dll</LangDLLPath32></TYPEx32bit>\n";
    xml += "    <Products>\n";
    for (int i = 0; i < products; ++i) {
        const std::string n = std::to_string(i);
        // The index makes each product distinct: product 7 gets an ID ending in .7, Priority 7 and
        // Key Family7.
        xml += "      <Product ID=\"1.3.6.1.4.1.32473.2.3." + n +
               "\" ModelType=\"5\" DriverTypes=\"PCL:PS\" SupportedDriversResIDs=\"PCL_DRIVER:PS_DRIVER\""
               " Enabled=\"TRUE\" DefChecked=\"TRUE\" Checked=\"FALSE\" Found=\"FALSE\" Priority=\"" +
               n + "\" Family=\"15\" Key=\"Family" + n +
               "\">\n        <SpecificResIDs><Entry ID=\"FIND\" Val=\"236\"/></SpecificResIDs>\n      "
               "</Product>\n";
    }
    xml += "    </Products>\n    <Checks>\n";
    for (int i = 0; i < products / 10; ++i)
        xml +=
            "      <Entry ID=\"CHECK_" + std::to_string(i) + "\" Val=\"value " + std::to_string(i) + "\"/>\n";
    xml += "    </Checks>\n  </Module>\n</DISCOVERY>\n";
    return xml;
}

}  // namespace

int main(int argc, char** argv) {
    const int products = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (products < 1 || runs < 1) {
        std::fputs("usage: xml_compile_bench [products] [runs]\n", stderr);
        return 2;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "xml-compile-bench-XXXXXX").string();
    // The XXXXXX is replaced in place, so folder holds the real name only after this call and the
    // paths below must be built later.
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string source = folder + "/config.xml";
    const std::string archive = folder + "/config.bin";
    const std::string xml = Document(products);
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before the first load reads it.
    std::ofstream(source, std::ios::binary) << xml;

    // Once false it stays false: the && in each lambda then skips the remaining loads and saves.
    bool ok = true;
    const double load = MedianMilliseconds(runs, [&] {
        LDDM::CDiscoveryModule model;
        // The product count is compared as well, so a load that reports success but drops products
        // is not timed as a good one.
        ok = ok && model.LoadFromXml(source.c_str()) == 0 && model.GetProducts()->m_nCount == products;
    });
    // The models of the timed loads are gone by now, so one more is loaded, outside the save
    // timing.
    LDDM::CDiscoveryModule model;
    ok = ok && model.LoadFromXml(source.c_str()) == 0;
    const double save = MedianMilliseconds(runs, [&] { ok = ok && model.SaveArchive(archive.c_str()) == 0; });
    // The size must be read before the folder is removed, and only after success, because
    // file_size throws when the file does not exist.
    const auto archiveBytes = ok ? std::filesystem::file_size(archive) : 0;
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::fputs("xml_compile_bench: the document did not load or the archive was not written\n", stderr);
        return 1;
    }

    std::printf("document: %d products, %d generic resource ids, %d checks, %zu bytes\n", products,
                products / 10, products / 10, xml.size());
    std::printf("LoadFromXml:  %8.2f ms (median of %d)\n", load, runs);
    std::printf("SaveArchive:  %8.2f ms (median of %d), archive %ju bytes\n", save, runs,
                static_cast<uintmax_t>(archiveBytes));
    // This is the sum of the two medians, not the median of whole compile runs.
    std::printf("compile:      %8.2f ms\n", load + save);
    return 0;
}
