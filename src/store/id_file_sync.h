// The application ID file of the current caller and its last-selected copy:
// copies between the two, and putting back the discovery dialog's snapshot.
#pragma once

#include "caller/caller.h"
#include "store/snmp_credentials.h"

namespace store {

// Copies between the application ID file A and its last-selected copy L of
// `caller`: mode 1 L over A, mode 2 A over L, mode 3 A to L only when L does
// not exist; other modes do nothing.
inline constexpr int kSyncRestoreApplicationFile = 1;
inline constexpr int kSyncKeepApplicationFile = 2;
inline constexpr int kSyncFirstCopy = 3;
void SyncLastSelectedIDFile(const caller::Caller& caller, int mode);

// When `idFileLoaded`, writes the snapshot back to its path; a failure is
// reported with "Unable to Generate IDFIle" (owned by `owner`), a success
// also makes it the last-selected copy (mode 2).
void RestoreIDFileSnapshot(const caller::Caller& caller, const IdFileSnapshot& snapshot, bool idFileLoaded,
                           void* owner = nullptr);

}  // namespace store
