// Reading a caller's configuration file in either of its forms: the binary
// archive that callers pass to the library, or its XML source.
#pragma once

#include <string>

namespace LDDM {
class CDiscoveryModule;
}

namespace tool {

// A file is taken for an XML document when its first character after an
// optional byte-order mark (UTF-8, UTF-16 LE or BE) and white space is '<';
// anything else, and a file that cannot be read, is taken for an archive.
bool LooksLikeXmlDocument(const std::string& path);

// Each loads `path` into `model` and returns an empty text on success, or
// why the file did not load.
std::string LoadXmlConfiguration(LDDM::CDiscoveryModule& model, const std::string& path);
std::string LoadArchiveConfiguration(LDDM::CDiscoveryModule& model, const std::string& path);
// Chooses the form by the file's content.
std::string LoadConfiguration(LDDM::CDiscoveryModule& model, const std::string& path);

}  // namespace tool
