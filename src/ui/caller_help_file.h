// The help file of a caller: beside the library (else where an
// installation keeps it, see DataFileRelativePath), named by language string
// 185, or in configuration mode by the string the configuration stores under
// "HELP".
#pragma once

#include <QString>
#include <optional>

#include "caller/caller.h"
#include "caller/language_library.h"

namespace ui {

// nullopt for a configuration without a "HELP" string.
std::optional<QString> CallerHelpFile(const caller::Caller& caller, const caller::LanguageLibrary& language);

}  // namespace ui
