// A file of the SNMP layer that reaches up into the store.
#pragma once

#include "store/settings.h"
