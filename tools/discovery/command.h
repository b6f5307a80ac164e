// The subcommands of the discovery command. Each takes its own arguments
// (after the subcommand words) and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace tool {

using Arguments = std::vector<std::string>;

int RunRegCommand(const Arguments& args);
int RunConfigCommand(const Arguments& args);
int RunGetCommand(const Arguments& args);
int RunModelTypeCommand(const Arguments& args);
int RunControllerCommand(const Arguments& args);
int RunIdFileCommand(const Arguments& args);
int RunSettingsCommand(const Arguments& args);
int RunDiscoverCommand(const Arguments& args);
int RunDialogCommand(const Arguments& args);

}  // namespace tool
