// The one function a language library exports: the text of a string id, or
// null when the table has none. Texts are UTF-8, terminated, and live as long
// as the library stays loaded.
#pragma once

extern "C" {
using DiscoveryStringLookupFn = const char* (*)(unsigned id);
}

#define DISCOVERY_STRING_LOOKUP_SYMBOL "DiscoveryLookupString"
