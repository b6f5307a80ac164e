/*
 * Wraps a string map from resource names to integers, with lookup, export as separate key objects,
 * and archive storage. Exported keys are copies owned by the caller's array, so changing or
 * freeing them leaves the map untouched.
 */
#include "config/res_ids.h"

#include "config/archive.h"

namespace LDDM {

const CRuntimeClass CResIDs::classCResIDs = {"CResIDs", 1,
                                             [] { return std::unique_ptr<CObject>(new CResIDs); }};

int32_t CResIDs::Lookup(std::string_view name) const {
    // Find returns a pointer, so a stored 0 is told apart from a missing name; a stored -1 is not.
    const int32_t* id = m_map.Find(name);
    return id ? *id : -1;
}

int32_t CResIDs::Resolve(CKey& key) const {
    key.m_nID = Lookup(key.m_strName);
    return key.m_nID;
}

void CResIDs::GetAll(std::vector<std::unique_ptr<CKey>>& keys) const {
    for (const auto& [name, id] : m_map) {
        auto key = std::make_unique<CKey>();
        key->m_strName = name;
        key->m_nID = id;
        keys.push_back(std::move(key));
    }
}

size_t CResIDs::FreeAll(std::vector<std::unique_ptr<CKey>>& keys) const {
    for (auto& key : keys) key.reset();
    return keys.size();
}

void CResIDs::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        archive.WriteCount(static_cast<uint32_t>(m_map.size()));
        for (const auto& [name, id] : m_map) {
            archive.WriteString(name);
            archive.WriteI32(id);
        }
        return;
    }
    const uint32_t count = archive.ReadCount();
    for (uint32_t i = 0; i < count; ++i) {
        std::string name = archive.ReadString();
        const int32_t id = archive.ReadI32();
        // A name already in the map gets the loaded id and keeps its place in the enumeration.
        m_map.SetAt(name, id);
    }
}

}  // namespace LDDM
