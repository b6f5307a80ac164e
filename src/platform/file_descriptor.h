// An owned POSIX file descriptor, and whole reads and writes on one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Closes its descriptor when it goes away; -1 holds nothing. A move hands the
// descriptor over and leaves the source holding nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes what it holds and takes `fd`.
    void Reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release();
    // Closes now and tells whether the close went well: a late write error
    // of a file shows here.
    bool Close();

private:
    int fd_;
};

// Reads to the end of the file into `text`; false on a read error.
bool ReadAll(int fd, std::string& text);
// Writes all of `data`, across short writes and interruptions.
bool WriteAll(int fd, std::string_view data);

// How many more descriptors a pool of sockets may take: half of those the
// process has left under its soft limit (the host's own files count against
// it too), at most `most`, at least 1; `most` without a limit.
size_t HalfTheFreeFileDescriptors(size_t most);

}  // namespace platform
