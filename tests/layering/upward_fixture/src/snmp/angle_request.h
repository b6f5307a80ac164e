// A file of the SNMP layer that reaches up into the store with angle brackets.
#pragma once

#include <store/settings.h>
