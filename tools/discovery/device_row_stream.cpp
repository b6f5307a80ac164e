#include "device_row_stream.h"

#include <cerrno>

namespace tool {

DeviceRowStream::DeviceRowStream(std::FILE* out, RowFormat format) : out_(out), format_(format) {
    if (format_ == RowFormat::JsonArray) array_.emplace();
}

bool DeviceRowStream::Write(const discovery::DiscoveredDevice& row) {
    if (error_) return false;
    switch (format_) {
        case RowFormat::Tsv:
            if (!Put(DeviceRowTsv(row))) return false;
            break;
        case RowFormat::JsonArray:
            if (!Put(array_->Row(row))) return false;
            break;
        case RowFormat::JsonLines:
            if (!Put(DeviceRowJsonLine(row))) return false;
            break;
    }
    ++rows_;
    return true;
}

bool DeviceRowStream::Finish() {
    if (error_) return false;
    return array_ ? Put(array_->End()) : Put({});
}

bool DeviceRowStream::Put(const std::string& text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
        // A stream without an errno of its own (a closed one) says why as EIO.
        error_ = errno ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace tool
