/*
 * Moves configuration data between a file descriptor and typed values through one fixed buffer.
 * When storing, the typed writers end in Write, which fills the buffer and has FlushBuffer empty
 * it. When loading, the typed readers end in Read, which has Fill refill it. Both directions share
 * the buffer and its end index, so one archive serves one mode only. A storing archive must be
 * closed, since the last bytes reach the file only then.
 */
#include "config/archive.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text_encoding.h"

namespace LDDM {

const char* ArchiveException::what() const noexcept {
    switch (cause_) {
        case Cause::EndOfFile:
            return "unexpected end of file";
        case Cause::ReadError:
            return "read error";
        case Cause::WriteError:
            return "write error";
    }
    return "archive error";
}

CArchive::CArchive(int fd, Mode mode, uint64_t fileSize)
    : fd_(fd), mode_(mode), fileSize_(fileSize), buffer_(kBufferSize) {}

// Does not flush: an archive destroyed without Close, as when serializing throws, drops whatever
// is still buffered.
CArchive::~CArchive() = default;

void CArchive::Close() {
    if (closed_) return;
    // Set before the flush, so a second call after a failed flush returns quietly instead of
    // writing again.
    closed_ = true;
    if (IsStoring()) FlushBuffer();
}

void CArchive::FlushBuffer() {
    size_t done = 0;
    while (done < bufferEnd_) {
        const ssize_t written = ::write(fd_, buffer_.data() + done, bufferEnd_ - done);
        // A signal that interrupts the write before any byte is out is no failure; the same bytes
        // are tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw ArchiveException(ArchiveException::Cause::WriteError);
        // The system may accept fewer bytes than asked, so the loop goes on from the first
        // unwritten one.
        done += static_cast<size_t>(written);
    }
    bufferEnd_ = 0;
}

void CArchive::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (bufferEnd_ == buffer_.size()) FlushBuffer();
        const size_t chunk = std::min(size, buffer_.size() - bufferEnd_);
        std::memcpy(buffer_.data() + bufferEnd_, bytes, chunk);
        bufferEnd_ += chunk;
        bytes += chunk;
        size -= chunk;
    }
}

// Discards the old buffer contents, so Read calls it only once every buffered byte is consumed. A
// short read is fine: Read loops until it has its size.
void CArchive::Fill() {
    bufferStart_ = 0;
    bufferEnd_ = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ArchiveException(ArchiveException::Cause::ReadError);
        if (got == 0) throw ArchiveException(ArchiveException::Cause::EndOfFile);
        bufferEnd_ = static_cast<size_t>(got);
        return;
    }
}

void CArchive::Read(void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        if (bufferStart_ == bufferEnd_) Fill();
        const size_t chunk = std::min(size, bufferEnd_ - bufferStart_);
        std::memcpy(bytes, buffer_.data() + bufferStart_, chunk);
        bufferStart_ += chunk;
        // Counts bytes handed out, not bytes fetched, so BytesLeft still includes what waits in
        // the buffer.
        position_ += chunk;
        bytes += chunk;
        size -= chunk;
    }
    // A file that grew while it was read must not let counts run past the
    // size measured at the start.
    if (position_ > fileSize_) fileSize_ = position_;
}

void CArchive::WriteU16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Write(bytes, 2);
}

void CArchive::WriteU32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    Write(bytes, 4);
}

void CArchive::WriteI32(int32_t value) {
    WriteU32(static_cast<uint32_t>(value));
}

void CArchive::WriteFlag(bool value) {
    WriteU8(value ? 1 : 0);
}

void CArchive::WriteCount(uint32_t count) {
    if (count < 0xFFFF) {
        WriteU16(static_cast<uint16_t>(count));
    } else {
        WriteU16(0xFFFF);
        // 0xFFFF is the escape, so 65535 itself needs the long form: FF FF, then FF FF 00 00.
        WriteU32(count);
    }
}

void CArchive::WriteString(std::string_view text) {
    const auto length = static_cast<uint32_t>(text.size());
    if (length < 0xFF) {
        // The limits keep the marker values free. A length of 300 becomes FF 2C 01; 65534 would
        // read back as the 16-bit text marker, so it takes the four-byte form.
        WriteU8(static_cast<uint8_t>(length));
    } else if (length < 0xFFFE) {
        WriteU8(0xFF);
        WriteU16(static_cast<uint16_t>(length));
    } else {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(length);
    }
    Write(text.data(), text.size());
}

void CArchive::WriteStringArray(const std::vector<std::string>& strings) {
    WriteCount(static_cast<uint32_t>(strings.size()));
    for (const auto& text : strings) WriteString(text);
}

uint8_t CArchive::ReadU8() {
    uint8_t value;
    Read(&value, 1);
    return value;
}

uint16_t CArchive::ReadU16() {
    uint8_t bytes[2];
    Read(bytes, 2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t CArchive::ReadU32() {
    uint8_t bytes[4];
    Read(bytes, 4);
    // Widening each byte before its shift keeps a top byte of 0x80 or more out of the sign bit of
    // int.
    return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

int32_t CArchive::ReadI32() {
    return static_cast<int32_t>(ReadU32());
}

bool CArchive::ReadFlag() {
    return ReadU8() != 0;
}

uint32_t CArchive::ReadCount() {
    uint32_t count = ReadU16();
    if (count == 0xFFFF) count = ReadU32();
    // Checked after the count's own bytes are consumed: with 10 bytes left, a count of 11 raises,
    // while 10 passes.
    if (count > BytesLeft()) throw ArchiveException(ArchiveException::Cause::EndOfFile);
    return count;
}

uint32_t CArchive::ReadStringLength(bool& wide) {
    wide = false;
    const uint8_t shortLength = ReadU8();
    if (shortLength < 0xFF) return shortLength;
    uint16_t mediumLength = ReadU16();
    // FF FE FF 05 therefore means 5 units, or 10 bytes of text. The marker is recognized once
    // only; after it, 0xFFFE is an ordinary length.
    if (mediumLength == 0xFFFE) {
        // 16-bit text: the length follows again, in the same forms.
        wide = true;
        const uint8_t wideShort = ReadU8();
        if (wideShort < 0xFF) return wideShort;
        mediumLength = ReadU16();
    }
    if (mediumLength < 0xFFFF) return mediumLength;
    return ReadU32();
}

std::string CArchive::ReadString() {
    bool wide = false;
    const uint32_t length = ReadStringLength(wide);
    // Doubled in 64 bits, because a length of 0x80000000 would wrap to 0 in 32 bits and slip past
    // the check below.
    const uint64_t bytes = wide ? uint64_t{length} * 2 : length;
    if (bytes > BytesLeft()) throw ArchiveException(ArchiveException::Cause::EndOfFile);
    if (!wide) {
        std::string text(length, '\0');
        Read(text.data(), length);
        return text;
    }
    std::vector<uint8_t> units(static_cast<size_t>(bytes));
    Read(units.data(), units.size());
    return platform::Utf16LeToUtf8(units.data(), length);
}

std::vector<std::string> CArchive::ReadStringArray() {
    const uint32_t count = ReadCount();
    std::vector<std::string> strings;
    // No reserve: memory grows with what is actually read, never with the count.
    for (uint32_t i = 0; i < count; ++i) strings.push_back(ReadString());
    return strings;
}

}  // namespace LDDM
