// Win32 error numbers returned by the platform stand-ins, so that code ported
// from the Windows library compares results exactly as it did there.
#pragma once

#include <cerrno>
#include <cstdint>

namespace platform::win32 {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorOutOfMemory = 14;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorKeyDeleted = 1018;
inline constexpr uint32_t kErrorRegistryIo = 1016;
inline constexpr uint32_t kErrorInvalidPrinterName = 1801;

// The Win32 error that a failed system call's errno stands for.
inline uint32_t ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kErrorPathNotFound;
        case ENOMEM:
            return kErrorOutOfMemory;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case EINVAL:
            return kErrorInvalidParameter;
        default:
            return kErrorAccessDenied;
    }
}

}  // namespace platform::win32
