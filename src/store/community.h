// The SNMPv1/v2c read community of a caller: the current user's community in
// the driver INI file, and the call's community that a configured caller's
// requests carry when its configuration asks for one of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "caller/caller.h"

namespace store {

// The INI value (in the user's section) that holds the community.
inline constexpr const char* kCommunityNameValue = "SNMPCommunityName";

// The community of the call (cut to kCommunityLimit) when the caller's
// requests carry one of their own (caller::Caller::UsesCallCommunity) and
// the call has one; nullopt otherwise, and the request keeps its default.
std::optional<std::string> CallCommunityFor(const caller::Caller& caller);

// A read community is at most this many bytes; a longer one is cut at a
// character boundary when it is read or stored.
inline constexpr size_t kCommunityLimit = 259;
// `community` cut to kCommunityLimit bytes at a character boundary.
std::string BoundedCommunity(std::string community);

// The current user's read community from the driver INI file (the
// configuration's language library, beside this library, names it): the
// "SNMPCommunityName" key of the user's own section when it is there and not
// empty, else the default community; "NULL" when the profile does not expand.
std::string ReadCommName();

}  // namespace store
