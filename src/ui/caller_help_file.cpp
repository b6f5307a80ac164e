#include "ui/caller_help_file.h"

#include "platform/environment.h"
#include "store/settings_locations.h"

namespace ui {

namespace {

constexpr unsigned kHelpFileString = 185;
constexpr const char* kHelpResource = "HELP";

}  // namespace

std::optional<QString> CallerHelpFile(const caller::Caller& caller, const caller::LanguageLibrary& language) {
    unsigned id = kHelpFileString;
    if (caller.IsConfigured()) {
        const int32_t configured = caller.ResId(kHelpResource);
        if (configured < 0) return std::nullopt;
        id = static_cast<unsigned>(configured);
    }
    const std::string path = store::DataFileRelativePath(language.String(id));
    return QString::fromStdString(platform::FileSystemPath(path));
}

}  // namespace ui
