/*
 * Checks how the hash maps place, find and delete items, reading Buckets, Mask and Count directly
 * besides calling Add and Get. A map starts without buckets, creates 32 on its first Add and drops
 * them again in Clear. String keys fold case and diacritics in both the hash and the comparison,
 * and items sharing a bucket stay in key order.
 */
#include "kernel/MHashMap.h"

#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// A value that reports its deletion.
struct Logged
{
    std::vector<int>* Log;
    int Id;
    ~Logged() { Log->push_back(Id); }
};

MString NumberedKey(int i)
{
    MString key("key");
    key << MString(i);
    return key;
}

} // namespace

TEST(HashMapTest, StringKeysHashWithTheFoldedOneAtATimeHash)
{
    struct Case
    {
        MString Text;
        uint32_t Hash;
        int Bucket;
    };
    // The bucket is the low five bits of the hash: 3977453403 = 32 * 124295418 + 27, so "abc"
    // lands in bucket 27.
    const Case cases[] = {
        {"abc", 3977453403u, 27},
        {"ABC", 3977453403u, 27},
        {MString(u"AbC"), 3977453403u, 27}, // 16-bit characters hash like the same bytes
        {"a", 3392050242u, 2},
        {"", 0u, 0},
    };
    MHashMapStringT<int, 0> map;
    // Gives the map its 32 buckets, which the expected indexes below presuppose.
    map.Add("x", 1);
    for (const Case& c : cases)
    {
        EXPECT_EQ(MGetStringHash(c.Text), c.Hash) << c.Text.GetSTDString();
        EXPECT_EQ(map.GetBucketIndex(c.Text), c.Bucket) << c.Text.GetSTDString();
    }
}

TEST(HashMapTest, FirstAddCreates32BucketsAndLookupsIgnoreCase)
{
    MHashMapStringT<int, 0> map;
    // Lookups must cope with a map that has no buckets yet, and must not create them.
    EXPECT_EQ(map.Get("abc"), nullptr);
    EXPECT_FALSE(map.Exists("abc"));
    EXPECT_EQ(map.Buckets.Count, 0);

    map.Add("abc", 7);
    EXPECT_EQ(map.Buckets.Count, 32);
    EXPECT_EQ(map.Mask, 31);
    EXPECT_EQ(map.Buckets[27].Count, 1);
    ASSERT_NE(map.Get("ABC"), nullptr);
    EXPECT_EQ(*map.Get("ABC"), 7);
    EXPECT_TRUE(map.Exists("aBc"));
    EXPECT_FALSE(map.Exists("abcd"));
}

TEST(HashMapTest, KeysThatDifferOnlyInDiacriticsFindEachOther)
{
    // Such keys compare equal, so they must also land in the same bucket.
    MHashMapStringToString map;
    map.Add(MString(u"Caf\u00e9"), "coffee");
    ASSERT_NE(map.Get("CAFE"), nullptr);
    EXPECT_EQ(Chars(*map.Get("cafe")), u"coffee");
    EXPECT_EQ(MGetStringHash(MString(u"\u00c9t\u00e9")), MGetStringHash(MString("ete")));
}

TEST(HashMapTest, AddressKeysHashTheirLowBits)
{
    MHashMapT<void*, 0, int, 0> map;
    map.Add(reinterpret_cast<void*>(uintptr_t(0x80)), 1);
    // The low five bits of 0x80 are all zero, so index 1 shows that the address is not masked as
    // it stands.
    EXPECT_EQ(map.GetBucketIndex(reinterpret_cast<void*>(uintptr_t(0x80))), 1);
    EXPECT_EQ(map.Buckets[1].Count, 1);
    int value = 0;
    map.Add(&value, 2);
    EXPECT_EQ(*map.Get(&value), 2);
    EXPECT_EQ(map.Get(reinterpret_cast<void*>(uintptr_t(0x81))), nullptr);
}

TEST(HashMapTest, CharacterKeysAndInPlaceValues)
{
    MHashMapT<char16_t, 0, char, 0> reverse;
    // Steps of 7 give 0x20, 0x27 and so on, so 0x21 falls in a gap and must not be found below.
    for (char16_t c = 0x20; c < 0x2000; c += 7)
        reverse.Add(c, char(c & 0x7F));
    for (char16_t c = 0x20; c < 0x2000; c += 7)
    {
        ASSERT_NE(reverse.Get(c), nullptr) << int(c);
        EXPECT_EQ(*reverse.Get(c), char(c & 0x7F));
    }
    EXPECT_EQ(reverse.Get(char16_t(0x21)), nullptr);

    MHashMapT<int, 0, MString, 1> names;
    names.Add(-5, "minus five");
    names.Add(5, "five");
    EXPECT_EQ(Chars(*names.Get(-5)), u"minus five");
    EXPECT_EQ(names.Get(6), nullptr);
}

TEST(HashMapTest, AddingAKeyTwiceKeepsBothItems)
{
    MHashMapStringT<int, 0> map;
    map.Add("same", 1);
    map.Add("SAME", 2);
    EXPECT_EQ(map.Count, 2);
    EXPECT_EQ(map.Buckets[map.GetBucketIndex("same")].Count, 2);
    // Add does not replace an existing key, so both values stay; which of them Get returns is left
    // open.
    const int found = *map.Get("same");
    EXPECT_TRUE(found == 1 || found == 2);
}

TEST(HashMapTest, ManyKeysOverflowTheInlineBucketsAndStayFindable)
{
    MHashMapStringT<int, 0> map;
    for (int i = 0; i < 100; ++i)
        map.Add(NumberedKey(i), i);
    EXPECT_EQ(map.Count, 100);
    EXPECT_EQ(map.Buckets.Count, 32);
    int largest = 0;
    for (const auto& bucket : map.Buckets)
    {
        largest = std::max(largest, bucket.Count);
        for (int i = 1; i < bucket.Count; ++i)
            EXPECT_LT(CompareStrings(bucket[i - 1].Key.Value, 0, bucket[i].Key.Value, 0, INT_MAX), 0);
    }
    // 100 keys in 32 buckets only guarantee one bucket of 4, so this makes sure that some bucket
    // really holds 5 or more.
    EXPECT_GT(largest, 4);
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_NE(map.Get(NumberedKey(i)), nullptr) << i;
        EXPECT_EQ(*map.Get(NumberedKey(i)), i);
    }

    // A different bucket count redistributes the items.
    map.Initialize(64);
    EXPECT_EQ(map.Buckets.Count, 64);
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(map.Get(NumberedKey(i)), nullptr) << i;
}

TEST(HashMapTest, ClearDeletesOwnedValuesOnceInBucketAndKeyOrder)
{
    // Declared before `borrowed`, so it is destroyed later: `borrowed` still appends its -1 when
    // the test ends.
    std::vector<int> log;
    MHashMapStringT<Logged, 2> map;
    for (int i = 0; i < 100; ++i)
        map.Add(NumberedKey(i), new Logged{&log, i});
    // Lives on the stack, so borrowedMap may only hold its address and must not delete it.
    Logged borrowed{&log, -1};
    MHashMapStringT<Logged, 3> borrowedMap;
    borrowedMap.Add("x", &borrowed);
    EXPECT_EQ(borrowedMap.Get("x"), &borrowed);

    map.Clear();
    ASSERT_EQ(log.size(), 100u);
    std::vector<int> sorted = log;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(sorted[i], i);
    const auto bucketOf = [](const MString& key) { return int32_t(MGetStringHash(key)) & 31; };
    // The log holds the deletion order; keys rebuilt from the ids show that buckets are emptied in
    // ascending order and, within one bucket, items in key order.
    for (size_t i = 1; i < log.size(); ++i)
    {
        const MString before = NumberedKey(log[i - 1]);
        const MString after = NumberedKey(log[i]);
        ASSERT_LE(bucketOf(before), bucketOf(after));
        if (bucketOf(before) == bucketOf(after))
        {
            EXPECT_LT(CompareStrings(before, 0, after, 0, INT_MAX), 0);
        }
    }
    EXPECT_EQ(map.Count, 0);
    EXPECT_EQ(map.Mask, 0);
    EXPECT_EQ(map.Buckets.Count, 0);
    EXPECT_EQ(map.Get("key1"), nullptr);

    map.Add("again", new Logged{&log, 500});
    EXPECT_EQ(map.Buckets.Count, 32);
    EXPECT_EQ(map.Get("AGAIN")->Id, 500);
}

TEST(HashMapTest, HashSetSlotsStartEmpty)
{
    struct Image
    {
    };
    MHashSet<Image, 64> set;
    for (const auto& slot : set.Slots)
    {
        // The free key is -1 and not 0, so zeroed memory alone would not make an empty slot.
        EXPECT_EQ(slot.Key, -1);
        EXPECT_EQ(slot.Value, nullptr);
        EXPECT_EQ(slot.Next, nullptr);
    }
}
