#include "snmp/snmp_library.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace snmp {

namespace {

void InitialiseOnce() {
    // Everything below must be in place before init_snmp, which would
    // otherwise read snmp.conf files, load the MIB modules of $MIBS from
    // $MIBDIRS and the user's ~/.snmp/mibs, and restore persistent state.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT, NETSNMP_OID_OUTPUT_NUMERIC);
    // An empty search path: no MIB module can be found, so none is parsed.
    netsnmp_set_mib_directory("");
    // Without an enabled log handler net-snmp falls back to stderr; failures
    // reach the caller as error codes instead.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    init_snmp("discovery");
}

struct AdoptedLibrary {
    void (*initialise)() = nullptr;
    std::mutex* mutex = nullptr;
};

AdoptedLibrary& Adopted() {
    static AdoptedLibrary adopted;
    return adopted;
}

}  // namespace

void AdoptLibrary(void (*initialise)(), std::mutex* mutex) {
    // Adopting this copy's own functions would make them call themselves.
    if (initialise == &EnsureLibraryInitialised || mutex == &LibraryMutex()) return;
    Adopted() = AdoptedLibrary{initialise, mutex};
}

void EnsureLibraryInitialised() {
    if (const AdoptedLibrary& adopted = Adopted(); adopted.initialise) {
        adopted.initialise();
        return;
    }
    static std::once_flag once;
    std::call_once(once, [] {
        const std::lock_guard<std::mutex> lock(LibraryMutex());
        InitialiseOnce();
    });
}

std::mutex& LibraryMutex() {
    if (std::mutex* adopted = Adopted().mutex) return *adopted;
    static std::mutex mutex;
    return mutex;
}

}  // namespace snmp
