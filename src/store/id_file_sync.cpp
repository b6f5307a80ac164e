#include "store/id_file_sync.h"

#include "caller/caller.h"
#include "platform/file_system.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"

namespace store {

void SyncLastSelectedIDFile(const caller::Caller& caller, int mode) {
    const CSNMPRegistry registry(caller);
    const std::string application = registry.ApplicationIdFilePath();
    const std::string lastSelected = registry.LastSelectedIdFileCopyPath();
    switch (mode) {
        case kSyncRestoreApplicationFile:
            platform::CopyFileOver(lastSelected, application);
            break;
        case kSyncKeepApplicationFile:
            platform::CopyFileOver(application, lastSelected);
            break;
        case kSyncFirstCopy:
            if (!platform::PathExists(lastSelected)) platform::CopyFileOver(application, lastSelected);
            break;
        default:
            break;
    }
}

void RestoreIDFileSnapshot(const caller::Caller& caller, const IdFileSnapshot& snapshot, bool idFileLoaded,
                           void* owner) {
    if (!idFileLoaded) return;
    if (!EncryptIdFile(caller, snapshot.idFilePath, snapshot.items)) {
        ReportIdFileNotGenerated(owner);
        return;
    }
    SyncLastSelectedIDFile(caller, kSyncKeepApplicationFile);
}

}  // namespace store
