/*
 * Answers lookups in a map of named options and carries that map through an archive as a count
 * followed by key and value pairs.
 */
#include "config/checks.h"

#include <memory>

#include "config/archive.h"

namespace LDDM {

const CRuntimeClass CChecks::classCChecks = {"CChecks", 1,
                                             [] { return std::unique_ptr<CObject>(new CChecks); }};

std::string CChecks::GetValue(std::string_view key) const {
    const std::string* value = m_map.Find(key);
    // A missing key and a key stored with an empty value look the same to the caller.
    return value ? *value : std::string();
}

void CChecks::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        archive.WriteCount(static_cast<uint32_t>(m_map.size()));
        for (const auto& [key, value] : m_map) {
            archive.WriteString(key);
            archive.WriteString(value);
        }
        return;
    }
    // Each pair takes at least two bytes, so the bound in ReadCount is loose; a short file can
    // still fail inside the loop.
    const uint32_t count = archive.ReadCount();
    for (uint32_t i = 0; i < count; ++i) {
        std::string key = archive.ReadString();
        std::string value = archive.ReadString();
        m_map.SetAt(key, std::move(value));
    }
}

}  // namespace LDDM
