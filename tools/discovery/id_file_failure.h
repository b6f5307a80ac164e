// Why an ID file did not decrypt, in words for the user: the cipher module
// only says that it failed.
#pragma once

#include <string>

namespace tool {

// The reason, after the module failed to decrypt `file`: the file itself
// cannot be read, the key file is refused (its mode, owner, size, or it is
// missing), or the file is not an intact ID file of the key in use.
std::string IdFileDecryptFailure(const std::string& file);

}  // namespace tool
