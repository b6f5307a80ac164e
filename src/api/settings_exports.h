// The flows of the six exports that show the SNMP settings dialog.
#pragma once

#include <cstdint>

namespace api {

int32_t RunCallSNMPSettingsDlg(int32_t mode, int32_t allowV3);
int32_t RunCallSNMPSettingsDlgEx(const char* binPath, const char* folder);
int32_t RunCallSNMPSettingsDlgEx1(const char* binPath, void* hwndParent, const char* folder);
int32_t RunCallSNMPSettingsDlgFaxEx(const char* binPath, void* hDriver);
int32_t RunCallSNMPSettingsDlgFaxEx1(const char* binPath, void* hDriver, void* hwndParent);
int32_t RunCallSNMPSettingsDlgPDEx1(const char* binPath, void* hDriver, void* hwndParent,
                                    const char* iniPath);

}  // namespace api
