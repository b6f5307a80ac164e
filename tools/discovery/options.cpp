// The subcommands parse their options with getopt_long rather than a library
// of their own: it is the syntax users know from snmpget and ip, both
// "--opt=value" and "--opt value" work, and it brings no dependency. The
// optstring starts with '+' so that getopt never reorders the arguments; the
// positional arguments are collected in place, one at a time, so that
// options may still follow them ("get ADDRESS OID --version 3") and "--"
// ends the options.
#include "options.h"

#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tool {

namespace {

// getopt_long's value for an option without a short name.
constexpr int kLongOnly = 0x100;

// What getopt_long returns for the option at `index` of the known ones.
int ValueOf(const OptionDefinition& definition, size_t index) {
    return definition.shortName ? definition.shortName : kLongOnly + static_cast<int>(index);
}

}  // namespace

bool ParsedArguments::Has(const std::string& name) const {
    for (const auto& option : options)
        if (option.first == name) return true;
    return false;
}

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
    std::optional<std::string> value;
    for (const auto& option : options)
        if (option.first == name) value = option.second;
    return value;
}

bool ParseArguments(const Arguments& args, const std::vector<OptionDefinition>& given,
                    ParsedArguments& parsed, std::string& error) {
    std::vector<OptionDefinition> known = given;
    known.push_back({"help", 'h', false});

    std::string shortOptions = "+:";
    std::vector<option> longOptions;
    for (size_t i = 0; i < known.size(); ++i) {
        const OptionDefinition& definition = known[i];
        if (definition.shortName) {
            shortOptions += definition.shortName;
            if (definition.takesValue) shortOptions += ':';
        }
        longOptions.push_back({definition.name, definition.takesValue ? required_argument : no_argument,
                               nullptr, ValueOf(definition, i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    const auto definitionOf = [&known](int value) -> const OptionDefinition* {
        for (size_t i = 0; i < known.size(); ++i)
            if (value == ValueOf(known[i], i)) return &known[i];
        return nullptr;
    };

    // getopt wants a mutable argv with the program name first.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("discovery");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    opterr = 0;
    optind = 0;  // full re-initialisation, also of glibc's internal state
    bool optionsEnded = false;
    while (true) {
        if (optionsEnded) {
            for (int i = optind; i < argc; ++i) parsed.positional.push_back(storage[static_cast<size_t>(i)]);
            return true;
        }
        const int before = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) {
            if (optind >= argc) return true;
            if (optind == before + 1 && storage[static_cast<size_t>(before)] == "--") {
                optionsEnded = true;
                continue;
            }
            parsed.positional.push_back(storage[static_cast<size_t>(optind)]);
            ++optind;
            continue;
        }
        const std::string word = storage[static_cast<size_t>(optind - 1)];
        if (c == '?' || c == ':') {
            const OptionDefinition* definition = optopt ? definitionOf(optopt) : nullptr;
            if (!definition) {
                error = "unknown option '" +
                        (optopt && word.rfind("--", 0) != 0 ? std::string("-") + char(optopt)
                                                            : word.substr(0, word.find('='))) +
                        "'";
            } else if (c == ':') {
                error = "missing value for --" + std::string(definition->name);
            } else {
                error = "--" + std::string(definition->name) + " takes no value";
            }
            return false;
        }
        const OptionDefinition* definition = definitionOf(c);
        if (!definition) {
            error = "unknown option '" + word + "'";
            return false;
        }
        if (std::string(definition->name) == "help") {
            parsed.help = true;
            return true;
        }
        parsed.options.emplace_back(definition->name, definition->takesValue && optarg ? optarg : "");
    }
}

int UsageError(const char* command, const std::string& reason, const char* usage) {
    std::fprintf(stderr, "discovery %s: %s\n", command, reason.c_str());
    // The synopsis only: the first line of the usage text.
    const std::string text = usage;
    std::fprintf(stderr, "%s\n", text.substr(0, text.find('\n')).c_str());
    return 2;
}

std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<int> ParseChoice(const std::string& text,
                               std::initializer_list<std::pair<const char*, int>> choices) {
    for (const auto& [name, value] : choices)
        if (!::strcasecmp(text.c_str(), name)) return value;
    return std::nullopt;
}

}  // namespace tool
