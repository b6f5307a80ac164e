#include "snmp/snmp_session.h"
