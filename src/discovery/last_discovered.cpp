#include "discovery/last_discovered.h"

#include <strings.h>

#include <array>
#include <optional>

#include "platform/registry.h"
#include "platform/win32_errors.h"

namespace discovery {

namespace {

// A recorded value is read into a buffer of this size; a longer one counts
// as unreadable, so its name is taken over.
constexpr uint32_t kValueBufferSize = 260;

using platform::RegistryKey;
using platform::RegistryValue;

// Collects the values before deleting, so that deletions cannot disturb the enumeration. It stops
// at the first failure, and WriteLastDiscovered copes with what is left.
void DeleteAllValues(const RegistryKey& key) {
    std::vector<RegistryValue> values;
    if (key.EnumValues(values) != platform::win32::kErrorSuccess) return;
    for (const RegistryValue& value : values)
        if (key.DeleteValue(value.name) != platform::win32::kErrorSuccess) return;
}

// Cuts the data at its first NUL, since stored strings may carry their terminator. No result means
// the slot counts as free and may be overwritten.
std::optional<std::string> ReadableText(const RegistryValue& value) {
    if (value.data.size() > kValueBufferSize) return std::nullopt;
    std::string text(value.data.begin(), value.data.end());
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

}  // namespace

std::string LastDiscoveredBase(const caller::Caller& caller, const caller::LanguageLibrary& language) {
    if (!language) return {};
    if (caller.IsLegacyDiscovery()) return language.String(kLegacyRegistryBaseString);
    if (!caller.HasConfiguration()) return {};
    const int32_t id = caller.ResId(kRegistryBaseResource);
    return id < 0 ? std::string() : language.String(static_cast<unsigned>(id));
}

void WriteLastDiscovered(const std::string& base, const std::vector<std::string>& addresses) {
    if (base.empty()) return;
    RegistryKey key;
    if (RegistryKey::Open(platform::RegistryHive::CurrentUser, base + "\\" + kLastDiscoveredKey,
                          platform::RegistryAccess::Write, key) != platform::win32::kErrorSuccess)
        return;
    DeleteAllValues(key);

    // What the names "0".."1027" hold, read once and kept in step with every
    // write, so that each address is not a round of registry reads.
    std::array<std::optional<std::string>, kLastDiscoveredNames> recorded;
    // Values that could not be deleted keep their slots and take part in the duplicate test below.
    std::vector<RegistryValue> left;
    if (key.EnumValues(left) == platform::win32::kErrorSuccess) {
        for (size_t i = 0; i < kLastDiscoveredNames; ++i)
            for (const RegistryValue& value : left)
                if (value.name == std::to_string(i)) recorded[i] = ReadableText(value);
    }

    for (const std::string& address : addresses) {
        size_t slot = 0;
        bool present = false;
        // Stops at the first free slot or the first match. Writing A, B, a to a cleared key gives
        // "0" = A and "1" = B; the third matches slot 0 and is skipped.
        while (slot < kLastDiscoveredNames && recorded[slot]) {
            if (::strcasecmp(recorded[slot]->c_str(), address.c_str()) == 0) {
                present = true;
                break;
            }
            ++slot;
        }
        if (present) continue;
        if (slot == kLastDiscoveredNames) slot = kLastDiscoveredNames - 1;
        // The mirror changes only after a successful write, so after a failure the next new
        // address tries the same slot again.
        if (key.SetString(std::to_string(slot), address) == platform::win32::kErrorSuccess)
            recorded[slot] = address;
    }
    key.Close();
}

}  // namespace discovery
