// Running an archive over a file: the open, lock, buffer and close steps that
// loading and storing a configuration share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "config/archive.h"

namespace LDDM {

// The largest archive that is loaded; a larger file is refused after fstat,
// before a byte of it is read. A configuration lists the product families of
// one maker: a family record takes some 30 bytes of numbers, flags and counts
// plus its texts (identification text, key, driver names) and about 13
// bytes per resource id, some 250 bytes with a dozen ids. Even 10,000
// families (a maker has dozens) come to under 3 MiB; the shipped examples
// are under 1 KiB. 16 MiB leaves room to spare and equals the XML source's
// limit (kMaxXmlSourceBytes): without the markup, the archive of a document
// is smaller than the document.
inline constexpr uint64_t kMaxArchiveBytes = uint64_t{16} << 20;

// How long a store waits for the exclusive lock of the file it replaces
// (held by another store) before it gives up as busy. A store holds it only
// while it writes and syncs a new file of at most a few MiB (well under a
// second even on a slow disk), and the exported calls wait on the host's
// thread, where a much longer wait would look like a hang.
inline constexpr std::chrono::milliseconds kDefaultArchiveLockWait{5000};

// The wait of every later load and store in the process (for tests, and for
// the discovery command's DISCOVERY_ARCHIVE_LOCK_WAIT_MS); negative values
// count as 0. Thread-safe.
void SetArchiveLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds ArchiveLockWait();

// How a load or a store ended.
enum class ArchiveFileStatus {
    Done,            // loaded or stored completely
    CannotOpen,      // no file name, or open or fstat failed (`error`)
    NotRegularFile,  // a folder, a pipe, a device: never read or waited on
    TooLarge,        // larger than kMaxArchiveBytes (`size`); nothing read
    Busy,            // storing: another program held the lock for the whole wait
    NotAnArchive,    // loading: the file ended early or a count or length cannot be satisfied
    ReadFailed,      // loading: the system reported a read error
    WriteFailed,     // storing: writing, syncing or renaming the new file failed (`error`, 0 if unknown)
};

struct ArchiveFileOutcome {
    ArchiveFileStatus status = ArchiveFileStatus::Done;
    int error = 0;      // errno of CannotOpen and, where known, WriteFailed
    uint64_t size = 0;  // the file's size, for TooLarge
    int result() const { return status == ArchiveFileStatus::Done ? 0 : 1; }
};

// Why a load or a store did not succeed, as a line for a user (empty after
// success): "not a complete configuration archive" tells a file that is
// not one from one that another program held, "busy: another program held
// the file locked for 5 s".
std::string DescribeArchiveFileOutcome(const ArchiveFileOutcome& outcome);

// Loading opens the file for reading only (never creating or truncating it),
// refuses it unless it is a regular file of at most kMaxArchiveBytes, and
// reads it without a lock: a store never changes a file in place, so what
// was opened is one whole archive, and no other program can keep a load
// waiting.
// Storing writes a new file beside the target and renames it into place, so
// the target is either the old file or the complete new one; stores take
// turns on the exclusive lock of an existing target, waiting up to
// ArchiveLockWait for it.
// `serialize` runs with the archive. After a failed load the model holds what
// was read before the failure.
ArchiveFileOutcome SerializeArchiveFile(const char* path, CArchive::Mode mode,
                                        const std::function<void(CArchive&)>& serialize);

}  // namespace LDDM
