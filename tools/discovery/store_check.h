// Before a command reads its settings: a registry store that is there but
// cannot be read would leave the command on defaults without a word (the
// library's readers only say "not stored"), so the command looks first.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/registry.h"

namespace tool {

// Opens each store as every store operation does. For each that exists but
// cannot be read, prints "discovery COMMAND: cannot read the registry store
// 'PATH': CAUSE" on standard error. True when every one can be read; a store
// that does not exist yet can (it has no keys).
bool RegistryStoresReadable(const char* command,
                            std::initializer_list<platform::RegistryHive> hives = {
                                platform::RegistryHive::CurrentUser, platform::RegistryHive::LocalMachine});

// After the command has read its settings: prints the store fault that a read
// met since `ClearRegistryStoreFault`, if any; false then.
bool NoRegistryStoreFault(const char* command);

}  // namespace tool
