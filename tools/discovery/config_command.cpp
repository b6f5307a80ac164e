// discovery config dump FILE [--json]: loads a configuration (an archive as
// the library does, or its XML source) and prints the whole model in
// enumeration order.
// discovery config compile IN.xml OUT.bin: writes the archive of an XML
// source.
// Compile waits up to 5 s for an archive that another program holds locked
// while it stores it (DISCOVERY_ARCHIVE_LOCK_WAIT_MS changes the wait), and
// then says it is busy; a dump reads without waiting.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "command.h"
#include "config/archive_file.h"
#include "config/discovery_module.h"
#include "config_source.h"
#include "json_writer.h"
#include "options.h"

namespace tool {

namespace {

// Quotes every item before joining, so a comma inside an item cannot be taken for a separator. Two
// items A and B give ["A", "B"], and an empty list gives [].
std::string JoinList(const std::vector<std::string>& items) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes before every item but the first, so none trails at the end.
        if (i) joined += ", ";
        joined += JsonQuote(items[i]);
    }
    return "[" + joined + "]";
}

// Prints the same fields as PrintJson, so a field added to the model belongs in both. Strings pass
// through JsonQuote so that an empty value, or one with spaces at its ends, can still be seen on
// the line.
void PrintText(const LDDM::CDiscoveryModule& model) {
    std::printf("module key: %s\n", JsonQuote(model.m_strModuleKey).c_str());
    std::printf("language library: %s\n", JsonQuote(model.m_strLangDllPath).c_str());
    std::printf("reserved path: %s\n", JsonQuote(model.m_strReservedPath).c_str());
    std::printf("generic resource ids (%zu):\n", model.m_genericResIDs.m_map.size());
    for (const auto& [name, id] : model.m_genericResIDs.m_map)
        std::printf("  %s = %d\n", JsonQuote(name).c_str(), id);
    std::vector<LDDM::COID*> products;
    model.GetProducts()->GetAll(products);
    // The two counts come from different places: the first is how many products GetAll returned,
    // the second is the container's own m_nCount. They are printed side by side so that a
    // difference shows.
    std::printf("products (%zu listed, %d added):\n", products.size(), model.GetProducts()->m_nCount);
    for (const LDDM::COID* product : products) {
        std::printf("  key %s\n", JsonQuote(product->m_strKey).c_str());
        std::printf("    id: %s\n", JsonQuote(product->m_strID).c_str());
        std::printf("    model type: %d  family: %d  priority: %d  reserved: %d\n", product->m_nModelType,
                    product->m_nFamily, product->m_nPriority, product->m_nReserved);
        std::printf("    enabled: %d  default checked: %d  checked: %d  found: %d\n", product->m_bEnabled,
                    product->m_bDefChecked, product->m_bChecked, product->m_bFound);
        std::printf("    driver types: %s\n", JoinList(product->m_arrDriverTypes).c_str());
        std::printf("    supported drivers resource ids: %s\n",
                    JoinList(product->m_arrSupportedDriversResIDs).c_str());
        std::printf("    specific resource ids (%zu):\n", product->m_specificResIDs.m_map.size());
        for (const auto& [name, id] : product->m_specificResIDs.m_map)
            std::printf("      %s = %d\n", JsonQuote(name).c_str(), id);
    }
    std::printf("checks (%zu):\n", model.m_checks.m_map.size());
    for (const auto& [key, value] : model.m_checks.m_map)
        std::printf("  %s = %s\n", JsonQuote(key).c_str(), JsonQuote(value).c_str());
}

// Writes an array of name and id pairs instead of one object keyed by name, because the order of
// an array is significant in JSON and the dump promises enumeration order. As a member's value, it
// must directly follow the Key call that names it.
void WriteResIDs(JsonWriter& json, const LDDM::CResIDs& ids) {
    json.BeginArray();
    for (const auto& [name, id] : ids.m_map) {
        json.BeginObject();
        json.StringMember("name", name);
        json.NumberMember("id", id);
        json.EndObject();
    }
    json.EndArray();
}

// Writes only the array, so a caller inside an object has to call Key first. An empty list still
// gives an array, so the member is present for every product.
void WriteStrings(JsonWriter& json, const std::vector<std::string>& items) {
    json.BeginArray();
    for (const auto& item : items) json.String(item);
    json.EndArray();
}

// Builds the document in the writer and prints it with one call at the end. Every Begin needs its
// matching End, and each Key must be followed by exactly one value, here an array written in place
// or by a helper.
void PrintJson(const LDDM::CDiscoveryModule& model) {
    JsonWriter json;
    json.BeginObject();
    json.StringMember("moduleKey", model.m_strModuleKey);
    json.StringMember("langDllPath", model.m_strLangDllPath);
    json.StringMember("reservedPath", model.m_strReservedPath);
    json.Key("genericResIDs");
    WriteResIDs(json, model.m_genericResIDs);
    // The number of products listed is not written, since it is the length of the array below;
    // only the container's own count needs a member.
    json.NumberMember("productsAdded", model.GetProducts()->m_nCount);
    json.Key("products");
    json.BeginArray();
    std::vector<LDDM::COID*> products;
    model.GetProducts()->GetAll(products);
    for (const LDDM::COID* product : products) {
        json.BeginObject();
        json.StringMember("key", product->m_strKey);
        json.StringMember("id", product->m_strID);
        json.NumberMember("modelType", product->m_nModelType);
        json.NumberMember("reserved", product->m_nReserved);
        json.BoolMember("enabled", product->m_bEnabled);
        json.BoolMember("defChecked", product->m_bDefChecked);
        json.BoolMember("checked", product->m_bChecked);
        json.BoolMember("found", product->m_bFound);
        json.NumberMember("priority", product->m_nPriority);
        json.NumberMember("family", product->m_nFamily);
        json.Key("driverTypes");
        WriteStrings(json, product->m_arrDriverTypes);
        json.Key("supportedDriversResIDs");
        WriteStrings(json, product->m_arrSupportedDriversResIDs);
        json.Key("specificResIDs");
        WriteResIDs(json, product->m_specificResIDs);
        json.EndObject();
    }
    json.EndArray();
    json.Key("checks");
    json.BeginArray();
    for (const auto& [key, value] : model.m_checks.m_map) {
        json.BeginObject();
        json.StringMember("key", key);
        json.StringMember("value", value);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::fputs(json.str().c_str(), stdout);
}

constexpr const char* kUsage =
    "usage: discovery config dump FILE [--json]\n"
    "       discovery config compile IN.xml OUT.bin\n"
    "dump loads a discovery configuration and prints the whole model (--json: as JSON);\n"
    "FILE is read as XML when its first character after an optional byte-order mark and\n"
    "white space is '<', else as a configuration archive. compile reads a configuration's\n"
    "XML source and writes the archive a caller passes.\n"
    "Exit codes: 0 done, 1 the file did not load or the archive was not written, 2 usage\n";
constexpr const char* kDumpUsage = "usage: discovery config dump FILE [--json]\n";
constexpr const char* kCompileUsage = "usage: discovery config compile IN.xml OUT.bin\n";

// Expects the arguments without the operation word. The usage error can read files[1] because a
// list that is neither empty nor of size one has at least two entries.
int Dump(const std::vector<std::string>& files, bool json) {
    if (files.size() != 1)
        return UsageError("config dump",
                          files.empty() ? "FILE is needed" : "unexpected argument '" + files[1] + "'",
                          kDumpUsage);
    const std::string& path = files[0];
    LDDM::CDiscoveryModule model;
    // An empty text means success. Nothing has been printed to stdout by this point, so a failed
    // load leaves the output empty and the reason goes to stderr alone.
    if (const std::string failure = LoadConfiguration(model, path); !failure.empty()) {
        std::fprintf(stderr, "discovery: cannot load configuration '%s': %s\n", path.c_str(),
                     failure.c_str());
        return 1;
    }
    json ? PrintJson(model) : PrintText(model);
    // Output to a file or pipe is buffered, so a write error such as a full disk may appear only
    // at the flush. Its result therefore decides the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The first "@NAME@" of a source that loaded (so it is of a bounded size):
// a template that the build fills in, compiled before it was. Its text
// would otherwise reach the archive as a family's identification.
std::optional<std::string> UnfilledPlaceholder(const std::string& path) {
    std::ifstream source(path);
    // Built once, on the first call, because compiling a regex is costly. The name must start with
    // a letter or underscore: @MODEL_ID@ matches, while @1A@ and a lone @ in an address do not.
    static const std::regex placeholder("@[A-Za-z_][A-Za-z0-9_]*@");
    std::string line;
    // Counts from 1, as editors do. The search sees one line at a time, so a name has to stand
    // whole on its line to match.
    for (size_t number = 1; std::getline(source, line); ++number) {
        std::smatch found;
        if (std::regex_search(line, found, placeholder))
            return "line " + std::to_string(number) + ": " + found.str() +
                   " is a placeholder that was never filled in";
    }
    return std::nullopt;
}

// Reads the source into a model of its own, never the shared instance, and
// writes nothing unless the whole document was read.
int Compile(const std::vector<std::string>& files) {
    // Any count but two ends here, so files[2] is read only when there are at least three entries,
    // and the two references below are valid.
    if (files.size() != 2)
        return UsageError(
            "config compile",
            files.size() < 2 ? "IN.xml and OUT.bin are needed" : "unexpected argument '" + files[2] + "'",
            kCompileUsage);
    const std::string& source = files[0];
    const std::string& archive = files[1];
    LDDM::CDiscoveryModule model;
    if (const std::string failure = LoadXmlConfiguration(model, source); !failure.empty()) {
        std::fprintf(stderr, "discovery: cannot compile '%s': %s\n", source.c_str(), failure.c_str());
        return 1;
    }
    // A placeholder is ordinary text to an XML parser, so a successful load does not rule one out.
    // The check stands before SaveArchive so that a refused source leaves the target untouched.
    if (const std::optional<std::string> unfilled = UnfilledPlaceholder(source)) {
        std::fprintf(stderr, "discovery: cannot compile '%s': %s\n", source.c_str(), unfilled->c_str());
        return 1;
    }
    // SaveArchive writes a temporary file and renames it over the target, so
    // a failed write leaves an existing archive as it was.
    if (model.SaveArchive(archive.c_str()) != 0) {
        // The reason is held by the model that tried to save, so it is asked of that same object,
        // before it does any other file work.
        std::fprintf(stderr, "discovery: cannot write '%s': %s\n", archive.c_str(),
                     LDDM::DescribeArchiveFileOutcome(model.LastFileOutcome()).c_str());
        return 1;
    }
    return 0;
}

// DISCOVERY_ARCHIVE_LOCK_WAIT_MS (0 to 600000) sets how long a store waits
// for an archive that another program holds locked, instead of 5 s; the tests
// shorten it.
void ApplyLockWaitSetting() {
    const char* text = std::getenv("DISCOVERY_ARCHIVE_LOCK_WAIT_MS");
    // An unset or empty variable stops here too, since the terminating zero is below '0'. In these
    // cases the wait stays as it was.
    if (!text || *text < '0' || *text > '9') return;  // no sign, no leading space
    // A value that ParseNumber rejects changes nothing and is not reported. For example, 250 sets
    // a wait of 250 ms, while 600001 is over the limit and leaves the current wait.
    if (const std::optional<long> wait = ParseNumber(text, 0, 600000))
        LDDM::SetArchiveLockWait(std::chrono::milliseconds(*wait));
}

}  // namespace

// Sets the lock wait before anything else, because it must be in force when Dump or Compile opens
// an archive. Then it parses the options, splits off the operation word and hands the remaining
// names on.
int RunConfigCommand(const Arguments& args) {
    ApplyLockWaitSetting();
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"json", 0, false}}, parsed, error)) {
        // After a failed parse the positional list may be incomplete, so the raw first argument
        // picks the usage text. With "compile --bogus" it is the compile text; in every other case
        // it is the one for dump.
        const bool compile = !args.empty() && args[0] == "compile";
        return UsageError(compile ? "config compile" : "config dump", error,
                          compile ? kCompileUsage : kDumpUsage);
    }
    // Comes before the check for a missing operation, so that asking for help alone succeeds with
    // exit code 0.
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parsed.positional.empty()) return UsageError("config", "missing operation (dump or compile)", kUsage);
    const std::string& operation = parsed.positional[0];
    // Needs the check above: stepping past the first entry of an empty list would be undefined.
    // For "dump a.xml" this leaves just a.xml.
    const std::vector<std::string> files(parsed.positional.begin() + 1, parsed.positional.end());
    if (operation == "dump") return Dump(files, parsed.Has("json"));
    if (operation == "compile") {
        // The parser accepts --json whatever the operation, so compile has to turn it down itself.
        if (parsed.Has("json")) return UsageError("config compile", "--json goes with dump", kCompileUsage);
        return Compile(files);
    }
    return UsageError("config", "unknown operation '" + operation + "'", kUsage);
}

}  // namespace tool
