#include "command.h"

namespace tool {

int RunGetCommand(const Arguments&) { return 2; }
int RunModelTypeCommand(const Arguments&) { return 2; }
int RunControllerCommand(const Arguments&) { return 2; }

}  // namespace tool
