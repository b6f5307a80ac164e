// discovery get | model-type | controller: single SNMP requests through the
// library's SNMP layer, from the computer the command runs on.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "caller/language_library.h"
#include "command.h"
#include "discovery/Discovery.h"
#include "id_file_failure.h"
#include "json_writer.h"
#include "options.h"
#include "snmp/address.h"
#include "snmp/dev_snmp.h"
#include "snmp/model_type.h"
#include "snmp/protocol_codes.h"
#include "snmp_value_text.h"
#include "store/id_file_cipher.h"
#include "store/snmp_credentials.h"

namespace tool {

namespace {

constexpr const char* kGetUsage =
    "usage: discovery get ADDRESS OID [--version 1|2c|3] [--community C] [--id-file F]\n"
    "                      [--timeout SECONDS] [--json]\n"
    "One SNMP GET; prints the value: printable UTF-8 text as it is, any other bytes as\n"
    "\"Hex-STRING: \" and their hex (00 1A 2B). --json: an object with address, oid and\n"
    "value (valid UTF-8) or hex (any other bytes).\n"
    "  --version 1|2c|3   the SNMP version (default 1; v1, v2c and v3 are taken too)\n"
    "  --community C      the SNMPv1/v2c read community (default: the library's)\n"
    "  --id-file F        the ID file with the SNMPv3 credentials (with --version 3)\n"
    "  --timeout SECONDS  how long to wait for the answer, 1 to 60 (default 3)\n"
    "Exit codes: 0 answered, 1 no answer or the request failed, 2 usage or an address\n"
    "that does not parse\n";
constexpr const char* kModelTypeUsage =
    "usage: discovery model-type ADDRESS [--json]\n"
    "The controller model type code of the device at ADDRESS, as the library computes it\n"
    "(--json: an object with address and modelType).\n"
    "Exit codes: 0 the device answered, 1 no answer (code 1, which a Larch-family device\n"
    "also gets), 2 usage or an address that does not parse\n";
constexpr const char* kControllerUsage =
    "usage: discovery controller ADDRESS [--json]\n"
    "IsControllerCompatible for ADDRESS, through the library's export: 12 compatible, 11 not\n"
    "(also when the device did not answer), 0 no address (--json: an object with address\n"
    "and compatibility). As 11 cannot tell, the device is then asked as the export asks it.\n"
    "Exit codes: 0 the device answered, 1 no answer or the answer was 0, 2 usage or an\n"
    "address that does not parse\n";

struct GetOptions {
    std::string address;
    std::string oid;
    snmp::SnmpVersion version = snmp::SnmpVersion::V1;
    // Tells an absent --community from one given as an empty string: only a given one, even if
    // empty, replaces the community the request starts with.
    bool hasCommunity = false;
    std::string community;
    // Empty stands for "not given", so --id-file with an empty value counts as missing when
    // --version 3 is chosen.
    std::string idFile;
    int timeoutSeconds = 3;
    bool json = false;
};

// One answer as a JSON object: the address and the named values.
void PrintJson(const std::string& address, std::initializer_list<std::pair<const char*, std::string>> strings,
               std::initializer_list<std::pair<const char*, int64_t>> numbers) {
    JsonWriter json;
    json.BeginObject();
    json.StringMember("address", address);
    for (const auto& [name, text] : strings) json.StringMember(name, text);
    for (const auto& [name, value] : numbers) json.NumberMember(name, value);
    json.EndObject();
    std::fputs(json.str().c_str(), stdout);
}

// True when `address` parses as the library reads addresses; the reason
// in `error` otherwise, before anything is sent.
bool CheckAddress(const std::string& address, std::string& error) {
    if (snmp::GenAddress(address.c_str()).valid()) return true;
    error = "'" + address + "' is no IPv4, IPv6 or IPX address";
    return false;
}

// Fills `options`; on a usage error sets `error` to the reason.
bool ParseGetArguments(const Arguments& args, GetOptions& options, bool& help, std::string& error) {
    ParsedArguments parsed;
    if (!ParseArguments(args,
                        {{"version", 0, true},
                         {"community", 0, true},
                         {"id-file", 0, true},
                         {"timeout", 0, true},
                         {"json", 0, false}},
                        parsed, error))
        return false;
    help = parsed.help;
    if (help) return true;
    for (const auto& [name, value] : parsed.options) {
        if (name == "version") {
            using snmp::SnmpVersion;
            const std::optional<int> version =
                ParseChoice(value, {{"1", static_cast<int>(SnmpVersion::V1)},
                                    {"2c", static_cast<int>(SnmpVersion::V2c)},
                                    {"3", static_cast<int>(SnmpVersion::V3)},
                                    {"v1", static_cast<int>(SnmpVersion::V1)},
                                    {"v2c", static_cast<int>(SnmpVersion::V2c)},
                                    {"v3", static_cast<int>(SnmpVersion::V3)}});
            if (!version) {
                error = "--version must be 1, 2c or 3";
                return false;
            }
            options.version = static_cast<SnmpVersion>(*version);
        } else if (name == "community") {
            options.hasCommunity = true;
            options.community = value;
        } else if (name == "id-file") {
            options.idFile = value;
        } else if (name == "json") {
            options.json = true;
        } else if (const std::optional<long> seconds = ParseNumber(value, 1, 60)) {
            options.timeoutSeconds = static_cast<int>(*seconds);
        } else {
            error = "--timeout must be 1 to 60 seconds";
            return false;
        }
    }
    if (parsed.positional.size() != 2) {
        error = parsed.positional.size() < 2 ? "ADDRESS and OID are needed"
                                             : "unexpected argument '" + parsed.positional[2] + "'";
        return false;
    }
    options.address = parsed.positional[0];
    options.oid = parsed.positional[1];
    if (options.version == snmp::SnmpVersion::V3 && options.idFile.empty()) {
        error = "--version 3 needs --id-file with the SNMPv3 credentials";
        return false;
    }
    if (options.version != snmp::SnmpVersion::V3 && !options.idFile.empty()) {
        error = "--id-file goes with --version 3";
        return false;
    }
    return CheckAddress(options.address, error);
}

// The ADDRESS of model-type and controller; nullopt when it is to be used,
// else the exit code (help shown or a usage error).
std::optional<int> ParseAddressArgument(const Arguments& args, const char* command, const char* usage,
                                        std::string& address, bool& json) {
    // Both callers hand in their own command name and usage text. `address` may be used only when
    // nullopt comes back, since the help path returns before it is set.
    ParsedArguments parsed;
    std::string error;
    // UsageError prints the reason and its result becomes the exit code, so the caller merely
    // passes it on.
    if (!ParseArguments(args, {{"json", 0, false}}, parsed, error)) return UsageError(command, error, usage);
    json = parsed.Has("json");
    if (parsed.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (parsed.positional.size() != 1)
        return UsageError(command,
                          parsed.positional.empty() ? "ADDRESS is needed"
                                                    : "unexpected argument '" + parsed.positional[1] + "'",
                          usage);
    address = parsed.positional[0];
    if (!CheckAddress(address, error)) return UsageError(command, error, usage);
    return std::nullopt;
}

}  // namespace

int RunGetCommand(const Arguments& args) {
    GetOptions options;
    bool help = false;
    std::string error;
    if (!ParseGetArguments(args, options, help, error)) return UsageError("get", error, kGetUsage);
    if (help) {
        std::fputs(kGetUsage, stdout);
        return 0;
    }

    snmp::CDevSnmp request;
    request.SetSnmpVersion(options.version);
    if (options.hasCommunity) request.SetReadCommunity(options.community.c_str());
    if (options.version == snmp::SnmpVersion::V3) {
        const std::optional<store::IdFileItems> items =
            store::DecryptIdFile(caller::Caller(), options.idFile);
        if (!items) {
            std::fprintf(stderr, "discovery get: cannot decrypt the ID file '%s': %s\n",
                         options.idFile.c_str(), IdFileDecryptFailure(options.idFile).c_str());
            return 1;
        }
        store::PopulateV3FromIdFile(request, *items, 1);
    }
    request.SetPduAndTimeoutAndAddress(options.oid.c_str(), options.timeoutSeconds, options.address.c_str());
    const std::optional<std::string> value = request.SnmpGetValue();
    if (!value) {
        std::fprintf(stderr, "discovery get: %s %s: %s\n", options.address.c_str(), options.oid.c_str(),
                     request.lastErrorText().c_str());
        return 1;
    }
    if (options.json) {
        JsonWriter json;
        json.BeginObject();
        json.StringMember("address", options.address);
        json.StringMember("oid", options.oid);
        ValueJsonMember(json, *value);
        json.EndObject();
        std::fputs(EscapeBidiFormatting(json.str()).c_str(), stdout);
    } else {
        std::printf("%s\n", ValueLine(*value).c_str());
    }
    return 0;
}

int RunModelTypeCommand(const Arguments& args) {
    std::string address;
    bool json = false;
    if (const std::optional<int> exitCode =
            ParseAddressArgument(args, "model-type", kModelTypeUsage, address, json))
        return *exitCode;
    // As the library does for a caller without a configuration.
    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    // The address was already checked by ParseAddressArgument, so this is the step that contacts
    // the device.
    const snmp::ModelType type = snmp::GetControllerModelType(address.c_str(), language);
    if (json)
        PrintJson(address, {}, {{"modelType", type}});
    else
        std::printf("%d\n", type);
    // The code has been printed by now even when nothing answered; the message goes to standard
    // error and the exit status tells the cases apart, leaving standard output with just the
    // result.
    if (type != snmp::kModelNoAnswer) return 0;
    std::fprintf(stderr, "discovery model-type: %s: no answer\n", address.c_str());
    return 1;
}

int RunControllerCommand(const Arguments& args) {
    std::string address;
    bool json = false;
    if (const std::optional<int> exitCode =
            ParseAddressArgument(args, "controller", kControllerUsage, address, json))
        return *exitCode;
    // Through the library's export, as a host calls it.
    const int32_t answer = IsControllerCompatible(address.data());
    if (json)
        PrintJson(address, {}, {{"compatibility", answer}});
    else
        std::printf("%d\n", answer);
    if (!answer) return 1;
    // 12 came from an answer; 11 also stands for silence.
    if (answer == snmp::ControllerCompatibility(snmp::kModelCompatibleController) ||
        snmp::AnswersControllerQuery(address.c_str()))
        return 0;
    std::fprintf(stderr, "discovery controller: %s: no answer\n", address.c_str());
    return 1;
}

}  // namespace tool
