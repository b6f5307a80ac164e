// Running an archive over a file: the open, lock, buffer and close steps that
// loading and storing a configuration share.
#pragma once

#include <functional>

#include "config/archive.h"

namespace LDDM {

// Loading opens the file for reading only (never creating or truncating it).
// Storing writes a new file beside the target and renames it into place, so
// the target is either the old file or the complete new one. Both refuse a
// file that another opener holds locked. `serialize` runs with the archive;
// any failure (cannot open, end of file, read or write error, memory
// exhausted) gives 1, success 0. After a failed load the model holds what was
// read before the failure.
int SerializeArchiveFile(const char* path, CArchive::Mode mode,
                         const std::function<void(CArchive&)>& serialize);

}  // namespace LDDM
