// The device list's rows and their ids: an id stays with its row while rows
// before it go, and a removed row's id finds nothing.
#include "discovery/device_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

discovery::DeviceList Numbered(int count) {
    discovery::DeviceList list;
    for (int i = 0; i < count; ++i) list.Append({"row " + std::to_string(i), "192.0.2.1", "V1/V2", "", ""});
    return list;
}

std::vector<std::string> Names(const discovery::DeviceList& list) {
    std::vector<std::string> names;
    for (const discovery::ListedDevice& row : list) names.push_back(row.device.name);
    return names;
}

TEST(DeviceList, RemovedRunsAreFoundTogetherAndTheRestKeepsItsOrder) {
    discovery::DeviceList list = Numbered(8);
    const auto removed = [](const discovery::ListedDevice& row) {
        const char last = row.device.name.back();
        return last == '0' || last == '2' || last == '3' || last == '7';
    };
    const std::vector<discovery::DeviceList::Range> ranges = list.Matching(removed);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].first, 0u);
    EXPECT_EQ(ranges[0].last, 0u);
    EXPECT_EQ(ranges[1].first, 2u);
    EXPECT_EQ(ranges[1].last, 3u);
    EXPECT_EQ(ranges[2].first, 7u);
    EXPECT_EQ(ranges[2].last, 7u);
    list.Remove(ranges);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"row 1", "row 4", "row 5", "row 6"}));
}

TEST(DeviceList, AnIdStaysWithItsRow) {
    discovery::DeviceList list = Numbered(5);
    const discovery::RowId fourth = list[3].id;
    const discovery::RowId second = list[1].id;
    list.Remove(list.Matching([&](const discovery::ListedDevice& row) { return row.id <= second; }));
    EXPECT_EQ(list.IndexOf(fourth), 1u);
    EXPECT_EQ(list[*list.IndexOf(fourth)].device.name, "row 3");
    EXPECT_EQ(list.IndexOf(second), std::nullopt);
    // A row appended after a clear never takes an old row's id.
    list.Clear();
    const discovery::RowId fresh = list.Append({"new", "192.0.2.2", "V1/V2", "", ""});
    EXPECT_GT(fresh, fourth);
    EXPECT_EQ(list.IndexOf(fourth), std::nullopt);
    EXPECT_EQ(list.IndexOf(fresh), 0u);
}

}  // namespace
