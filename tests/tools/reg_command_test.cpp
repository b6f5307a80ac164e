// The discovery reg command, run as a user runs it, against stores of the
// test's own; what it writes is read back through the library's registry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "support/process.h"
#include "support/test_environment.h"

namespace {

using namespace platform;
using testing_support::ProcessResult;

// Runs the built discovery program's reg command against a registry of each test's own and
// compares exit codes, standard output and standard error. Checks go both ways: what the command
// adds or deletes is looked up in the test process through platform::RegistryKey, and keys made
// through that class are shown by reg query. This relies on both processes using the same stores.
// The lookups open the key afresh each time, so they see what the finished command left. Prompts
// are answered through standard input, and the exact bytes of stored data are compared,
// terminating zeros included.
constexpr const char* kDone = "The operation completed successfully.\n";
// One text covers a missing key and a missing value; it goes to standard error with exit code 1.
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";
// Unlike the errors, this goes to standard output, after the prompts, though the exit code is 1 as
// well.
constexpr const char* kCanceled = "The operation was canceled by the user.\n";

// The fixture keeps no results between calls: a test runs the command with Reg and then asks
// Stored, StoredString or KeyExists what is in the store.
class RegCommand : public ::testing::Test {
protected:
    // With the default empty input, a command that asks for confirmation meets the end of input,
    // which counts as a no.
    static ProcessResult Reg(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "reg");
        return testing_support::RunProgram(testing_support::BuildBinFolder() + "/discovery", args, input);
    }

    // Standard output must be the success line alone, so this suits only runs that do not prompt:
    // a printed question would fail it.
    static void ExpectDone(const ProcessResult& result) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, kDone);
        EXPECT_EQ(result.err, "");
    }

    // The value as the library reads it; nullopt when it is missing.
    static std::optional<RegistryValue> Stored(RegistryHive hive, const std::string& path,
                                               const std::string& name) {
        RegistryKey key;
        RegistryValue value;
        // The value is asked for only once the key is open. Any other failure ends as nullopt too,
        // so callers cannot tell it from a missing value.
        if (RegistryKey::Open(hive, path, RegistryAccess::Read, key) != win32::kErrorSuccess ||
            key.GetValue(name, value) != win32::kErrorSuccess)
            return std::nullopt;
        return value;
    }

    // False for any failure to open the key, not just for a missing one.
    static bool KeyExists(RegistryHive hive, const std::string& path) {
        RegistryKey key;
        return RegistryKey::Open(hive, path, RegistryAccess::Read, key) == win32::kErrorSuccess;
    }

    // Looks in HKEY_CURRENT_USER only and returns the raw bytes, so a string comes back with its
    // terminating zero and callers must expect it.
    static std::string StoredString(const std::string& path, const std::string& name) {
        const auto value = Stored(RegistryHive::CurrentUser, path, name);
        if (!value) return "<missing>";
        return std::string(value->data.begin(), value->data.end());
    }

    testing_support::ScopedRegistry registry;
};

// One /t and /d pair as typed, with the type and bytes it must leave in the store and the text
// that query makes of them.
struct TypeCase {
    const char* type;
    const char* data;
    uint32_t storedType;
    std::vector<uint8_t> storedBytes;
    const char* shown;  // as reg query prints the data
};

TEST_F(RegCommand, EveryWritableTypeRoundTripsThroughTheLibraryStore) {
    // Numbers are stored with the low byte first: 0x123456789 becomes 89 67 45 23 01 and three
    // zeros. 4294967295 is the largest REG_DWORD, and empty data counts as 0. An odd number of
    // binary digits gets a leading zero, so "abc" is 0A BC. In a multi-string the typed characters
    // \0 part the items; each item ends in a zero byte and one more closes the list, so an empty
    // list is a single zero.
    const std::vector<TypeCase> cases = {
        {"REG_SZ",
         "hello world",
         kRegSz,
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0},
         "hello world"},
        {"reg_sz", "", kRegSz, {0}, ""},
        {"REG_EXPAND_SZ",
         "%USERPROFILE%\\x",
         kRegExpandSz,
         {'%', 'U', 'S', 'E', 'R', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '%', '\\', 'x', 0},
         "%USERPROFILE%\\x"},
        {"REG_DWORD", "0x10", kRegDword, {0x10, 0, 0, 0}, "0x10"},
        {"REG_DWORD", "4294967295", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, "0xffffffff"},
        {"REG_DWORD", "", kRegDword, {0, 0, 0, 0}, "0x0"},
        {"REG_QWORD", "0x123456789", kRegQword, {0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0}, "0x123456789"},
        {"REG_BINARY", "0aFF", kRegBinary, {0x0A, 0xFF}, "0AFF"},
        {"REG_BINARY", "abc", kRegBinary, {0x0A, 0xBC}, "0ABC"},
        {"REG_MULTI_SZ", "a\\0bc", kRegMultiSz, {'a', 0, 'b', 'c', 0, 0}, "a\\0bc"},
        {"REG_MULTI_SZ", "", kRegMultiSz, {0}, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const TypeCase& c = cases[i];
        SCOPED_TRACE(std::string(c.type) + " /d '" + c.data + "'");
        // A name for each row keeps the rows from overwriting one another, so a stale value cannot
        // pass for a new one.
        const std::string name = "Value" + std::to_string(i);
        ExpectDone(Reg({"add", "HKCU\\Software\\Test", "/v", name, "/t", c.type, "/d", c.data, "/f"}));

        const auto stored = Stored(RegistryHive::CurrentUser, "Software\\Test", name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, c.storedType);
        EXPECT_EQ(stored->data, c.storedBytes);

        const ProcessResult query = Reg({"query", "HKCU\\Software\\Test", "/v", name});
        EXPECT_EQ(query.exitCode, 0) << query.err;
        // The type may be typed in any case but is printed in capitals, which matters for the
        // reg_sz row. The cast to unsigned char is needed because toupper is undefined for
        // negative values.
        const std::string typeName = [&] {
            std::string upper = c.type;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return upper;
        }();
        // The short HKCU is written out in full, and four spaces part the name, type and data.
        EXPECT_EQ(query.out, "\nHKEY_CURRENT_USER\\Software\\Test\n    " + name + "    " + typeName + "    " +
                                 c.shown + "\n\n");
    }
}

TEST_F(RegCommand, ValuesWrittenByTheLibraryAreShownInCreationOrderWithSubkeysListed) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "Software\\Vendor", key), win32::kErrorSuccess);
    ASSERT_EQ(key.SetString("Path", "/opt/vendor"), win32::kErrorSuccess);
    ASSERT_EQ(key.SetDword("Level", 3), win32::kErrorSuccess);
    // The empty name is the key's default value. It is set last on purpose of order: query must
    // list it third, not first.
    ASSERT_EQ(key.SetString("", "default"), win32::kErrorSuccess);
    RegistryKey child;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "Software\\Vendor\\Child", child),
              win32::kErrorSuccess);
    ASSERT_EQ(child.SetString("Inner", "x"), win32::kErrorSuccess);
    // The same object now stands for Other, so Inner had to be set before this call.
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "Software\\Vendor\\Other", child),
              win32::kErrorSuccess);

    const ProcessResult plain = Reg({"query", "hklm\\software\\vendor"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    // The path is echoed in the case it was typed, with only the hive name expanded, while the
    // names of values and subkeys keep their stored case. Subkeys follow the values after an empty
    // line, as full paths.
    EXPECT_EQ(plain.out,
              "\nHKEY_LOCAL_MACHINE\\software\\vendor\n"
              "    Path    REG_SZ    /opt/vendor\n"
              "    Level    REG_DWORD    0x3\n"
              "    (Default)    REG_SZ    default\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\software\\vendor\\Child\n"
              "HKEY_LOCAL_MACHINE\\software\\vendor\\Other\n"
              "\n");

    const ProcessResult recursive = Reg({"query", "HKEY_LOCAL_MACHINE\\Software\\Vendor", "/s"});
    EXPECT_EQ(recursive.exitCode, 0) << recursive.err;
    // With /s each subkey becomes a block of its own with its values, opened by an empty line, and
    // only one empty line closes the whole output.
    EXPECT_EQ(recursive.out,
              "\nHKEY_LOCAL_MACHINE\\Software\\Vendor\n"
              "    Path    REG_SZ    /opt/vendor\n"
              "    Level    REG_DWORD    0x3\n"
              "    (Default)    REG_SZ    default\n"
              "\nHKEY_LOCAL_MACHINE\\Software\\Vendor\\Child\n"
              "    Inner    REG_SZ    x\n"
              "\nHKEY_LOCAL_MACHINE\\Software\\Vendor\\Other\n"
              "\n");

    // Value names compare without case, as the library's lookups do.
    const ProcessResult one = Reg({"query", "HKLM\\Software\\Vendor", "/v", "LEVEL"});
    // The value is found as LEVEL but printed as Level, the name it was stored under.
    EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\Software\\Vendor\n    Level    REG_DWORD    0x3\n\n");
    const ProcessResult byDefault = Reg({"query", "HKLM\\Software\\Vendor", "/ve"});
    EXPECT_EQ(byDefault.out,
              "\nHKEY_LOCAL_MACHINE\\Software\\Vendor\n    (Default)    REG_SZ    default\n\n");
}

// Names and data may hold any bytes (a device's text, a hand-made store):
// reg query shows each on its line, with nothing a terminal would act on.
TEST_F(RegCommand, ControlCharactersAndBytesThatAreNotUtf8AreShownEscaped) {
    // The text serves as value name, as value data and, where possible, as key name; shown is the
    // one form expected in all those places.
    struct Case {
        const char* label;
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain", "Lobby scanner", "Lobby scanner"},
        {"other scripts", "B\xC3\xBCro \xE2\x82\xAC", "B\xC3\xBCro \xE2\x82\xAC"},
        {"line break", "one\r\ntwo", "one\\x{0D}\\x{0A}two"},
        {"tab, escape and DEL", "a\tb\x1B[2Jc\x7F", "a\\x{09}b\\x{1B}[2Jc\\x{7F}"},
        {"C1 CSI", "a\xC2\x9B?25l", "a\\u{009B}?25l"},
        {"right-to-left override", "photo\xE2\x80\xAEgnp.exe", "photo\\u{202E}gnp.exe"},
        {"isolate and mark", "\xE2\x81\xA6\xD8\x9C", "\\u{2066}\\u{061C}"},
        {"bytes that are not UTF-8", "x\xFF\xE2\x82y", "x\\x{FF}\\x{E2}\\x{82}y"},
        {"a look-alike of an escape", "x{41}\\x{41}\\u{202E}", "x{41}\\x{5C}x{41}\\x{5C}u{202E}"},
        {"other backslashes as they are", "\\x86\\u\\{\\", "\\x86\\u\\{\\"},
    };
    RegistryKey texts;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Texts", texts), win32::kErrorSuccess);
    std::string values;
    for (const Case& c : cases) {
        // Setting the values in row order matters, since query lists them in the order they were
        // created and the expected text is built alongside.
        ASSERT_EQ(texts.SetString(c.text, c.text), win32::kErrorSuccess) << c.label;
        values += "    " + c.shown + "    REG_SZ    " + c.shown + "\n";
    }
    // Key names hold no backslash: each text without one names a subkey.
    std::string subKeys;
    for (const Case& c : cases) {
        if (c.text.find('\\') != std::string::npos) continue;
        RegistryKey child;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Texts\\" + c.text, child),
                  win32::kErrorSuccess)
            << c.label;
        subKeys += "HKEY_CURRENT_USER\\Software\\Texts\\" + c.shown + "\n";
    }
    // Here the path separator and the key name x{41} together look like an escape, so the
    // separator itself is printed as \x{5C}.
    RegistryKey lookAlike;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Texts\\x{41}", lookAlike),
              win32::kErrorSuccess);
    subKeys += "HKEY_CURRENT_USER\\Software\\Texts\\x{5C}x{41}\n";

    const ProcessResult query = Reg({"query", "HKCU\\Software\\Texts"});
    EXPECT_EQ(query.exitCode, 0) << query.err;
    EXPECT_EQ(query.out, "\nHKEY_CURRENT_USER\\Software\\Texts\n" + values + "\n" + subKeys + "\n");

    // One value by name, and the key of a recursive query.
    const Case& lineBreak = cases[2];
    // The name is passed with its real CR and LF: escapes exist only in the output, and lookups
    // use the raw text.
    const ProcessResult one = Reg({"query", "HKCU\\Software\\Texts", "/v", lineBreak.text});
    EXPECT_EQ(one.out, "\nHKEY_CURRENT_USER\\Software\\Texts\n    " + lineBreak.shown + "    REG_SZ    " +
                           lineBreak.shown + "\n\n");
    const Case& csi = cases[4];
    // This key has neither values nor subkeys, so the output is just its heading, escaped, and the
    // closing empty line.
    const ProcessResult recursive = Reg({"query", "HKCU\\Software\\Texts\\" + csi.text, "/s"});
    EXPECT_EQ(recursive.out, "\nHKEY_CURRENT_USER\\Software\\Texts\\" + csi.shown + "\n\n");

    // The items of a multi-string are shown the same way.
    const std::vector<uint8_t> list = {'a', '\n', 'b', 0, 0xC2, 0x9B, 0, 0};
    // Two items: "a", line feed, "b" and then U+009B. The zero between them is printed as \0, the
    // line feed within the first as \x{0A}, so the two stay distinct.
    ASSERT_EQ(lookAlike.SetValue("List", kRegMultiSz, list.data(), static_cast<uint32_t>(list.size())),
              win32::kErrorSuccess);
    const ProcessResult multi = Reg({"query", "HKCU\\Software\\Texts\\x{41}", "/v", "List"});
    EXPECT_EQ(multi.out,
              "\nHKEY_CURRENT_USER\\Software\\Texts\\x{5C}x{41}\n    List    REG_MULTI_SZ    "
              "a\\x{0A}b\\0\\u{009B}\n\n");
}

TEST_F(RegCommand, MissingKeysAndValuesAreReportedAsNotFound) {
    // Creates the key with A alone, so the rows for B and /ve fail on the value and not on the
    // key. The HKLM row shows that a key in one hive is not found in the other.
    ExpectDone(Reg({"add", "HKCU\\Software\\Test", "/v", "A", "/d", "1"}));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"query", "HKCU\\Software\\Missing"},
             {"query", "HKCU\\Software\\Test", "/v", "B"},
             {"query", "HKCU\\Software\\Test", "/ve"},
             {"query", "HKLM\\Software\\Test"},
             {"delete", "HKCU\\Software\\Missing", "/f"},
             {"delete", "HKCU\\Software\\Test", "/v", "B", "/f"},
         }) {
        SCOPED_TRACE(args[0] + " " + args[1] + (args.size() > 2 ? " " + args[2] : ""));
        const ProcessResult result = Reg(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, kNotFound);
    }
    // The failed deletes must have left A alone. The length 2 is needed because a plain literal
    // would end at the zero and lose the terminator.
    EXPECT_EQ(StoredString("Software\\Test", "A"), std::string("1\0", 2));
}

// The rows that could create something nearly all name Software\New, so one look at that key after
// the loop shows whether a refused command wrote before it failed.
TEST_F(RegCommand, BadArgumentsFailWithoutTouchingTheStore) {
    struct BadCase {
        std::vector<std::string> args;
        const char* errorStart;
    };
    // The syntax rows cover missing, repeated, conflicting and unknown switches, /d without a
    // value name, and /s without REG_MULTI_SZ. The data rows sit just outside what is accepted:
    // 4294967296 is one more than a REG_DWORD holds, 0x has no digits, and a\0\0b has an empty
    // item, whose zero would end the stored list before b.
    const std::vector<BadCase> cases = {
        {{}, "ERROR: Invalid syntax."},
        {{"list", "HKCU\\Software\\New"}, "ERROR: Invalid syntax."},
        {{"add"}, "ERROR: Invalid syntax."},
        {{"add", "/v", "A"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\New", "/v"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/v", "B"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/ve"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\New", "/d", "data"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/va"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/z"}, "ERROR: Invalid syntax."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/s", ","}, "ERROR: Invalid syntax."},
        {{"query", "HKCU\\Software\\New", "/f"}, "ERROR: Invalid syntax."},
        {{"query", "HKCU\\Software\\New", "/v", "A", "/s"}, "ERROR: Invalid syntax."},
        {{"delete", "HKCU\\Software\\New", "/v", "A", "/va"}, "ERROR: Invalid syntax."},
        {{"add", "HKXX\\Software\\New", "/f"}, "ERROR: Invalid key name."},
        {{"add", "Software\\New", "/f"}, "ERROR: Invalid key name."},
        {{"add", "HKCU\\Software\\" + std::string(300, 'k'), "/f"}, "ERROR: Invalid key name."},
        {{"delete", "HKCU", "/f"}, "ERROR: Invalid key name."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_FOO"}, "ERROR: Invalid value type 'REG_FOO'."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_NONE"},
         "ERROR: Invalid value type 'REG_NONE'."},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_DWORD", "/d", "abc"},
         "ERROR: Invalid REG_DWORD"},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_DWORD", "/d", "4294967296"},
         "ERROR: Invalid REG_DWORD"},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_DWORD", "/d", "-1"},
         "ERROR: Invalid REG_DWORD"},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_QWORD", "/d", "0x"},
         "ERROR: Invalid REG_QWORD"},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_BINARY", "/d", "0g"},
         "ERROR: Invalid REG_BINARY"},
        {{"add", "HKCU\\Software\\New", "/v", "A", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"},
         "ERROR: Invalid REG_MULTI_SZ"},
    };
    for (const BadCase& c : cases) {
        std::string joined;
        // Arguments are cut to 40 characters for the trace because one row has a key name of 300.
        for (const auto& arg : c.args) joined += (joined.empty() ? "" : " ") + arg.substr(0, 40);
        SCOPED_TRACE(joined);
        const ProcessResult result = Reg(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(c.errorStart, 0), 0u) << result.err;
    }
    EXPECT_FALSE(KeyExists(RegistryHive::CurrentUser, "Software\\New"));
}

// The hint of a syntax error names a command that exists: its own operation,
// or the general help when the operation is not one of ours.
TEST_F(RegCommand, SyntaxHintsNameACommandThatExists) {
    // The operation is matched without regard to case and named in capitals, so Query leads to
    // QUERY. A switch where the operation should be, as in /v A, gets the general help.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Type \"discovery reg /?\""},
        {{"list", "HKCU\\Software\\New"}, "Type \"discovery reg /?\""},
        {{"/v", "A"}, "Type \"discovery reg /?\""},
        {{"add"}, "Type \"discovery reg ADD /?\""},
        {{"Query", "HKCU\\Software", "/f"}, "Type \"discovery reg QUERY /?\""},
    };
    for (const auto& [args, hint] : cases) {
        SCOPED_TRACE(hint);
        const ProcessResult result = Reg(args);
        EXPECT_EQ(result.exitCode, 1);
        // Searched for anywhere in the text, since the error message comes before the hint.
        EXPECT_NE(result.err.find(hint), std::string::npos) << result.err;
    }
}

TEST_F(RegCommand, HelpShowsTheUsageOfTheNamedOperation) {
    // The help switch wins over the rest of the command: ADD with a key and /? prints the usage
    // and succeeds. The form -? is taken as well.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"query", "/?"}, "REG QUERY KeyName [/v ValueName | /ve | /s]\n"},
        {{"ADD", "HKCU\\X", "/?"},
         "REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]\n"},
        {{"delete", "-?"}, "REG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n"},
        {{"/?"},
         "REG QUERY | ADD | DELETE ...  (see: discovery reg QUERY /?, discovery reg ADD /?, discovery reg "
         "DELETE /?)\n"},
    };
    for (const auto& [args, usage] : cases) {
        const ProcessResult result = Reg(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, usage);
    }
    // The ADD row names this key, so finding it would mean that the command had been carried out.
    EXPECT_FALSE(KeyExists(RegistryHive::CurrentUser, "X"));
}

TEST_F(RegCommand, MultiStringSeparatorAndKeyOnlyAdd) {
    // The comma after y adds no empty item: x,y, is stored as x 0 y 0 and the closing zero.
    ExpectDone(
        Reg({"add", "HKCU\\Software\\Test", "/v", "List", "/t", "REG_MULTI_SZ", "/s", ",", "/d", "x,y,"}));
    const auto list = Stored(RegistryHive::CurrentUser, "Software\\Test", "List");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->data, (std::vector<uint8_t>{'x', 0, 'y', 0, 0}));

    ExpectDone(Reg({"add", "HKCU\\Software\\Test\\\\Empty\\"}));
    EXPECT_TRUE(KeyExists(RegistryHive::CurrentUser, "Software\\Test\\Empty"));
    std::vector<RegistryValue> values;
    RegistryKey key;
    ASSERT_EQ(
        RegistryKey::Open(RegistryHive::CurrentUser, "Software\\Test\\Empty", RegistryAccess::Read, key),
        win32::kErrorSuccess);
    // An add without /v or /ve makes the key alone and must not leave an empty default value in
    // it.
    ASSERT_EQ(key.EnumValues(values), win32::kErrorSuccess);
    EXPECT_TRUE(values.empty());
}

TEST_F(RegCommand, OverwritingAsksFirstAndOnlyYesChangesTheValue) {
    ExpectDone(Reg({"add", "HKCU\\Software\\Test", "/v", "Name", "/d", "first"}));
    // The prompt names the value as it was typed.
    const std::string prompt = "Value name exists, overwrite (Yes/No)? ";

    // One reply to the overwrite question: what is typed, whether the value changes, and how often
    // the question is printed.
    struct AnswerCase {
        const char* input;
        bool changes;
        int prompts;
    };
    // Yes and no are taken as words or single letters in either case. Any other line brings the
    // question again, so "maybe" and then "N" makes two prompts, while the end of input after one
    // prompt counts as no.
    const std::vector<AnswerCase> cases = {
        {"no\n", false, 1},       {"", false, 1},   {"maybe\nN\n", false, 2},
        {"what\nyes\n", true, 2}, {"Y\n", true, 1},
    };
    int version = 0;
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.input + "'");
        // New data for each row, v1 to v5, so a value written by an earlier row cannot be taken
        // for this one's.
        const std::string data = "v" + std::to_string(++version);
        const std::string before = StoredString("Software\\Test", "Name");
        const ProcessResult result = Reg({"add", "HKCU\\Software\\Test", "/v", "name", "/d", data}, c.input);
        std::string prompts;
        // Standard input is not echoed and the prompt has no line feed, so repeated prompts follow
        // each other directly.
        for (int i = 0; i < c.prompts; ++i) prompts += prompt;
        if (c.changes) {
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.out, prompts + kDone);
            EXPECT_EQ(StoredString("Software\\Test", "Name"), data + '\0');
        } else {
            EXPECT_EQ(result.exitCode, 1);
            // When declined, only the prompts at the start and the cancel line at the end are
            // fixed; what stands between them is left open.
            EXPECT_EQ(result.out.rfind(prompts, 0), 0u) << result.out;
            EXPECT_TRUE(result.out.ends_with(kCanceled)) << result.out;
            EXPECT_EQ(StoredString("Software\\Test", "Name"), before);
        }
    }
    // /f writes without asking.
    ExpectDone(Reg({"add", "HKCU\\Software\\Test", "/v", "Name", "/d", "forced", "/f"}));
    // Seven bytes: the six letters and the terminating zero.
    EXPECT_EQ(StoredString("Software\\Test", "Name"), std::string("forced\0", 7));
}

TEST_F(RegCommand, DeleteRemovesAValueAllValuesOrTheWholeTree) {
    ExpectDone(Reg({"add", "HKCU\\Software\\Test", "/v", "A", "/d", "1"}));
    ExpectDone(Reg({"add", "HKCU\\Software\\Test", "/v", "B", "/d", "2"}));
    ExpectDone(Reg({"add", "HKCU\\Software\\Test", "/v", "C", "/d", "3"}));
    // Adding to Sub\Deeper also makes Sub on the way, which gives the later deletes a tree two
    // levels deep.
    ExpectDone(Reg({"add", "HKCU\\Software\\Test\\Sub\\Deeper", "/v", "D", "/d", "4"}));

    // Declining (or no answer at all) keeps everything.
    ProcessResult declined = Reg({"delete", "HKCU\\Software\\Test"}, "n\n");
    EXPECT_EQ(declined.exitCode, 1);
    // The question shows the hive name in full even though HKCU was typed.
    EXPECT_EQ(declined.out,
              std::string("Permanently delete the registry key HKEY_CURRENT_USER\\Software\\Test "
                          "(Yes/No)? ") +
                  kCanceled);
    // No input at all this time: the end of input declines just as "n" does.
    declined = Reg({"delete", "HKCU\\Software\\Test", "/v", "A"});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_EQ(StoredString("Software\\Test", "A"), std::string("1\0", 2));

    ProcessResult result = Reg({"delete", "HKCU\\Software\\Test", "/v", "a"}, "yes\n");
    EXPECT_EQ(result.exitCode, 0);
    // The question repeats the name as typed, a, while the value removed is the one stored as A.
    EXPECT_EQ(result.out, std::string("Delete the registry value a (Yes/No)? ") + kDone);
    EXPECT_FALSE(Stored(RegistryHive::CurrentUser, "Software\\Test", "A"));
    EXPECT_EQ(StoredString("Software\\Test", "B"), std::string("2\0", 2));

    // B and C are the values still left on the key at this point.
    ExpectDone(Reg({"delete", "HKCU\\Software\\Test", "/va", "/f"}));
    EXPECT_FALSE(Stored(RegistryHive::CurrentUser, "Software\\Test", "B"));
    EXPECT_FALSE(Stored(RegistryHive::CurrentUser, "Software\\Test", "C"));
    EXPECT_TRUE(Stored(RegistryHive::CurrentUser, "Software\\Test\\Sub\\Deeper", "D"));  // /va keeps subkeys

    // Without a value switch the key goes with everything below it, but its parent stays.
    ExpectDone(Reg({"delete", "HKCU\\Software\\Test", "/f"}));
    EXPECT_FALSE(KeyExists(RegistryHive::CurrentUser, "Software\\Test"));
    EXPECT_FALSE(KeyExists(RegistryHive::CurrentUser, "Software\\Test\\Sub\\Deeper"));
    EXPECT_TRUE(KeyExists(RegistryHive::CurrentUser, "Software"));
}

TEST_F(RegCommand, AStoreThatCannotBeWrittenIsAccessDenied) {
    // A database path that names a folder can be neither created nor opened,
    // whoever runs the test.
    testing_support::TempDir dir;
    // Declared after the folder it points to, so it ends before the folder is removed. The program
    // reads the path of the HKEY_LOCAL_MACHINE store from this variable.
    testing_support::ScopedEnv hklm("DISCOVERY_HKLM_DB", dir.path());
    const ProcessResult result = Reg({"add", "HKLM\\Software\\Test", "/v", "A", "/d", "1", "/f"});
    EXPECT_EQ(result.exitCode, 1);
    // Two lines are expected: the general error, then the store's path with the system's reason.
    // /f does away with the question but not with this failure.
    EXPECT_EQ(result.err, "ERROR: Access is denied.\nERROR: Cannot write the registry store '" + dir.path() +
                              "': Is a directory\n");
}

TEST_F(RegCommand, AStoreNotWrittenYetQueriesAsAnEmptyRoot) {
    // Nothing has been added in this test, so the store has no file yet. A hive root counts as
    // present and empty, unlike a missing key below it, which is reported as not found.
    const ProcessResult result = Reg({"query", "HKCU"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "\nHKEY_CURRENT_USER\n\n");
    struct stat info {};
    EXPECT_NE(::stat(registry.hkcuPath().c_str(), &info), 0) << "a query must not create the store";
}

}  // namespace
