// discovery: the host-side tool of the discovery library. It is a caller of
// the library and its stores, never part of the library itself.
#include <cstdio>
#include <cstring>
#include <string>

#include "command.h"

namespace {

void PrintUsage(FILE* out) {
    std::fputs(
        "usage: discovery <command> [arguments]\n"
        "       discovery --version\n"
        "Every command takes --help.\n"
        "\n"
        "commands:\n"
        "  discover (--config FILE | --caller-mode 141|163) [--timeout SECONDS] [-4 | -6]\n"
        "           [--json | --json-lines] [--verbose]\n"
        "      one discovery run as the caller's discovery dialog runs it: broadcasts on this\n"
        "      computer's networks; each listed device is printed at once as one line,\n"
        "      tab-separated: name, address, SNMP version, location, model (--json: a JSON\n"
        "      array, --json-lines: a JSON object a line). Progress on\n"
        "      standard error when it is a terminal; Ctrl-C stops the run and prints what was\n"
        "      found; --verbose: why each responder was or was not listed; --timeout: each\n"
        "      broadcast's time for this run (3 to 30 s); -4 / -6: IPv4 only / IPv6 only. Exit\n"
        "      codes: 0 done, 1 caller not set up, the run failed or the output could not be\n"
        "      written, 2 usage, 130 interrupted\n"
        "  dialog discover (--config FILE | --caller-mode 141|163)\n"
        "      open the discovery dialog through its export, as a driver does; afterwards\n"
        "      print the user's section of the INI file (the listed devices and the choice)\n"
        "  dialog snmp-settings --config FILE [--folder DIR | --printer NAME] [--parent WID]\n"
        "      open the SNMP settings dialog through the export a host of that kind calls;\n"
        "      afterwards print what is stored (version, ID file, community)\n"
        "  reg query KEY [/v NAME | /ve | /s]\n"
        "  reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]\n"
        "  reg delete KEY [/v NAME | /ve | /va] [/f]\n"
        "      read and change the registry stores the library uses (HKCU, HKLM)\n"
        "  config dump FILE [--json]\n"
        "      load a discovery configuration and print the whole model; FILE is read as\n"
        "      XML when its first character after an optional byte-order mark and white\n"
        "      space is '<', else as a configuration archive\n"
        "  config compile IN.xml OUT.bin\n"
        "      read a configuration's XML source and write the archive a caller passes\n"
        "  get ADDRESS OID [--version 1|2c|3] [--community C] [--id-file F] [--timeout SECONDS] [--json]\n"
        "      one SNMP GET; SNMPv3 credentials come from the ID file\n"
        "  model-type ADDRESS [--json]\n"
        "      the controller model type code of the device at ADDRESS\n"
        "  controller ADDRESS [--json]\n"
        "      IsControllerCompatible for ADDRESS: 0, 11 or 12\n"
        "      (get, model-type, controller exit with 0 answered, 1 no answer or failed, 2 usage\n"
        "      or an address that does not parse)\n"
        "  id-file write FILE --user USER --auth MD5|SHA --priv none|DES|AES [--tag TAG]\n"
        "  id-file read FILE [--json]\n"
        "      write (passwords read from standard input) or show an SNMPv3 ID file\n"
        "  settings show (--config FILE | --caller-mode N)\n"
        "      where a caller keeps its SNMP settings and ID file, what is stored there, and\n"
        "      the discovery settings a discovery would load (probes this computer's interfaces)\n",
        out);
}

}  // namespace

#ifndef DISCOVERY_VERSION
#error "DISCOVERY_VERSION names the project version"
#endif

// Dispatches on the first argument and returns the handler's result as the exit code. By itself it
// returns 0 for the version or requested help, and 2 for a missing or unknown command.
int main(int argc, char** argv) {
    // Accepted only without further arguments: "discovery --version x" runs on to the dispatch and
    // ends as an unknown command with exit code 2.
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        // The macro has to expand to a C string, since %s takes it directly.
        std::printf("discovery %s\n", DISCOVERY_VERSION);
        return 0;
    }
    // The count is tested first because without a command argv[1] is no string that strcmp could
    // read. Unlike --version, help is recognised whatever follows it.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // At least one argument is certain from here on, so argv + 2 is at most the end of the range;
    // a command given alone gets an empty list.
    const std::string command = argv[1];
    const tool::Arguments args(argv + 2, argv + argc);
    // Names are compared whole and with case, so "Reg" is unknown. The exit codes are the
    // handlers' own: reg answers a syntax error with 1, where main uses 2.
    if (command == "reg") return tool::RunRegCommand(args);
    if (command == "config") return tool::RunConfigCommand(args);
    if (command == "get") return tool::RunGetCommand(args);
    if (command == "model-type") return tool::RunModelTypeCommand(args);
    if (command == "controller") return tool::RunControllerCommand(args);
    if (command == "id-file") return tool::RunIdFileCommand(args);
    if (command == "settings") return tool::RunSettingsCommand(args);
    if (command == "discover") return tool::RunDiscoverCommand(args);
    if (command == "dialog") return tool::RunDialogCommand(args);
    // Both the message and the usage go to standard error, so a script reading standard output
    // gets nothing from a mistyped command.
    std::fprintf(stderr, "discovery: unknown command '%s'\n", command.c_str());
    PrintUsage(stderr);
    return 2;
}
