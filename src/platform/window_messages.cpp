/*
 * Numbers names from a mutex-guarded map that lives as long as the process, keyed by the
 * lower-cased name.
 */
#include "platform/window_messages.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace platform {

unsigned RegisterWindowMessage(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, unsigned> numbers;
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::lock_guard lock(mutex);
    if (auto it = numbers.find(folded); it != numbers.end()) return it->second;
    // Entries are not removed, so the size is the next free offset: 0xC000 first, then 0xC001, up
    // to 0xFFFF.
    const unsigned number = kFirstRegisteredMessage + static_cast<unsigned>(numbers.size());
    if (number > 0xFFFF) return 0;
    numbers.emplace(std::move(folded), number);
    return number;
}

}  // namespace platform
