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

// getopt_long's value for a spec without a short name.
constexpr int kLongOnly = 0x100;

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

bool ParseArguments(const Arguments& args, const std::vector<OptionSpec>& given, ParsedArguments& parsed,
                    std::string& error) {
    std::vector<OptionSpec> specs = given;
    specs.push_back({"help", 'h', false});

    std::string shortOptions = "+:";
    std::vector<option> longOptions;
    for (size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        const int value = spec.shortName ? spec.shortName : kLongOnly + static_cast<int>(i);
        if (spec.shortName) {
            shortOptions += spec.shortName;
            if (spec.takesValue) shortOptions += ':';
        }
        longOptions.push_back({spec.name, spec.takesValue ? required_argument : no_argument, nullptr, value});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    const auto specOf = [&specs](int value) -> const OptionSpec* {
        for (size_t i = 0; i < specs.size(); ++i)
            if (value == (specs[i].shortName ? specs[i].shortName : kLongOnly + static_cast<int>(i)))
                return &specs[i];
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
            const OptionSpec* spec = optopt ? specOf(optopt) : nullptr;
            if (!spec) {
                error = "unknown option '" +
                        (optopt && word.rfind("--", 0) != 0 ? std::string("-") + char(optopt)
                                                            : word.substr(0, word.find('='))) +
                        "'";
            } else if (c == ':') {
                error = "missing value for --" + std::string(spec->name);
            } else {
                error = "--" + std::string(spec->name) + " takes no value";
            }
            return false;
        }
        const OptionSpec* spec = specOf(c);
        if (!spec) {
            error = "unknown option '" + word + "'";
            return false;
        }
        if (std::string(spec->name) == "help") {
            parsed.help = true;
            return true;
        }
        parsed.options.emplace_back(spec->name, spec->takesValue && optarg ? optarg : "");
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
