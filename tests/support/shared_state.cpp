/*
 * Puts state shared between tests back to empty; the played caller is reset first, so that happens
 * even when there is no model instance.
 */
#include "support/shared_state.h"

#include "config/discovery_module.h"
#include "support/test_caller.h"

namespace testing_support {

void ResetSharedCallState() {
    ResetTestCaller();
    LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    if (!model) return;
    model->m_strModuleKey.clear();
    model->m_strLangDllPath.clear();
    model->m_strReservedPath.clear();
    model->m_genericResIDs.m_map.RemoveAll();
    model->m_checks.m_map.RemoveAll();
    model->GetProducts()->RemoveAll();
}

}  // namespace testing_support
