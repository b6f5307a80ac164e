#include "reg_options.h"

#include <array>
#include <string_view>

#include "reg_data.h"

namespace tool {

namespace {

using platform::RegistryHive;

constexpr const char* kQueryUsage = "REG QUERY KeyName [/v ValueName | /ve | /s]";
constexpr const char* kAddUsage =
    "REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]";
constexpr const char* kDeleteUsage = "REG DELETE KeyName [/v ValueName | /ve | /va] [/f]";
constexpr const char* kAnyUsage =
    "REG QUERY | ADD | DELETE ...  (see: discovery reg QUERY /?, discovery reg ADD /?, discovery reg "
    "DELETE /?)";

// --help, as every command of the tool takes it.
constexpr const char* kCommandUsage =
    "usage: discovery reg query KEY [/v NAME | /ve | /s]\n"
    "       discovery reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]\n"
    "       discovery reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "Reads and changes the registry stores the library uses, in the syntax of the Windows\n"
    "reg command. KEY is HKCU or HKLM (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) and a path\n"
    "after '\\'; switches start with / or - and take any case. \"discovery reg OPERATION /?\"\n"
    "shows one operation's usage.\n"
    "Exit codes: 0 done or shown, 1 anything else (a syntax error, a store that failed, a\n"
    "declined question)";

struct RootName {
    const char* shortName;
    const char* longName;
    RegistryHive hive;
};

constexpr std::array<RootName, 2> kRoots = {{
    {"HKCU", "HKEY_CURRENT_USER", RegistryHive::CurrentUser},
    {"HKLM", "HKEY_LOCAL_MACHINE", RegistryHive::LocalMachine},
}};

// A switch is '/' or '-' followed by its name; "" when the argument is none.
std::string SwitchName(const std::string& arg) {
    // A lone "/" or "-" also gives "", so the option loop rejects it like any other word that is
    // no switch.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return {};
    return AsciiUppercase(std::string_view(arg).substr(1));
}

struct OperationName {
    const char* name;
    RegOperation operation;
    const char* usage;
};

constexpr std::array<OperationName, 3> kOperations = {{
    {"QUERY", RegOperation::Query, kQueryUsage},
    {"ADD", RegOperation::Add, kAddUsage},
    {"DELETE", RegOperation::Delete, kDeleteUsage},
}};

// The operation the first argument names (any case); null for none.
const OperationName* FindOperation(const Arguments& args) {
    if (args.empty()) return nullptr;
    const std::string name = AsciiUppercase(args[0]);
    for (const auto& operation : kOperations) {
        if (name == operation.name) return &operation;
    }
    return nullptr;
}

// Builds a fresh result, so nothing gathered in a half-filled request reaches the caller along
// with the error. A null operation selects the general usage and leaves operationName empty.
RegParseResult Syntax(const OperationName* operation) {
    RegParseResult result;
    result.status = RegParseStatus::InvalidSyntax;
    result.usage = operation ? operation->usage : kAnyUsage;
    if (operation) result.operationName = operation->name;
    return result;
}

}  // namespace

std::string RegKeyName::FullName() const {
    std::string name = platform::RegistryHiveName(hive);
    if (!path.empty()) name += "\\" + path;
    return name;
}

bool ParseRegKeyName(const std::string& text, RegKeyName& key) {
    const size_t separator = text.find('\\');
    // Without a backslash, separator is npos and substr takes the whole text, so a bare "hklm" is
    // matched as a root too.
    const std::string root = AsciiUppercase(std::string_view(text).substr(0, separator));
    for (const auto& candidate : kRoots) {
        if (root != candidate.shortName && root != candidate.longName) continue;
        key.hive = candidate.hive;
        // `key` is written only once a root has matched; on false it keeps its old contents.
        // Clearing the path lets a caller reuse the object.
        key.path.clear();
        if (separator == std::string::npos) return true;
        // Canonical form: empty components (doubled or trailing '\') dropped.
        std::string_view rest = std::string_view(text).substr(separator + 1);
        while (!rest.empty()) {
            const size_t end = rest.find('\\');
            const std::string_view part = rest.substr(0, end);
            if (!part.empty()) {
                if (!key.path.empty()) key.path += '\\';
                key.path += part;
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return true;
    }
    return false;
}

RegParseResult ParseRegArguments(const Arguments& args) {
    const OperationName* operation = FindOperation(args);
    const char* usage = operation ? operation->usage : kAnyUsage;
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            RegParseResult help;
            help.status = RegParseStatus::Help;
            help.usage = kCommandUsage;
            return help;
        }
        if (arg == "/?" || arg == "-?") {
            RegParseResult help;
            help.status = RegParseStatus::Help;
            help.usage = usage;
            return help;
        }
    }
    if (!operation) return Syntax(nullptr);

    RegParseResult result;
    RegRequest& request = result.request;
    request.operation = operation->operation;
    if (args.size() < 2 || !SwitchName(args[1]).empty()) return Syntax(operation);

    const bool isAdd = request.operation == RegOperation::Add;
    const bool isQuery = request.operation == RegOperation::Query;
    const bool isDelete = request.operation == RegOperation::Delete;
    std::optional<std::string> typeName;
    std::optional<std::string> dataText;
    std::optional<std::string> separator;
    bool valueEmpty = false;

    for (size_t i = 2; i < args.size(); ++i) {
        const std::string name = SwitchName(args[i]);
        const bool hasNext = i + 1 < args.size();
        // Switches that take the next argument as their value.
        auto takeValue = [&](std::optional<std::string>& slot) {
            if (slot || !hasNext) return false;
            slot = args[++i];
            return true;
        };
        bool ok = false;
        if (name == "V") {
            ok = takeValue(request.value);
        } else if (name == "VE") {
            ok = !valueEmpty;
            valueEmpty = true;
        } else if (name == "VA" && isDelete) {
            ok = !request.allValues;
            request.allValues = true;
        } else if (name == "T" && isAdd) {
            ok = takeValue(typeName);
        } else if (name == "D" && isAdd) {
            ok = takeValue(dataText);
        } else if (name == "S" && isAdd) {
            ok = takeValue(separator);
        } else if (name == "S" && isQuery) {
            ok = !request.recurse;
            request.recurse = true;
        } else if (name == "F" && !isQuery) {
            ok = !request.force;
            request.force = true;
        }
        if (!ok) return Syntax(operation);
    }
    // /v, /ve and /va name different things; only one of them at a time.
    if ((request.value ? 1 : 0) + (valueEmpty ? 1 : 0) + (request.allValues ? 1 : 0) > 1)
        return Syntax(operation);
    if (valueEmpty) request.value = std::string();
    if (request.recurse && request.value) return Syntax(operation);

    if (!ParseRegKeyName(args[1], request.key)) {
        result.status = RegParseStatus::InvalidKeyName;
        return result;
    }

    if (isAdd) {
        if (typeName) {
            const auto type = ParseRegType(*typeName);
            if (!type) {
                result.status = RegParseStatus::InvalidData;
                result.message = "Invalid value type '" + *typeName + "'.";
                return result;
            }
            request.type = *type;
        }
        if (separator && (separator->empty() || request.type != platform::kRegMultiSz))
            return Syntax(operation);
        if (dataText && !request.value) return Syntax(operation);  // data needs a value to go in
        if (request.value && !EncodeRegData(request.type, dataText.value_or(""),
                                            separator.value_or(std::string(kDefaultMultiSzSeparator)),
                                            request.data, result.message)) {
            result.status = RegParseStatus::InvalidData;
            return result;
        }
    }
    result.status = RegParseStatus::Ok;
    return result;
}

}  // namespace tool
