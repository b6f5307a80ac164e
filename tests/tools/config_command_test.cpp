// discovery config dump, run as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "sample_configuration.h"
#include "support/process.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;

ProcessResult Config(std::vector<std::string> args) {
    args.insert(args.begin(), "config");
    return testing_support::RunProgram(testing_support::BuildBinFolder() + "/discovery", args);
}

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

class ConfigDump : public ::testing::Test {
protected:
    void SetUp() override {
        examples::BuildSampleConfiguration(model);
        // A product whose key holds bytes above 0x7F and a caller key that
        // needs escaping, so that order and quoting are both seen.
        auto product = std::make_unique<LDDM::COID>(&model);
        product->m_strKey = "Bergahorn\xC3\xA9";
        product->m_strID = "1.3.6.1.4.1.32473.2.3.99";
        product->m_nModelType = 3;
        product->m_nFamily = 15;
        product->m_nPriority = 4;
        product->SetDriverTypes("WIA");
        model.GetProducts()->Add(std::move(product));
        model.m_strModuleKey = "W\"I\\A\n";
        ASSERT_EQ(model.SaveArchive(archive.c_str()), 0);
    }

    testing_support::TempDir dir;
    std::string archive = dir.File("caller.bin");
    LDDM::CDiscoveryModule model;
};

TEST_F(ConfigDump, PrintsTheWholeModelInEnumerationOrder) {
    const ProcessResult result = Config({"dump", archive});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // The order is the one the loaded map enumerates, not the order of adding.
    LDDM::CDiscoveryModule loaded;
    ASSERT_EQ(loaded.LoadArchive(archive.c_str()), 0);
    std::vector<LDDM::COID*> products;
    loaded.GetProducts()->GetAll(products);
    std::vector<std::string> expectedKeys;
    for (const LDDM::COID* product : products) expectedKeys.push_back("  key \"" + product->m_strKey + "\"");
    ASSERT_EQ(expectedKeys.size(), 4u);
    EXPECT_EQ(LinesStartingWith(result.out, "  key "), expectedKeys);

    std::vector<std::string> expectedChecks;
    for (const auto& [key, value] : loaded.m_checks.m_map)
        expectedChecks.push_back("  \"" + key + "\" = \"" + value + "\"");
    const size_t checksAt = result.out.find("\nchecks (");
    ASSERT_NE(checksAt, std::string::npos);
    EXPECT_EQ(LinesStartingWith(result.out.substr(checksAt), "  \""), expectedChecks);

    EXPECT_NE(result.out.find("module key: \"W\\\"I\\\\A\\n\"\n"), std::string::npos);
    EXPECT_NE(result.out.find("    model type: 3  family: 15  priority: 4  reserved: 0\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("products (4 listed, 4 added):\n"), std::string::npos);
}

TEST_F(ConfigDump, JsonHoldsTheSameModel) {
    const ProcessResult result = Config({"dump", "--json", archive});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("{\n  \"moduleKey\": \"W\\\"I\\\\A\\n\",\n", 0), 0u)
        << result.out.substr(0, 80);
    EXPECT_NE(result.out.find("\"key\": \"Bergahorn\xC3\xA9\""), std::string::npos);
    EXPECT_NE(result.out.find("\"productsAdded\": 4"), std::string::npos);
    EXPECT_EQ(result.out.back(), '\n');
}

TEST_F(ConfigDump, AFileThatDoesNotLoadExitsWithTheReason) {
    const std::string bytes = testing_support::ReadFile(archive);
    const std::string truncated = dir.File("truncated.bin");
    testing_support::WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
    const std::string locked = dir.File("locked.bin");
    testing_support::WriteFile(locked, bytes);
    const int lockFd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);  // another program has it open

    struct FailCase {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    };
    const std::vector<FailCase> cases = {
        {{"dump", dir.File("missing.bin")},
         1,
         "discovery: cannot load configuration '" + dir.File("missing.bin") +
             "': No such file or directory\n"},
        {{"dump", truncated},
         1,
         "discovery: cannot load configuration '" + truncated +
             "': not a complete configuration archive, or in use by another program\n"},
        {{"dump", locked},
         1,
         "discovery: cannot load configuration '" + locked +
             "': not a complete configuration archive, or in use by another program\n"},
        {{"dump", dir.path()}, 1, ""},
        {{"dump"}, 2, "usage: discovery config dump FILE [--json]\n"},
        {{"dump", archive, "--yaml"}, 2, "discovery config dump: unexpected argument '--yaml'\n"},
        {{"show", archive}, 2, "usage: discovery config dump FILE [--json]\n"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProcessResult result = Config(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, "");
        if (c.error.empty()) {
            EXPECT_EQ(result.err.rfind("discovery: cannot load configuration '" + dir.path() + "': ", 0), 0u)
                << result.err;
        } else {
            EXPECT_EQ(result.err, c.error);
        }
    }
    ::close(lockFd);
}

}  // namespace
