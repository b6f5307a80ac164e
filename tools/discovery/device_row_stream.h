// The device list of `discovery discover` written to a stream as the rows
// are listed: each row is written and flushed at once, so that a reader of a
// pipe sees it while the run goes on, and no row is kept for the output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "device_rows.h"
#include "discovery/discovery_window.h"

namespace tool {

enum class RowFormat { Tsv, JsonArray, JsonLines };

class DeviceRowStream {
public:
    DeviceRowStream(std::FILE* out, RowFormat format);

    // Writes and flushes `row`; false once a write has failed (nothing is
    // written after that).
    bool Write(const discovery::DiscoveredDevice& row);
    // Writes what completes the output of a whole run (the JSON array's
    // closing bracket); false when that or an earlier write failed. An
    // output that is not finished is left as it is: a cut JSON array stays
    // unterminated, so that no reader takes it for the whole list.
    bool Finish();

    size_t rows() const { return rows_; }
    // The errno of the write that failed, if one did.
    std::optional<int> error() const { return error_; }

private:
    bool Put(const std::string& text);

    std::FILE* out_;
    RowFormat format_;
    std::optional<DeviceRowsJsonArray> array_;
    size_t rows_ = 0;
    std::optional<int> error_;
};

}  // namespace tool
