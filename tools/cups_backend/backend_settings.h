// The settings of the CUPS backend: which caller's discovery it runs and how
// long the whole run may take. A plain text file of `key = value` lines;
// blank lines and lines whose first non-blank character is '#' are skipped.
//
//   config = ARCHIVE        a configured caller's compiled configuration
//                           (an absolute path)
//   caller-mode = 141|163   a legacy discovery caller (default 163)
//   timeout = SECONDS       the bound of the whole run, 1 to 3600 (default 10)
//
// config and caller-mode exclude each other; a key may appear once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cups_backend {

inline constexpr const char* kDefaultSettingsFile = "/etc/discovery/cups-backend.conf";
// Names another settings file (tests, or cupsd's SetEnv).
inline constexpr const char* kSettingsFileVariable = "DISCOVERY_CUPS_CONFIG";
inline constexpr int32_t kDefaultCallerMode = 163;
// Below the 15 s that cupsd gives the backends of `lpinfo -v` by default,
// so that the devices found are listed before cupsd stops waiting.
inline constexpr int kDefaultRunTimeout = 10;
inline constexpr int kMinRunTimeout = 1;
inline constexpr int kMaxRunTimeout = 3600;

struct BackendSettings {
    std::string configPath;  // empty: the legacy caller of callerMode
    int32_t callerMode = kDefaultCallerMode;
    int timeoutSeconds = kDefaultRunTimeout;

    bool operator==(const BackendSettings&) const = default;
};

// Parses the text of a settings file; `source` names it in the messages. On
// a fault returns nothing and sets `error` to "SOURCE:LINE: why".
std::optional<BackendSettings> ParseBackendSettings(std::string_view text, const std::string& source,
                                                    std::string& error);

// The file of $DISCOVERY_CUPS_CONFIG when it is set and not empty, else the
// default file. A missing default file gives the defaults; a missing named
// file, one that cannot be read and one that does not parse give nothing
// and `error`.
std::optional<BackendSettings> LoadBackendSettings(std::string& error);

// The same for a given file; `mayBeMissing` makes a missing file the defaults.
std::optional<BackendSettings> LoadBackendSettingsFile(const std::string& path, bool mayBeMissing,
                                                       std::string& error);

}  // namespace cups_backend
