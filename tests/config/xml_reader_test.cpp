// The XML reader: the document rules as a table of small documents, the
// value conversions, and the failures of the file itself.
#include "config/xml_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "config/oid.h"
#include "config/products.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using LDDM::CDiscoveryModule;
using LDDM::COID;
using testing_support::MessageBoxRecorder;
using testing_support::TempDir;

// A product element with every attribute; `extra` goes before the closing
// '>' and `children` inside.
std::string Product(const std::string& key, const std::string& children = "<SpecificResIDs/>",
                    const std::string& attributes = "") {
    // The key is also the last part of the ID, so products with different keys get different IDs.
    // Passing `attributes` replaces the whole set, and `key` is then not used at all.
    const std::string all = attributes.empty()
                                ? "ID=\"1.3.6.1.4.1.32473.2.3." + key +
                                      "\" ModelType=\"7\" DriverTypes=\"WIA:TWAIN\" "
                                      "SupportedDriversResIDs=\"SCAN\" Enabled=\"TRUE\" DefChecked=\"true\" "
                                      "Checked=\"False\" Found=\"1\" Priority=\"2\" Family=\"11\" Key=\"" +
                                      key + "\""
                                : attributes;
    return "<Product " + all + ">" + children + "</Product>";
}

// The content is inserted as it stands, so a case can put in misplaced comments, loose text or
// incomplete elements.
std::string Document(const std::string& moduleContent, const std::string& moduleKey = "WIA") {
    return "<DISCOVERY><Module Key=\"" + moduleKey + "\">" + moduleContent + "</Module></DISCOVERY>";
}

// Goes through GetAll, so the keys come in the collection's own order, and a key that was added
// twice appears once.
std::vector<std::string> ProductKeys(const CDiscoveryModule& model) {
    std::vector<COID*> records;
    model.GetProducts()->GetAll(records);
    std::vector<std::string> keys;
    for (const COID* record : records) keys.push_back(record->m_strKey);
    return keys;
}

// Gives each test a directory, an empty model and a recorder for message boxes. Load uses the same
// file name unless told otherwise, so a second call overwrites the first document but adds to the
// same model.
class XmlReader : public ::testing::Test {
protected:
    // Loads `text` from a file into `model` and records the boxes shown.
    LDDM::XmlLoadOutcome Load(const std::string& text, const std::string& name = "config.xml") {
        const std::string path = dir.File(name);
        testing_support::WriteFile(path, text);
        return LDDM::LoadModuleFromXml(model, path.c_str());
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.shown()) texts.push_back(box.text);
        return texts;
    }

    TempDir dir;
    CDiscoveryModule model;
    MessageBoxRecorder boxes;
};

// Each case is a small document with its expected outcome. There are three kinds: success without
// a box, a rule violation that shows the general failure box, and a COM error that shows no box
// but is reported in the outcome. Both kinds of failure give the result 1.
TEST_F(XmlReader, DocumentRules) {
    const std::string walkFailed = LDDM::kXmlWalkFailed;
    struct Case {
        const char* what;
        std::string document;
        int result;
        int32_t comError;  // 0: a box shows `box` (or none on success)
        std::string box;
        // Looks at the model after the load, also after a failed one, because what was read before
        // the failure stays in it. May be null when the outcome says enough.
        std::function<void(const CDiscoveryModule&)> check;
    };
    // In the product cases a product that fails is missing from the model, while those before it
    // stay. In the case with a missing attribute, 16 lacks Family: 15 remains, 16 makes no record,
    // and 17 is not reached although it is complete.
    const Case cases[] = {
        {"a DISCOVERY without children changes nothing", "<DISCOVERY/>", 0, 0, "",
         [](const CDiscoveryModule& m) {
             // The document element alone is accepted, so the load succeeds and the key keeps its
             // initial empty value.
             EXPECT_EQ(m.m_strModuleKey, "");
             EXPECT_TRUE(ProductKeys(m).empty());
         }},
        {"another document element", "<CONFIG><Module Key=\"K\"/></CONFIG>", 1, 0, walkFailed,
         [](const CDiscoveryModule& m) { EXPECT_EQ(m.m_strModuleKey, ""); }},
        {"element names ignore case",
         "<discovery><MODULE Key=\"K\"><genericresids><E ID=\"HELP\" Val=\"185\"/></genericresids>"
         "<checks><E ID=\"SNMP\" Val=\"v1:v2:v3\"/></checks></MODULE></discovery>",
         0, 0, "",
         [](const CDiscoveryModule& m) {
             // Only the element names vary in case here. The attribute names are written exactly,
             // because the next case shows that "key" is not taken for "Key".
             EXPECT_EQ(m.m_strModuleKey, "K");
             EXPECT_EQ(m.GetGenericResIDs().Lookup("HELP"), 185);
             EXPECT_EQ(m.GetCheck("SNMP"), "v1:v2:v3");
         }},
        {"attribute names are exact", "<DISCOVERY><Module key=\"K\"/></DISCOVERY>", 1, 0, walkFailed,
         nullptr},
        {"a second Module is ignored",
         "<DISCOVERY><Module Key=\"first\"/><Module Key=\"second\"><Checks><E ID=\"A\" Val=\"1\"/></Checks>"
         "</Module></DISCOVERY>",
         0, 0, "",
         [](const CDiscoveryModule& m) {
             EXPECT_EQ(m.m_strModuleKey, "first");
             // The content of the second Module is skipped as well, not just its key.
             EXPECT_EQ(m.GetCheck("A"), "");
         }},
        {"a comment before Module fails", "<DISCOVERY><!-- caller --><Module Key=\"K\"/></DISCOVERY>", 1, 0,
         walkFailed, [](const CDiscoveryModule& m) { EXPECT_EQ(m.m_strModuleKey, ""); }},
        {"a Module with only another element sets its key", Document("<Comment>none</Comment>"), 0, 0, "",
         [](const CDiscoveryModule& m) { EXPECT_EQ(m.m_strModuleKey, "WIA"); }},
        {"comments between sections are skipped",
         Document("<!-- ids --><GenericResIDs><E ID=\"HELP\" Val=\"185\"/></GenericResIDs><?pi x?>"
                  "<!-- checks --><Checks><E ID=\"IPX\" Val=\"NO\"/></Checks>"),
         0, 0, "",
         [](const CDiscoveryModule& m) {
             // Comments and processing instructions are passed over between the sections of a
             // Module. The same comment before the Module, or among the entries of a list, makes
             // the load fail.
             EXPECT_EQ(m.GetGenericResIDs().Lookup("HELP"), 185);
             EXPECT_EQ(m.GetCheck("IPX"), "NO");
         }},
        {"white space between elements is not a node",
         "<DISCOVERY>\n  <Module Key=\"K\">\n    <Products>\n      " + Product("15") +
             "\n    </Products>\n  </Module>\n</DISCOVERY>\n",
         0, 0, "",
         [](const CDiscoveryModule& m) { EXPECT_EQ(ProductKeys(m), std::vector<std::string>{"15"}); }},
        {"a later entry replaces an earlier one; generic values are integers",
         Document("<GenericResIDs><E ID=\"HELP\" Val=\"185\"/><E ID=\"HELP\" Val=\" 186x\"/>"
                  "<E ID=\"BAD\" Val=\"x\"/></GenericResIDs>"),
         0, 0, "",
         [](const CDiscoveryModule& m) {
             // " 186x" is read as 186: leading white space is skipped and reading stops at the
             // "x". It replaces the 185 stored under the same name.
             EXPECT_EQ(m.GetGenericResIDs().Lookup("HELP"), 186);
             // A value without digits is stored as 0, which differs from the -1 that Lookup gives
             // for a missing name.
             EXPECT_EQ(m.GetGenericResIDs().Lookup("BAD"), 0);
         }},
        {"an entry without Val stops the list",
         Document("<Checks><E ID=\"A\" Val=\"1\"/><E ID=\"B\"/><E ID=\"C\" Val=\"3\"/></Checks>"), 1, 0,
         walkFailed,
         [](const CDiscoveryModule& m) {
             EXPECT_EQ(m.GetCheck("A"), "1");  // what was read stays
             // The entry "B" ended the list, so "C" was not read although it is complete.
             EXPECT_EQ(m.GetCheck("C"), "");
         }},
        {"an entry without ID fails", Document("<Checks><E Val=\"1\"/></Checks>"), 1, 0, walkFailed, nullptr},
        {"a comment among entries is a COM error",
         Document("<Checks><E ID=\"A\" Val=\"1\"/><!-- no --></Checks>"), 1, LDDM::kComInvalidPointer, "",
         [](const CDiscoveryModule& m) { EXPECT_EQ(m.GetCheck("A"), "1"); }},
        {"text among entries is a COM error", Document("<Checks>text</Checks>"), 1, LDDM::kComInvalidPointer,
         "", nullptr},
        {"the last LangDLLPath32 decides",
         Document("<TYPEx32bit><LangDLLPath32>first.dll</LangDLLPath32><Other/>"
                  "<langdllpath32>second.dll</langdllpath32></TYPEx32bit>"),
         0, 0, "", [](const CDiscoveryModule& m) { EXPECT_EQ(m.m_strLangDllPath, "second.dll"); }},
        {"a LangDLLPath32 without text fails, later ones are still read",
         Document("<TYPEx32bit><LangDLLPath32>a.dll</LangDLLPath32><LangDLLPath32/></TYPEx32bit>"
                  "<Checks><E ID=\"A\" Val=\"1\"/></Checks>"),
         1, 0, walkFailed,
         [](const CDiscoveryModule& m) {
             // The first path was stored as soon as it was read, and the failure of the second
             // element does not take it back.
             EXPECT_EQ(m.m_strLangDllPath, "a.dll");
             EXPECT_EQ(m.GetCheck("A"), "");  // the walk stopped at the section
         }},
        {"a LangDLLPath32 whose first child is a comment fails",
         Document("<TYPEx32bit><LangDLLPath32><!-- c -->x.dll</LangDLLPath32></TYPEx32bit>"), 1, 0,
         walkFailed, nullptr},
        {"a product reads every attribute",
         Document("<Products>" +
                  Product("43", "<SpecificResIDs><E ID=\"FIND\" Val=\"181\"/></SpecificResIDs><Extra/>") +
                  "</Products>"),
         0, 0, "",
         [](const CDiscoveryModule& m) {
             std::vector<COID*> records;
             m.GetProducts()->GetAll(records);
             // ASSERT returns from this lambda only, so the rest of the table still runs. It
             // guards the access to records[0].
             ASSERT_EQ(records.size(), 1u);
             const COID& r = *records[0];
             EXPECT_EQ(r.m_strID, "1.3.6.1.4.1.32473.2.3.43");
             EXPECT_EQ(r.m_nModelType, 7);
             // The attribute "WIA:TWAIN" is split at the colon into a list.
             EXPECT_EQ(r.m_arrDriverTypes, (std::vector<std::string>{"WIA", "TWAIN"}));
             EXPECT_EQ(r.m_arrSupportedDriversResIDs, std::vector<std::string>{"SCAN"});
             EXPECT_TRUE(r.m_bEnabled);
             EXPECT_TRUE(r.m_bDefChecked);
             EXPECT_FALSE(r.m_bChecked);
             EXPECT_FALSE(r.m_bFound);  // "1" is not a flag
             EXPECT_EQ(r.m_nPriority, 2);
             EXPECT_EQ(r.m_nFamily, 11);
             // No attribute of the element sets this field, so it keeps its initial value.
             EXPECT_EQ(r.m_nReserved, 0);
             EXPECT_EQ(r.m_strKey, "43");
             // The product's own entry supplies the number, and the unknown element after
             // SpecificResIDs is ignored.
             EXPECT_EQ(r.GetResID("FIND"), 181);
             // The record points back to the module it was loaded into, which GetResID needs for
             // names the product does not define.
             EXPECT_EQ(r.m_pModule, &m);
         }},
        {"odd numbers and an empty list",
         Document(
             "<Products>" +
             Product("x", "<SpecificResIDs/>",
                     "ID=\"i\" ModelType=\"-3\" DriverTypes=\"\" SupportedDriversResIDs=\"a::b\" "
                     "Enabled=\"True\" DefChecked=\"yes\" Checked=\"TRUE \" Found=\"tRuE\" Priority=\"2x\" "
                     "Family=\"x\" Key=\"k\"") +
             "</Products>"),
         0, 0, "",
         [](const CDiscoveryModule& m) {
             std::vector<COID*> records;
             m.GetProducts()->GetAll(records);
             ASSERT_EQ(records.size(), 1u);
             const COID& r = *records[0];
             EXPECT_EQ(r.m_nModelType, -3);
             // An empty attribute is present, so it does not fail; it gives one empty piece.
             EXPECT_EQ(r.m_arrDriverTypes, std::vector<std::string>{""});
             EXPECT_EQ(r.m_arrSupportedDriversResIDs, (std::vector<std::string>{"a", "", "b"}));
             EXPECT_TRUE(r.m_bEnabled);
             EXPECT_FALSE(r.m_bDefChecked);
             // "TRUE " with a space at the end is not a flag, since the whole text is compared
             // without trimming.
             EXPECT_FALSE(r.m_bChecked);
             EXPECT_TRUE(r.m_bFound);
             // "2x" gives 2 because reading stops at the first character that is no digit, and "x"
             // for the family gives 0.
             EXPECT_EQ(r.m_nPriority, 2);
             EXPECT_EQ(r.m_nFamily, 0);
         }},
        {"a missing product attribute makes no record",
         Document(
             "<Products>" + Product("15") +
             Product("16", "<SpecificResIDs/>",
                     "ID=\"i\" ModelType=\"1\" DriverTypes=\"\" SupportedDriversResIDs=\"\" Enabled=\"\" "
                     "DefChecked=\"\" Checked=\"\" Found=\"\" Priority=\"\" Key=\"16\"") +
             Product("17") + "</Products>"),
         1, 0, walkFailed,
         [](const CDiscoveryModule& m) { EXPECT_EQ(ProductKeys(m), std::vector<std::string>{"15"}); }},
        {"a product whose first child is Checks fails; earlier products stay",
         Document("<Products>" + Product("15") + Product("16", "<Checks/><SpecificResIDs/>") + "</Products>"),
         1, 0, walkFailed,
         [](const CDiscoveryModule& m) { EXPECT_EQ(ProductKeys(m), std::vector<std::string>{"15"}); }},
        {"a product without any child is a COM error",
         Document("<Products>" + Product("15") + Product("16", "") + "</Products>"), 1,
         LDDM::kComInvalidPointer, "",
         [](const CDiscoveryModule& m) { EXPECT_EQ(ProductKeys(m), std::vector<std::string>{"15"}); }},
        {"a comment among products is a COM error",
         Document("<Products>" + Product("15") + "<!-- next -->" + Product("16") + "</Products>"), 1,
         LDDM::kComInvalidPointer, "",
         [](const CDiscoveryModule& m) { EXPECT_EQ(ProductKeys(m), std::vector<std::string>{"15"}); }},
        {"a failing specific entry drops the product",
         Document("<Products>" + Product("15", "<SpecificResIDs><E ID=\"FIND\"/></SpecificResIDs>") +
                  "</Products>"),
         1, 0, walkFailed, [](const CDiscoveryModule& m) { EXPECT_TRUE(ProductKeys(m).empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, because loading adds to what is already there and entries of
        // an earlier document would otherwise remain.
        CDiscoveryModule fresh;
        // Lives for one case only, so the number of boxes below belongs to this load. The recorder
        // of the fixture exists at the same time, but the boxes are expected in this one.
        MessageBoxRecorder recorder;
        const std::string path = dir.File("case.xml");
        testing_support::WriteFile(path, c.document);
        const LDDM::XmlLoadOutcome outcome = LDDM::LoadModuleFromXml(fresh, path.c_str());
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.comError, c.comError);
        // An empty `box` stands for both success and a COM error, and neither may show anything.
        if (c.box.empty()) {
            EXPECT_TRUE(recorder.shown().empty());
        } else {
            // A failure here leaves the whole test, so the cases after it do not run.
            ASSERT_EQ(recorder.shown().size(), 1u);
            EXPECT_EQ(recorder.shown()[0].text, c.box);
            EXPECT_EQ(recorder.shown()[0].type, platform::kMbOk);
        }
        if (c.comError) {
            // With no box to look at, the text of the COM error is checked in the outcome.
            EXPECT_NE(outcome.message.find("Invalid pointer"), std::string::npos) << outcome.message;
        }
        // Calling an empty std::function would throw, so cases without a check are skipped.
        if (c.check) c.check(fresh);
    }
}

TEST_F(XmlReader, AddsToTheModelAndLoadingTwiceDoublesOnlyTheProducts) {
    model.GetChecks().SetAt("KEPT", "yes");
    model.m_strLangDllPath = "old.dll";
    const std::string document = Document(
        "<GenericResIDs><E ID=\"HELP\" Val=\"185\"/></GenericResIDs><Checks><E ID=\"SNMP\" Val=\"v1\"/>"
        "</Checks><Products>" +
        Product("15") + Product("16") + "</Products>");
    // The document has no entry "KEPT" and no path for the language library, so both values set
    // above must survive the loads.
    ASSERT_EQ(Load(document).result, 0);
    ASSERT_EQ(Load(document).result, 0);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(model.GetCheck("KEPT"), "yes");
    EXPECT_EQ(model.m_strLangDllPath, "old.dll");
    // Entries with the same name replace each other: "KEPT" and one "SNMP" make 2, however often
    // the document is loaded.
    EXPECT_EQ(model.GetChecks().m_map.size(), 2u);
    EXPECT_EQ(model.GetGenericResIDs().m_map.size(), 1u);
    // Two products in each of two loads give 4, although the keys repeat.
    EXPECT_EQ(model.GetProducts()->m_nCount, 4);
    // Enumeration shows each key once.
    std::vector<std::string> keys = ProductKeys(model);
    // Sorted so that the comparison does not depend on the hash buckets of the keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"15", "16"}));
}

TEST_F(XmlReader, TextsOfAUtf16DocumentArriveAsUtf8) {
    // There is no XML declaration, so the byte order mark added below is what announces the
    // encoding.
    const std::string utf8 =
        Document("<Checks><E ID=\"NAME\" Val=\"Caf\xC3\xA9 \xE2\x82\xAC\"/></Checks>", "Gr\xC3\xBC\xC3\x9F");
    // UTF-16LE with a byte order mark, characters below U+10000 only.
    std::string utf16 = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        // Without the cast, bytes from 0x80 up could be negative and the comparisons with 0xC0 and
        // 0xE0 would fail.
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        size_t length = 1;
        if (c >= 0xE0) {
            // Three bytes carry 4 + 6 + 6 bits. The euro sign E2 82 AC gives 0x2000 + 0x80 + 0x2C
            // = 0x20AC.
            code = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            length = 3;
        } else if (c >= 0xC0) {
            // Two bytes carry 5 + 6 bits: C3 A9 gives 0xC0 + 0x29 = 0xE9.
            code = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            length = 2;
        }
        // The low byte goes first, as little-endian order requires, so 0x20AC is written as AC 20.
        utf16 += static_cast<char>(code & 0xFF);
        utf16 += static_cast<char>(code >> 8);
        // Steps over the whole character, so the loop does not meet a continuation byte as if it
        // were a first byte.
        i += length;
    }
    ASSERT_EQ(Load(utf16).result, 0);
    EXPECT_EQ(model.m_strModuleKey, "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(model.GetCheck("NAME"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST_F(XmlReader, FilesThatDoNotLoadShowTheLoadMessage) {
    const std::string loadFailed = LDDM::kXmlDocumentLoadFailed;
    ::mkdir(dir.File("folder.xml").c_str(), 0700);
    ::mkfifo(dir.File("fifo.xml").c_str(), 0600);  // must not block the load
    testing_support::WriteFile(dir.File("malformed.xml"), "<DISCOVERY><Module Key=\"K\"></DISCOVERY>");
    testing_support::WriteFile(dir.File("empty.xml"), "");
    // Files that are missing, are no regular files, are empty or are not well formed all end the
    // same way: the load message in one box, no COM error, and the reason in `detail`.
    for (const char* name : {"missing.xml", "folder.xml", "fifo.xml", "malformed.xml", "empty.xml"}) {
        SCOPED_TRACE(name);
        MessageBoxRecorder recorder;
        const LDDM::XmlLoadOutcome outcome = LDDM::LoadModuleFromXml(model, dir.File(name).c_str());
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.comError, 0);
        ASSERT_EQ(recorder.shown().size(), 1u);
        EXPECT_EQ(recorder.shown()[0].text, loadFailed);
        EXPECT_FALSE(outcome.detail.empty());
    }
    // The malformed document opens a Module with the key "K" before its error, yet none of it may
    // reach the model.
    EXPECT_EQ(model.m_strModuleKey, "");
    MessageBoxRecorder recorder;
    // A null path counts as a failed load with its own box, not as a crash.
    EXPECT_EQ(LDDM::LoadModuleFromXml(model, nullptr).result, 1);
    EXPECT_EQ(recorder.shown().size(), 1u);
}

// A source larger than any configuration is refused by its size before it
// is read: a sparse file of 4 GiB that starts with a document.
TEST_F(XmlReader, AnOversizeSourceIsRefusedUnread) {
    const std::string path = dir.File("huge.xml");
    const std::string document = Document("");
    testing_support::WriteFile(path, document);
    // Extends the file without writing data, so it takes almost no disk space. off_t{4} keeps the
    // shift out of int, where 4 << 30 would overflow. The size is 2^32, so a check that kept only
    // the low 32 bits would see 0.
    ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);
    // ru_maxrss is the highest memory use of the process so far and does not fall again, so the
    // difference shows by how much the load raised that peak.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const LDDM::XmlLoadOutcome outcome = LDDM::LoadModuleFromXml(model, path.c_str());
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(Shown(), std::vector<std::string>{LDDM::kXmlDocumentLoadFailed});
    EXPECT_EQ(
        outcome.detail,
        "the file has 4294967296 bytes; a configuration source may have at most 16777216 bytes (16 MiB)");
    // Linux reports the value in KiB, so the bound is 16 MiB; reading the whole file into memory
    // would exceed it by far.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB more at the peak";
    EXPECT_EQ(model.m_strModuleKey, "");

    // At the limit it is read (white space may follow the document element).
    testing_support::WriteFile(path, document + std::string(LDDM::kMaxXmlSourceBytes - document.size(), ' '));
    // The padding makes the file exactly kMaxXmlSourceBytes long, which shows that the limit
    // itself is still allowed.
    EXPECT_EQ(LDDM::LoadModuleFromXml(model, path.c_str()).result, 0);
    EXPECT_EQ(model.m_strModuleKey, "WIA");
}

TEST_F(XmlReader, LoadFromXmlAnswersTheResult) {
    const std::string path = dir.File("ok.xml");
    testing_support::WriteFile(path, Document(""));
    EXPECT_EQ(model.LoadFromXml(path.c_str()), 0);
    EXPECT_EQ(model.m_strModuleKey, "WIA");
    // The short form returns only the result, so a caller learns that the load failed but gets no
    // detail.
    EXPECT_EQ(model.LoadFromXml(dir.File("missing.xml").c_str()), 1);
}

TEST(XmlValues, IntegerFlagAndErrorTexts) {
    // White space at the start is skipped, one sign is allowed, and digits are read up to the
    // first other character. "- 1" gives 0 because the sign must be followed by a digit, and
    // "0x10" stops at the "x". Values outside the 32-bit range become the nearest limit instead of
    // wrapping.
    const std::pair<const char*, int32_t> integers[] = {
        {"42", 42},
        {" \t\n42", 42},
        {"+7", 7},
        {"-3", -3},
        {"2x", 2},
        {"x", 0},
        {"", 0},
        {"-", 0},
        {"- 1", 0},
        {"1 2", 1},
        {"0x10", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    for (const auto& [text, value] : integers) EXPECT_EQ(LDDM::XmlInteger(text), value) << "'" << text << "'";
    // The whole text has to be the word "true", in any mix of case.
    for (const char* yes : {"TRUE", "true", "True", "tRUE"}) EXPECT_TRUE(LDDM::XmlFlag(yes)) << yes;
    for (const char* no : {"1", "yes", " TRUE", "TRUE ", "", "FALSE"}) EXPECT_FALSE(LDDM::XmlFlag(no)) << no;

    EXPECT_EQ(LDDM::ComErrorText(LDDM::kComInvalidPointer), "Invalid pointer");
    EXPECT_EQ(LDDM::ComErrorText(LDDM::kComOutOfMemory),
              "Not enough memory resources are available to complete this operation.");
    // The number in the text is the distance from 0x80040200: 0x80040201 gives 1, and 0x8004FFFF
    // gives 0xFDFF = 65023. The casts are there because these codes do not fit a positive int32_t.
    EXPECT_EQ(LDDM::ComErrorText(static_cast<int32_t>(0x80040201u)), "IDispatch error #1");
    EXPECT_EQ(LDDM::ComErrorText(static_cast<int32_t>(0x8004FFFFu)), "IDispatch error #65023");
    // The base value itself lies outside that range, so it gets the general text with the code in
    // hexadecimal.
    EXPECT_EQ(LDDM::ComErrorText(static_cast<int32_t>(0x80040200u)), "Unknown error 0x80040200");
    // The code is printed without leading zeros.
    EXPECT_EQ(LDDM::ComErrorText(0x1234), "Unknown error 0x1234");
}

}  // namespace
