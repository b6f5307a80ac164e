/*
 * Holds the behaviour of one product family record: resource id lookup with a fallback to the
 * module's generic map, splitting of colon-separated lists, and archiving. The record points into
 * its module without owning it, so the module must outlive the record.
 */
#include "config/oid.h"

#include <memory>

#include "config/archive.h"
#include "config/discovery_module.h"

namespace LDDM {

const CRuntimeClass COID::classCOID = {"COID", 1, [] { return std::unique_ptr<CObject>(new COID); }};

namespace {

// Splits "a::b" into "a", "" and "b"; an empty text still yields one empty piece. Without a colon,
// substr takes the whole rest and the loop ends.
void AppendPieces(std::string_view text, std::vector<std::string>& pieces) {
    for (;;) {
        const size_t colon = text.find(':');
        pieces.emplace_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return;
        text.remove_prefix(colon + 1);
    }
}

}  // namespace

COID::COID(CDiscoveryModule* module)
    : m_pGenericResIDs(module ? &module->m_genericResIDs : nullptr), m_pModule(module) {}

int32_t COID::GetResID(std::string_view name) const {
    const int32_t specific = m_specificResIDs.Lookup(name);
    // -1 doubles as "not found", so a family id stored as -1 also falls through to the generic
    // map.
    if (specific != -1) return specific;
    return m_pGenericResIDs ? m_pGenericResIDs->Lookup(name) : -1;
}

void COID::SetDriverTypes(std::string_view text) {
    AppendPieces(text, m_arrDriverTypes);
}

void COID::SetSupportedDriversResIDs(std::string_view text) {
    AppendPieces(text, m_arrSupportedDriversResIDs);
}

// The stored field order differs from the in-memory order: the numbers and
// flags come before the key, the arrays and the specific map last.
void COID::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        // The module and generic map pointers are not written; a loaded record keeps those it was
        // constructed with.
        archive.WriteString(m_strID);
        archive.WriteI32(m_nModelType);
        archive.WriteI32(m_nReserved);
        archive.WriteFlag(m_bEnabled);
        archive.WriteFlag(m_bDefChecked);
        archive.WriteFlag(m_bChecked);
        archive.WriteFlag(m_bFound);
        archive.WriteI32(m_nPriority);
        archive.WriteI32(m_nFamily);
        archive.WriteString(m_strKey);
        archive.WriteStringArray(m_arrDriverTypes);
        archive.WriteStringArray(m_arrSupportedDriversResIDs);
    } else {
        m_strID = archive.ReadString();
        m_nModelType = archive.ReadI32();
        m_nReserved = archive.ReadI32();
        m_bEnabled = archive.ReadFlag();
        m_bDefChecked = archive.ReadFlag();
        m_bChecked = archive.ReadFlag();
        m_bFound = archive.ReadFlag();
        m_nPriority = archive.ReadI32();
        m_nFamily = archive.ReadI32();
        m_strKey = archive.ReadString();
        // Loading replaces both arrays, whereas the setters above append to them.
        m_arrDriverTypes = archive.ReadStringArray();
        m_arrSupportedDriversResIDs = archive.ReadStringArray();
    }
    m_specificResIDs.Serialize(archive);
}

}  // namespace LDDM
