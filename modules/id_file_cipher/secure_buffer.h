// A fixed-size buffer for secrets: guarded memory from libsodium that is
// wiped when the buffer is freed.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace id_file_cipher {

class SecureBuffer {
public:
    // Zero-filled; empty (false) when the memory could not be had.
    explicit SecureBuffer(size_t size) : data_(static_cast<uint8_t*>(sodium_malloc(size))), size_(size) {
        if (data_) std::memset(data_, 0, size_);
    }
    ~SecureBuffer() {
        if (data_) sodium_free(data_);  // wipes before freeing
    }
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_;
    size_t size_;
};

}  // namespace id_file_cipher
