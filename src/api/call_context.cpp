#include "api/call_context.h"

namespace api {

CallContext& CallContext::Instance() {
    static CallContext context;
    return context;
}

caller::Caller CallContext::CurrentCaller() const {
    return caller::Caller::ForCall(callerMode, snmpV3Allowed != 0).WithCallCommunity(callCommunity);
}

}  // namespace api
