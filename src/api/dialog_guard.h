// The single-instance guard of the discovery dialog: a named event whose name
// is a string of the caller's language library, held for as long as the
// dialog is open, so that a second discovery dialog of the user, in this
// process or another, is refused meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "caller/caller.h"
#include "platform/named_event.h"

namespace api {

// The language string that names the event.
inline constexpr unsigned kDialogGuardEventString = 324;
inline constexpr int kDialogGuardNameBuffer = 256;

// The event's name for `caller`: string 324 of the caller's language
// library; empty when the library or the string is missing (the guard then
// does not apply).
std::string DialogGuardName(const caller::Caller& caller);

inline constexpr const char* kNoGuardText = "The discovery dialog cannot open: ";

// The held event, or nullopt when another dialog holds it or no handle could
// be made (told in a message box, with the cause): the dialog must not open.
std::optional<platform::NamedEvent> AcquireDialogGuard(const caller::Caller& caller);

}  // namespace api
