#include "command.h"

#include <cstdio>

namespace tool {

int RunRegCommand(const Arguments& /*args*/) {
    std::fputs("discovery reg: not available yet\n", stderr);
    return 2;
}

}  // namespace tool
