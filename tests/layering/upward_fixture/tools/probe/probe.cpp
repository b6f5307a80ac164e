// A program may include any layer, but not by a relative path.
#include <snmp/angle_request.h>

#include "../../src/platform/file.h"
#include "store/settings.h"
