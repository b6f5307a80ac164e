// The net-snmp library, set up once per process for our use: no MIB files
// are read, no configuration files are read and nothing is written to the
// user's home directory or any persistent store.
#pragma once

namespace snmp {

// Initialises net-snmp on first call (thread-safe); later calls return at
// once. Every part of this layer that touches net-snmp calls it first.
void EnsureLibraryInitialised();

}  // namespace snmp
