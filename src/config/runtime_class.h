// Run-time class information of the serializable configuration classes: each
// is registered under its class name with schema number 1 and can be created
// by name through its default constructor.
#pragma once

#include <memory>
#include <string_view>

namespace LDDM {

class CArchive;
class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_wSchema;
    std::unique_ptr<CObject> (*m_pfnCreateObject)();
};

// The root of the configuration classes.
class CObject {
public:
    virtual ~CObject() = default;
    // The class's registration; null for a class that carries none.
    virtual const CRuntimeClass* GetRuntimeClass() const { return nullptr; }
    virtual void Serialize(CArchive& /*archive*/) {}
};

// The registration of `name` (exact, case-sensitive), or null.
const CRuntimeClass* FindRuntimeClass(std::string_view name);

// A new object of the registered class `name`, or null.
std::unique_ptr<CObject> CreateObjectByName(std::string_view name);

}  // namespace LDDM
