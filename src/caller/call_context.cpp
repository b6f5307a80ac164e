/*
 * Creates the shared context on first use, with callerMode 0.
 */
#include "caller/call_context.h"

namespace caller {

CallContext& CallContext::Instance() {
    static CallContext context;
    return context;
}

}  // namespace caller
