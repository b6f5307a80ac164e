#include "platform/trace_log.h"

namespace platform {

void TraceLog(const char* /*tag*/, const char* /*format*/, ...) {}

}  // namespace platform
