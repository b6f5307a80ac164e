/*
 * Finds the reason by elimination: the ID file is checked with stat first, then the key file, and
 * the ID file's content is blamed when neither explains the failure.
 */
#include "id_file_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "key_file.h"

namespace tool {

std::string IdFileDecryptFailure(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::strerror(errno);
    if (std::string keyProblem =
            id_file_cipher::KeyFileProblem(id_file_cipher::LocateKeyFile(), /*willCreate=*/false);
        !keyProblem.empty())
        return keyProblem;
    return "not an intact ID file of the key in use (damaged, or written with another key)";
}

}  // namespace tool
