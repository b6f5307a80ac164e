#include "snmp/model_type.h"
