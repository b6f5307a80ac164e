// Trace calls kept from the original code paths. The sink discards them, so no
// trace text is ever formatted or written; the format attribute still lets the
// compiler check every call's arguments.
#pragma once

namespace platform {

inline constexpr const char* kTraceTag = "[NEW_DISCOVERY]";

void TraceLog(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
