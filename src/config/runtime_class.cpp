/*
 * Finds a configuration class by its name in a fixed table and creates objects through the factory
 * stored in its registration. A class missing from the table cannot be created by name.
 */
#include "config/runtime_class.h"

#include <array>

#include "config/checks.h"
#include "config/discovery_module.h"
#include "config/oid.h"
#include "config/products.h"
#include "config/res_ids.h"

namespace LDDM {

namespace {

const std::array<const CRuntimeClass*, 5>& RegisteredClasses() {
    static const std::array<const CRuntimeClass*, 5> classes = {
        &CChecks::classCChecks, &CDiscoveryModule::classCDiscoveryModule, &COID::classCOID,
        &CProducts::classCProducts, &CResIDs::classCResIDs};
    return classes;
}

}  // namespace

const CRuntimeClass* FindRuntimeClass(std::string_view name) {
    for (const CRuntimeClass* runtimeClass : RegisteredClasses()) {
        if (name == runtimeClass->m_lpszClassName) return runtimeClass;
    }
    return nullptr;
}

std::unique_ptr<CObject> CreateObjectByName(std::string_view name) {
    const CRuntimeClass* runtimeClass = FindRuntimeClass(name);
    // The factory default-constructs, so a CProducts made here has a null m_pModule until someone
    // sets it.
    return runtimeClass ? runtimeClass->m_pfnCreateObject() : nullptr;
}

}  // namespace LDDM
