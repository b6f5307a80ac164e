// discovery config dump and discovery config compile, run as a user runs
// them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "config/string_map.h"
#include "config/xml_reader.h"
#include "sample_configuration.h"
#include "support/process.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;

// Runs config dump and config compile as child processes on files in temporary folders, and loads
// some of the same files in this process to work out what the output must be. Compiled archives
// are checked by dumping source and archive and comparing the two texts. That comparison needs
// maps without keys that share a bucket, so the check for it runs first. Failing runs are checked
// for exit code and message, and failing compiles also for an unchanged folder. The example tests
// read sources and archives from DISCOVERY_EXAMPLES_DIR, which must be filled before they run.
const std::string kDumpUsage = "usage: discovery config dump FILE [--json]\n";

ProcessResult Config(std::vector<std::string> args) {
    args.insert(args.begin(), "config");
    return testing_support::RunProgram(testing_support::BuildBinFolder() + "/discovery", args);
}

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A last line without a line break ends at the end of the text; start then becomes size + 1
    // and the loop stops. For a text of x, a line break and y, the first round takes x and sets
    // start to 2, the second takes y up to size 3 and sets start to 4.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Builds a fresh model and archive for each test. If saving fails, the fatal assertion in SetUp
// keeps GoogleTest from running the test body, so the tests can rely on the archive being there.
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
        // The key holds a quote, a backslash and a line break, the three characters whose escaped
        // forms the dump tests look for. It has to be set before SaveArchive, which stores the
        // model as it stands.
        model.m_strModuleKey = "W\"I\\A\n";
        ASSERT_EQ(model.SaveArchive(archive.c_str()), 0);
    }

    testing_support::TempDir dir;
    // Members are initialised in the order they are declared, and this one asks dir for a path, so
    // dir has to stay above it.
    std::string archive = dir.File("caller.bin");
    LDDM::CDiscoveryModule model;
};

TEST_F(ConfigDump, PrintsTheWholeModelInEnumerationOrder) {
    const ProcessResult result = Config({"dump", archive});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // The order is the one the loaded map enumerates, not the order of adding.
    LDDM::CDiscoveryModule loaded;
    // The expected order is taken from a loaded copy and not from the fixture's model, because
    // loading can turn round the order of keys that share a bucket.
    ASSERT_EQ(loaded.LoadArchive(archive.c_str()), 0);
    std::vector<LDDM::COID*> products;
    loaded.GetProducts()->GetAll(products);
    std::vector<std::string> expectedKeys;
    for (const LDDM::COID* product : products) expectedKeys.push_back("  key \"" + product->m_strKey + "\"");
    // The count includes the product added in SetUp. It also keeps two empty lists from passing as
    // equal.
    ASSERT_EQ(expectedKeys.size(), 4u);
    EXPECT_EQ(LinesStartingWith(result.out, "  key "), expectedKeys);

    std::vector<std::string> expectedChecks;
    for (const auto& [key, value] : loaded.m_checks.m_map)
        expectedChecks.push_back("  \"" + key + "\" = \"" + value + "\"");
    // The output is cut at the checks heading so that quoted entries printed before it are not
    // counted. Lines of the same form after the checks would be counted as well, so the checks
    // have to remain the last such section.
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
    // Larger than any configuration, and not read: sparse files of 4 GiB.
    const std::string huge = dir.File("huge.bin");
    testing_support::WriteFile(huge, bytes);
    // truncate also lengthens a file: 4 << 30 is 4,294,967,296, the size the message names. off_t
    // keeps the shift out of int, where it would overflow. The size is 2^32, whose low 32 bits are
    // zero, so a size cut to 32 bits would look like an empty file.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{4} << 30), 0);
    const std::string hugeSource = dir.File("huge.xml");
    // The leading < makes this a document, so its size is refused with the wording for a source,
    // after the message box text; huge.bin begins with archive bytes and gets the archive wording.
    testing_support::WriteFile(hugeSource, "<DISCOVERY/>");
    ASSERT_EQ(::truncate(hugeSource.c_str(), off_t{4} << 30), 0);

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
         "discovery: cannot load configuration '" + truncated + "': not a complete configuration archive\n"},
        {{"dump", huge},
         1,
         "discovery: cannot load configuration '" + huge +
             "': the file has 4294967296 bytes; a configuration archive may have at most 16777216 bytes "
             "(16 MiB)\n"},
        {{"dump", hugeSource},
         1,
         std::string(LDDM::kXmlDocumentLoadFailed) + "\ndiscovery: cannot load configuration '" + hugeSource +
             "': the file has 4294967296 bytes; a configuration source may have at most 16777216 bytes "
             "(16 MiB)\n"},
        {{"dump", dir.path()},
         1,
         "discovery: cannot load configuration '" + dir.path() + "': not a regular file\n"},
        {{"dump"}, 2, "discovery config dump: FILE is needed\n" + kDumpUsage},
        {{"dump", archive, "--yaml"}, 2, "discovery config dump: unknown option '--yaml'\n" + kDumpUsage},
        {{"dump", archive, archive},
         2,
         "discovery config dump: unexpected argument '" + archive + "'\n" + kDumpUsage},
        {{"show", archive}, 2, "discovery config: unknown operation 'show'\n" + kDumpUsage},
        {{}, 2, "discovery config: missing operation (dump or compile)\n" + kDumpUsage},
    };
    for (const FailCase& c : cases) {
        // back on an empty vector is undefined, hence the separate name for the case without
        // arguments.
        SCOPED_TRACE(c.args.empty() ? "config" : c.args.back());
        const ProcessResult result = Config(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.error);
    }
}

// A dump reads the archive whatever lock another program holds on it.
TEST_F(ConfigDump, LoadsWhateverLockAnotherProgramHolds) {
    // With a wait of 0 ms a dump that needed the lock could not outlast the holder by waiting, so
    // success shows that it reads without it.
    const testing_support::ScopedEnv noWait("DISCOVERY_ARCHIVE_LOCK_WAIT_MS", "0");
    for (const int operation : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(operation == LOCK_SH ? "shared" : "exclusive");
        // flock ties the lock to this open file, so it lasts until close, after the child has
        // finished. Each round opens the file anew, and the shared lock is gone before the
        // exclusive one is taken.
        const int holder = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        // Not an ASSERT: that would return at once and leave the descriptor open.
        EXPECT_EQ(::flock(holder, operation), 0);
        const ProcessResult result = Config({"dump", archive});
        ::close(holder);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("products (4 listed, 4 added):\n"), std::string::npos);
    }
}

// ---- XML sources and discovery config compile ----

std::string ExampleSource(const std::string& caller) {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".xml";
}

// The entries of the folder, to see that nothing was left behind.
std::set<std::string> FolderEntries(const std::string& folder) {
    // directory_iterator gives no fixed order; a set makes two listings comparable. Only names
    // directly in the folder are taken.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Returns the keys whose bucket an earlier key already occupies; the first key of a bucket is not
// listed. With keys A, B and C in buckets 5, 9 and 5 the result is C alone. An empty result means
// that no two keys collide.
template <class Map>
std::vector<std::string> KeysSharingABucket(const Map& map) {
    std::set<uint32_t> seen;
    std::vector<std::string> sharing;
    for (const auto& entry : map)
        if (!seen.insert(LDDM::BucketOf(entry.first)).second) sharing.push_back(entry.first);
    return sharing;
}

// Loading an archive sets its entries in stored order, so keys that share a
// bucket enumerate in the opposite order after a round trip; the dumps of a
// source and of its archive agree line for line only where no two keys of a
// map share a bucket.
void ExpectNoKeysShareABucket(const std::string& source) {
    LDDM::CDiscoveryModule model;
    // A failing ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_EQ(LDDM::LoadModuleFromXml(model, source.c_str()).result, 0) << source;
    EXPECT_EQ(KeysSharingABucket(model.m_genericResIDs.m_map), std::vector<std::string>{});
    EXPECT_EQ(KeysSharingABucket(model.m_checks.m_map), std::vector<std::string>{});
    std::vector<LDDM::COID*> products;
    model.GetProducts()->GetAll(products);
    std::set<uint32_t> productBuckets;
    // GetAll gives the products as a list of pointers, so their buckets are gathered by hand. Each
    // product has its own map of specific IDs, so two products may use the same ID name without a
    // collision.
    for (const LDDM::COID* product : products) {
        EXPECT_TRUE(productBuckets.insert(LDDM::BucketOf(product->m_strKey)).second) << product->m_strKey;
        EXPECT_EQ(KeysSharingABucket(product->m_specificResIDs.m_map), std::vector<std::string>{});
    }
}

// Compiles `source` and checks that both dumps of the archive equal those
// of the source.
void ExpectCompilesToTheSameModel(const std::string& source, const std::string& archive) {
    const ProcessResult compiled = Config({"compile", source, archive});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
    EXPECT_EQ(compiled.out, "");
    EXPECT_EQ(compiled.err, "");
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--json"}}) {
        SCOPED_TRACE(options.empty() ? "text" : "json");
        std::vector<std::string> ofSource = {"dump", source};
        std::vector<std::string> ofArchive = {"dump", archive};
        ofSource.insert(ofSource.end(), options.begin(), options.end());
        ofArchive.insert(ofArchive.end(), options.begin(), options.end());
        const ProcessResult fromSource = Config(ofSource);
        const ProcessResult fromArchive = Config(ofArchive);
        ASSERT_EQ(fromSource.exitCode, 0) << fromSource.err;
        ASSERT_EQ(fromArchive.exitCode, 0) << fromArchive.err;
        EXPECT_EQ(fromSource.err, "");
        // Without this, two empty outputs would pass as equal.
        EXPECT_NE(fromSource.out, "");
        EXPECT_EQ(fromSource.out, fromArchive.out);
    }
}

struct ExampleCaller {
    const char* file;       // examples/<file>.xml.in
    const char* moduleKey;  // the caller's identity, compared exactly by the library
};

// GoogleTest finds this overload through the parameter's type and uses it when it prints a
// parameter; otherwise the struct would be printed as raw bytes. It has to stay in the namespace
// of ExampleCaller.
void PrintTo(const ExampleCaller& caller, std::ostream* out) {
    *out << caller.file;
}

// Runs each test once for each caller. GoogleTest sets the parameter before it builds the fixture,
// so the member initialiser may already call GetParam.
class ExampleConfiguration : public ::testing::TestWithParam<ExampleCaller> {
protected:
    std::string source = ExampleSource(GetParam().file);
    testing_support::TempDir dir;
};

TEST_P(ExampleConfiguration, CompilesIntoAnArchiveThatDumpsAsItsSource) {
    // Comes first because the comparison of the dumps below holds only if loading cannot change an
    // order.
    ExpectNoKeysShareABucket(source);
    const std::string archive = dir.File("caller.bin");
    ExpectCompilesToTheSameModel(source, archive);
    // The build ships the same archive.
    EXPECT_EQ(
        testing_support::ReadFile(archive),
        testing_support::ReadFile(std::string(DISCOVERY_EXAMPLES_DIR) + "/" + GetParam().file + ".bin"));
}

// What the library relies on when a caller passes the compiled archive.
TEST_P(ExampleConfiguration, GivesTheLibraryEverythingItLooksUp) {
    const std::string archive = dir.File("caller.bin");
    ASSERT_EQ(Config({"compile", source, archive}).exitCode, 0);
    LDDM::CDiscoveryModule model;
    ASSERT_EQ(model.LoadArchive(archive.c_str()), 0);
    EXPECT_EQ(model.GetModuleKey(), GetParam().moduleKey);
    EXPECT_EQ(model.GetLangDllPath(), "DiscoveryLang.dll");
    for (const char* name :
         {"SNMPCOMMNAME", "BLOWFISH", "HELP", "DISCOVERY_REG_BASE", "ZN3_REG_BASE", "JOBWATCH_REG_PATH"}) {
        EXPECT_NE(model.GetGenericResIDs().Lookup(name), -1) << name;
    }
    EXPECT_EQ(model.GetGenericResIDs().Lookup("BLOWFISH"), 224) << "the ID-file cipher library's name";
    for (const char* check : {"SNMP", "IPX", "OSVERSION"}) EXPECT_NE(model.GetCheck(check), "") << check;

    std::vector<LDDM::COID*> products;
    model.GetProducts()->GetAll(products);
    // Stops here if there are too few products; begin and rbegin are dereferenced further down,
    // which an empty set would not allow.
    ASSERT_GE(products.size(), 2u);
    std::set<int> priorities;
    for (const LDDM::COID* product : products) {
        SCOPED_TRACE(product->m_strKey);
        // A family is a sysObjectID fragment under the maker's arc.
        EXPECT_EQ(product->m_strID.rfind(std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.", 0), 0u)
            << product->m_strID;
        EXPECT_GT(product->GetResID("FIND"), 0) << "the label of the family list row";
        EXPECT_TRUE(product->m_bEnabled);
        EXPECT_EQ(product->m_bChecked, product->m_bDefChecked);
        EXPECT_FALSE(product->m_bFound);
        priorities.insert(product->m_nPriority);
    }
    // One row each: priorities 0 to n-1.
    EXPECT_EQ(priorities.size(), products.size());
    EXPECT_EQ(*priorities.begin(), 0);
    EXPECT_EQ(*priorities.rbegin(), static_cast<int>(products.size()) - 1);
    ASSERT_NE(model.GetProducts()->FindByPriority(0), nullptr);
    EXPECT_TRUE(model.GetProducts()->IsAnyChecked());
}

// Five callers and two tests give ten runs. The last argument builds the run names from moduleKey,
// which GoogleTest requires to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Callers, ExampleConfiguration,
                         ::testing::Values(ExampleCaller{"wia", "WIA"}, ExampleCaller{"pd", "PD"},
                                           ExampleCaller{"fax", "FAX"}, ExampleCaller{"jobwatch", "JOBWATCH"},
                                           ExampleCaller{"setup", "Setup"}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.moduleKey); });

TEST(ExampleConfigurations, CallersGetTheirOwnOptions) {
    LDDM::CDiscoveryModule scanner;
    ASSERT_EQ(LDDM::LoadModuleFromXml(scanner, ExampleSource("wia").c_str()).result, 0);
    EXPECT_EQ(scanner.GetCheck("SNMP"), "v1:v2:v3") << "the scanner driver may use SNMPv3";
    LDDM::CDiscoveryModule printer;
    ASSERT_EQ(LDDM::LoadModuleFromXml(printer, ExampleSource("pd").c_str()).result, 0);
    EXPECT_EQ(printer.GetGenericResIDs().Lookup("SNMPCOMMNAME"), 1) << "the printer driver has a community";
}

// The sample the other tests build on is the scanner driver's source.
TEST(ExampleConfigurations, TheSampleModelIsTheScannerDriversSource) {
    LDDM::CDiscoveryModule sample;
    // The archives are compared byte by byte, which covers stored order as well as values. A
    // change to the sample builder therefore needs the same change in the wia source, and the
    // other way round.
    examples::BuildSampleConfiguration(sample);
    testing_support::TempDir dir;
    ASSERT_EQ(sample.SaveArchive(dir.File("sample.bin").c_str()), 0);
    ASSERT_EQ(Config({"compile", ExampleSource("wia"), dir.File("wia.bin")}).exitCode, 0);
    EXPECT_EQ(testing_support::ReadFile(dir.File("sample.bin")),
              testing_support::ReadFile(dir.File("wia.bin")));
    EXPECT_EQ(sample.GetModuleKey(), "WIA");
}

class ConfigCompile : public ::testing::Test {
protected:
    // Returns the path, so that a case table can create its file in the same expression.
    std::string Write(const std::string& name, const std::string& text) {
        testing_support::WriteFile(dir.File(name), text);
        return dir.File(name);
    }

    testing_support::TempDir dir;
};

// A short source that compiles. Tests below depend on its contents: the module key PD and the
// check IPX with the value NO.
constexpr const char* kMinimalDocument =
    "<DISCOVERY><Module Key=\"PD\"><Checks><Entry ID=\"IPX\" Val=\"NO\"/></Checks></Module></DISCOVERY>\n";

// Texts that need escaping in XML, bytes above 0x7F and the forms the reader
// converts arrive in the archive as the reader saw them.
TEST_F(ConfigCompile, TextsAndValuesSurviveTheArchive) {
    // The attributes show what the reader does with loose forms. Numbers skip leading white space,
    // take a sign and end at the first other character: " -3x" gives -3, 2x gives 2, +181 gives
    // 181, and x gives 0. The words true, True and TRUE give 1, but the digit 1 gives 0. The key
    // writes its line break as a character reference, since a plain one in an attribute would be
    // turned into a space by XML parsing.
    const std::string source =
        Write("odd.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<DISCOVERY>\n"
              "  <module Key=\"W&quot;I\\A&amp;&lt;&#10;\">\n"
              "    <TYPEx32bit><LangDLLPath32>Lang &#xE9;.dll</LangDLLPath32></TYPEx32bit>\n"
              "    <!-- between sections -->\n"
              "    <Products>\n"
              "      <P ID=\"1.3.6.1.4.1.32473.2.3.99\" ModelType=\" -3x\" DriverTypes=\"\"\n"
              "         SupportedDriversResIDs=\"A::B\" Enabled=\"true\" DefChecked=\"1\"\n"
              "         Checked=\"True\" Found=\"TRUE\" Priority=\"2x\" Family=\"x\"\n"
              "         Key=\"Bergahorn\xC3\xA9\">\n"
              "        <SpecificResIDs><E ID=\"FIND\" Val=\"+181\"/></SpecificResIDs>\n"
              "      </P>\n"
              "    </Products>\n"
              "    <Checks><E ID=\"OSVERSION\" Val=\" 6 \"/></Checks>\n"
              "  </module>\n"
              "</DISCOVERY>\n");
    ExpectNoKeysShareABucket(source);
    ExpectCompilesToTheSameModel(source, dir.File("odd.bin"));

    const ProcessResult dump = Config({"dump", dir.File("odd.bin")});
    // The XML entities are resolved before storing; the dump escapes the quote, the backslash and
    // the line break but leaves & and < alone.
    EXPECT_NE(dump.out.find("module key: \"W\\\"I\\\\A&<\\n\"\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("language library: \"Lang \xC3\xA9.dll\"\n"), std::string::npos);
    EXPECT_NE(dump.out.find("  key \"Bergahorn\xC3\xA9\"\n"), std::string::npos);
    EXPECT_NE(dump.out.find("    model type: -3  family: 0  priority: 2  reserved: 0\n"), std::string::npos);
    EXPECT_NE(dump.out.find("    enabled: 1  default checked: 0  checked: 1  found: 1\n"), std::string::npos);
    // An empty attribute gives a list with one empty text, not an empty list; in the next line
    // A::B keeps its empty middle part.
    EXPECT_NE(dump.out.find("    driver types: [\"\"]\n"), std::string::npos);
    EXPECT_NE(dump.out.find("    supported drivers resource ids: [\"A\", \"\", \"B\"]\n"), std::string::npos);
    EXPECT_NE(dump.out.find("      \"FIND\" = 181\n"), std::string::npos);
    EXPECT_NE(dump.out.find("  \"OSVERSION\" = \" 6 \"\n"), std::string::npos);
}

// A document is told from an archive by its first character after an
// optional byte-order mark and white space.
TEST_F(ConfigCompile, DumpTellsADocumentByItsFirstCharacter) {
    const std::string plain = Write("plain.xml", kMinimalDocument);
    // The byte order mark of little-endian UTF-16. A zero byte after each character is the right
    // encoding only because the document is plain ASCII. White space follows the mark, which XML
    // allows here because the document has no XML declaration.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string(" \r\n\t") + kMinimalDocument) {
        utf16 += c;
        utf16 += '\0';
    }
    const std::string expected = Config({"dump", plain}).out;
    // Makes sure the reference is a real dump; if it had failed, its empty output could match
    // other failed runs.
    ASSERT_NE(expected.find("module key: \"PD\"\n"), std::string::npos) << expected;
    for (const std::string& bytes : {"\xEF\xBB\xBF \n\t\r\n" + std::string(kMinimalDocument),
                                     "\n\n   " + std::string(kMinimalDocument), utf16}) {
        SCOPED_TRACE(bytes.substr(0, 6));
        const std::string path = Write("variant.xml", bytes);
        const ProcessResult result = Config({"dump", path});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, expected);
    }

    // Anything else is read as an archive, and the archive loader's answer
    // is the one given.
    for (const std::string& bytes :
         {std::string("  DISCOVERY"), std::string("\xEF\xBB\xBFx<"), std::string()}) {
        // Two of these have a first character other than <, a D after blanks and an x after the
        // byte order mark; the last is an empty file with no first character.
        SCOPED_TRACE(bytes);
        const std::string path = Write("other.bin", bytes);
        const ProcessResult result = Config({"dump", path});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "discovery: cannot load configuration '" + path +
                                  "': not a complete configuration archive\n");
    }
}

TEST_F(ConfigCompile, ADocumentThatDoesNotLoadIsNotDumped) {
    // Well-formed, but Module has no Key. The parser accepts it and the failure comes from the
    // walk over the elements, hence the other message box text.
    const std::string path = Write("broken.xml", "<DISCOVERY><Module><Checks/></Module></DISCOVERY>");
    const ProcessResult result = Config({"dump", "--json", path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(LDDM::kXmlWalkFailed) + "\ndiscovery: cannot load configuration '" +
                              path + "': not a complete discovery configuration document\n");
}

// Every failure exits with 1, writes no archive and leaves an existing one
// as it was.
TEST_F(ConfigCompile, ASourceThatDoesNotLoadWritesNothing) {
    // Opening a pipe for reading normally waits for a writer, and none ever comes. The source
    // therefore has to be refused by its type, or the test would hang.
    const std::string fifo = dir.File("pipe.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.xml").c_str(), 0700), 0);
    const std::string huge = Write("huge.xml", kMinimalDocument);
    ASSERT_EQ(::truncate(huge.c_str(), off_t{4} << 30), 0);  // sparse: never read

    struct FailCase {
        std::string name;
        std::string source;
        const char* box;     // the message box shown on standard error, or null
        std::string reason;  // after "discovery: cannot compile 'SOURCE': "; empty: any text
    };
    const std::vector<FailCase> cases = {
        {"not well-formed", Write("unclosed.xml", "<DISCOVERY><Module Key=\"PD\">"),
         LDDM::kXmlDocumentLoadFailed, ""},
        {"not a document", Write("empty.xml", ""), LDDM::kXmlDocumentLoadFailed, ""},
        {"missing", dir.File("missing.xml"), LDDM::kXmlDocumentLoadFailed, "No such file or directory"},
        {"a folder", dir.File("folder.xml"), LDDM::kXmlDocumentLoadFailed, "not a regular file"},
        {"a pipe, never waited on", fifo, LDDM::kXmlDocumentLoadFailed, "not a regular file"},
        {"larger than any configuration", huge, LDDM::kXmlDocumentLoadFailed,
         "the file has 4294967296 bytes; a configuration source may have at most 16777216 bytes (16 MiB)"},
        {"a product without its key",
         Write("keyless.xml",
               "<DISCOVERY><Module Key=\"PD\"><Products><P ID=\"1\" ModelType=\"1\" DriverTypes=\"\" "
               "SupportedDriversResIDs=\"\" Enabled=\"\" DefChecked=\"\" Checked=\"\" Found=\"\" "
               "Priority=\"\" Family=\"\"><SpecificResIDs/></P></Products></Module></DISCOVERY>"),
         LDDM::kXmlWalkFailed, "not a complete discovery configuration document"},
        {"another root", Write("root.xml", "<CONFIG><Module Key=\"PD\"/></CONFIG>"), LDDM::kXmlWalkFailed,
         "not a complete discovery configuration document"},
        {"a template compiled before it was filled in",
         Write("template.xml",
               "<DISCOVERY><Module Key=\"PD\">\n<Checks><Entry ID=\"OSVERSION\" Val=\"@OS_MAJOR@\"/>"
               "</Checks></Module></DISCOVERY>\n"),
         nullptr, "line 2: @OS_MAJOR@ is a placeholder that was never filled in"},
        {"a comment among the entries",
         Write("comment.xml",
               "<DISCOVERY><Module Key=\"PD\"><Checks><E ID=\"IPX\" Val=\"NO\"/><!-- no -->"
               "</Checks></Module></DISCOVERY>"),
         nullptr, "COM error 0x80004003: Invalid pointer"},
    };
    const std::string previous = "an archive written before";
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool outputExists : {false, true}) {
            SCOPED_TRACE(outputExists ? "over an existing archive" : "no archive yet");
            const std::string output = dir.File("out.bin");
            // Both rounds use the same path, so what an earlier round left is removed first. The
            // listing is taken after this setup and holds out.bin only in the second round.
            std::filesystem::remove(output);
            if (outputExists) testing_support::WriteFile(output, previous);
            const std::set<std::string> before = FolderEntries(dir.path());

            const ProcessResult result = Config({"compile", c.source, output});
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "");
            const std::string line = "discovery: cannot compile '" + c.source + "': ";
            const std::string box = c.box ? std::string(c.box) + "\n" : "";
            // Where the wording is not fixed, three things are checked: the text starts as
            // expected, at least one character follows before the closing line break, which the +
            // 1 counts, and the only line break after the box is the last character.
            if (c.reason.empty()) {
                EXPECT_EQ(result.err.rfind(box + line, 0), 0u) << result.err;
                EXPECT_GT(result.err.size(), box.size() + line.size() + 1) << "a reason follows";
                EXPECT_EQ(result.err.find('\n', box.size()), result.err.size() - 1) << result.err;
            } else {
                EXPECT_EQ(result.err, box + line + c.reason + "\n");
            }
            EXPECT_EQ(FolderEntries(dir.path()), before) << "no archive and no temporary file";
            if (outputExists) {
                EXPECT_EQ(testing_support::ReadFile(output), previous);
            }
        }
    }
}

TEST_F(ConfigCompile, AnUnreadableSourceNamesTheReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "file modes do not keep root from reading";
    const std::string source = Write("closed.xml", kMinimalDocument);
    ASSERT_EQ(::chmod(source.c_str(), 0), 0);
    const ProcessResult result = Config({"compile", source, dir.File("out.bin")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string(LDDM::kXmlDocumentLoadFailed) + "\ndiscovery: cannot compile '" +
                              source + "': Permission denied\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}

TEST_F(ConfigCompile, AnArchiveThatCannotBeWrittenKeepsTheOldOne) {
    const std::string source = Write("pd.xml", kMinimalDocument);
    const std::string held = Write("held.bin", "an archive in use");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A shared lock is enough to keep a writer out, since an exclusive lock cannot be had beside
    // it.
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);  // another program is loading it
    ASSERT_EQ(::mkdir(dir.File("folder.bin").c_str(), 0700), 0);
    // 100 ms keeps the wait short and is what the expected message reports as 0.1 s.
    const testing_support::ScopedEnv shortWait("DISCOVERY_ARCHIVE_LOCK_WAIT_MS", "100");

    struct WriteCase {
        std::string output;
        std::string reason;
    };
    const std::vector<WriteCase> cases = {
        {held, "busy: another program held the file locked for 0.1 s"},
        {dir.File("folder.bin"), "not a regular file"},
        {dir.File("missing/out.bin"), "No such file or directory"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.output);
        const std::set<std::string> before = FolderEntries(dir.path());
        const ProcessResult result = Config({"compile", source, c.output});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "discovery: cannot write '" + c.output + "': " + c.reason + "\n");
        EXPECT_EQ(FolderEntries(dir.path()), before);
    }
    EXPECT_EQ(testing_support::ReadFile(held), "an archive in use");
    ::close(holder);

    // Once the file is free the same command replaces it.
    ASSERT_EQ(Config({"compile", source, held}).exitCode, 0);
    // Loading shows that the old text, which is no archive, was replaced by a complete one.
    LDDM::CDiscoveryModule model;
    ASSERT_EQ(model.LoadArchive(held.c_str()), 0);
    EXPECT_EQ(model.GetCheck("IPX"), "NO");
}

TEST_F(ConfigCompile, UsageErrors) {
    const std::string source = Write("pd.xml", kMinimalDocument);
    const std::string output = dir.File("out.bin");
    const std::string usage = "usage: discovery config compile IN.xml OUT.bin\n";
    struct UsageCase {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<UsageCase> cases = {
        {{"compile"}, "discovery config compile: IN.xml and OUT.bin are needed\n" + usage},
        {{"compile", source}, "discovery config compile: IN.xml and OUT.bin are needed\n" + usage},
        {{"compile", source, output, dir.File("more.bin")},
         "discovery config compile: unexpected argument '" + dir.File("more.bin") + "'\n" + usage},
        {{"compile", "--force", source, output},
         "discovery config compile: unknown option '--force'\n" + usage},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.args.size());
        const ProcessResult result = Config(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.error);
    }
    // Two of the cases name a good source and an output, so this shows that a usage error stops
    // the command before it writes.
    EXPECT_EQ(FolderEntries(dir.path()), std::set<std::string>{"pd.xml"});
}

}  // namespace
