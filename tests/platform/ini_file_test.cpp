/*
 * Pins down how INI files are read, listed and rewritten, first on small files with known text and
 * then with several processes at work on one file. Most single-process tests are tables whose rows
 * give the file's text, the call and the exact bytes expected, so a change in layout shows as well
 * as a wrong value. The concurrency tests start INI_WRITER processes and read the shared file
 * while it changes; they rely on keys of the form w3_17=v17, which can be checked without knowing
 * the order of the writes. Tests that need another account fork a child that gives up root and
 * reports through its exit code or a pipe.
 */
#include "platform/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using namespace std::string_literals;  // "\0" inside expected buffers

// Stands for "not found" in the read tests; no test file holds it as a value, so it cannot be
// mistaken for one that was read.
constexpr const char* kDefault = "<default>";

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The mask drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
// Links are followed. If stat fails, the test fails and the zeroed struct gives mode 0.
mode_t PermissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A folder that cannot be opened gives an empty list, just like an empty one. The names come in
// the order of readdir, which is unspecified, so callers compare at most one name or the number of
// them.
std::vector<std::string> EntriesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// The whole buffer after a read, with four guard bytes behind it that must
// stay untouched.
struct BufferRead {
    std::string bytes;
    // The count the call reports, which leaves out the terminator of a value and the final zero of
    // a list.
    uint32_t returned = 0;
};

// These bytes are allocated behind the size passed to the call, so a write past the end lands in
// memory the test owns and can compare.
constexpr size_t kGuard = 4;

// Allocates size + kGuard bytes of 'x' but tells the call only about size: for a size of 4 the
// buffer has 8 bytes, and the last 4 must still read "xxxx". The fill also shows which bytes
// inside the size were written.
BufferRead ReadInto(const char* section, const char* key, const char* defaultValue, uint32_t size,
                    const std::string& path) {
    BufferRead read{std::string(size + kGuard, 'x'), 0};
    read.returned =
        platform::GetPrivateProfileString(section, key, defaultValue, read.bytes.data(), size, path);
    return read;
}

// ---------------------------------------------------------------------------
// Reading values.

struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nullopt: the default comes back
};

// Each row is read twice, once through the buffer call with a default and once through
// IniReadValue. Both must agree on whether the key was found.
TEST(IniFileRead, ValuesFollowThePrivateProfileRules) {
    // Section and key names in the rows often differ from the file in case or white space on
    // purpose. When a section or key appears twice, the first one counts: with "[s] k=1" followed
    // by "[S] k=2, only=3", k is 1 and "only" is not found, because the second section is not
    // merged into the first.
    const ReadCase cases[] = {
        {"names compare without case", "[Snmp]\nSnmpVersion=3\n", "SNMP", "snmpversion", "3"},
        {"white space around names and values", "  [ SNMP ]  \n\t key \t=  some value \t\n", " snmp ", "KEY ",
         "some value"},
        {"double quotes are taken off", "[s]\nk=\"  quoted  \"\n", "s", "k", "  quoted  "},
        {"single quotes are taken off", "[s]\nk='x'\n", "s", "k", "x"},
        {"quotes that do not match stay", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
        {"a lone quote stays", "[s]\nk=\"\n", "s", "k", "\""},
        {"only the first '=' separates", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"an empty value is not missing", "[s]\nk=\n", "s", "k", ""},
        {"comment lines are not keys", "[s]\n;k=commented\n  ; k=indented\nk=real\n", "s", "k", "real"},
        {"a commented key is missing", "[s]\n;k=commented\n", "s", "k", std::nullopt},
        {"lines before any section belong to none", "k=orphan\n[s]\nother=1\n", "s", "k", std::nullopt},
        {"a key belongs to the section above it", "[a]\nk=1\n[b]\nk=2\n", "b", "k", "2"},
        {"the first of two sections counts", "[s]\nk=1\n[S]\nk=2\nonly=3\n", "s", "k", "1"},
        {"keys of a second copy stay hidden", "[s]\nk=1\n[S]\nk=2\nonly=3\n", "s", "only", std::nullopt},
        {"the first of two keys counts", "[s]\nk=1\nK=2\n", "s", "k", "1"},
        {"CRLF line ends", "[s]\r\nk=1\r\nnext=2\r\n", "s", "k", "1"},
        {"CRLF on the last line", "[s]\r\nk=1\r\nnext=2\r\n", "s", "next", "2"},
        {"no line break at the end", "[s]\nk=last", "s", "k", "last"},
        {"text after ']' is ignored", "[s] trailing\nk=1\n", "s", "k", "1"},
        {"a header without ']' is no header", "[s]\n[broken\nk=1\n", "s", "k", "1"},
        {"a line without '=' is no key", "[s]\nk\n", "s", "k", std::nullopt},
        {"missing key", "[s]\nk=1\n", "s", "other", std::nullopt},
        {"missing section", "[s]\nk=1\n", "t", "k", std::nullopt},
        {"missing file", std::nullopt, "s", "k", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("settings.ini");
        if (c.file) WriteFile(path, *c.file);
        char buffer[256];
        platform::GetPrivateProfileString(c.section, c.key, kDefault, buffer, sizeof buffer, path);
        EXPECT_EQ(std::string(buffer), c.expected.value_or(kDefault));
        // This call tells an empty value from a missing key: "k=" gives an empty string, while a
        // section without k gives nullopt.
        EXPECT_EQ(platform::IniReadValue(path, c.section, c.key), c.expected);
    }
}

TEST(IniFileRead, NumbersAreTheLeadingDecimalDigits) {
    struct IntCase {
        const char* name;
        std::optional<std::string> file;  // nullopt: no file
        uint32_t expected;
    };
    // The default of 15 is used when there is no text to convert. Text without leading digits is
    // still a value and reads as 0, so "k=abc" gives 0 while "k=" gives 15. A negative number
    // wraps modulo 2^32: -2 becomes 4294967294, which is 0xFFFFFFFE.
    const IntCase cases[] = {
        {"a number", "[s]\nk=30\n", 30},
        {"digits up to the first other character", "[s]\nk=12abc\n", 12},
        {"no digits read as 0", "[s]\nk=abc\n", 0},
        {"a sign", "[s]\nk=+7\n", 7},
        {"a negative number wraps", "[s]\nk=-2\n", 0xFFFFFFFEu},
        {"an empty value gives the default", "[s]\nk=\n", 15},
        {"a missing key gives the default", "[s]\nother=3\n", 15},
        {"a missing file gives the default", std::nullopt, 15},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("settings.ini");
        if (c.file) WriteFile(path, *c.file);
        EXPECT_EQ(platform::GetPrivateProfileInt("S", "K", 15, path), c.expected);
    }
}

TEST(IniFileRead, ANullDefaultReadsAsEmpty) {
    TempDir dir;
    // The buffer starts with other text, so the last check passes only if the call really writes a
    // terminator.
    char buffer[8] = "garbage";
    EXPECT_EQ(
        platform::GetPrivateProfileString("s", "k", nullptr, buffer, sizeof buffer, dir.File("none.ini")),
        0u);
    EXPECT_STREQ(buffer, "");
}

TEST(IniFileRead, PathsMayUseBackslashes) {
    TempDir dir;
    WriteFile(dir.File("settings.ini"), "[s]\nk=1\n");
    // Only the last separator is a backslash, so the call has to cope with both kinds in one path.
    EXPECT_EQ(platform::IniReadValue(dir.path() + "\\settings.ini", "s", "k"), "1");
}

// ---------------------------------------------------------------------------
// Buffers.

struct CutCase {
    const char* key;
    const char* defaultValue;
    uint32_t size;
    // Written as a std::string literal with the s suffix where it holds a zero byte; a plain
    // literal would end at the first zero and the terminator would go unchecked.
    std::string expected;  // the bytes of the buffer up to and with the terminator
    uint32_t returned;
};

TEST(IniFileBuffers, ValuesAreCutToTheBuffer) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    WriteFile(path, "[s]\nk=abcdef\nwide=a\xc3\xa9z\n");
    // A buffer of n bytes takes at most n - 1 bytes of the value, and the result counts those
    // without the terminator. The value of "wide" is 4 bytes long: 'a', a two-byte UTF-8 character
    // and 'z'. A size of 4 holds 'a' and the whole character, 3 bytes. A size of 3 has room for 2
    // bytes, which would split the character, so only 'a' is kept and 1 is returned. A default
    // value is cut by the same rule.
    const CutCase cases[] = {
        {"k", kDefault, 7, "abcdef\0"s, 6},
        {"k", kDefault, 6, "abcde\0"s, 5},
        {"k", kDefault, 2, "a\0"s, 1},
        {"k", kDefault, 1, "\0"s, 0},
        {"k", kDefault, 0, "", 0},  // nothing written at all
        {"wide", kDefault, 4, "a\xc3\xa9\0"s, 3},
        {"wide", kDefault, 3, "a\0"s, 1},  // never half a character
        {"missing", "0123456789", 4, "012\0"s, 3},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " into " + std::to_string(c.size));
        const BufferRead read = ReadInto("s", c.key, c.defaultValue, c.size, path);
        EXPECT_EQ(read.bytes.substr(0, c.expected.size()), c.expected);
        // Starting at c.size, the rest of the string is exactly the guard bytes; this also covers
        // the row with size 0.
        EXPECT_EQ(read.bytes.substr(c.size), std::string(kGuard, 'x')) << "written past the buffer";
        EXPECT_EQ(read.returned, c.returned);
    }
}

struct ListCase {
    const char* name;
    std::string file;
    const char* section;  // null: the section names
    uint32_t size;
    // Shorter than the buffer where bytes stay untouched; the test pads it with 'x' up to the
    // size.
    std::string expected;  // the whole buffer
    uint32_t returned;
};

// A null key asks for a list: the key names of a section, or the section names when the section is
// null as well. Each name ends in a zero and one more zero ends the list.
TEST(IniFileBuffers, ListsAreDoubleZeroTerminatedAndCutToTheBuffer) {
    const std::string three = "[one]\n[Two]\nk=1\n[three]\n";
    // The full list takes 4 + 4 + 6 + 1 = 15 bytes, and the result is 14 because the final zero is
    // not counted. A list that does not fit is cut at size - 2 bytes, followed by two zeros, and
    // size - 2 is returned: a size of 14 keeps "one", "Two" and "thre" with 12 bytes counted.
    // Unlike a value, a name may be cut in the middle. A missing section gives an empty list, not
    // the default.
    const ListCase cases[] = {
        {"sections, fitting exactly", three, nullptr, 15, "one\0Two\0three\0\0"s, 14},
        {"sections, one byte short", three, nullptr, 14, "one\0Two\0thre\0\0"s, 12},
        {"sections, cut after a name", three, nullptr, 10, "one\0Two\0\0\0"s, 8},
        {"sections, cut inside a name", three, nullptr, 8, "one\0Tw\0\0"s, 6},
        {"sections, room for the zeros only", three, nullptr, 2, "\0\0"s, 0},
        {"sections, one byte", three, nullptr, 1, "\0"s, 0},
        {"a repeated section is listed once", "[a]\n[b]\n[A]\n", nullptr, 32, "a\0b\0\0"s, 4},
        {"no sections", "k=orphan\n", nullptr, 4, "\0\0"s, 0},
        {"keys of a section", "[s]\nk1=1\n;c=0\nK2=2\nk1=3\n[t]\nk3=3\n", "S", 32, "k1\0K2\0\0"s, 6},
        {"keys, cut", "[s]\nk1=1\nk2=2\n", "s", 5, "k1\0\0\0"s, 3},
        {"keys of a missing section", "[s]\nk1=1\n", "t", 4, "\0\0"s, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("settings.ini");
        WriteFile(path, c.file);
        const BufferRead read = ReadInto(c.section, nullptr, kDefault, c.size, path);
        std::string expected = c.expected;
        expected.resize(c.size, 'x');  // bytes behind the list stay as they were
        EXPECT_EQ(read.bytes, expected + std::string(kGuard, 'x'));
        EXPECT_EQ(read.returned, c.returned);
        if (!c.section) {
            // The dedicated call must produce the same bytes and the same count as the null
            // section and null key do, guard bytes included.
            std::string names(c.size + kGuard, 'x');
            EXPECT_EQ(platform::GetPrivateProfileSectionNames(names.data(), c.size, path), c.returned);
            EXPECT_EQ(names, read.bytes);
        }
    }
}

TEST(IniFileBuffers, AMissingFileHasNoSections) {
    TempDir dir;
    const std::string path = dir.File("none.ini");
    const BufferRead read = ReadInto(nullptr, nullptr, kDefault, 4, path);
    EXPECT_EQ(read.bytes.substr(0, 2), "\0\0"s);
    EXPECT_EQ(read.returned, 0u);
    EXPECT_TRUE(platform::IniSectionNames(path).empty());
    // The same path is used again, so the names must come from the file as it is now and not from
    // the earlier look at the missing one.
    WriteFile(path, "[a]\n[b]\n[A]\n");
    EXPECT_EQ(platform::IniSectionNames(path), (std::vector<std::string>{"a", "b"}));
}

// ---------------------------------------------------------------------------
// Writing.

struct WriteCase {
    const char* name;
    // Left out of the folder when nullopt, which is how a row tests creating a file or deleting
    // from a missing one.
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    // Null deletes the key, and a null key deletes the whole section; an empty string is a value
    // like others.
    const char* value;
    std::optional<std::string> after;  // nullopt: still no file
};

TEST(IniFileWrite, EditsChangeOnlyTheirLines) {
    // Has a blank line and a comment between the last entry of [a] and the header of [b]. A key
    // added to [a] goes before them, right after x=1, but deleting [a] takes them along, because a
    // section runs up to the next header.
    const std::string commented = "; settings\n[a]\nx=1\n\n; about b\n[b]\ny=2\n";
    // The whole text after the write is compared, so lines that are not edited must keep their
    // bytes, CRLF ends and missing keys included. A new line ends in "\n" even in a CRLF file, and
    // a last line without a break gets one before something is added behind it. Deleting a key
    // removes its copies in the first section of that name only, while deleting a section removes
    // all its copies.
    const WriteCase cases[] = {
        {"replace a value", "[s]\na=1\nb=2\n", "s", "a", "9", "[s]\na=9\nb=2\n"},
        {"replace keeps the key's spelling", "[S]\n  Key = 1  \nb=2\n", "s", "KEY", "2", "[S]\nKey=2\nb=2\n"},
        {"replace the first of two keys", "[s]\nk=1\nk=2\n", "s", "k", "3", "[s]\nk=3\nk=2\n"},
        {"add after the last entry, before comments of the next section", commented, "A", "z", "3",
         "; settings\n[a]\nx=1\nz=3\n\n; about b\n[b]\ny=2\n"},
        {"add to an empty section", "[a]\n[b]\n", "a", "k", "v", "[a]\nk=v\n[b]\n"},
        {"add to the first of two sections", "[a]\nx=1\n[a]\n", "a", "k", "v", "[a]\nx=1\nk=v\n[a]\n"},
        {"add after a last line without line break", "[a]\nx=1", "a", "k", "v", "[a]\nx=1\nk=v\n"},
        {"add a section at the end", commented, "c", "k", "v", commented + "[c]\nk=v\n"},
        {"add a section after a last line without line break", "[a]\nx=1", "b", "k", "v",
         "[a]\nx=1\n[b]\nk=v\n"},
        {"CRLF lines stay as they are", "[a]\r\nx=1\r\n", "a", "y", "2", "[a]\r\nx=1\r\ny=2\n"},
        {"names are written trimmed", std::nullopt, " s ", " k ", "v", "[s]\nk=v\n"},
        {"an empty value", "[s]\nk=1\n", "s", "k", "", "[s]\nk=\n"},
        {"create the file", std::nullopt, "s", "k", "v", "[s]\nk=v\n"},
        {"delete a key", "[a]\nx=1\ny=2\n[b]\nx=3\n", "A", "X", nullptr, "[a]\ny=2\n[b]\nx=3\n"},
        {"delete every copy of a key", "[a]\nx=1\nX=2\n[a]\nx=3\n", "a", "x", nullptr, "[a]\n[a]\nx=3\n"},
        {"delete a missing key", commented, "a", "none", nullptr, commented},
        {"delete a key of a missing section", commented, "c", "x", nullptr, commented},
        {"delete a section", commented, "a", nullptr, nullptr, "; settings\n[b]\ny=2\n"},
        {"delete every copy of a section", "[a]\nx=1\n[b]\ny=2\n[A]\nz=3\n", "a", nullptr, nullptr,
         "[b]\ny=2\n"},
        {"delete the last section", "[a]\nx=1\n[b]\ny=2", "b", nullptr, nullptr, "[a]\nx=1\n"},
        {"delete in a missing file creates none", std::nullopt, "a", "x", nullptr, std::nullopt},
        {"delete a section of a missing file", std::nullopt, "a", nullptr, nullptr, std::nullopt},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("settings.ini");
        if (c.before) WriteFile(path, *c.before);
        // Deleting something that is not there is a success as well, with or without a file.
        EXPECT_TRUE(platform::WritePrivateProfileString(c.section, c.key, c.value, path));
        if (c.after) {
            EXPECT_EQ(ReadFile(path), *c.after);
        } else {
            EXPECT_FALSE(Exists(path));
        }
        // A value that was set must read back as given and a deleted key must be gone. Rows that
        // delete a whole section have no key to read.
        if (c.key) {
            const std::optional<std::string> written =
                c.value ? std::optional<std::string>(c.value) : std::nullopt;
            EXPECT_EQ(platform::IniReadValue(path, c.section, c.key), written);
        }
        if (!c.key) {
            // Names are compared without case, since "[A]" counts as a copy of "[a]" and must go
            // with it.
            for (const std::string& name : platform::IniSectionNames(path))
                EXPECT_NE(::strcasecmp(name.c_str(), c.section), 0) << "the section is still there";
        }
    }
}

TEST(IniFileWrite, WhatWouldNotReadBackIsRefused) {
    struct Refused {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each row would change its meaning when read back. A line break would start a new line, '='
    // in a key would move the split between key and value, a leading ';' would make a comment and
    // a leading '[' a header, and ']' would end a section name early. Names that are empty after
    // trimming are refused too, also when a section is to be deleted.
    const Refused cases[] = {
        {"s", "k", "one\n[s]\nk=two"},
        {"s", "k", "a\rb"},
        {"s", "k\nx", "v"},
        {"s", "k=x", "v"},
        {"s", "", "v"},
        {"s", " ", "v"},
        {"s", ";k", "v"},
        {"s", "[k]", "v"},
        {"a]b", "k", "v"},
        {"a\nb", "k", "v"},
        {"", "k", "v"},
        {nullptr, "k", "v"},
        {"", nullptr, nullptr},
    };
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    const std::string before = "[s]\nk=1\n";
    WriteFile(path, before);
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + " / " + (c.key ? c.key : "(null)"));
        EXPECT_FALSE(platform::WritePrivateProfileString(c.section, c.key, c.value, path));
        // Compared after each row, so that a refused write which still touched the file is
        // reported under the row that caused it.
        EXPECT_EQ(ReadFile(path), before);
    }
    EXPECT_FALSE(platform::WritePrivateProfileString("s", "k", "v", ""));
}

TEST(IniFileWrite, ASectionIsReplacedWholeInOneRewrite) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        // The complete new content of the section, in the order in which it is to be written.
        platform::IniEntries entries;
        std::string after;
    };
    // Section u appears twice, once as "[U]", with other sections around it, so a replacement has
    // to remove both copies and leave the rest in order.
    const std::string others = "; top\n[a]\nx=1\n[u]\nold=1\n[b]\ny=2\n[U]\nold=2\n";
    // The new section goes to the end of the file, not to the place of the old one. Keys given
    // twice are matched without case: k=1, j=2, K=3 becomes k=3 followed by j=2, with the spelling
    // of the first. An empty list writes no header at all.
    const Case cases[] = {
        {"the old keys go, every copy of the section",
         others,
         {{"k0", "v0"}, {"k1", "v1"}},
         "; top\n[a]\nx=1\n[b]\ny=2\n[u]\nk0=v0\nk1=v1\n"},
        {"no entries delete the section", others, {}, "; top\n[a]\nx=1\n[b]\ny=2\n"},
        {"a missing file is created",
         std::nullopt,
         {{"Name Of Key", "a value"}},
         "[u]\nName Of Key=a value\n"},
        {"a key given twice keeps its first place and the last value",
         std::nullopt,
         {{"k", "1"}, {"j", "2"}, {"K", "3"}},
         "[u]\nk=3\nj=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("settings.ini");
        if (c.before) WriteFile(path, *c.before);
        EXPECT_TRUE(platform::ReplaceIniSection(path, "u", c.entries));
        EXPECT_EQ(ReadFile(path), c.after);
    }

    // Refused as a whole: nothing of the section changes.
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    WriteFile(path, others);
    // The first entry is valid and the second is not, so a version that wrote entries one by one
    // would leave k=fine behind.
    EXPECT_FALSE(platform::ReplaceIniSection(path, "u", {{"k", "fine"}, {"j", "two\nlines"}}));
    EXPECT_FALSE(platform::ReplaceIniSection(path, "u", {{"k", "fine"}, {"a=b", "v"}}));
    EXPECT_FALSE(platform::ReplaceIniSection(path, "u]", {{"k", "v"}}));
    EXPECT_EQ(ReadFile(path), others);
}

TEST(IniFileWrite, ACreatedFileIsPrivateAndAnExistingOneKeepsItsMode) {
    TempDir dir;
    const std::string created = dir.File("created.ini");
    ASSERT_TRUE(platform::WritePrivateProfileString("s", "k", "v", created));
    EXPECT_EQ(PermissionsOf(created), 0600u);

    // The modes differ in what group and others may do, so neither a fixed mode nor that of a
    // fresh temporary file would pass.
    for (const mode_t mode : {0644u, 0660u, 0604u}) {
        SCOPED_TRACE(mode);
        const std::string existing = dir.File("existing.ini");
        WriteFile(existing, "[s]\nk=1\n");
        ASSERT_EQ(::chmod(existing.c_str(), mode), 0);
        ASSERT_TRUE(platform::WritePrivateProfileString("s", "k", "2", existing));
        // Deleting the only section leaves an empty file, which must stay in place with its mode;
        // removing it would lose the mode.
        ASSERT_TRUE(platform::WritePrivateProfileString("s", nullptr, nullptr, existing));
        EXPECT_EQ(PermissionsOf(existing), mode);
        EXPECT_EQ(ReadFile(existing), "");
    }
    // One entry is created.ini and the other is existing.ini, which the loop uses again for each
    // mode.
    EXPECT_EQ(EntriesIn(dir.path()).size(), 2u) << "temporary files were left behind";
}

// Renaming a new file over the link's own name would turn the link into a plain file and leave the
// real one with the old value. The write has to resolve the link first.
TEST(IniFileWrite, ALinkedFileIsRewrittenAndTheLinkKept) {
    TempDir dir;
    const std::string real = dir.File("real.ini"), link = dir.File("link.ini");
    WriteFile(real, "[s]\nk=1\n");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(platform::WritePrivateProfileString("s", "k", "2", link));
    struct stat info {};
    // lstat looks at the link itself; stat would report the target and S_ISLNK could not hold.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(real), "[s]\nk=2\n");
}

TEST(IniFileWrite, BackslashPathsReachTheFile) {
    TempDir dir;
    ASSERT_TRUE(platform::WritePrivateProfileString("s", "k", "v", dir.path() + "\\settings.ini"));
    EXPECT_EQ(ReadFile(dir.File("settings.ini")), "[s]\nk=v\n");
}

// ---------------------------------------------------------------------------
// Write failures.

TEST(IniFileWriteFailure, AMissingFolderIsNotCreated) {
    TempDir dir;
    // Only the file may be created by a write, never the folder it belongs in.
    EXPECT_FALSE(platform::WritePrivateProfileString("s", "k", "v", dir.File("absent/settings.ini")));
    EXPECT_FALSE(Exists(dir.File("absent")));
    WriteFile(dir.File("plain"), "not a folder");
    // Here a path component is a plain file, so opening anything below it fails, and that file
    // must not be altered either.
    EXPECT_FALSE(platform::WritePrivateProfileString("s", "k", "v", dir.File("plain/settings.ini")));
    EXPECT_EQ(ReadFile(dir.File("plain")), "not a folder");
}

TEST(IniFileWriteFailure, AFolderInPlaceOfTheFileIsNotWritten) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("settings.ini").c_str(), 0700), 0);
    EXPECT_FALSE(platform::WritePrivateProfileString("s", "k", "v", dir.File("settings.ini")));
    // Shows that nothing, such as a temporary file, was put inside the folder that has the file's
    // name.
    EXPECT_TRUE(EntriesIn(dir.File("settings.ini")).empty());
}

// Unlike a plain missing file, the target of a dangling link is not created. The folder listing
// shows that the target was not made and that no temporary file is left beside the link.
TEST(IniFileWriteFailure, ALinkToAMissingFileIsNotWrittenThrough) {
    TempDir dir;
    const std::string link = dir.File("link.ini");
    ASSERT_EQ(::symlink(dir.File("missing.ini").c_str(), link.c_str()), 0);
    EXPECT_FALSE(platform::WritePrivateProfileString("s", "k", "v", link));
    EXPECT_FALSE(platform::ReplaceIniSection(link, "s", {{"k", "v"}}));
    EXPECT_EQ(EntriesIn(dir.path()), std::vector<std::string>{"link.ini"});
}

// A folder whose mode forbids writing. Root is not held back by modes, so as
// root each write runs in a child process that has given root up.
class IniFileReadOnlyFolder : public ::testing::Test {
protected:
    // Used as user id and group id alike; what matters is that it is neither root nor the owner of
    // the folder.
    static constexpr uid_t kNobody = 65534;

    void SetUp() override {
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // the child must reach the folder
        ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
    }
    // Runs before the members are destroyed. Removing files from a folder needs write permission
    // on it, so the mode has to be back before dir_ goes away.
    void TearDown() override { ::chmod(folder_.c_str(), 0755); }

    // Called after a test has put its files in place. With 0555 the folder can still be listed and
    // its files opened, but no entry can be created, renamed or removed.
    void Lock() { ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0); }

    // Returns whether the write succeeded. The child reports through its exit code: 0 for written,
    // 1 for a failed write, 2 when it could not give up root. Its own gtest expectations would not
    // reach the parent.
    static bool WriteUnprivileged(const char* section, const char* key, const char* value,
                                  const std::string& path) {
        if (::geteuid() != 0) return platform::WritePrivateProfileString(section, key, value, path);
        const pid_t child = ::fork();
        if (child == 0) {
            // The order matters: groups and group id have to change while the process is still
            // root, since after setuid it has no right to change them. The child leaves with
            // _exit, so it does not run the parent's exit handlers.
            const bool dropped =
                ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
            ::_exit(!dropped ? 2 : platform::WritePrivateProfileString(section, key, value, path) ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            ADD_FAILURE() << "the child did not run";
            return false;
        }
        // Needed because code 2 also returns false, which the callers expect; without this check a
        // test would pass although no write was tried.
        EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not give up root";
        return WEXITSTATUS(status) == 0;
    }

    // The order of these members matters: folder_ is built from dir_ and path_ from folder_, and
    // members are initialised in the order of their declaration.
    TempDir dir_;
    const std::string folder_ = dir_.File("locked");
    const std::string path_ = folder_ + "/settings.ini";
};

TEST_F(IniFileReadOnlyFolder, NoFileIsCreated) {
    Lock();
    EXPECT_FALSE(WriteUnprivileged("s", "k", "v", path_));
    EXPECT_TRUE(EntriesIn(folder_).empty());
}

TEST_F(IniFileReadOnlyFolder, AnExistingFileStaysAsItWasAndNoTemporaryFileIsLeft) {
    const std::string before = "[s]\nk=1\n";
    WriteFile(path_, before);
    // With the file open to all, a refusal can only come from the folder. A write that fell back
    // to changing the file in place would succeed here and fail the test.
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);  // the file itself would be writable
    Lock();
    // The fields for the text before and after stay empty; the loop compares with the text above
    // instead, since no row may change the file.
    const WriteCase cases[] = {
        {"set", {}, "s", "k", "2", {}},
        {"delete a key", {}, "s", "k", nullptr, {}},
        {"delete a section", {}, "s", nullptr, nullptr, {}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WriteUnprivileged(c.section, c.key, c.value, path_));
        EXPECT_EQ(ReadFile(path_), before);
        // The single name proves two things: the file is still there, and no temporary file is
        // beside it.
        EXPECT_EQ(EntriesIn(folder_), std::vector<std::string>{"settings.ini"});
    }
}

// ---------------------------------------------------------------------------
// Several processes at once.

// Writer i is "w<i>"; it waits halfway for the first key of the next one, so
// that all of them are sure to run at the same time.
std::string WriterName(int index) {
    return "w" + std::to_string(index);
}

// The number of keys in a file the writers below can produce, or nullopt when
// the text is not such a file (torn, half written, mixed up).
std::optional<size_t> WritersKeyCount(const std::string& text, int writers) {
    if (text.empty()) return 0;  // not created yet
    // rfind with position 0 is a test for the prefix. The required line break at the end also
    // guarantees that the search for '\n' in the loop always finds one.
    if (text.back() != '\n' || text.rfind("[shared]\n", 0) != 0) return std::nullopt;
    size_t keys = 0;
    size_t at = std::strlen("[shared]\n");
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // In "w3_17=v17" this splits off the prefix "w3" and the number "17", which must be
        // repeated after "=v". A line made of pieces of two writes fails one of these checks.
        const size_t underscore = line.find('_'), equals = line.find("=v");
        if (underscore == std::string::npos || equals == std::string::npos) return std::nullopt;
        const std::string prefix = line.substr(0, underscore);
        bool known = false;
        // Compares with the full names, so "w1" is not accepted for "w10" or the other way round.
        for (int i = 0; i < writers && !known; ++i) known = prefix == WriterName(i);
        if (!known || line.substr(underscore + 1, equals - underscore - 1) != line.substr(equals + 2))
            return std::nullopt;
        ++keys;
        at = end + 1;
    }
    return keys;
}

struct ConcurrencyCase {
    const char* name;
    int writers;
    // The number of keys each process writes, numbered from 0.
    int keysEach;
};

// Found by gtest when it prints a parameter; otherwise the struct would be shown as raw bytes.
void PrintTo(const ConcurrencyCase& c, std::ostream* out) {
    *out << c.writers << " writers, " << c.keysEach << " keys each";
}

class IniFileConcurrency : public ::testing::TestWithParam<ConcurrencyCase> {};

TEST_P(IniFileConcurrency, WritingProcessesLoseNothingAndAReaderNeverSeesATornFile) {
    const ConcurrencyCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("shared.ini");

    std::vector<std::unique_ptr<testing_support::BackgroundProcess>> writers;
    for (int i = 0; i < c.writers; ++i) {
        // The arguments are the file, the section, the prefix of the writer's own keys, how many
        // to write, and the prefix to wait for. The modulo closes the ring: with two writers, w0
        // waits for w1 and w1 for w0, so neither can finish before the other has begun.
        writers.push_back(std::make_unique<testing_support::BackgroundProcess>(
            INI_WRITER, std::vector<std::string>{path, "shared", WriterName(i), std::to_string(c.keysEach),
                                                 WriterName((i + 1) % c.writers)}));
        ASSERT_TRUE(writers.back()->started());
    }
    const auto anyRunning = [&] {
        bool running = false;
        // Running() comes first so that it is called for each writer; the other way round, ||
        // would skip it once one was found running.
        for (const auto& writer : writers) running = writer->Running() || running;
        return running;
    };

    // Keys are only ever added, so their number never goes down unless a
    // write was lost.
    size_t seen = 0;
    // The first fault ends the loop but not the test, so the writers are still waited for and
    // their errors reported.
    std::optional<std::string> fault;
    while (anyRunning() && !fault) {
        // Reads without taking a lock, as any other program might, so a whole file must be visible
        // at each moment. A text that passes is then compared with the highest count seen so far.
        const std::string text = ReadFile(path);
        const std::optional<size_t> keys = WritersKeyCount(text, c.writers);
        if (!keys)
            fault = "torn file:\n" + text;
        else if (*keys < seen)
            fault = "keys went from " + std::to_string(seen) + " to " + std::to_string(*keys);
        else
            seen = *keys;
    }
    EXPECT_EQ(fault, std::nullopt);

    for (int i = 0; i < c.writers; ++i) {
        // The limit only keeps a hanging writer from hanging the test.
        const testing_support::ProcessResult result = writers[i]->Wait(std::chrono::seconds(120));
        EXPECT_EQ(result.exitCode, 0) << WriterName(i) << ": " << result.err;
    }
    // Two writers with 200 keys must give 400 and eight with 500 must give 4000. More would mean
    // that a key was added twice, fewer that a write was lost.
    EXPECT_EQ(WritersKeyCount(ReadFile(path), c.writers), size_t(c.writers) * c.keysEach);
    std::vector<std::string> wrong;
    for (int writer = 0; writer < c.writers; ++writer) {
        for (int i = 0; i < c.keysEach; ++i) {
            const std::string key = WriterName(writer) + "_" + std::to_string(i);
            // The number of keys alone would not notice one key written twice and another missing,
            // so each is looked up by name.
            if (platform::IniReadValue(path, "shared", key) != "v" + std::to_string(i)) wrong.push_back(key);
        }
    }
    // The text behind << is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " keys missing or wrong, the first " << wrong.front();
    EXPECT_EQ(EntriesIn(dir.path()), std::vector<std::string>{"shared.ini"}) << "temporary files were left";
}

INSTANTIATE_TEST_SUITE_P(Writers, IniFileConcurrency,
                         ::testing::Values(ConcurrencyCase{"Two", 2, 200}, ConcurrencyCase{"Eight", 8, 500}),
                         [](const ::testing::TestParamInfo<ConcurrencyCase>& testCase) {
                             // Becomes part of the test's name, so it has to be unique and made of
                             // letters, digits or underscores.
                             return std::string(testCase.param.name);
                         });

// Whether process `pid` waits for a lock; nullopt when the system does not
// list its locks (proc(5)).
std::optional<bool> WaitsForLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    // The spaces keep process 42 from matching inside 142 or 421. A request that is still waiting
    // is marked with "->" in the list; a lock already held has no such mark and does not count.
    const std::string process = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find(" -> ") != std::string::npos && line.find(process) != std::string::npos) return true;
    return false;
}

// Whether process `pid` has the file that `path` names now open; nullopt
// when the system does not list open files (proc(5)).
std::optional<bool> HasOpen(pid_t pid, const std::string& path) {
    struct stat named {};
    // No file at that path means that nobody has it open now, which is a plain false and not the
    // nullopt for a system without the list.
    if (::stat(path.c_str(), &named) != 0) return false;
    std::error_code error;
    // The error_code form reports a missing folder through `error` instead of throwing, which
    // becomes nullopt.
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    if (error) return std::nullopt;
    for (const auto& fd : fds) {
        struct stat open {};
        // stat follows the entry to the open file itself. Device and inode are compared rather
        // than names, so a descriptor of a file that has since been replaced does not count as
        // having the present one open.
        if (::stat(fd.path().c_str(), &open) == 0 && open.st_dev == named.st_dev &&
            open.st_ino == named.st_ino)
            return true;
    }
    return false;
}

// A rival that locks only the file and changes it whenever the write has the
// locked file open (the write waits for its lock then): each change is a new
// file, locked before it is renamed over the old one, so the write finds the
// file replaced every time it gets a lock, and has to start over until the
// rival stops.
TEST(IniFileConcurrencyWithAFileLocker, AWriteOutlastsAnyNumberOfChangesAndNeitherLosesOne) {
    TempDir dir;
    const std::string path = dir.File("shared.ini");
    // Asks about the test's own process, which should always be listed, to learn whether the
    // question can be answered at all.
    if (!HasOpen(::getpid(), dir.path()).has_value()) GTEST_SKIP() << "no /proc/<pid>/fd";
    std::string text = "[shared]\n";
    int changes = 0;
    // Holds the descriptor, and with it the lock, of the file that is at the path now.
    platform::FileDescriptor held;
    const auto change = [&] {
        // The text is kept by the rival and never read back from the file, so a key the writer got
        // in between two changes would be overwritten. The lock held throughout is what must
        // prevent that.
        text += "rival_" + std::to_string(changes) + "=v" + std::to_string(changes) + "\n";
        ++changes;
        const std::string temporary = path + ".rival";
        // O_EXCL makes the call fail if the name is taken; it is free again each time because the
        // previous rename moved the file away.
        platform::FileDescriptor next(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        const bool changed = next.valid() && ::flock(next.get(), LOCK_EX) == 0 &&
                             ::write(next.get(), text.data(), text.size()) == ssize_t(text.size()) &&
                             ::rename(temporary.c_str(), path.c_str()) == 0;
        // Comes after the rename, so a writer waiting for the old lock gets it only when its file
        // is no longer the one at the path.
        held = std::move(next);  // the old file's lock ends here
        return changed;
    };
    // The file must exist, locked and with rival_0 in it, before the writer starts.
    ASSERT_TRUE(change());

    // One key, written once the rival's first key is there.
    testing_support::BackgroundProcess writer(INI_WRITER, {path, "shared", "w0", "1", "rival"});
    ASSERT_TRUE(writer.started());
    constexpr int kChanges = 1500;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // against a hang
    while (changes < kChanges && writer.Running() && std::chrono::steady_clock::now() < guard) {
        // A change is made only when the writer has the present file open, so each of the 1500
        // changes replaces a file under its hands. The loop polls without a pause to catch these
        // moments.
        if (HasOpen(writer.pid(), path).value_or(false)) {
            ASSERT_TRUE(change());
        }
    }
    // Fewer changes mean that the writer ended early or the time ran out, so it did not outlast
    // the rival.
    EXPECT_EQ(changes, kChanges) << "the write stopped waiting";
    // Gives up the last lock. Without this the writer could not get the file and the wait below
    // would not end well.
    held.Reset();

    const testing_support::ProcessResult result = writer.Wait(std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(platform::IniReadValue(path, "shared", "w0_0"), "v0");
    std::vector<std::string> lost;
    // Looks up rival_0 to rival_1499, to show that the writer kept the rival's last text when it
    // added its own key.
    for (int i = 0; i < changes; ++i)
        if (platform::IniReadValue(path, "shared", "rival_" + std::to_string(i)) != "v" + std::to_string(i))
            lost.push_back("rival_" + std::to_string(i));
    EXPECT_TRUE(lost.empty()) << lost.size() << " of the rival's keys lost, the first " << lost.front();
    EXPECT_EQ(EntriesIn(dir.path()), std::vector<std::string>{"shared.ini"});
}

}  // namespace

namespace {

// Another account that may read the profile folder (0755) or the settings
// file (0644) holds its lock: a write gives up after IniLockWait, fails as a
// write failure and leaves the file as it was, rather than hang its caller.
TEST(IniFileLockedByAnotherAccount, AWriteFailsAfterTheWaitAndSucceedsOnceTheLockEnds) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play a second account";
    if (!WaitsForLock(::getpid()).has_value()) GTEST_SKIP() << "no /proc/locks";
    constexpr uid_t kNobody = 65534;
    TempDir dir;
    // The second account has to open the folder, and below the file, for reading; flock needs no
    // more than that to lock it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.File("settings.ini");
    WriteFile(path, "[s]\nk=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    // The lock is held on the folder in the first round and on the file in the second; the write
    // must give up in both cases.
    for (const std::string& locked : {dir.path(), path}) {
        SCOPED_TRACE(locked);
        // Two pipes keep the processes in step: over `held` the child tells that it has the lock,
        // and the parent closes `done` to tell it to let go.
        int held[2];
        int done[2];
        ASSERT_EQ(::pipe(held), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            ::close(held[0]);
            ::close(done[1]);
            // Root is given up before the open, so that the lock is taken with the rights of the
            // other account. Groups come first, as setuid takes away the right to change them.
            const int fd = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0
                               ? ::open(locked.c_str(), O_RDONLY)
                               : -1;
            const char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(held[1], &answer, 1);
            // Nothing is ever sent here. The read returns when the parent closes its end, and the
            // lock ends with the process.
            char end;
            (void)!::read(done[0], &end, 1);
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(done[0]);
        char answer = 'n';
        // Blocks until the lock is taken, so the write cannot start too early. If the child dies
        // without an answer, the read returns 0 rather than hanging, because the parent has closed
        // its own writing end.
        EXPECT_EQ(::read(held[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y') << "the other account could not take the lock";

        // The write runs in a process of its own, so that one that waits for
        // the lock without a bound shows in the lock list instead of hanging.
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Set in the child only, so the parent's own writes below keep their usual wait.
            platform::SetIniLockWait(std::chrono::milliseconds(50));
            // errno is looked at right after the call, before anything can change it. The exit
            // code is 0 for the expected failure with EWOULDBLOCK, 1 if the write went through and
            // 2 for another error.
            const bool written = platform::WritePrivateProfileString("s", "k", "2", path);
            ::_exit(written ? 1 : errno == EWOULDBLOCK ? 0 : 2);
        }
        int status = 0;
        pid_t ended = 0;
        // WNOHANG returns 0 while the writer is still running, so the loop can look at the lock
        // list between two polls.
        while ((ended = ::waitpid(writer, &status, WNOHANG)) == 0) {
            if (WaitsForLock(writer).value_or(false)) {
                ADD_FAILURE() << "the write waits for the lock without a bound";
                ::kill(writer, SIGKILL);
                // The killed process is still collected, so that `ended` holds its id and no
                // zombie is left.
                ended = ::waitpid(writer, &status, 0);
                break;
            }
            ::usleep(1000);
        }
        EXPECT_EQ(ended, writer);
        // Both parts are needed: a writer ended by a signal has no exit code to look at.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the write did not fail as busy (status " << status << ")";
        EXPECT_EQ(ReadFile(path), "[s]\nk=1\n");

        ::close(done[1]);
        ::close(held[0]);
        // The lock ends with this process, so it has to be gone before the next write. It sees the
        // end of the pipe only because the writer, which inherited a copy of that end, has exited
        // by now.
        EXPECT_EQ(::waitpid(other, &status, 0), other);
        EXPECT_TRUE(platform::WritePrivateProfileString("s", "k", "2", path)) << "once the lock has ended";
        // Puts back k=1, the text the next round expects to find unchanged.
        EXPECT_TRUE(platform::WritePrivateProfileString("s", "k", "1", path));
    }
}

}  // namespace
