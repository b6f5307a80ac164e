// The hash map of the configuration model. Its enumeration order decides
// tie-breaks and the order of records in a stored archive, so it is
// reproduced exactly:
//   - keys compare byte for byte (case-sensitive);
//   - 17 buckets; the hash starts at 0 and for each byte, taken as a signed
//     8-bit number, becomes hash * 33 + byte in unsigned 32-bit arithmetic;
//     a key lives in bucket hash % 17;
//   - setting a present key replaces the value in place; a new key goes to the
//     head of its bucket;
//   - enumeration visits buckets 0 to 16 and, within a bucket, goes from the
//     newest key to the oldest.
// Lookups go through a separate index, so neither lookup nor insertion scans
// a bucket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace LDDM {

inline constexpr uint32_t kMapBucketCount = 17;

constexpr uint32_t HashKey(std::string_view key) {
    uint32_t hash = 0;
    for (char c : key) hash = hash * 33u + static_cast<uint32_t>(static_cast<int8_t>(c));
    return hash;
}

constexpr uint32_t BucketOf(std::string_view key) {
    return HashKey(key) % kMapBucketCount;
}

template <class Value>
class StringMap {
    struct IndexHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Index = std::unordered_map<std::string, Value, IndexHash, std::equal_to<>>;

public:
    using Entry = typename Index::value_type;  // pair<const std::string, Value>

    class const_iterator {
    public:
        using value_type = Entry;
        using reference = const Entry&;
        using pointer = const Entry*;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        reference operator*() const { return *(*buckets_)[bucket_][position_ - 1]; }
        pointer operator->() const { return (*buckets_)[bucket_][position_ - 1]; }
        const_iterator& operator++() {
            --position_;
            Settle();
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const const_iterator& other) const {
            return bucket_ == other.bucket_ && position_ == other.position_;
        }

    private:
        friend class StringMap;
        using Buckets = std::array<std::vector<Entry*>, kMapBucketCount>;
        const_iterator(const Buckets* buckets, uint32_t bucket) : buckets_(buckets), bucket_(bucket) {
            if (bucket_ < kMapBucketCount) position_ = (*buckets_)[bucket_].size();
            Settle();
        }
        // Moves to the next entry at or after the current place.
        void Settle() {
            while (bucket_ < kMapBucketCount && position_ == 0) {
                if (++bucket_ < kMapBucketCount) position_ = (*buckets_)[bucket_].size();
            }
        }
        const Buckets* buckets_ = nullptr;
        uint32_t bucket_ = kMapBucketCount;
        size_t position_ = 0;  // one past the entry, counting from the oldest
    };

    StringMap() = default;
    StringMap(StringMap&&) noexcept = default;
    StringMap& operator=(StringMap&&) noexcept = default;
    StringMap(const StringMap&) = delete;
    StringMap& operator=(const StringMap&) = delete;

    void SetAt(std::string_view key, Value value) {
        if (auto it = index_.find(key); it != index_.end()) {
            it->second = std::move(value);
            return;
        }
        auto [it, inserted] = index_.emplace(std::string(key), std::move(value));
        buckets_[BucketOf(key)].push_back(&*it);
    }

    const Value* Find(std::string_view key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second;
    }
    Value* Find(std::string_view key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second;
    }

    size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }

    void RemoveAll() {
        for (auto& bucket : buckets_) bucket.clear();
        index_.clear();
    }

    const_iterator begin() const { return const_iterator(&buckets_, 0); }
    const_iterator end() const { return const_iterator(&buckets_, kMapBucketCount); }

private:
    Index index_;  // node-based: entry addresses stay valid when it grows
    std::array<std::vector<Entry*>, kMapBucketCount> buckets_;  // oldest first
};

}  // namespace LDDM
