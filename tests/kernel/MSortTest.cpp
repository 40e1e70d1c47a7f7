/*
 * Tests the binary searches, sorted insertion and merge sort of the kernel's lists. The searches
 * run over a plain vector through a comparator that logs its probes, so the path is checked as
 * well as the result. Insertion and sorting are compared with the standard algorithms on random
 * data from a fixed seed, and records carry their original position so that a swap of equal items
 * shows up.
 */
#include "kernel/MAlgorithms.h"
#include "kernel/MList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A letter that orders without regard to case, like the library's strings.
struct Letter
{
    char Value;
    // Setting bit 0x20 turns an upper case letter into its lower case one: 'B' (0x42) becomes
    // 0x62, so 'B' and 'b' compare as equal. This holds for letters only.
    int Compare(const Letter& other) const { return (Value | 0x20) - (other.Value | 0x20); }
};

// A record with a key and its original position, big enough to make the sort's scratch area choice
// depend on the count (128 bytes like a string item).
struct Record
{
    int Key;
    // Compare leaves this out, so it tells records with equal keys apart after a sort.
    int Position;
    char Padding[120];
    int Compare(const Record& other) const { return Key - other.Key; }
};
// The counts 1,599 and 1,600 in the stability test lie on the two sides of the scratch limit only
// at this size; 1,600 records take 204,800 bytes.
static_assert(sizeof(Record) == 128);

// Sorted ints with a comparator that records the indices it probes.
struct ProbingComparator
{
    const std::vector<int>& Items;
    // A reference, so the const Compare can still append to the caller's vector, which must
    // outlive the comparator.
    std::vector<int>& Probes;
    int Compare(int index, int key) const
    {
        Probes.push_back(index);
        // Gives 1, 0 or -1 without a subtraction that could overflow.
        return (Items[index] > key) - (Items[index] < key);
    }
};

} // namespace

TEST(SortTest, ExactSearchFindsPresentKeysAndRejectsAbsentOnes)
{
    const std::vector<int> items = {1, 3, 5, 7, 9};
    std::vector<int> probes;
    const ProbingComparator comparator{items, probes};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, 4, comparator, items[i]), i);
    for (int key : {0, 2, 4, 6, 8, 10})
        EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, 4, comparator, key), -1) << key;
    // Both bounds are inclusive, so an upper bound of -1 stands for an empty range.
    EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, -1, comparator, 1), -1);

    probes.clear();
    // The middle of 0 to 4 is index 2, whose 5 is too small. Of the remaining 3 and 4 the lower
    // one is probed and holds 7.
    EXPECT_EQ(MAlgorithms::BinarySearch<1>(0, 4, comparator, 7), 3);
    EXPECT_EQ(probes, (std::vector<int>{2, 3})); // the lower middle first
}

TEST(SortTest, InsertionSearchPlacesItemsAfterTheirEqualsAtTheEnd)
{
    const std::vector<int> items = {1, 3, 5, 7, 9};
    std::vector<int> probes;
    const ProbingComparator comparator{items, probes};
    struct Case
    {
        int Item;
        int Position;
    };
    // An item goes before the first larger one, as 4 goes to index 2. Of the equal items, 1 lands
    // in front of the first item, but 9 lands behind the last.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{4, 2}, Case{6, 3}, Case{8, 4}, Case{9, 5}, Case{10, 5}})
        EXPECT_EQ(MAlgorithms::BinarySearchForInsert(0, 4, comparator, c.Item), c.Position) << c.Item;
    EXPECT_EQ(MAlgorithms::BinarySearchForInsert(0, -1, comparator, 4), 0);
}

TEST(SortTest, InsertSortedGoesBeforeEqualItemsInSmallLists)
{
    MStaticList<Letter> letters;
    for (char c : {'a', 'B', 'c'})
        letters.Add(Letter{c});
    EXPECT_EQ(letters.InsertSorted(Letter{'b'}), 1);
    EXPECT_EQ(letters[1].Value, 'b');
    EXPECT_EQ(letters[2].Value, 'B');

    MStaticList<int> eight;
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8})
        eight.Add(i);
    // The calls build on each other. The new 8 goes behind the equal last item, 0 then moves
    // everything up by one, and so the old 5 stands at index 5 when the new 5 takes its place.
    EXPECT_EQ(eight.InsertSorted(8), 8);
    EXPECT_EQ(eight.InsertSorted(0), 0);
    EXPECT_EQ(eight.InsertSorted(5), 5);
}

TEST(SortTest, InsertSortedKeepsRandomListsOrdered)
{
    std::mt19937 random(0x1234);
    for (int size : {7, 8, 9, 100, 1000})
    {
        MStaticList<int> list;
        std::vector<int> expected;
        for (int i = 0; i < size; ++i)
        {
            // Only 50 values are possible, so the lists of 100 and 1,000 items must contain
            // duplicates.
            const int value = int(random() % 50);
            const int index = list.InsertSorted(value);
            ASSERT_EQ(list[index], value);
            expected.push_back(value);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), list.begin(), list.end())) << size;
    }
}

TEST(SortTest, MergeSortIsStableAcrossScratchAreaSizes)
{
    std::mt19937 random(0x1234);
    // 1,599 records fit the stack scratch area, 1,600 take the heap.
    for (int size : {0, 1, 2, 3, 5, 8, 9, 17, 64, 1023, 1599, 1600, 5000})
    {
        MStaticList<Record> list;
        std::vector<Record> expected;
        for (int i = 0; i < size; ++i)
        {
            Record record{};
            // Twenty keys give many ties in the longer lists, and there the positions must match
            // those of the stable reference sort.
            record.Key = int(random() % 20);
            record.Position = i;
            list.Add(record);
            expected.push_back(record);
        }
        list.MergeSort();
        std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return a.Key < b.Key; });
        ASSERT_EQ(list.Count, size);
        for (int i = 0; i < size; ++i)
        {
            ASSERT_EQ(list[i].Key, expected[i].Key) << size << " at " << i;
            ASSERT_EQ(list[i].Position, expected[i].Position) << size << " at " << i;
        }
    }
}

TEST(SortTest, MergeSortOfInlineListStaysInline)
{
    MStaticList<int, 8> list;
    for (int i : {5, 3, 8, 1, 9, 2})
        list.Add(i);
    // Taken before the sort, so a sort that moved the items to another area would be noticed.
    int* inlineArea = list.Items;
    list.MergeSort();
    EXPECT_EQ(list.Items, inlineArea);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}

TEST(SortTest, NearlyEqualDoublesKeepTheirOrder)
{
    MStaticList<MExtendedType<double>> values;
    // The two close values differ by 1e-11 and are added in ascending order, so the expected
    // result is the same whether the comparison separates them or calls them equal.
    for (double value : {1.0, 1.00000000001, 0.5})
        values.Add(value);
    values.MergeSort<MStaticList<MExtendedType<double>>::ComparatorMethod>();
    EXPECT_EQ(double(values[0]), 0.5);
    EXPECT_EQ(double(values[1]), 1.0);
    EXPECT_EQ(double(values[2]), 1.00000000001);
}

TEST(SortTest, UserFunctionSortsOwnedPointers)
{
    MList<Record> list;
    for (int i = 0; i < 40; ++i)
    {
        auto* record = new Record{};
        record->Key = i % 4;
        record->Position = i;
        list.Add(record);
    }
    using Comparator = MList<Record>::ComparatorUserFunction;
    // Swapping the operands sorts in descending order. Keys 3, 2, 1 and 0 then take ten places
    // each, which puts the first key 0 at index 30.
    list.MergeSort(Comparator([](const Record& a, const Record& b) { return b.Key - a.Key; }));
    for (int i = 1; i < list.Count; ++i)
    {
        ASSERT_GE(list[i - 1]->Key, list[i]->Key);
        if (list[i - 1]->Key == list[i]->Key)
        {
            ASSERT_LT(list[i - 1]->Position, list[i]->Position);
        }
    }
    EXPECT_EQ(list.Search(Record{0, 0, {}}), 30); // the first of the ten items with key 0
}
