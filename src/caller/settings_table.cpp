#include "caller/settings_table.h"

#include <array>
#include <cstring>
#include <string>

#include "caller/language_library.h"
#include "caller/string_ids.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"

namespace caller {

namespace {

using platform::RegistryAccess;
using platform::RegistryHive;
using platform::RegistryKey;

constexpr int kKeyPathBufferSize = 260;

constexpr std::array<SettingRow, 124> kSettings = {{
    {1, "JobWatchRefresh", 30000},
    {2, "JobsViewRefresh", 10000},
    {3, "SummaryViewRefresh", 60000},
    {4, "StartUp", 1},
    {5, "NotifyOnJobComplete", 1},
    {6, "NotifyOnJobPrivateHeld", 1},
    {7, "NotifyOnJobProofHeld", 1},
    {8, "NotifyOnJobFaxComplete", 1},
    {9, "NotifyOnJobCancelled", 1},
    {10, "NotifyOnJobUnserviceable", 1},
    {11, "NotifyOnJobFaxFailed", 1},
    {12, "NotifyOnJobInvalidHeld", 1},
    {13, "NotifyOnPrinterPaperJam", 1},
    {14, "NotifyOnPrinterOffline", 1},
    {15, "NotifyOnPrinterPaperEmpty", 1},
    {16, "NotifyOnPrinterPaperFull", 1},
    {17, "NotifyOnPrinterCoverOpen", 1},
    {18, "NotifyOnPrinterRequiresAttn", 1},
    {19, "NotifyOnPrinterTonerLow", 1},
    {20, "NotifyOnPrinterTonerEmpty", 1},
    {21, "NotifyOnPrinterWasteTonerFull", 1},
    {22, "SubmissionTimeOutInMinutes", 10},
    {23, "JobWatchEnabled", 1},
    {24, "NotifyByPopup", 1},
    {25, "NotifyByAudio", 0},
    {26, "DebugCriticalSections", 0},
    {27, "PrinterInfoPosX", -1},
    {28, "PrinterInfoPosY", -1},
    {29, "PrinterInfoWidth", 0},
    {30, "PrinterInfoHeight", 0},
    {31, "SnapAllColumns", 0},
    {32, "GodMode", 0},
    {33, "AutoSummaryResize", 1},
    {34, "UseFuzzyColumnDefaults", 1},
    {35, "CurrentJobsCol0", -1},
    {36, "CurrentJobsCol1", -1},
    {37, "CurrentJobsCol2", -1},
    {38, "CurrentJobsCol3", -1},
    {39, "CurrentJobsCol4", -1},
    {40, "CurrentJobsCol5", -1},
    {41, "CurrentJobsCol6", -1},
    {42, "CurrentJobsCol7", -1},
    {43, "CurrentJobsCol8", -1},
    {44, "CurrentJobsCol9", -1},
    {45, "PrivateJobsCol0", -1},
    {46, "PrivateJobsCol1", -1},
    {47, "PrivateJobsCol2", -1},
    {48, "PrivateJobsCol3", -1},
    {49, "PrivateJobsCol4", -1},
    {50, "PrivateJobsCol5", -1},
    {51, "PrivateJobsCol6", -1},
    {52, "PrivateJobsCol7", -1},
    {53, "PrivateJobsCol8", -1},
    {54, "PrivateJobsCol9", -1},
    {55, "ProofJobsCol0", -1},
    {56, "ProofJobsCol1", -1},
    {57, "ProofJobsCol2", -1},
    {58, "ProofJobsCol3", -1},
    {59, "ProofJobsCol4", -1},
    {60, "ProofJobsCol5", -1},
    {61, "ProofJobsCol6", -1},
    {62, "ProofJobsCol7", -1},
    {63, "ProofJobsCol8", -1},
    {64, "ProofJobsCol9", -1},
    {65, "ScheduledJobsCol0", -1},
    {66, "ScheduledJobsCol1", -1},
    {67, "ScheduledJobsCol2", -1},
    {68, "ScheduledJobsCol3", -1},
    {69, "ScheduledJobsCol4", -1},
    {70, "ScheduledJobsCol5", -1},
    {71, "ScheduledJobsCol6", -1},
    {72, "ScheduledJobsCol7", -1},
    {73, "ScheduledJobsCol8", -1},
    {74, "ScheduledJobsCol9", -1},
    {75, "FaxJobsCol0", -1},
    {76, "FaxJobsCol1", -1},
    {77, "FaxJobsCol2", -1},
    {78, "FaxJobsCol3", -1},
    {79, "FaxJobsCol4", -1},
    {80, "FaxJobsCol5", -1},
    {81, "FaxJobsCol6", -1},
    {82, "FaxJobsCol7", -1},
    {83, "FaxJobsCol8", -1},
    {84, "FaxJobsCol9", -1},
    {85, "BoxJobsCol0", -1},
    {86, "BoxJobsCol1", -1},
    {87, "BoxJobsCol2", -1},
    {88, "BoxJobsCol3", -1},
    {89, "BoxJobsCol4", -1},
    {90, "BoxJobsCol5", -1},
    {91, "BoxJobsCol7", -1},
    {92, "BoxJobsCol8", -1},
    {93, "BoxJobsCol9", -1},
    {94, "DiscoveryIsVirgin", 1},
    {95, "DiscoveryTimeoutInMilliseconds", 100},
    {96, "PrinterInfoOpen", 0},
    {97, "DoIpxDiscovery", 1},
    {98, "DoIpDiscovery", 1},
    {101, "DoIpDiscoveryUseSubnet", 1},
    {102, "DoIpDiscoveryRangeFrom", 0},
    {103, "DoIpDiscoveryRangeTo", 0},
    {104, "DoIpDiscoveryIPV6RangeFrom", 0},
    {105, "DoIpDiscoveryIPV6RangeTo", 0},
    {106, "JobActionExpirationInRefreshes", 10},
    {107, "SNMPTimeoutInHundredthOfASecond", 2000},
    {108, "SNMPRetries", 3},
    {109, "SNMPNoConnnectTimeoutInHundredthOfASecond", 1000},
    {110, "JobShowUnknownStateJobs", 0},
    {111, "MajorNetwareClientRequiredNT", 4},
    {112, "MinorNetwareClientRequiredNT", 60},
    {113, "MajorNetwareClientRequired9X", 3},
    {114, "MinorNetwareClientRequired9X", 10},
    {115, "ConnectionFailureTicks", 2},
    {116, "BoxJobsCol0Larch", -1},
    {117, "BoxJobsCol1Larch", -1},
    {118, "BoxJobsCol2Larch", -1},
    {119, "BoxJobsCol3Larch", -1},
    {120, "BoxJobsCol4Larch", -1},
    {121, "BoxJobsCol5Larch", -1},
    {122, "BoxJobsCol6Larch", -1},
    {123, "BoxJobsCol7Larch", -1},
    {124, "BoxJobsCol8Larch", -1},
    {125, "BoxJobsCol9Larch", -1},
    {126, "DiscoverySweepRate", 2000},
}};

// The key path of a location, read from the language library.
std::string KeyPath(const LanguageLibrary& language, unsigned stringId) {
    return language.String(stringId, kKeyPathBufferSize);
}

}  // namespace

std::span<const SettingRow> SettingsTable() {
    return kSettings;
}

// A linear search, since the gap in the ids rules out direct indexing. The pointer refers to the
// static table and stays valid for the whole run.
const SettingRow* FindSetting(int32_t id) {
    for (const SettingRow& row : kSettings) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

unsigned SettingsKeyStringId(int location) {
    switch (location) {
        case kLocationJobWatch:
            return strings::kJobWatchSettingsKey;
        case kLocationLocal:
            return strings::kLocalSettingsKey;
        default:
            // Locations 3 and 4 share this key, as does any unlisted number such as 0.
            return strings::kDiscoverySettingsKey;
    }
}

int32_t GetSettingInt(const Caller& caller, int32_t id, int location) {
    const LanguageLibrary language = caller.LoadLanguageLibrary();
    if (!language) {
        ReportLanguageLibraryMissing();
        return 0;
    }
    const SettingRow* row = FindSetting(id);
    RegistryKey key;
    if (row && RegistryKey::Open(RegistryHive::CurrentUser, KeyPath(language, SettingsKeyStringId(location)),
                                 RegistryAccess::Read, key) == platform::win32::kErrorSuccess) {
        uint8_t bytes[4] = {};
        uint32_t size = sizeof bytes;
        if (key.QueryValue(row->name, nullptr, bytes, &size) == platform::win32::kErrorSuccess) {
            return static_cast<int32_t>(bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
                                        (uint32_t{bytes[3]} << 24));
        }
    }
    return row ? row->defaultValue : 0;
}

void GetSettingString(const Caller& caller, int32_t id, char* buffer, size_t bufferSize, int location) {
    if (!buffer || bufferSize == 0) return;
    std::memset(buffer, 0, bufferSize);
    const LanguageLibrary language = caller.LoadLanguageLibrary();
    if (!language) {
        ReportLanguageLibraryMissing();
        return;
    }
    const SettingRow* row = FindSetting(id);
    if (!row) return;
    RegistryKey key;
    if (RegistryKey::Open(RegistryHive::CurrentUser, KeyPath(language, SettingsKeyStringId(location)),
                          RegistryAccess::Read, key) != platform::win32::kErrorSuccess &&
        location == kLocationJobWatch) {
        RegistryKey::Open(RegistryHive::CurrentUser, KeyPath(language, strings::kDiscoverySettingsKey),
                          RegistryAccess::Read, key);
    }
    if (!key.IsOpen()) return;
    auto size = static_cast<uint32_t>(bufferSize);
    const uint32_t rc = key.QueryValue(row->name, nullptr, reinterpret_cast<uint8_t*>(buffer), &size);
    // A value that fills the whole buffer without its terminator would leave
    // the text unterminated; it does not fit, like a longer one.
    if (rc != platform::win32::kErrorSuccess || (size == bufferSize && buffer[bufferSize - 1] != '\0'))
        std::memset(buffer, 0, bufferSize);
}

namespace {

void StoreSetting(const Caller& caller, int32_t id, int location, uint32_t type, const uint8_t* data,
                  uint32_t size) {
    const LanguageLibrary language = caller.LoadLanguageLibrary();
    if (!language) {
        ReportLanguageLibraryMissing();
        return;
    }
    const SettingRow* row = FindSetting(id);
    if (!row) return;
    RegistryKey key;
    if (RegistryKey::Open(RegistryHive::CurrentUser, KeyPath(language, SettingsKeyStringId(location)),
                          RegistryAccess::Write, key) != platform::win32::kErrorSuccess)
        return;
    key.SetValue(row->name, type, data, size);
}

}  // namespace

void SetSettingString(const Caller& caller, int32_t id, const char* text, int location) {
    if (!text) text = "";
    StoreSetting(caller, id, location, platform::kRegSz, reinterpret_cast<const uint8_t*>(text),
                 static_cast<uint32_t>(std::strlen(text) + 1));
}

void SetSettingInt(const Caller& caller, int32_t id, int32_t value, int location) {
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    StoreSetting(caller, id, location, platform::kRegDword, bytes, 4);
}

}  // namespace caller
