// The map of a help file's context ids to its topics.
#include "ui/help_map.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(HelpMap, LinesOfIdAndTopicAreReadAndEverythingElseSkipped) {
    // Blanks and tabs around the id and the topic do not count, nor does a carriage return at the
    // end. A line is dropped when its id is not a decimal number (page, 12x), when the equals sign
    // or the topic is missing, or when the topic is two words.
    const QString text =
        "# The dialogs' topics\n"
        "1002 = discovery-dialog\n"
        "\n"
        "  1003=discovery-settings  \r\n"
        "\t1004 =\tsnmp-settings\n"
        "# 1005 = commented-out\n"
        "1006 = two words\n"
        "1007 =\n"
        "page = no-number\n"
        "1008 no-equals\n"
        "12x = not-decimal\n";
    const ui::HelpMap expected{
        {1002, "discovery-dialog"}, {1003, "discovery-settings"}, {1004, "snmp-settings"}};
    // The whole map is compared, so a skipped line that came through as an entry would fail the
    // test too.
    EXPECT_EQ(ui::ParseHelpMap(text), expected);
}

TEST(HelpMap, TheMapIsTheFileBesideTheHelpFileWithTheSuffixMap) {
    EXPECT_EQ(ui::HelpMapPath("/opt/discovery/DiscoveryHelp.html"), "/opt/discovery/DiscoveryHelp.map");
    // Only the last suffix is replaced: the ".guide" in the middle of the name stays.
    EXPECT_EQ(ui::HelpMapPath("/opt/help/user.guide.htm"), "/opt/help/user.guide.map");
}

TEST(HelpMap, AFileIsReadAndAMissingOneGivesNothing) {
    testing_support::TempDir folder;
    testing_support::WriteFile(folder.File("Help.map"), "1002 = discovery-dialog\n");
    const std::optional<ui::HelpMap> map = ui::ReadHelpMap(QString::fromStdString(folder.File("Help.map")));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(*map, (ui::HelpMap{{1002, "discovery-dialog"}}));
    // A missing file gives no map at all, which a caller can tell from a map without entries.
    EXPECT_FALSE(ui::ReadHelpMap(QString::fromStdString(folder.File("Missing.map"))).has_value());
}

}  // namespace
