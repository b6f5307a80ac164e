/*
 * Checks that the environment variable sets the major version when its whole text is a number that
 * fits, and that 10 is reported otherwise.
 */
#include "platform/os_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_environment.h"

namespace {

TEST(OsVersion, OverrideCountsOnlyWhenItIsANumber) {
    struct Row {
        std::optional<std::string> variable;
        int expected;
    };
    // "-1" counts as a number; "5x" has a letter left over and 99999999999 exceeds a 32-bit int,
    // so both fall back to 10.
    const Row rows[] = {
        {std::nullopt, 10}, {"", 10},   {"5", 5},  {"6", 6},
        {"-1", -1},         {"5x", 10}, {"x", 10}, {"99999999999", 10},
    };
    for (const Row& row : rows) {
        testing_support::ScopedEnv env(platform::kOsMajorVersionVariable, row.variable);
        EXPECT_EQ(platform::OperatingSystemMajorVersion(), row.expected) << row.variable.value_or("(unset)");
    }
}

}  // namespace
