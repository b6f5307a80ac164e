/*
 * Checks variable lookup, the expansion of %NAME% references and the turning of backslashes in
 * paths. The lookup and expansion tests first fix the variables they depend on with ScopedEnv
 * objects, where nullopt leaves a variable unset and an inner scope overrides the outer one until
 * it ends. The expected values therefore do not depend on the account running the tests, except
 * for the name found without $USER, which is only required to be non-empty.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/test_environment.h"

namespace {

using platform::ExpandEnvironment;
using platform::GetEnvironmentVariable;
using testing_support::ScopedEnv;

TEST(Environment, ProfileVariablesFallBackInOrder) {
    ScopedEnv profile("USERPROFILE", std::nullopt), home("HOME", "/home/tester");
    ScopedEnv userName("USERNAME", std::nullopt), user("USER", "tester");
    ScopedEnv allUsers("ALLUSERSPROFILE", std::nullopt);
    EXPECT_EQ(GetEnvironmentVariable("USERPROFILE"), "/home/tester");
    EXPECT_EQ(GetEnvironmentVariable("UserProfile"), "/home/tester");  // names without case
    EXPECT_EQ(GetEnvironmentVariable("USERNAME"), "tester");
    EXPECT_EQ(GetEnvironmentVariable("ALLUSERSPROFILE"), platform::kSystemDataFolder);
    {
        // A variable that is set itself wins over its fallback: USERPROFILE over HOME, USERNAME
        // over USER.
        ScopedEnv set("USERPROFILE", "/profiles/t"), name("USERNAME", "t.name"),
            all("ALLUSERSPROFILE", "/shared");
        EXPECT_EQ(GetEnvironmentVariable("USERPROFILE"), "/profiles/t");
        EXPECT_EQ(GetEnvironmentVariable("USERNAME"), "t.name");
        EXPECT_EQ(GetEnvironmentVariable("allusersprofile"), "/shared");
    }
    {
        // Without $USER the account name still answers.
        ScopedEnv noUser("USER", std::nullopt);
        const auto name = GetEnvironmentVariable("USERNAME");
        ASSERT_TRUE(name.has_value());
        EXPECT_FALSE(name->empty());
    }
}

TEST(Environment, ExpansionReplacesKnownNamesAndKeepsTheRest) {
    ScopedEnv profile("USERPROFILE", "/home/t"), name("USERNAME", "t"), other("DISCOVERY_TEST_VALUE", "v");
    ScopedEnv missing("DISCOVERY_TEST_MISSING", std::nullopt);
    struct Row {
        const char* text;
        const char* expanded;
    };
    // A reference to an unknown name stays in the text with its percent signs, and so do a single
    // '%' and the empty pair "%%".
    const Row rows[] = {
        {"%USERPROFILE%\\.ambrel\\Discovery.ini", "/home/t\\.ambrel\\Discovery.ini"},
        {"%USERPROFILE%%USERNAME%",
         "/home/t"
         "t"},
        {"a%DISCOVERY_TEST_VALUE%b", "avb"},
        {"%DISCOVERY_TEST_MISSING%", "%DISCOVERY_TEST_MISSING%"},
        // The closing '%' of an unknown name may open the next reference.
        {"%DISCOVERY_TEST_MISSING%USERNAME%", "%DISCOVERY_TEST_MISSINGt"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(ExpandEnvironment(row.text), row.expanded) << row.text;
}

TEST(Environment, ExpansionReportsTheSizeItNeeds) {
    ScopedEnv profile("USERPROFILE", "/home/t");
    char buffer[8];
    // The fill makes an untouched buffer recognisable after the call that must not write.
    std::memset(buffer, 'x', sizeof buffer);
    // "/home/t" plus the terminator fits exactly.
    EXPECT_EQ(platform::ExpandEnvironmentStrings("%USERPROFILE%", buffer, 8), 8u);
    EXPECT_STREQ(buffer, "/home/t");
    std::memset(buffer, 'x', sizeof buffer);
    // "/home/t/" has 8 characters and needs 9 bytes with the terminator, so 8 bytes are one short
    // and the result is the size needed.
    EXPECT_EQ(platform::ExpandEnvironmentStrings("%USERPROFILE%/", buffer, 8), 9u);
    EXPECT_EQ(buffer[0], 'x') << "a buffer that is too small is left alone";
    EXPECT_EQ(platform::ExpandEnvironmentStrings(nullptr, buffer, 8), 0u);
    // The limit counts the terminator too: the same 9 bytes pass with a limit of 9 and give
    // nullopt with 8.
    EXPECT_EQ(ExpandEnvironment("%USERPROFILE%/", 9), "/home/t/");
    EXPECT_EQ(ExpandEnvironment("%USERPROFILE%/", 8), std::nullopt);
}

TEST(Environment, FileSystemPathTurnsBackslashes) {
    EXPECT_EQ(platform::FileSystemPath("/home/t\\.ambrel\\Discovery.ini"), "/home/t/.ambrel/Discovery.ini");
    EXPECT_EQ(platform::FileSystemPath("/already/fine"), "/already/fine");
}

}  // namespace
