// CDiscoveryModule: the root of a caller's discovery configuration, held as
// one shared instance per process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/archive_file.h"
#include "config/checks.h"
#include "config/products.h"
#include "config/res_ids.h"
#include "config/runtime_class.h"

namespace LDDM {

class CDiscoveryModule : public CObject {
public:
    static const CRuntimeClass classCDiscoveryModule;
    const CRuntimeClass* GetRuntimeClass() const override { return &classCDiscoveryModule; }

    CDiscoveryModule();
    ~CDiscoveryModule() override;
    CDiscoveryModule(const CDiscoveryModule&) = delete;
    CDiscoveryModule& operator=(const CDiscoveryModule&) = delete;

    // The shared instance, created on the first call and kept until the
    // process ends; null only when it cannot be created (then the next call
    // tries again).
    static CDiscoveryModule* GetInstance();
    // Makes `instance` the shared one: a module that links its own copy of
    // this code works on the model of the library that loaded it.
    static void AdoptInstance(CDiscoveryModule* instance);

    std::string GetModuleKey() const { return m_strModuleKey; }
    CResIDs& GetGenericResIDs() { return m_genericResIDs; }
    const CResIDs& GetGenericResIDs() const { return m_genericResIDs; }
    CChecks& GetChecks() { return m_checks; }
    const CChecks& GetChecks() const { return m_checks; }
    CProducts* GetProducts() const { return m_pProducts.get(); }
    std::string GetCheck(std::string_view key) const { return m_checks.GetValue(key); }
    std::string GetLangDllPath() const { return m_strLangDllPath; }

    // Each returns 0 on success and 1 on failure.
    virtual int LoadFromXml(const char* path);
    virtual int LoadArchive(const char* path);
    virtual int SaveArchive(const char* path);
    // mode 1 loads, 0 stores.
    virtual int SerializeFile(const char* path, int mode);

    // How the latest LoadArchive, SaveArchive or SerializeFile of this model
    // ended, for a caller that tells its user why (for example a busy file
    // from one that is no archive); its result() is what that call returned.
    const ArchiveFileOutcome& LastFileOutcome() const { return m_lastFileOutcome; }

    void Serialize(CArchive& archive) override;

    std::string m_strModuleKey;
    CResIDs m_genericResIDs;
    CChecks m_checks;
    std::string m_strReservedPath;
    std::string m_strLangDllPath;

private:
    std::unique_ptr<CProducts> m_pProducts;  // never null
    ArchiveFileOutcome m_lastFileOutcome;
};

}  // namespace LDDM
