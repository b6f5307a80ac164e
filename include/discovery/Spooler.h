/* Printer spooler stand-in (libDiscoverySpooler.so).
 *
 * Hosts open a printer by name and hand the handle to the LD_ERROR_*
 * exports of libDiscovery.so. Printer data lives in the registry store under
 * HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>\PrinterDriverData;
 * a printer exists when its key under ...\Printers exists.
 *
 * Results are Win32 error numbers; OpenPrinterA and ClosePrinter return
 * nonzero on success and 0 on failure, as their Win32 namesakes do.
 */
#ifndef DISCOVERY_SPOOLER_H
#define DISCOVERY_SPOOLER_H

#include <stdint.h>

#include "discovery/win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DISCOVERY_SPOOLER_EXPORT __attribute__((visibility("default")))
#else
#define DISCOVERY_SPOOLER_EXPORT
#endif

/* Registry path of the printers' keys (under HKLM). */
#define DISCOVERY_PRINTERS_KEY "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"

/* Opens the printer; *phPrinter receives a handle, or null on failure.
 * pDefault is accepted for compatibility and must be null. Returns nonzero
 * on success; on failure 0 (reason through DiscoverySpoolerLastError). */
DISCOVERY_SPOOLER_EXPORT int32_t OpenPrinterA(const char* pPrinterName, HANDLE* phPrinter, void* pDefault);
/* Closes a handle from OpenPrinterA; 0 for a handle that is not open. */
DISCOVERY_SPOOLER_EXPORT int32_t ClosePrinter(HANDLE hPrinter);
/* Reads a printer-data value. 0 success, 2 not found, 6 invalid handle,
 * 234 buffer too small (*pcbNeeded tells the size); pType may be null. */
DISCOVERY_SPOOLER_EXPORT uint32_t GetPrinterDataA(HANDLE hPrinter, const char* pValueName, uint32_t* pType,
                                                  uint8_t* pData, uint32_t nSize, uint32_t* pcbNeeded);
/* Writes a printer-data value of the given registry type. 0 success, 6
 * invalid handle, 5 access denied, 87 invalid parameter. */
DISCOVERY_SPOOLER_EXPORT uint32_t SetPrinterDataA(HANDLE hPrinter, const char* pValueName, uint32_t type,
                                                  const uint8_t* pData, uint32_t cbData);
/* The Win32 error of the last failed OpenPrinterA or ClosePrinter on this
 * thread (1801 unknown printer name, 87 invalid parameter, 6 bad handle). */
DISCOVERY_SPOOLER_EXPORT uint32_t DiscoverySpoolerLastError(void);

#ifdef __cplusplus
}
#endif

#endif
