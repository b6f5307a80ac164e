#include "discovery/sweep_progress_text.h"

#include <array>
#include <string_view>

namespace discovery {

std::string SweepProgressText(const caller::LanguageLibrary& language, const SweepProgress& progress) {
    if (!progress.active || !language) return {};
    const std::string pattern = language.String(kSweepProgressString);
    if (pattern.empty()) return {};
    const std::array<std::string, 3> values = {progress.ranges, std::to_string(progress.asked),
                                               std::to_string(progress.total)};
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '3') {
            text += values[static_cast<size_t>(pattern[i + 1] - '1')];
            ++i;
            continue;
        }
        text += pattern[i];
    }
    return text;
}

}  // namespace discovery
