/* Opaque handle types shared by the library's public headers. The hosts of
 * this library were written against Win32 names; here both are plain
 * pointers that the library never dereferences unless it made them itself. */
#ifndef DISCOVERY_WIN32_TYPES_H
#define DISCOVERY_WIN32_TYPES_H

#ifndef DISCOVERY_NO_WIN32_TYPES
typedef void* HANDLE;
typedef void* HWND;
#endif

#endif
