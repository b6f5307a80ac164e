// The option parser the subcommands share, on glibc's getopt_long.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command.h"

namespace tool {

struct OptionDefinition {
    const char* name;    // the long name, without "--"
    char shortName = 0;  // 0: long form only
    bool takesValue = false;
};

struct ParsedArguments {
    bool help = false;  // --help or -h was given; nothing else was looked at after it
    // The options given, by long name, in command-line order.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;

    bool Has(const std::string& name) const;
    // The last value given for `name`.
    std::optional<std::string> Value(const std::string& name) const;
};

// Parses `args` (after the subcommand words) against the `known` options; --help and -h
// are always known. On a usage error sets `error` to its reason (without the
// command's name) and returns false.
bool ParseArguments(const Arguments& args, const std::vector<OptionDefinition>& known,
                    ParsedArguments& parsed, std::string& error);

// Prints "discovery COMMAND: REASON" and the usage line on standard error;
// returns the usage exit code, 2.
int UsageError(const char* command, const std::string& reason, const char* usage);

// `text` as a whole decimal number in [low, high].
std::optional<long> ParseNumber(const std::string& text, long low, long high);
// The value paired with the name that matches `text` ignoring case.
std::optional<int> ParseChoice(const std::string& text,
                               std::initializer_list<std::pair<const char*, int>> choices);

}  // namespace tool
