/*
 * Pins down the string map's hash function, its iteration order and its exact key comparison. The
 * hash is checked against values worked out by hand. The order is then compared with a simple
 * model of buckets, which is fed the same inserts as the real map. That model calls the same hash
 * function, so a wrong hash would not show in the comparison and only the table of hashes can
 * catch it.
 */
#include "config/string_map.h"

#include <gtest/gtest.h>

#include <list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using LDDM::BucketOf;
using LDDM::HashKey;
using LDDM::StringMap;

TEST(StringMapHash, BytesAreSignedAndMultipliedBy33) {
    struct Case {
        std::string key;
        uint32_t hash;
    };
    // Each step multiplies the hash so far by 33 and adds the next byte as a signed value. "AB"
    // gives 65 * 33 + 66 = 2211, bucket 1. "a\xff" gives 3201 - 1 = 3200, bucket 4; an unsigned
    // byte would give 3456, bucket 5.
    const std::vector<Case> cases = {
        {"", 0},
        {"A", 65},
        {"AB", 65 * 33 + 66},
        {"SNMP", ((83u * 33 + 78) * 33 + 77) * 33 + 80},
        {"\x80", static_cast<uint32_t>(-128)},
        {"a\xff", 97u * 33 + static_cast<uint32_t>(-1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(HashKey(c.key), c.hash);
        EXPECT_EQ(BucketOf(c.key), c.hash % 17);
    }
}

// The order of a map with 17 buckets whose new keys go to the head of their
// bucket, kept the plain way: a list per bucket, scanned on every insert.
class ReferenceMap {
public:
    void SetAt(const std::string& key, int value) {
        auto& bucket = buckets_[HashKey(key) % 17];
        for (auto& entry : bucket) {
            if (entry.first == key) {
                // Replacing leaves the entry where it is; only a new key goes to the front.
                entry.second = value;
                return;
            }
        }
        bucket.emplace_front(key, value);
    }
    std::vector<std::pair<std::string, int>> Entries() const {
        std::vector<std::pair<std::string, int>> entries;
        for (const auto& bucket : buckets_) entries.insert(entries.end(), bucket.begin(), bucket.end());
        return entries;
    }

private:
    std::list<std::pair<std::string, int>> buckets_[17];
};

std::vector<std::pair<std::string, int>> Entries(const StringMap<int>& map) {
    std::vector<std::pair<std::string, int>> entries;
    for (const auto& [key, value] : map) entries.emplace_back(key, value);
    return entries;
}

TEST(StringMapOrder, MatchesHeadOfBucketInsertionWithReplacementInPlace) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> length(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 9);
    StringMap<int> map;
    ReferenceMap reference;
    std::vector<std::string> used;
    for (int i = 0; i < 2000; ++i) {
        std::string key;
        // About three keys in ten repeat an earlier one. The test for an empty list comes first,
        // because the remainder below needs a size above zero.
        if (!used.empty() && pick(random) < 3) {
            key = used[static_cast<size_t>(random()) % used.size()];  // replace a present key
        } else {
            // A length of 0 gives the empty key, and the bytes cover the full range, including
            // zero and values from 128 up.
            for (int n = length(random); n > 0; --n) key.push_back(static_cast<char>(byte(random)));
            used.push_back(key);
        }
        // The value is the step number, so a replacement that was lost or went to the wrong entry
        // shows up as a different value.
        map.SetAt(key, i);
        reference.SetAt(key, i);
    }
    EXPECT_EQ(Entries(map), reference.Entries());
}

TEST(StringMapOrder, NewestFirstWithinABucketAndBucketsAscending) {
    // "a" (97) and "r" (114) share bucket 12; "b" (98) is in bucket 13; "" in 0.
    ASSERT_EQ(BucketOf("a"), BucketOf("r"));
    StringMap<int> map;
    map.SetAt("b", 1);
    map.SetAt("a", 2);
    map.SetAt("r", 3);
    map.SetAt("", 4);
    map.SetAt("a", 5);  // replaced, keeps its place behind "r"
    const std::vector<std::pair<std::string, int>> expected = {{"", 4}, {"r", 3}, {"a", 5}, {"b", 1}};
    EXPECT_EQ(Entries(map), expected);
}

TEST(StringMapLookup, KeysAreExactAndCaseSensitive) {
    StringMap<int> map;
    map.SetAt("Key", 1);
    map.SetAt("key", 2);
    map.SetAt(std::string("k\0y", 3), 3);
    EXPECT_EQ(map.size(), 3u);
    ASSERT_NE(map.Find("Key"), nullptr);
    EXPECT_EQ(*map.Find("Key"), 1);
    EXPECT_EQ(*map.Find("key"), 2);
    EXPECT_EQ(*map.Find(std::string("k\0y", 3)), 3);
    EXPECT_EQ(map.Find("KEY"), nullptr);
    // The key "k\0y" is present, so a comparison that stopped at the zero byte would wrongly find
    // it here.
    EXPECT_EQ(map.Find("k"), nullptr);
    map.RemoveAll();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    map.SetAt("again", 4);
    EXPECT_EQ(Entries(map), (std::vector<std::pair<std::string, int>>{{"again", 4}}));
}

}  // namespace
