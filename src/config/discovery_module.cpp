#include "config/discovery_module.h"

#include <new>

#include "config/archive.h"
#include "config/archive_file.h"
#include "config/xml_reader.h"

namespace LDDM {

const CRuntimeClass CDiscoveryModule::classCDiscoveryModule = {
    "CDiscoveryModule", 1, [] { return std::unique_ptr<CObject>(new CDiscoveryModule); }};

CDiscoveryModule::CDiscoveryModule() : m_pProducts(std::make_unique<CProducts>(this)) {}

CDiscoveryModule::~CDiscoveryModule() = default;

namespace {

CDiscoveryModule*& InstanceSlot() {
    static CDiscoveryModule* instance = nullptr;
    return instance;
}

}  // namespace

CDiscoveryModule* CDiscoveryModule::GetInstance() {
    CDiscoveryModule*& instance = InstanceSlot();
    if (!instance) {
        try {
            instance = new CDiscoveryModule;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return instance;
}

void CDiscoveryModule::AdoptInstance(CDiscoveryModule* instance) {
    InstanceSlot() = instance;
}

int CDiscoveryModule::LoadFromXml(const char* path) {
    return LoadModuleFromXml(*this, path).result;
}

int CDiscoveryModule::LoadArchive(const char* path) {
    return SerializeFile(path, CArchive::load);
}

int CDiscoveryModule::SaveArchive(const char* path) {
    return SerializeFile(path, CArchive::store);
}

int CDiscoveryModule::SerializeFile(const char* path, int mode) {
    // Any mode other than load stores. The outcome is kept on failure too, so LastFileOutcome can
    // explain the returned 1.
    m_lastFileOutcome = SerializeArchiveFile(path, mode == CArchive::load ? CArchive::load : CArchive::store,
                                             [this](CArchive& archive) { Serialize(archive); });
    return m_lastFileOutcome.result();
}

void CDiscoveryModule::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        archive.WriteString(m_strModuleKey);
        archive.WriteString(m_strLangDllPath);
        archive.WriteString(m_strReservedPath);
    } else {
        m_strModuleKey = archive.ReadString();
        m_strLangDllPath = archive.ReadString();
        m_strReservedPath = archive.ReadString();
    }
    // These calls serve both directions. The stream carries no field names, so their order is part
    // of the file format.
    m_genericResIDs.Serialize(archive);
    m_pProducts->Serialize(archive);
    m_checks.Serialize(archive);
}

}  // namespace LDDM
