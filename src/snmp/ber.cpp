#include "snmp/ber.h"
