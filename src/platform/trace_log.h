// The trace log: one line per event for whoever needs to know what the
// library did (which exports were called, what each discovery run found and
// why a responder was or was not listed). It is off unless $DISCOVERY_TRACE
// names a sink, read once per process:
//
//   unset or empty  off: nothing is formatted or written
//   "stderr"        standard error
//   anything else   a file, appended to and created with mode 0600; an
//                   existing file of the user's is made 0600, one of another
//                   account that others may read is refused with a word on
//                   standard error; a symbolic link is refused, and a file
//                   that cannot be opened leaves the trace off without a
//                   word. A named pipe is written without waiting: a line
//                   that does not fit is dropped.
//
// Each line is "<UTC time to the millisecond> <pid> <thread id> <tag>
// <message>", e.g. "2026-12-24T04:10:00.123Z 4711 4712 [NEW_DISCOVERY]
// DoNetworkDiscovery", written with one write() so that lines of threads and
// processes sharing the sink never mix. The message keeps to its line:
// control characters become spaces, and it is cut to kTraceMessageLimit
// bytes, never inside a UTF-8 sequence.
//
// Traces go to a file anyone with the user's rights may read: no call may
// pass a password, key or community.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr const char* kTraceTag = "[NEW_DISCOVERY]";
inline constexpr const char* kTraceVariable = "DISCOVERY_TRACE";
inline constexpr const char* kTraceToStandardError = "stderr";
inline constexpr size_t kTraceMessageLimit = 1024;

// Whether traces are written, so that a caller can skip building a costly
// text for TraceLog.
bool TraceEnabled();

// The descriptor traces go to, -1 when the trace is off.
int TraceSinkDescriptor();
// For a module that links its own copy of this code: its traces go to the
// loading library's sink (`descriptor`, -1 for none) instead of one it would
// open itself.
void AdoptTraceSink(int descriptor);

// Formats one trace line with printf's rules and writes it to the sink.
// Leaves errno as it was.
void TraceLog(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
