// A module that links the SNMP layer: its headers and those below are fine,
// the store's are not.
#include "platform/file.h"
#include "snmp/request.h"
#include "store/settings.h"
