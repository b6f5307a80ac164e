#include "api/call_frame.h"

#include <string>

#include "caller/caller.h"
#include "config/discovery_module.h"
#include "discovery/Discovery.h"
#include "discovery/Spooler.h"
#include "platform/win32_errors.h"

namespace api {

bool LoadCallerConfiguration(const char* binPath) {
    LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();
    return model && model->LoadArchive(binPath) == 0;
}

uint8_t SnmpV3PermissionFromConfiguration() {
    return caller::Caller::ForLoadedConfiguration().v3Allowed() ? 1 : 0;
}

int32_t CheckPrinterData(void* hDriver) {
    std::string valueName = kDefaultCommunityValueName;
    if (const LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance()) {
        if (std::string configured = model->GetCheck("COMMUNITY_NAME"); !configured.empty())
            valueName = std::move(configured);
    }
    uint8_t community[260] = {};
    uint32_t needed = 0;
    const uint32_t rc =
        GetPrinterDataA(hDriver, valueName.c_str(), nullptr, community, sizeof community - 1, &needed);
    switch (rc) {
        case platform::win32::kErrorSuccess:
        case platform::win32::kErrorMoreData:
        // A missing or overlong value still proves that the handle works.
        case platform::win32::kErrorFileNotFound:
            return LD_ERROR_SUCCESS;
        case platform::win32::kErrorInvalidHandle:
            return LD_ERROR_DRIVER_NULL;
        default:
            return LD_ERROR_OTHER_VALUE;
    }
}

}  // namespace api
