// CreateEvent by name, as far as a single-instance guard needs it: whether an
// event of that name already exists, across the processes of the user. The
// event cannot be set or waited for.
//
// A named event is an open file description of `<name>.event` in the runtime
// folder (runtime_folder.h) holding a shared lock on the whole file. The
// first holder takes the lock exclusively before sharing it, so a creator
// finds out whether anyone else holds it. The event exists as long as one
// handle to it is open, in any process; the kernel drops a process's locks
// when it ends, so a holder that crashed never blocks the next one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/win32_errors.h"

namespace platform {

class NamedEvent {
public:
    // Creates the event `name`, or opens it when it exists (alreadyExisted()).
    // Names compare as written, case included. An empty name makes an
    // unnamed event, which no other Create finds.
    static NamedEvent Create(std::string_view name);

    NamedEvent() = default;  // holds nothing
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    ~NamedEvent() = default;

    // A handle was returned, created or opened.
    bool valid() const { return valid_; }
    // The event existed before: another handle, here or in another process,
    // is open (ERROR_ALREADY_EXISTS). The handle is valid all the same.
    bool alreadyExisted() const { return error_ == win32::kErrorAlreadyExists; }
    // 0, kErrorAlreadyExists, or why no handle was returned (a Win32 error).
    uint32_t error() const { return error_; }
    // Without a handle, the cause in words for a message; empty otherwise.
    const std::string& why() const { return why_; }
    // Closes the handle; the event ends with the last one.
    void Close();

private:
    NamedEvent(FileDescriptor lock, uint32_t error) : lock_(std::move(lock)), valid_(true), error_(error) {}
    static NamedEvent Failed(uint32_t error, std::string why);

    FileDescriptor lock_;  // nothing for an unnamed event
    bool valid_ = false;
    uint32_t error_ = 0;
    std::string why_;
};

// The file name of the event `name`: every byte outside [A-Za-z0-9_-]
// percent-encoded, then ".event". Distinct names give distinct file names,
// and none leaves the folder or is hidden.
std::string EventFileName(std::string_view name);

}  // namespace platform
