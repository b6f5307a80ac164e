// discovery get | model-type | controller: single SNMP requests through the
// library's SNMP layer, from the computer the command runs on.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "caller/language_library.h"
#include "command.h"
#include "platform/module_loader.h"
#include "snmp/dev_snmp.h"
#include "snmp/model_type.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"

namespace tool {

namespace {

constexpr const char* kGetUsage =
    "usage: discovery get ADDRESS OID [--version 1|3] [--community C] [--id-file F] [--timeout SECONDS]\n";

struct GetOptions {
    std::string address;
    std::string oid;
    int version = snmp::kVersion1;
    bool hasCommunity = false;
    std::string community;
    std::string idFile;
    int timeoutSeconds = 3;
};

bool ParseInt(const std::string& text, int low, int high, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Fills `options`; on a usage error prints why and returns false.
bool ParseGetArguments(const Arguments& args, GetOptions& options) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--version" || arg == "--community" || arg == "--id-file" || arg == "--timeout") {
            if (!hasValue) {
                std::fprintf(stderr, "discovery get: %s needs a value\n", arg.c_str());
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--version") {
                if (value != "1" && value != "3") {
                    std::fprintf(stderr, "discovery get: --version is 1 or 3\n");
                    return false;
                }
                options.version = value == "1" ? snmp::kVersion1 : snmp::kVersion3;
            } else if (arg == "--community") {
                options.hasCommunity = true;
                options.community = value;
            } else if (arg == "--id-file") {
                options.idFile = value;
            } else if (!ParseInt(value, 1, 60, options.timeoutSeconds)) {
                std::fprintf(stderr, "discovery get: --timeout is 1 to 60 seconds\n");
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "discovery get: unknown option '%s'\n", arg.c_str());
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fputs(kGetUsage, stderr);
        return false;
    }
    options.address = positional[0];
    options.oid = positional[1];
    if (options.version == snmp::kVersion3 && options.idFile.empty()) {
        std::fprintf(stderr, "discovery get: --version 3 needs --id-file with the SNMPv3 credentials\n");
        return false;
    }
    if (options.version == snmp::kVersion1 && !options.idFile.empty()) {
        std::fprintf(stderr, "discovery get: --id-file goes with --version 3\n");
        return false;
    }
    return true;
}

}  // namespace

int RunGetCommand(const Arguments& args) {
    GetOptions options;
    if (!ParseGetArguments(args, options)) return 2;

    snmp::CDevSnmp request;
    request.SetSnmpVersion(options.version);
    if (options.hasCommunity) request.SetReadCommunity(options.community.c_str());
    if (options.version == snmp::kVersion3) {
        const std::optional<store::IdFileItems> items = store::DecryptIdFile(options.idFile);
        if (!items) {
            std::fprintf(stderr, "discovery get: cannot decrypt the ID file '%s'\n", options.idFile.c_str());
            return 1;
        }
        request.PopulateV3Parameters("", items->privPassword.c_str(), items->user.c_str(),
                                     items->authPassword.c_str(), items->tag.c_str(), "",
                                     snmp::kSecurityModelUsm, snmp::SecurityLevelForPrivacy(items->privProtocol),
                                     1, items->authProtocol, items->privProtocol);
    }
    request.SetPduAndTimeoutAndAddress(options.oid.c_str(), options.timeoutSeconds, options.address.c_str());
    const char* value = request.SnmpGetPtrToStringValue();
    if (!value) {
        std::fprintf(stderr, "discovery get: %s %s: %s\n", options.address.c_str(), options.oid.c_str(),
                     request.lastErrorText().c_str());
        return 1;
    }
    std::printf("%s\n", value);
    return 0;
}

int RunModelTypeCommand(const Arguments& args) {
    if (args.size() != 1) {
        std::fputs("usage: discovery model-type ADDRESS\n", stderr);
        return 2;
    }
    // As the library does for a caller without a configuration.
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    std::printf("%d\n", snmp::GetControllerModelType(args[0].c_str(), language));
    return 0;
}

int RunControllerCommand(const Arguments& args) {
    if (args.size() != 1) {
        std::fputs("usage: discovery controller ADDRESS\n", stderr);
        return 2;
    }
    // Through the library's export, as a host calls it.
    const platform::LoadedModule library = platform::LoadedModule::Load("libDiscovery.so");
    using Export = int32_t (*)(char*);
    const auto isControllerCompatible =
        library ? reinterpret_cast<Export>(library.Symbol("IsControllerCompatible")) : nullptr;
    if (!isControllerCompatible) {
        std::fputs("discovery controller: cannot load libDiscovery.so\n", stderr);
        return 1;
    }
    std::string address = args[0];
    std::printf("%d\n", isControllerCompatible(address.data()));
    return 0;
}

}  // namespace tool
