#include "snmp/net_interfaces.h"
