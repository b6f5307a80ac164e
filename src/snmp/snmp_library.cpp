#include "snmp/snmp_library.h"

namespace snmp {

void EnsureLibraryInitialised() {}

}  // namespace snmp
