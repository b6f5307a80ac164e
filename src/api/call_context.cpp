/*
 * Holds the one shared CallContext, built on first use.
 */
#include "api/call_context.h"

namespace api {

CallContext& CallContext::Instance() {
    static CallContext context;
    return context;
}

}  // namespace api
