/* A host in C that links libDiscovery through pkg-config and calls exports
 * that need neither a network nor a display. */
#include <discovery/Discovery.h>
#include <stdio.h>

int main(void) {
    const LD_PRINTER_ADDRESS address = GetPrinterAddress(NULL);
    const int32_t controller = IsControllerCompatible(NULL);
    printf("GetPrinterAddress: status %d, address \"%s\"\n", (int)address.status, address.address);
    printf("IsControllerCompatible(NULL): %d\n", (int)controller);
    return address.status == 1 && address.address[0] == '\0' && controller == 0 ? 0 : 1;
}
