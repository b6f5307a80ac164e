// A host in C++ that links libDiscovery as a CMake package and calls exports
// that need neither a network nor a display.
#include <discovery/Discovery.h>

#include <cstdio>

int main() {
    const LD_PRINTER_ADDRESS address = GetPrinterAddress(nullptr);
    const int32_t fax = DoNetworkDiscoveryFax();
    const int32_t setup = DoNetworkDiscoverySetup();
    std::printf("GetPrinterAddress: status %d; DoNetworkDiscoveryFax: %d; DoNetworkDiscoverySetup: %d\n",
                static_cast<int>(address.status), static_cast<int>(fax), static_cast<int>(setup));
    return address.status == 1 && fax == 0 && setup == 1 ? 0 : 1;
}
