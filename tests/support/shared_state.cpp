/*
 * Puts two process-wide objects, the call context and the configuration model, back to an empty
 * state, so that what one test leaves in them does not reach the next one.
 */
#include "support/shared_state.h"

#include "caller/call_context.h"
#include "config/discovery_module.h"

namespace testing_support {

void ResetSharedCallState() {
    caller::CallContext& context = caller::CallContext::Instance();
    context.callerMode = 0;
    context.snmpV3Allowed = 0;
    context.callCommunity.clear();
    LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    // The context is reset first, so it is cleared even when there is no model.
    if (!model) return;
    model->m_strModuleKey.clear();
    model->m_strLangDllPath.clear();
    model->m_strReservedPath.clear();
    model->m_genericResIDs.m_map.RemoveAll();
    model->m_checks.m_map.RemoveAll();
    model->GetProducts()->RemoveAll();
}

}  // namespace testing_support
