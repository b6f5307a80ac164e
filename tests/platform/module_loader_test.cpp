/*
 * Checks how a module name leads to a loaded library, and how texts and exported functions are
 * then read from it. The search tests plant copies of two libraries whose string 1 differs, Alpha
 * or Beta, under chosen names, so the text read back tells which copy was found. The environment
 * and the working folder belong to the whole process; guard objects change them and put them back
 * when they leave scope. The last tests load the built libraries by bare name and look at cut
 * texts, empty results and symbols.
 */
#include "platform/module_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/string_table_abi.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::LoadedModule;
using testing_support::BuildBinFolder;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// String 1 of the two test language libraries tells which copy was loaded.
constexpr const char* kTextA = "Alpha";
constexpr const char* kTextB = "Beta";
// String 2 of TestLangA: a (1 byte), é (2), € (3), G clef (4).
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";

// Canonical, so links and dot parts are resolved and the result can be compared as plain text with
// the folders the loader reports.
std::string BinFolder() {
    return fs::canonical(BuildBinFolder()).string();
}

std::string WithBackslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Changes the working folder while it lives.
class ScopedWorkingFolder {
public:
    // The old folder is remembered in the initializer, before the body leaves it.
    explicit ScopedWorkingFolder(const std::string& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path previous_;
};

TEST(OwnModuleFolder, IsTheFolderOfTheBinaryHoldingTheCode) {
    EXPECT_EQ(platform::OwnModuleFolder(), BinFolder());
}

// Copies of the test libraries under other names in a working folder and in
// two folders of $DISCOVERY_LIBRARY_PATH (with a missing folder and empty
// entries among them).
class ModuleSearch : public ::testing::Test {
protected:
    // Names and contents are crossed on purpose. TestLangA.so holds Beta in the working folder and
    // in `first_`, so Alpha under that name has to come from the own folder. Ordered.so is Alpha
    // in `first_` and Beta in `second_`, so Alpha shows that the earlier folder won.
    void SetUp() override {
        Copy("TestLangB.so", working_.File("TestLangA.so"));
        Copy("TestLangB.so", first_.File("TestLangA.so"));
        Copy("TestLangA.so", first_.File("Ordered.so"));
        Copy("TestLangB.so", second_.File("Ordered.so"));
        Copy("TestLangB.so", second_.File("OnlyHere.so"));
        // The .so lies in the earlier folder and the .dll in the later one. A search that tried
        // both endings folder by folder would give Beta; Alpha shows that the name as given goes
        // through the whole path first.
        Copy("TestLangB.so", first_.File("Both.so"));
        Copy("TestLangA.so", second_.File("Both.dll"));
        fs::create_directory(second_.File("sub"));
        Copy("TestLangB.so", second_.File("sub/Nested.so"));
    }

    static void Copy(const std::string& built, const std::string& to) {
        fs::copy_file(BinFolder() + "/" + built, to);
    }

    TempDir working_;
    TempDir first_;
    TempDir second_;
    // Comes after the folders because its value is built from their paths. Members are destroyed
    // in reverse, so the variable is restored before the folders go.
    ScopedEnv libraryPath_{"DISCOVERY_LIBRARY_PATH",
                           ":/nonexistent-folder:" + first_.path() + "::" + second_.path() + ":"};
};

TEST_F(ModuleSearch, FollowsTheSearchRule) {
    struct Case {
        const char* label;
        std::string name;
        std::string text;     // string 1 of the copy found; empty when none is
        std::string foundAt;  // checked when not empty
    };
    const std::vector<Case> cases = {
        {"absolute path as given", first_.File("TestLangA.so"), kTextB, first_.File("TestLangA.so")},
        {"absolute path in backslashes", WithBackslashes(first_.File("TestLangA.so")), kTextB,
         first_.File("TestLangA.so")},
        {"relative path as given before the own folder", "./TestLangA.so", kTextB, ""},
        {"own folder before the library path", "TestLangA.so", kTextA, ""},
        {"library path folders in order", "Ordered.so", kTextA, first_.File("Ordered.so")},
        {"later library path folder", "OnlyHere.so", kTextB, second_.File("OnlyHere.so")},
        {"relative path in backslashes", "sub\\Nested.so", kTextB, second_.File("sub/Nested.so")},
        {".dll not found, retried as .so", "OnlyHere.dll", kTextB, second_.File("OnlyHere.so")},
        {".DLL in capitals", "TestLangA.DLL", kTextA, ""},
        {".dll found anywhere wins over .so", "Both.dll", kTextA, second_.File("Both.dll")},
        {"missing", "Missing.so", "", ""},
        {"missing .dll", "Missing.dll", "", ""},
        {"empty name", "", "", ""},
    };
    // Relative names such as "./TestLangA.so" start from here. Being local to the test, the guard
    // leaves the folder before the fixture destroys it.
    ScopedWorkingFolder inWorking(working_.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const LoadedModule module = LoadedModule::Load(c.name);
        // A row without a text expects that nothing loads; asking the unloaded module for string 1
        // then gives an empty text, not a failure.
        EXPECT_EQ(static_cast<bool>(module), !c.text.empty());
        EXPECT_EQ(module.String(1), c.text);
        if (!c.foundAt.empty()) {
            EXPECT_EQ(module.path(), c.foundAt);
        }
    }
}

// Copies of a test library in the private module folder (in a build tree,
// where an installation would keep it) and in $DISCOVERY_LIBRARY_PATH, under a
// name of this process. The folder stays: tests in other processes use it at
// the same time.
class PrivateModuleSearch : public ::testing::Test {
protected:
    // Alpha goes into the private folder and Beta into the library path, under one name. The error
    // of create_directories is dropped because another process may be making the same folder;
    // whether it is there afterwards is what counts.
    void SetUp() override {
        ASSERT_FALSE(folder_.empty());
        std::error_code ignored;
        fs::create_directories(folder_, ignored);
        ASSERT_TRUE(fs::is_directory(folder_));
        fs::copy_file(BinFolder() + "/TestLangA.so", folder_ + "/" + name_);
        fs::copy_file(BinFolder() + "/TestLangB.so", elsewhere_.File(name_));
    }
    // Googletest calls this even when SetUp stopped at a failed ASSERT, so the copy may not exist.
    // With the error code, remove reports trouble there instead of throwing.
    void TearDown() override {
        std::error_code ignored;
        fs::remove(folder_ + "/" + name_, ignored);
    }

    const std::string folder_ = platform::PrivateModuleFolder();
    const std::string name_ = "PrivateSearch" + std::to_string(::getpid()) + ".so";
    TempDir elsewhere_;
    ScopedEnv libraryPath_{"DISCOVERY_LIBRARY_PATH", elsewhere_.path()};
};

TEST_F(PrivateModuleSearch, IsAFolderOfItsOwnOutsideTheOwnFolder) {
    EXPECT_EQ(fs::path(folder_).filename(), "discovery");
    EXPECT_NE(folder_, BinFolder());
    // Equal to its own normal form, so no "." or ".." part is left in the path.
    EXPECT_EQ(fs::path(folder_), fs::path(folder_).lexically_normal());
}

TEST_F(PrivateModuleSearch, ComesBeforeTheLibraryPath) {
    const LoadedModule module = LoadedModule::Load(name_);
    EXPECT_EQ(module.String(1), kTextA);
    EXPECT_EQ(module.path(), folder_ + "/" + name_);
}

TEST_F(PrivateModuleSearch, FindsTheSoOfADllName) {
    // Drops the three characters of ".so": "PrivateSearch123.so" is asked for as
    // "PrivateSearch123.dll", a name under which SetUp made no copy.
    const LoadedModule module = LoadedModule::Load(name_.substr(0, name_.size() - 3) + ".dll");
    EXPECT_EQ(module.String(1), kTextA);
    EXPECT_EQ(module.path(), folder_ + "/" + name_);
}

TEST(LoadString, CutsAtACharacterBoundaryAndTerminates) {
    const LoadedModule module = LoadedModule::Load("TestLangA.so");
    ASSERT_TRUE(module);
    struct Case {
        int bufferSize;
        size_t length;
    };
    // The characters of the text end at bytes 1, 3, 6 and 10, and one byte of the buffer goes to
    // the terminator. A buffer of 10 leaves room for 9 bytes; the last character needs bytes 7 to
    // 10, so the text is cut back to 6. A buffer of 1 holds the terminator alone.
    const std::vector<Case> cases = {
        {11, 10}, {10, 6}, {7, 6}, {6, 3}, {4, 3}, {3, 1}, {2, 1}, {1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("buffer of " + std::to_string(c.bufferSize));
        char buffer[16];
        // The filler shows up a write behind the size passed in, while the real array is larger
        // and takes it without harm.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(module.LoadString(2, buffer, c.bufferSize), static_cast<int>(c.length));
        EXPECT_EQ(std::string(buffer), kMixed.substr(0, c.length));
        EXPECT_EQ(std::string(buffer + c.bufferSize, sizeof buffer - c.bufferSize),
                  std::string(sizeof buffer - c.bufferSize, '#'))
            << "wrote past the buffer";
        EXPECT_EQ(module.String(2, c.bufferSize), kMixed.substr(0, c.length));
    }
}

TEST(LoadString, NothingToCopyGivesEmptyTextAndZero) {
    const LoadedModule table = LoadedModule::Load("TestLangA.so");
    const LoadedModule plain = LoadedModule::Load("TestPlainModule.so");
    const LoadedModule none;
    ASSERT_TRUE(table);
    ASSERT_TRUE(plain);
    struct Case {
        const char* label;
        // A reference, so the rows look at the modules above without copying or moving them.
        const LoadedModule& module;
        unsigned id;
    };
    const std::vector<Case> cases = {
        {"missing id", table, 999},
        {"module without a string table", plain, 1},
        {"nothing loaded", none, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.module.LoadString(c.id, buffer, sizeof buffer), 0);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(c.module.String(c.id), "");
    }

    // With size 0 there is no room even for the terminator, so the byte must keep its filler. A
    // null buffer gives 0 as well, whatever size is claimed.
    char untouched = '#';
    EXPECT_EQ(table.LoadString(1, &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(table.LoadString(1, nullptr, 8), 0);
}

TEST(LoadedModuleSymbol, FindsExportsOnly) {
    const LoadedModule plain = LoadedModule::Load("TestPlainModule.so");
    const LoadedModule table = LoadedModule::Load("TestLangA.so");
    ASSERT_TRUE(plain);
    ASSERT_TRUE(table);

    auto answer = reinterpret_cast<int (*)()>(plain.Symbol("TestPlainModuleAnswer"));
    // Has to be fatal, since the next line calls through the pointer.
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(plain.Symbol(DISCOVERY_STRING_LOOKUP_SYMBOL), nullptr);
    EXPECT_EQ(plain.Symbol("NoSuchSymbol"), nullptr);

    auto lookup = reinterpret_cast<DiscoveryStringLookupFn>(table.Symbol(DISCOVERY_STRING_LOOKUP_SYMBOL));
    ASSERT_NE(lookup, nullptr);
    EXPECT_STREQ(lookup(1), kTextA);
    // The raw lookup answers an unknown id with null; LoadString and String turn the same id into
    // an empty text.
    EXPECT_EQ(lookup(999), nullptr);

    EXPECT_EQ(LoadedModule().Symbol("TestPlainModuleAnswer"), nullptr);
}

}  // namespace
