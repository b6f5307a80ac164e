#include "caller/language_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/caller.h"
#include "config/discovery_module.h"
#include "support/test_environment.h"

namespace {

using caller::LanguageLibrary;

// Texts that code and stored settings depend on, so the default library must
// carry exactly these.
TEST(DefaultLanguageLibrary, CarriesTheProductValues) {
    const LanguageLibrary language = LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    ASSERT_TRUE(language);
    // Backslashes are doubled for C++, so id 226 is one backslash followed by ".ambrel". Ids 144,
    // 183 and 184 carry the same text on purpose of this check, and each is tested by itself.
    const std::vector<std::pair<unsigned, std::string>> fixed = {
        {139, "Software\\Ambrel\\Discovery\\SNMP"},
        {143, "Software\\Ambrel\\Discovery\\Local"},
        {144, "Software\\Ambrel\\Discovery"},
        {149, "Software\\Ambrel\\JobWatch"},
        {183, "Software\\Ambrel\\Discovery"},
        {184, "Software\\Ambrel\\Discovery"},
        {226, "\\.ambrel"},
        {227, "\\Discovery.ini"},
        {400, "DiscoveryTimeout.ini"},
        {324, "AmbrelDiscoveryDialog"},
        {224, "IdFileCipher.so"},
        {259, "SnmpV3Support.so"},
        {192, "V1/V2"},
        {193, "V3"},
        {17, "Start &Discovery"},
        {16, "&Stop Discovery"},
    };
    for (const auto& [id, text] : fixed) {
        SCOPED_TRACE(id);
        EXPECT_EQ(language.String(id), text);
    }
    // Each fragment is one backslash and a name with no further separator, so it adds exactly one
    // folder to a path.
    for (unsigned fragment : {214u, 216u, 217u, 218u, 222u, 223u}) {
        SCOPED_TRACE(fragment);
        const std::string text = language.String(fragment);
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text[0], '\\');
        EXPECT_EQ(text.find_first_of("\\/", 1), std::string::npos) << "one folder name";
    }
    EXPECT_FALSE(language.String(46).empty()) << "error caption";
    EXPECT_FALSE(language.String(26).empty()) << "warning caption";
    // An id without a text gives an empty string and not an error.
    EXPECT_EQ(language.String(999999), "");
}

TEST(LanguageLibraryLocation, FollowsTheCaller) {
    LDDM::CDiscoveryModule* model = LDDM::CDiscoveryModule::GetInstance();

    model->m_strLangDllPath.clear();
    EXPECT_TRUE(caller::Caller::Legacy(163).LoadLanguageLibrary())
        << "legacy callers use the default library";

    EXPECT_FALSE(caller::Caller::Configured(model).LoadLanguageLibrary())
        << "a configured caller without a configured library";
    EXPECT_FALSE(caller::Caller::Configured(nullptr).LoadLanguageLibrary()) << "nor without a configuration";
    model->m_strLangDllPath = "NoSuchLanguage.dll";
    EXPECT_FALSE(caller::Caller::Configured(model).LoadLanguageLibrary());
    model->m_strLangDllPath = "DiscoveryLang.dll";
    EXPECT_TRUE(caller::Caller::Configured(model).LoadLanguageLibrary());
    EXPECT_TRUE(LanguageLibrary::LoadFor(caller::kConfiguredCaller)) << "by mode, the loaded configuration's";
    model->m_strLangDllPath.clear();
}

TEST(LanguageLibraryMessages, TheTwoFixedTextsHaveNoCaption) {
    testing_support::MessageBoxRecorder messages;
    // Any distinct address will do as the owner, because the recorder's entry is only compared
    // with it.
    int dialog = 0;
    caller::ReportLanguageLibraryMissing();
    caller::ReportLanguageLibraryMissingInDialog(&dialog);
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[0].text, "Could not Load Language Library");
    EXPECT_EQ(messages.shown()[0].owner, nullptr);
    EXPECT_EQ(messages.shown()[1].text, "Could not load language library");
    EXPECT_EQ(messages.shown()[1].owner, &dialog);
    for (const auto& shown : messages.shown()) EXPECT_EQ(shown.caption, "");
}

}  // namespace
