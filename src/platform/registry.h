// The registry stand-in: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, each kept
// in one SQLite database. Key paths use '\' as separator; key and value names
// compare case-insensitively (ASCII). Every operation opens the database,
// works in one transaction and closes it again, so another process's change is
// seen at once and two writers never lose each other's values. Results are
// Win32 error numbers (platform/win32_errors.h).
//
// Database paths: $DISCOVERY_HKCU_DB, else $XDG_CONFIG_HOME/discovery/hkcu.db,
// else ~/.config/discovery/hkcu.db; $DISCOVERY_HKLM_DB, else
// /var/lib/discovery/hklm.db.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// Value types, with their Win32 numbers.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

enum class RegistryAccess { Read, Write };

struct RegistryValue {
    std::string name;
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
};

// The database file that holds a hive.
std::string RegistryDatabasePath(RegistryHive hive);

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* RegistryHiveName(RegistryHive hive);

// An open key: the hive and the path it was opened by. It holds no database
// connection; each operation opens one. A key that another process deletes
// while it is open answers kErrorKeyDeleted.
class RegistryKey {
public:
    RegistryKey() = default;

    // Opens an existing key. kErrorFileNotFound when it does not exist;
    // kErrorAccessDenied when Write access is asked for a store this user may
    // not change.
    static uint32_t Open(RegistryHive hive, std::string_view path, RegistryAccess access, RegistryKey& key);
    // Opens a key, creating it and every missing parent.
    static uint32_t Create(RegistryHive hive, std::string_view path, RegistryKey& key);

    bool IsOpen() const { return open_; }
    void Close() { open_ = false; }
    RegistryHive hive() const { return hive_; }
    // The path in canonical form: components joined by '\', no empty ones.
    const std::string& path() const { return path_; }

    // Reads a value with the Win32 query rules: `data` null asks for the size
    // only; a buffer smaller than the value gives kErrorMoreData with *size
    // set to the size needed. `type` may be null.
    uint32_t QueryValue(std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const;
    uint32_t SetValue(std::string_view name, uint32_t type, const uint8_t* data, uint32_t size) const;
    uint32_t DeleteValue(std::string_view name) const;

    // Convenience forms. SetString stores the text with its terminating zero.
    uint32_t SetString(std::string_view name, std::string_view text) const;
    uint32_t SetDword(std::string_view name, uint32_t value) const;
    uint32_t GetValue(std::string_view name, RegistryValue& value) const;

    // Values and subkey names, in the order they were first created.
    uint32_t EnumValues(std::vector<RegistryValue>& values) const;
    uint32_t EnumSubKeys(std::vector<std::string>& names) const;

private:
    RegistryHive hive_ = RegistryHive::CurrentUser;
    std::string path_;
    bool open_ = false;
};

// Why a store operation of this thread could not read or write its store file:
// which file, and what the system or SQLite answered. The operations keep
// their Win32 results; this is for the messages of callers that show them.
// A store that does not exist is not a fault (it has no keys). Like errno,
// an operation that succeeds leaves the last fault as it was.
struct RegistryStoreFault {
    RegistryHive hive = RegistryHive::CurrentUser;
    std::string path;  // the database file
    bool writing = false;
    // "Permission denied", "not a registry store (file is not a database)", ...
    std::string cause;
};

std::optional<RegistryStoreFault> LastRegistryStoreFault();
void ClearRegistryStoreFault();
// "cannot read the registry store '/path': cause".
std::string DescribeRegistryStoreFault(const RegistryStoreFault& fault);

// Deletes a key with all its subkeys and values. kErrorFileNotFound when it
// does not exist; the root of a hive cannot be deleted (kErrorAccessDenied).
uint32_t DeleteRegistryTree(RegistryHive hive, std::string_view path);

}  // namespace platform
