// The net-snmp library, set up once per process for our use: no MIB files
// are read, no configuration files are read and nothing is written to the
// user's home directory or any persistent store.
#pragma once

#include <mutex>

namespace snmp {

// Initialises net-snmp on first call (thread-safe); later calls return at
// once. Every part of this layer that touches net-snmp calls it first.
void EnsureLibraryInitialised();

// net-snmp keeps process-wide state that it does not protect itself: request
// and message ids, statistics counters, the USM user list, the engine-time
// cache and key localisation. Every call into net-snmp that can touch that
// state holds this lock. It is held only around such calls, never while a
// request waits for its answer, so requests on different threads still wait
// in parallel.
std::mutex& LibraryMutex();

// For a module that links its own copy of this layer: from now on the two
// functions above are those of the library that loaded it (`initialise` and
// `mutex`), so that both copies set net-snmp up once and share one lock.
// Called before anything of the copy touches net-snmp.
void AdoptLibrary(void (*initialise)(), std::mutex* mutex);

}  // namespace snmp
