// A file of the SNMP layer that reaches up into the store by a relative path.
#include "../store/settings.h"
