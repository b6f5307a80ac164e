// discovery id-file write|read: writes and reads SNMPv3 user ID files through
// the cipher module the library uses, found the same way.
//
// Passwords are read from standard input, never from the command line (where
// other users could see them in the process list), and are never printed.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "id_file_failure.h"
#include "json_writer.h"
#include "key_file.h"
#include "options.h"
#include "snmp/protocol_codes.h"
#include "snmp/protocol_names.h"
#include "store/id_file_cipher.h"

namespace tool {

namespace {

// Checks the command line, then passes one set of items between the terminal and the cipher
// module. RunIdFileCommand sorts out the operation and which options go with it; Write and Read
// each get a module from LoadCipher that offers the direction they need. Write fills the items
// from the options first and from standard input last, while Read gets them back from the module
// and prints them. Both protocol tables serve both ways: option name to code when writing, code to
// printed name when reading. Usage errors are reported before a module is loaded or a password is
// read.
constexpr size_t kMaxItemLength = store::kIdFileTextLimit - 1;

// USM keys need passwords of at least this many characters (RFC 3414); a
// file with a shorter one could never authenticate.
constexpr size_t kMinPasswordLength = 8;

constexpr const char* kUsage =
    "usage: discovery id-file write FILE --user USER --auth MD5|SHA|SHA-224|SHA-256|SHA-384|SHA-512 "
    "--priv none|DES|AES|AES-192|AES-256 [--tag TAG]\n"
    "       discovery id-file read FILE [--json]\n"
    "write reads the authentication password and then, unless --priv none, the\n"
    "privacy password from standard input, one per line; each needs at least 8\n"
    "characters. Protocol names are taken in any case. read never shows a password,\n"
    "only its length (--json: an object).\n"
    "Exit codes: 0 written or shown, 1 the file could not be written or decrypted,\n"
    "2 usage or a password under 8 characters\n";
constexpr const char* kCommand = "id-file";

// Fills in this command's name and usage text. The call inside must stay qualified: this function
// hides the three-argument one from lookup within the unnamed namespace.
int UsageError(const std::string& reason) {
    return tool::UsageError(kCommand, reason, kUsage);
}

// Turns the terminal's echo off while a password is typed.
class EchoOff {
public:
    EchoOff() {
        // When standard input is a pipe or a file there is no echo to turn off; active_ stays
        // false and the destructor does nothing.
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        // Only ECHO is cleared. Line editing stays as it was, so a typing mistake can still be
        // corrected before Enter.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the echo went off.
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
            // The user's Enter was not echoed, so the cursor is still on the prompt's line; this
            // moves later messages to a new one.
            std::fputc('\n', stderr);
        }
    }
    // A copy would restore the terminal a second time when it is destroyed.
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    // True only after the echo was really switched off; saved_ is put back in that case alone.
    bool active_ = false;
};

// EndOfInput means that not one byte came. An empty line counts as Read, and ReadPassword refuses
// it with its own message.
enum class LineResult { Read, EndOfInput, TooLong };

// One line of standard input into `secret`, read a byte at a time so that no
// copy of it stays in a stdio buffer; the string never grows past its first
// allocation, so no stale copy is left in freed memory either.
LineResult ReadSecretLine(const char* prompt, std::string& secret) {
    if (::isatty(STDIN_FILENO)) std::fprintf(stderr, "%s: ", prompt);
    const EchoOff echoOff;
    // Room for the longest item plus one byte, which is as far as the loop below ever fills it.
    // The caller passes an empty string, since bytes are appended without clearing it first.
    secret.reserve(kMaxItemLength + 1);
    bool any = false;
    bool tooLong = false;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        // A signal that interrupts the read must not end the password early.
        if (got < 0 && errno == EINTR) continue;
        // End of input and a read error both end the line; a last line without a newline is still
        // accepted.
        if (got <= 0) break;
        any = true;
        if (c == '\n') break;
        // The extra byte leaves room for the '\r' of a CRLF line: a password of exactly
        // kMaxItemLength bytes plus '\r' fits, and is back at the limit once the '\r' is removed.
        if (secret.size() < kMaxItemLength + 1) {
            secret.push_back(c);
        } else {
            // Excess bytes are dropped but still read up to the newline, so the rest of an
            // overlong line is not taken for the next password.
            tooLong = true;
        }
    }
    c = 0;
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    if (!any) return LineResult::EndOfInput;
    // The size alone is not enough: with kMaxItemLength bytes, a '\r' and one more character, the
    // '\r' is stripped and the size looks right, and only tooLong tells that input was lost.
    if (tooLong || secret.size() > kMaxItemLength) return LineResult::TooLong;
    return LineResult::Read;
}

// 0 when a password was read, else the exit code: 1 for missing input, 2
// for a password that breaks the length rules.
int ReadPassword(const char* what, std::string& secret, const std::string& file) {
    switch (ReadSecretLine(what, secret)) {
        case LineResult::EndOfInput:
            std::fprintf(stderr, "cannot write %s: no %s on standard input\n", file.c_str(), what);
            return 1;
        case LineResult::TooLong:
            std::fprintf(stderr, "cannot write %s: the %s is longer than %zu bytes\n", file.c_str(), what,
                         kMaxItemLength);
            return 1;
        case LineResult::Read:
            break;
    }
    // Characters, not bytes: a UTF-8 sequence counts once.
    size_t characters = 0;
    for (const char c : secret)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    if (characters < kMinPasswordLength) {
        std::fprintf(stderr, "cannot write %s: the %s must be at least %zu characters long\n", file.c_str(),
                     what, kMinPasswordLength);
        return 2;
    }
    return 0;
}

// The cipher module for this caller, or a reason why there is none. The
// command is no configured caller: the default language library names it.
std::optional<store::IdFileCipher> LoadCipher(bool forEncrypt, std::string& problem) {
    const std::optional<std::string> name = store::CipherModuleName(caller::Caller());
    if (!name) {
        problem = "the name of the ID-file cipher module cannot be read from the language library";
        return std::nullopt;
    }
    store::IdFileCipher cipher = store::IdFileCipher::LoadFile(*name);
    if (!cipher.loaded()) {
        problem = "the cipher module " + *name + " cannot be loaded";
        return std::nullopt;
    }
    if (forEncrypt ? !cipher.canEncrypt() : !cipher.canDecrypt()) {
        problem = "the cipher module " + *name + " has no " +
                  (forEncrypt ? store::kEncryptIdFileSymbol : store::kDecryptIdFileSymbol);
        return std::nullopt;
    }
    return cipher;
}

int Write(const std::string& file, const ParsedArguments& parsed) {
    store::IdFileItems items;
    const std::optional<std::string> user = parsed.Value("user"), auth = parsed.Value("auth"),
                                     priv = parsed.Value("priv");
    items.tag = parsed.Value("tag").value_or(items.tag);
    if (!user || !auth || !priv) return UsageError("write needs --user, --auth and --priv");
    const std::optional<int32_t> authCode = snmp::ProtocolCodeOf(snmp::AuthProtocolNames(), *auth);
    const std::optional<int32_t> privCode = snmp::ProtocolCodeOf(snmp::PrivProtocolNames(), *priv);
    if (!authCode)
        return UsageError("unknown authentication protocol '" + *auth + "' (" +
                          snmp::ProtocolOptionList(snmp::AuthProtocolNames(), ", ") + ")");
    if (!privCode)
        return UsageError("unknown privacy protocol '" + *priv + "' (" +
                          snmp::ProtocolOptionList(snmp::PrivProtocolNames(), ", ") + ")");
    items.user = *user;
    items.authProtocol = *authCode;
    items.privProtocol = *privCode;
    for (const auto& [what, text] : {std::pair{"user name", &items.user}, std::pair{"tag", &items.tag}}) {
        if (text->size() > kMaxItemLength) {
            std::fprintf(stderr, "cannot write %s: the %s is longer than %zu bytes\n", file.c_str(), what,
                         kMaxItemLength);
            return 1;
        }
    }

    std::string problem;
    const std::optional<store::IdFileCipher> cipher = LoadCipher(/*forEncrypt=*/true, problem);
    if (!cipher) {
        std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), problem.c_str());
        return 1;
    }
    if (const int failed = ReadPassword("authentication password", items.authPassword, file)) return failed;
    if (items.privProtocol != snmp::kPrivNone) {
        if (const int failed = ReadPassword("privacy password", items.privPassword, file)) return failed;
    }
    if (!cipher->Encrypt(file, items)) {
        const std::string keyProblem =
            id_file_cipher::KeyFileProblem(id_file_cipher::LocateKeyFile(), /*willCreate=*/true);
        if (!keyProblem.empty()) {
            std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), keyProblem.c_str());
        } else {
            std::fprintf(stderr, "cannot write %s: the cipher module refused it (is the folder writable?)\n",
                         file.c_str());
        }
        return 1;
    }
    std::printf("ID file written: %s\n", file.c_str());
    return 0;
}

// An empty password is how an unset one appears here, as for a file written with --priv none.
void PrintPassword(const char* what, const std::string& password) {
    if (password.empty()) {
        std::printf("%s: not set\n", what);
    } else {
        std::printf("%s: set (%zu bytes)\n", what, password.size());
    }
}

int Read(const std::string& file, bool json) {
    std::string problem;
    const std::optional<store::IdFileCipher> cipher = LoadCipher(/*forEncrypt=*/false, problem);
    if (!cipher) {
        std::fprintf(stderr, "cannot decrypt %s: %s\n", file.c_str(), problem.c_str());
        return 1;
    }
    const std::optional<store::IdFileItems> items = cipher->Decrypt(file);
    if (!items) {
        std::fprintf(stderr, "cannot decrypt %s: %s\n", file.c_str(), IdFileDecryptFailure(file).c_str());
        return 1;
    }
    if (json) {
        JsonWriter writer;
        writer.BeginObject();
        writer.StringMember("tag", items->tag);
        writer.StringMember("user", items->user);
        writer.StringMember("authenticationProtocol",
                            snmp::ShownProtocolName(snmp::AuthProtocolNames(), items->authProtocol));
        writer.StringMember("privacyProtocol",
                            snmp::ShownProtocolName(snmp::PrivProtocolNames(), items->privProtocol));
        // 0: not set; a password itself is never shown.
        writer.NumberMember("authenticationPasswordBytes", static_cast<int64_t>(items->authPassword.size()));
        writer.NumberMember("privacyPasswordBytes", static_cast<int64_t>(items->privPassword.size()));
        writer.EndObject();
        std::fputs(writer.str().c_str(), stdout);
        return 0;
    }
    std::printf("tag: %s\n", items->tag.c_str());
    std::printf("user: %s\n", items->user.c_str());
    std::printf("authentication protocol: %s\n",
                snmp::ShownProtocolName(snmp::AuthProtocolNames(), items->authProtocol).c_str());
    std::printf("privacy protocol: %s\n",
                snmp::ShownProtocolName(snmp::PrivProtocolNames(), items->privProtocol).c_str());
    PrintPassword("authentication password", items->authPassword);
    PrintPassword("privacy password", items->privPassword);
    return 0;
}

}  // namespace

int RunIdFileCommand(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(
            args,
            {{"user", 0, true}, {"auth", 0, true}, {"priv", 0, true}, {"tag", 0, true}, {"json", 0, false}},
            parsed, error))
        return UsageError(error);
    // Help is answered before the operands are checked, so it works without an operation or a
    // file.
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::vector<std::string>& words = parsed.positional;
    if (words.empty()) return UsageError("missing operation (write or read)");
    // Checked before the operand count, so a mistyped operation is reported as such even when FILE
    // is missing too.
    if (words[0] != "write" && words[0] != "read") return UsageError("unknown operation '" + words[0] + "'");
    if (words.size() < 2) return UsageError(words[0] + " needs FILE");
    if (words.size() > 2) return UsageError("unexpected argument '" + words[2] + "'");
    if (words[0] == "write") {
        // The parser accepts the options of both operations, so each branch refuses the other's:
        // write stops at --json, and read stops at the first option that is not --json, such as
        // --user.
        if (parsed.Has("json")) return UsageError("--json goes with read");
        return Write(words[1], parsed);
    }
    for (const auto& option : parsed.options)
        if (option.first != "json") return UsageError("--" + option.first + " goes with write");
    return Read(words[1], parsed.Has("json"));
}

}  // namespace tool
