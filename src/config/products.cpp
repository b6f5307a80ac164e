/*
 * Owns the product records in a vector and finds them through two maps that hold plain pointers to
 * the same objects. Queries walk the key map, so a record displaced from it is still owned but no
 * longer seen by them or by storing. Loading replaces the whole content and passes each record
 * through Add, which keeps vector, maps and count in step.
 */
#include "config/products.h"

#include "config/archive.h"
#include "platform/text_encoding.h"

namespace LDDM {

const CRuntimeClass CProducts::classCProducts = {"CProducts", 1,
                                                 [] { return std::unique_ptr<CObject>(new CProducts); }};

void CProducts::Add(std::unique_ptr<COID> record) {
    if (!record) return;
    // Taken before the move empties `record`. The object stays put on the heap when the vector
    // grows, so both maps can keep this address.
    COID* raw = record.get();
    m_records.push_back(std::move(record));
    m_mapByID.SetAt(raw->m_strID, raw);
    m_mapByKey.SetAt(raw->m_strKey, raw);
    // Counts additions, not distinct keys: two records with one key give 2 here but one entry in
    // the key map.
    ++m_nCount;
}

void CProducts::RemoveAll() {
    m_mapByID.RemoveAll();
    m_mapByKey.RemoveAll();
    m_records.clear();
    m_nCount = 0;
}

void CProducts::GetAll(std::vector<COID*>& records) const {
    for (const auto& [key, record] : m_mapByKey) records.push_back(record);
}

bool CProducts::IsAnyChecked() const {
    for (const auto& [key, record] : m_mapByKey) {
        if (record->m_bEnabled && record->m_bChecked) return true;
    }
    return false;
}

bool CProducts::IsAnyCheckedFound() const {
    for (const auto& [key, record] : m_mapByKey) {
        if (record->m_bEnabled && record->m_bChecked && record->m_bFound) return true;
    }
    return false;
}

COID* CProducts::FindByPriority(int32_t priority) const {
    for (const auto& [key, record] : m_mapByKey) {
        if (record->m_bEnabled && record->m_nPriority == priority) return record;
    }
    return nullptr;
}

COID* CProducts::FindInText(std::string_view text) const {
    for (const auto& [key, record] : m_mapByKey) {
        if (!record->m_bEnabled || !record->m_bChecked) continue;
        if (platform::FindAtCharBoundary(text, record->m_strID) != std::string_view::npos) return record;
        record->m_bFound = false;
    }
    return nullptr;
}

void CProducts::ApplyDefaultChecks() {
    for (const auto& [key, record] : m_mapByKey) {
        if (record->m_bEnabled && record->m_bDefChecked) record->m_bChecked = true;
    }
}

void CProducts::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        // The key map's size, not m_nCount, because the loop writes exactly that map's records.
        archive.WriteI32(static_cast<int32_t>(m_mapByKey.size()));
        for (const auto& [key, record] : m_mapByKey) record->Serialize(archive);
        return;
    }
    RemoveAll();
    const int32_t count = archive.ReadI32();
    // Refuses an impossible count before any record is made; a negative count passes and loads
    // nothing.
    if (count > 0 && static_cast<uint64_t>(count) > archive.BytesLeft())
        throw ArchiveException(ArchiveException::Cause::EndOfFile);
    for (int32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<COID>(m_pModule);
        record->Serialize(archive);  // a record cut off by the end of file is not added
        Add(std::move(record));
    }
}

}  // namespace LDDM
