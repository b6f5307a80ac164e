#include "snmp/address.h"
