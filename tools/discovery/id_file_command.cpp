#include "command.h"

namespace tool {

int RunIdFileCommand(const Arguments&) { return 2; }

}  // namespace tool
