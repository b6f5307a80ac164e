// The progress line of a range sweep, from the language library.
#pragma once

#include <string>

#include "caller/language_library.h"
#include "discovery/run_state.h"

namespace discovery {

// Language string: "Searching %1: %2 of %3 addresses asked".
inline constexpr unsigned kSweepProgressString = 411;

// The text with %1 the ranges, %2 the addresses asked and %3 all of them;
// empty when no sweep is active or the library has no such string. The
// placeholders are replaced as text, so a translation cannot make them
// anything else.
std::string SweepProgressText(const caller::LanguageLibrary& language, const SweepProgress& progress);

}  // namespace discovery
