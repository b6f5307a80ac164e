/* Public interface of libDiscovery.so.
 *
 * Eighteen plain functions with C linkage and undecorated names are the only
 * entry points. The ordinal of each export is given beside it; the linker
 * version script exports exactly these names.
 *
 * Result conventions:
 *   - the LD_ERROR_* exports return one of the LD_ERROR_* codes below;
 *   - IsControllerCompatible returns 0, 11 or 12;
 *   - every other export returns 1 for success and 0 for failure.
 * Strings are 8-bit text (UTF-8). No export throws or shows a message of its
 * own; two exports must not run at the same time in one process.
 */
#ifndef DISCOVERY_DISCOVERY_H
#define DISCOVERY_DISCOVERY_H

#include <stdint.h>

#include "discovery/win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LD_ERROR_SUCCESS ((int32_t)0)
#define LD_ERROR_OTHER_VALUE ((int32_t)-600) /* 0xFFFFFDA8 */
#define LD_ERROR_DRIVER_NULL ((int32_t)-546) /* 0xFFFFFDDE */

/* Results of IsControllerCompatible. */
#define LD_CONTROLLER_NOT_COMPATIBLE 11
#define LD_CONTROLLER_COMPATIBLE 12

/* Size of the address field of LD_PRINTER_ADDRESS, terminator included. */
#define LD_PRINTER_ADDRESS_SIZE 260

/* The two-field record of GetPrinterAddress and GetPrinterAddressEx. The
 * original hosts passed their runtime's string object; here the port is a
 * plain string (it may be null, it is not read) and the address is returned
 * inline, always terminated, so that no allocation crosses the boundary. */
typedef struct LD_PRINTER_ADDRESS {
    char address[LD_PRINTER_ADDRESS_SIZE];
    int32_t status;
} LD_PRINTER_ADDRESS;

#if defined(__GNUC__)
#define DISCOVERY_EXPORT __attribute__((visibility("default")))
#else
#define DISCOVERY_EXPORT
#endif

/* Ordinal 1: runs the discovery dialog for caller mode -1, 141 or 163.
 * 1 when the dialog was shown, 0 when refused. */
DISCOVERY_EXPORT int32_t DoNetworkDiscovery(int32_t mode, int32_t allowV3);
/* Ordinal 2: always 0. */
DISCOVERY_EXPORT int32_t DoNetworkDiscoveryFax(void);
/* Ordinal 3: {address empty, status 1}. */
DISCOVERY_EXPORT LD_PRINTER_ADDRESS GetPrinterAddress(const char* port);
/* Ordinal 4: always 1. */
DISCOVERY_EXPORT int32_t DoNetworkDiscoveryBr(void);
/* Ordinal 5: always 1. */
DISCOVERY_EXPORT int32_t DoNetworkDiscoverySetup(void);
/* Ordinal 6: {address empty, status 1} when binPath loads, else status 0. */
DISCOVERY_EXPORT LD_PRINTER_ADDRESS GetPrinterAddressEx(const char* port, int32_t ignored,
                                                        const char* binPath);
/* Ordinal 7: 1 when binPath loads, else 0. */
DISCOVERY_EXPORT int32_t DoNetworkDiscoveryBrEx(int32_t ignored1, int32_t ignored2, const char* binPath);
/* Ordinal 8: loads binPath, then as DoNetworkDiscovery(-1, permission). */
DISCOVERY_EXPORT int32_t DoNetworkDiscoveryEx(const char* binPath);
/* Ordinal 9: 1 when folder is given and binPath loads, else 0. */
DISCOVERY_EXPORT int32_t DoNetworkDiscoverySetupEx(const char* binPath, const char* folder);
/* Ordinal 10: LD_ERROR_* after the argument and printer-data checks. */
DISCOVERY_EXPORT int32_t DoNetworkDiscoveryFaxEx(const char* binPath, const char* portName, HANDLE hDriver);
/* Ordinal 11: SNMP settings dialog; 1 when it ended with OK, else 0. */
DISCOVERY_EXPORT int32_t CallSNMPSettingsDlgEx(const char* binPath, const char* folder);
/* Ordinal 12: SNMP settings dialog; 1 when it ended with OK, else 0. */
DISCOVERY_EXPORT int32_t CallSNMPSettingsDlg(int32_t mode, int32_t allowV3);
/* Ordinal 13: SNMP settings dialog; LD_ERROR_* code. */
DISCOVERY_EXPORT int32_t CallSNMPSettingsDlgFaxEx(const char* binPath, HANDLE hDriver);
/* Ordinal 14: SNMP settings dialog owned by hwndParent; 1 when OK, else 0. */
DISCOVERY_EXPORT int32_t CallSNMPSettingsDlgEx1(const char* binPath, HWND hwndParent, const char* folder);
/* Ordinal 15: SNMP settings dialog owned by hwndParent; LD_ERROR_* code. */
DISCOVERY_EXPORT int32_t CallSNMPSettingsDlgFaxEx1(const char* binPath, HANDLE hDriver, HWND hwndParent);
/* Ordinal 16: SNMP settings dialog owned by hwndParent; LD_ERROR_* code. */
DISCOVERY_EXPORT int32_t CallSNMPSettingsDlgPDEx1(const char* binPath, HANDLE hDriver, HWND hwndParent,
                                                  const char* iniPath);
/* Ordinal 17: LD_ERROR_* after the argument and printer-data checks. */
DISCOVERY_EXPORT int32_t DoNetworkDiscoveryPDEx(const char* binPath, const char* portName, HANDLE hDriver,
                                                const char* iniPath);
/* Ordinal 18: 12 when the device at the address is the compatible
 * controller type, else 11; 0 when the request could not be made. */
DISCOVERY_EXPORT int32_t IsControllerCompatible(char* strPortAddress);

#ifdef __cplusplus
}
#endif

#endif
