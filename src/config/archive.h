// CArchive: the serialization stream of the configuration files. It writes and
// reads the primitive encodings of the stored format (little-endian):
//   i32          4 bytes
//   flag         1 byte, written 0 or 1, any nonzero byte reads as true
//   count        below 0xFFFF: 2 bytes; else 0xFFFF and 4 bytes
//   string       length L then L bytes: L < 255 one byte; L < 0xFFFE the byte
//                0xFF and 2 bytes; else 0xFF, 0xFFFF and 4 bytes. On reading,
//                0xFF 0xFFFE marks 16-bit text: a length in the same forms,
//                counting UTF-16 code units, then 2 * L bytes of UTF-16LE,
//                converted to UTF-8.
// Failures (early end of file, read or write errors) raise ArchiveException;
// the file operation that owns the archive turns them into its result. A
// count or length larger than the bytes left in the file cannot be satisfied
// and raises end of file at once, before anything is allocated for it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace LDDM {

class ArchiveException : public std::exception {
public:
    enum class Cause { EndOfFile, ReadError, WriteError };
    explicit ArchiveException(Cause cause) : cause_(cause) {}
    Cause cause() const { return cause_; }
    const char* what() const noexcept override;

private:
    Cause cause_;
};

class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    static constexpr size_t kBufferSize = 4096;

    // Works on an open file descriptor positioned at its start; the archive
    // does not close it. For loading, `fileSize` bounds every count read.
    CArchive(int fd, Mode mode, uint64_t fileSize);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return mode_ == store; }
    bool IsLoading() const { return mode_ == load; }

    // Writes out what is buffered (storing); raises on a write error.
    void Close();

    void WriteI32(int32_t value);
    void WriteFlag(bool value);
    void WriteCount(uint32_t count);
    void WriteString(std::string_view text);
    void WriteStringArray(const std::vector<std::string>& strings);

    int32_t ReadI32();
    bool ReadFlag();
    // A count of elements of at least one byte each: raises end of file when
    // the count exceeds the bytes left.
    uint32_t ReadCount();
    std::string ReadString();
    std::vector<std::string> ReadStringArray();

    uint64_t BytesLeft() const { return fileSize_ - position_; }

private:
    void Write(const void* data, size_t size);
    void Read(void* data, size_t size);
    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    void WriteU8(uint8_t value) { Write(&value, 1); }
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);
    // The length of a stored string and whether it counts 16-bit units.
    uint32_t ReadStringLength(bool& wide);
    void Fill();
    void FlushBuffer();

    int fd_;
    Mode mode_;
    uint64_t fileSize_;
    uint64_t position_ = 0;  // bytes consumed from the file (loading)
    std::vector<uint8_t> buffer_;
    size_t bufferStart_ = 0;
    size_t bufferEnd_ = 0;
    bool closed_ = false;
};

}  // namespace LDDM
