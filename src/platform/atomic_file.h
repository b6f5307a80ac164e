// Whole-file replacement that a crash or a failed write never leaves half
// done: the content goes to a temporary file beside the target, is flushed to
// disk, and then takes the target's name in one rename (or link).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// How the finished file takes the target's name.
enum class AtomicPlacement {
    Replace,    // rename over whatever regular file is there
    CreateNew,  // link into place; fails with EEXIST when the target exists
};

// The outcome of an atomic write: on failure the errno of the step that
// failed and the path that step worked on.
struct AtomicWriteResult {
    int error = 0;
    std::string path;

    explicit operator bool() const { return error == 0; }
    // "<path>: <reason>", empty on success.
    std::string Describe() const;
};

// Fills the open temporary file; returns 0, or the errno that abandons the write.
using ContentWriter = std::function<int(int fd)>;

// Writes a temporary file in the target's folder (created exclusively, given
// exactly `mode`), lets `write` fill it, syncs it, puts it in place and syncs
// the folder. On any failure the temporary file is removed, the target is as
// it was and the result says why. The target path is used as given: a caller
// that wants a link's file replaced resolves the link first. The temporary
// file is "<target>.tmp-<pid>-XXXXXX"; each write first removes those of
// the same target whose writer no longer runs (left by a crash or a kill).
AtomicWriteResult WriteFileAtomically(const std::string& target, mode_t mode, const ContentWriter& write,
                                      AtomicPlacement placement = AtomicPlacement::Replace);
AtomicWriteResult WriteFileAtomically(const std::string& target, std::string_view content, mode_t mode,
                                      AtomicPlacement placement = AtomicPlacement::Replace);

}  // namespace platform
