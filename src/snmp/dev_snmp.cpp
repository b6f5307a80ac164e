#include "snmp/dev_snmp.h"
