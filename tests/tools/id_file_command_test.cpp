// The discovery id-file command, run as a user runs it, with a key and stores
// of the test's own; what it writes is read back through the library's
// interface to the cipher module.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "json_writer.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;

// Runs the id-file command of the discovery program as a child process and checks its exit code,
// both output streams and the file it leaves behind. A written file is opened twice:
// store::DecryptIdFile in the test process checks the stored items in full, passwords included,
// and the command's own read operation is checked for what it shows of them. This needs test and
// child to arrive at the same key, so both work with the fixture's registry and configuration
// folder. Failures are judged by the exit code and the start of the message, and the output is
// searched for the passwords used.
class IdFileCommand : public ::testing::Test {
protected:
    // The arguments are taken by value because the operation group has to go in front of them:
    // {"read", file} is run as id-file read file. The input becomes the child's standard input,
    // where write looks for the passwords, one to a line. The empty default suits read, which is
    // given no input here.
    static ProcessResult IdFile(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "id-file");
        return testing_support::RunProgram(testing_support::BuildBinFolder() + "/discovery", args, input);
    }

    // Searches both streams, because an error message could repeat a password just as a result
    // could.
    static void ExpectNoSecretShown(const ProcessResult& result, const std::vector<std::string>& secrets) {
        for (const std::string& secret : secrets) {
            // Searching for an empty string gives position 0, not npos, so the empty privacy
            // password of a case without privacy would count as shown.
            if (secret.empty()) continue;
            EXPECT_EQ(result.out.find(secret), std::string::npos) << "printed: " << result.out;
            EXPECT_EQ(result.err.find(secret), std::string::npos) << "printed: " << result.err;
        }
    }

    testing_support::ScopedRegistry registry;
    testing_support::TempDir dir;
    // Members are built in the order of declaration and this initializer calls dir.File, so dir
    // has to stay above it. Destruction runs the other way, so the setting ends before the folder
    // does.
    testing_support::ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
};

// One write that must succeed, with the items expected in the file. The table fills the fields by
// position, so their order here and in its rows has to change together.
struct WriteCase {
    std::vector<std::string> options;
    std::string input;
    // Expected items.
    std::string tag, user, authPassword, privPassword;
    // Compared with the protocol codes that DecryptIdFile returns.
    int32_t auth, priv;
    // The names that read prints, which can differ from the spelling of the option: --priv AES is
    // shown as CFB-AES-128.
    const char *authShown, *privShown;
};

TEST_F(IdFileCommand, WhatIsWrittenReadsBack) {
    // Rows without --tag expect MFP. Between them the rows also cover options in another order,
    // protocol names in lower case, CRLF line ends, which must not become part of a password, and
    // a last password with no line end. The row of erin sits at the upper limit of 254 bytes for
    // both passwords; the failure test below has a privacy password of 255 bytes refused.
    const std::vector<WriteCase> cases = {
        {{"--user", "alice", "--auth", "MD5", "--priv", "none"},
         "md5-secret\n",
         "MFP",
         "alice",
         "md5-secret",
         "",
         snmp::kAuthHmacMd5,
         snmp::kPrivNone,
         "HMAC-MD5",
         "none"},
        {{"--user", "bob", "--auth", "SHA", "--priv", "DES", "--tag", "SCANNER"},
         "sha-secret\ndes-secret\n",
         "SCANNER",
         "bob",
         "sha-secret",
         "des-secret",
         snmp::kAuthHmacSha,
         snmp::kPrivCbcDes,
         "HMAC-SHA",
         "CBC-DES"},
        {{"--priv", "AES", "--auth", "SHA", "--user", "carol"},
         "auth with spaces\r\naes secret\r\n",
         "MFP",
         "carol",
         "auth with spaces",
         "aes secret",
         snmp::kAuthHmacSha,
         snmp::kPrivCfbAes128,
         "HMAC-SHA",
         "CFB-AES-128"},
        // Without privacy a second line is not read as a password.
        {{"--user", "dave", "--auth", "MD5", "--priv", "none"},
         "only-auth\nnot-a-password\n",
         "MFP",
         "dave",
         "only-auth",
         "",
         snmp::kAuthHmacMd5,
         snmp::kPrivNone,
         "HMAC-MD5",
         "none"},
        // Exactly the shortest passwords that are taken.
        {{"--user", "gina", "--auth", "sha-224", "--priv", "aes-192"},
         "12345678\nabcdefgh\n",
         "MFP",
         "gina",
         "12345678",
         "abcdefgh",
         snmp::kAuthHmacSha224,
         snmp::kPrivCfbAes192,
         "HMAC-SHA-224",
         "CFB-AES-192"},
        {{"--user", "hank", "--auth", "SHA-256", "--priv", "AES-256"},
         "sha256-secret\naes256-secret\n",
         "MFP",
         "hank",
         "sha256-secret",
         "aes256-secret",
         snmp::kAuthHmacSha256,
         snmp::kPrivCfbAes256,
         "HMAC-SHA-256",
         "CFB-AES-256"},
        {{"--user", "ida", "--auth", "SHA-384", "--priv", "none"},
         "sha384-secret\n",
         "MFP",
         "ida",
         "sha384-secret",
         "",
         snmp::kAuthHmacSha384,
         snmp::kPrivNone,
         "HMAC-SHA-384",
         "none"},
        {{"--user", "jay", "--auth", "SHA-512", "--priv", "AES-256"},
         "sha512-secret\naes256-secret\n",
         "MFP",
         "jay",
         "sha512-secret",
         "aes256-secret",
         snmp::kAuthHmacSha512,
         snmp::kPrivCfbAes256,
         "HMAC-SHA-512",
         "CFB-AES-256"},
        {{"--user", "erin", "--auth", "MD5", "--priv", "DES"},
         std::string(254, 'a') + "\n" + std::string(254, 'p'),
         "MFP",
         "erin",
         std::string(254, 'a'),
         std::string(254, 'p'),
         snmp::kAuthHmacMd5,
         snmp::kPrivCbcDes,
         "HMAC-MD5",
         "CBC-DES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        // The file is named after the user, so each row needs a user name of its own; otherwise a
        // later row would write to a file that already exists.
        const std::string file = dir.File(c.user + ".id");
        std::vector<std::string> args = {"write", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult written = IdFile(args, c.input);
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_EQ(written.out, "ID file written: " + file + "\n");
        EXPECT_EQ(written.err, "");

        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so the
        // mode must be exactly read and write for the owner.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const std::optional<store::IdFileItems> items = store::DecryptIdFile(caller::Caller(), file);
        // ASSERT leaves the test here, because the lines below dereference items.
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(items->tag, c.tag);
        EXPECT_EQ(items->user, c.user);
        EXPECT_EQ(items->authPassword, c.authPassword);
        EXPECT_EQ(items->privPassword, c.privPassword);
        EXPECT_EQ(items->authProtocol, c.auth);
        EXPECT_EQ(items->privProtocol, c.priv);

        const ProcessResult read = IdFile({"read", file});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        // The text output gives a length in place of the password: "md5-secret" becomes "set (10
        // bytes)" and an empty password "not set".
        const auto passwordLine = [](const char* what, const std::string& password) {
            return std::string(what) + ": " +
                   (password.empty() ? "not set" : "set (" + std::to_string(password.size()) + " bytes)") +
                   "\n";
        };
        EXPECT_EQ(read.out, "tag: " + c.tag + "\nuser: " + c.user + "\nauthentication protocol: " +
                                c.authShown + "\nprivacy protocol: " + c.privShown + "\n" +
                                passwordLine("authentication password", c.authPassword) +
                                passwordLine("privacy password", c.privPassword));
        EXPECT_EQ(read.err, "");

        const ProcessResult json = IdFile({"read", "--json", file});
        EXPECT_EQ(json.exitCode, 0) << json.err;
        // JSON has a plain number in both cases, so a privacy password that is not set appears as
        // 0. The whole text is compared, which fixes the order of the members and the indentation
        // too.
        EXPECT_EQ(json.out,
                  "{\n  \"tag\": " + tool::JsonQuote(c.tag) + ",\n  \"user\": " + tool::JsonQuote(c.user) +
                      ",\n  \"authenticationProtocol\": \"" + c.authShown + "\",\n  \"privacyProtocol\": \"" +
                      c.privShown +
                      "\",\n  \"authenticationPasswordBytes\": " + std::to_string(c.authPassword.size()) +
                      ",\n  \"privacyPasswordBytes\": " + std::to_string(c.privPassword.size()) + "\n}\n");
        // A password added to the table must not occur in the file path, the user name or the
        // printed labels, or these searches would find it there.
        ExpectNoSecretShown(json, {c.authPassword, c.privPassword});
        ExpectNoSecretShown(written, {c.authPassword, c.privPassword});
        ExpectNoSecretShown(read, {c.authPassword, c.privPassword});
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    // Only the beginning of the message is compared. The row with the missing folder stops after
    // the colon, which leaves the reason itself open.
    std::string errorStart;
};

TEST_F(IdFileCommand, FailuresSayWhatWentWrongAndWriteNothing) {
    const std::string file = dir.File("user.id");
    // Exit code 2 goes with wrong arguments and passwords that are too short, 1 with missing
    // passwords, values that are too long and a folder that does not exist. The minimum counts
    // characters while the maximum counts bytes: in the 9-byte row the two accented letters take
    // two bytes each in UTF-8, so 5 + 2 * 2 = 9 bytes are still only 7 characters and are refused.
    const std::vector<FailureCase> cases = {
        {"no authentication password",
         {"write", file, "--user", "u", "--auth", "MD5", "--priv", "none"},
         "",
         1,
         "cannot write " + file + ": no authentication password on standard input"},
        {"no privacy password",
         {"write", file, "--user", "u", "--auth", "MD5", "--priv", "DES"},
         "secret-one\n",
         1,
         "cannot write " + file + ": no privacy password on standard input"},
        // USM keys need 8 characters: a shorter password is a usage error.
        {"empty authentication password",
         {"write", file, "--user", "u", "--auth", "SHA", "--priv", "none"},
         "\n",
         2,
         "cannot write " + file + ": the authentication password must be at least 8 characters long"},
        {"authentication password of 7 characters",
         {"write", file, "--user", "u", "--auth", "SHA-256", "--priv", "AES-256"},
         "secret7\nsecret-one\n",
         2,
         "cannot write " + file + ": the authentication password must be at least 8 characters long"},
        {"privacy password of 7 characters",
         {"write", file, "--user", "u", "--auth", "SHA-256", "--priv", "AES-256"},
         "secret-one\nsecret7\n",
         2,
         "cannot write " + file + ": the privacy password must be at least 8 characters long"},
        {"7 characters in 9 bytes",
         {"write", file, "--user", "u", "--auth", "MD5", "--priv", "none"},
         "s\u00e9cr\u00e9t7\n",
         2,
         "cannot write " + file + ": the authentication password must be at least 8 characters long"},
        {"password too long",
         {"write", file, "--user", "u", "--auth", "SHA", "--priv", "AES"},
         "secret-one\n" + std::string(255, 's') + "\n",
         1,
         "cannot write " + file + ": the privacy password is longer than 254 bytes"},
        {"user name too long",
         {"write", file, "--user", std::string(255, 'u'), "--auth", "SHA", "--priv", "none"},
         "secret-one\n",
         1,
         "cannot write " + file + ": the user name is longer than 254 bytes"},
        {"folder missing",
         {"write", dir.File("missing/user.id"), "--user", "u", "--auth", "SHA", "--priv", "none"},
         "secret-one\n",
         1,
         "cannot write " + dir.File("missing/user.id") + ": "},
        {"unknown protocol",
         {"write", file, "--user", "u", "--auth", "SHA256", "--priv", "none"},
         "secret-one\n",
         2,
         "discovery id-file: unknown authentication protocol 'SHA256' (MD5, SHA, SHA-224, SHA-256, SHA-384, "
         "SHA-512)"},
        {"unknown privacy protocol",
         {"write", file, "--user", "u", "--auth", "SHA-256", "--priv", "AES-128C"},
         "secret-one\n",
         2,
         "discovery id-file: unknown privacy protocol 'AES-128C' (none, DES, AES, AES-192, AES-256)"},
        {"no password options",
         {"write", file, "--user", "u", "--auth", "MD5", "--priv", "none", "--password", "secret-one"},
         "",
         2,
         "discovery id-file: unknown option '--password'"},
        {"options missing", {"write", file, "--user", "u"}, "", 2, "discovery id-file: write needs"},
        {"unknown operation", {"show", file}, "", 2, "discovery id-file: unknown operation 'show'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = IdFile(c.args, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // With a start position of 0, rfind can match at the very beginning only, so this is a
        // test for a prefix.
        EXPECT_EQ(result.err.rfind(c.errorStart, 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
        // The row with --password passes a secret as an argument, so the message may name the
        // option but not repeat its value.
        ExpectNoSecretShown(result, {"secret-one", "secret7", std::string(255, 's')});
        struct stat info {};
        // The rows share this path and none may create it, so a file left by one row would make
        // the later ones fail as well.
        EXPECT_NE(::stat(file.c_str(), &info), 0) << "nothing written";
    }
}

TEST_F(IdFileCommand, AFileThatDoesNotDecryptIsReported) {
    const std::string file = dir.File("user.id");
    // Without an intact file to start from, the damaged copies below would prove nothing.
    ASSERT_EQ(
        IdFile({"write", file, "--user", "u", "--auth", "SHA", "--priv", "none"}, "secret-one\n").exitCode,
        0);
    const std::string bytes = testing_support::ReadFile(file);
    testing_support::WriteFile(dir.File("truncated.id"), bytes.substr(0, bytes.size() / 2));
    std::string flipped = bytes;
    // Changes a single bit in the middle and keeps the length, so the size alone cannot give the
    // damage away.
    flipped[flipped.size() / 2] ^= 0x20;
    testing_support::WriteFile(dir.File("flipped.id"), flipped);

    struct Case {
        std::string file;
        std::string reason;
    };
    // A shortened file, an altered one and one written with another key get the same message; only
    // a missing file is told apart, by the system's reason.
    const std::string damaged = "not an intact ID file of the key in use";
    const std::vector<Case> cases = {
        {dir.File("missing.id"), "No such file or directory"},
        {dir.File("truncated.id"), damaged},
        {dir.File("flipped.id"), damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ProcessResult result = IdFile({"read", c.file});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("cannot decrypt " + c.file + ": " + c.reason, 0), 0u) << result.err;
    }

    // Another key: the machine-wide setting names a site key.
    testing_support::WriteFile(dir.File("site.key"), std::string(32, 'k'));
    ASSERT_EQ(::chmod(dir.File("site.key").c_str(), 0600), 0);
    // This has to follow the cases above: once the setting is in place, the damaged files would be
    // read with the wrong key and could be refused for that reason alone.
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                            "Software\\Ambrel\\Discovery\\IdFileCipher", key),
              platform::win32::kErrorSuccess);
    // The value holds the path of the key file, not the key itself.
    ASSERT_EQ(key.SetString("KeyFile", dir.File("site.key")), platform::win32::kErrorSuccess);
    // The file is the intact one written at the start, before the setting existed, so the key is
    // all that differs.
    const ProcessResult foreign = IdFile({"read", file});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_EQ(foreign.err.rfind("cannot decrypt " + file + ": " + damaged, 0), 0u) << foreign.err;
    ExpectNoSecretShown(foreign, {"secret-one"});
}

}  // namespace
