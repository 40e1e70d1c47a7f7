/*
 * Exercises the list templates of MList.h: how capacity grows and shrinks, when items sit inside
 * the list object rather than on the heap, and who destroys them. Tests with plain integers
 * compare Count, Capacity and contents after each operation. Tests with objects use a tracked type
 * whose static counters record constructions and destructions; the fixture resets these before a
 * test and expects no survivors after it. Two template helpers serve the tests: one tells whether
 * the storage lies within the list object, the other copies the items into a vector for
 * comparison.
 */
#include "kernel/MList.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// Counts constructions and destructions so that tests can see what the list did to its objects.
struct Tracked
{
    static inline int Alive = 0;
    static inline std::vector<int> Destroyed;

    int Value = 0;
    // The letter comes from the value, so 100 gives 100 % 26 = 22, forty times 'w'; a copy whose
    // text does not match its value is thus visible.
    std::string Text; // has heap storage for longer texts, so ASan sees a wrong destruction

    explicit Tracked(int value) : Value(value), Text(std::string(40, char('a' + value % 26))) { ++Alive; }
    // Because this constructor is declared, no move constructor is generated: a moved-from or
    // temporary Tracked is copied, counted in Alive and later logged in Destroyed like any other.
    Tracked(const Tracked& other) : Value(other.Value), Text(other.Text) { ++Alive; }
    ~Tracked()
    {
        --Alive;
        Destroyed.push_back(Value);
    }
    int Compare(const Tracked& other) const { return Value - other.Value; }
};

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tracked::Alive = 0;
        Tracked::Destroyed.clear();
    }
    // Runs after the test body's locals are gone, so a leaked object leaves Alive above zero and a
    // double destruction leaves it below.
    void TearDown() override { EXPECT_EQ(Tracked::Alive, 0); }
};

// Compares addresses: Items must fall within the bytes of the list object itself. A null Items
// lies below the object and gives false.
template <class List>
bool UsesInlineArea(const List& list)
{
    const auto* object = reinterpret_cast<const unsigned char*>(&list);
    const auto* items = reinterpret_cast<const unsigned char*>(list.Items);
    return items >= object && items < object + sizeof(List);
}

template <class List>
std::vector<int> Values(const List& list)
{
    std::vector<int> values;
    for (int i = 0; i < list.Count; ++i)
        values.push_back(list[i]);
    return values;
}

} // namespace

TEST_F(ListTest, CapacityFollowsTheGrowthRule)
{
    MStaticList<int> plain;
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i)
    {
        plain.Add(i);
        capacities.push_back(plain.Capacity);
    }
    // The third item needs room for 3 and gets 4, the fifth gets 8, the ninth 16: the next power
    // of two each time.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));

    MStaticList<int, 4> four;
    capacities.clear();
    for (int i = 0; i < 6; ++i)
    {
        four.Add(i);
        capacities.push_back(four.Capacity);
    }
    // While the items fit the inline area, capacity equals the count; the fifth item exceeds 4 and
    // brings back powers of two.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 4, 8, 8}));
    EXPECT_EQ(Values(four), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ListTest, InlineAreaHoldsTheFirstItemsThenMovesToTheHeap)
{
    MStaticList<int, 8> list;
    // Even with an inline area, Items stays null until something is added.
    EXPECT_EQ(list.Items, nullptr);
    for (int i = 0; i < 8; ++i)
    {
        list.Add(i * 10);
        EXPECT_TRUE(UsesInlineArea(list));
        EXPECT_EQ(list.Capacity, i + 1);
    }
    list.Add(80);
    EXPECT_FALSE(UsesInlineArea(list));
    EXPECT_EQ(list.Capacity, 16);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80}));

    // Shrinking back below the inline size returns to the inline area with the items intact.
    list.DeleteAllFrom(3);
    EXPECT_TRUE(UsesInlineArea(list));
    EXPECT_EQ(list.Capacity, 3);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 10, 20}));
}

TEST_F(ListTest, CopyAndAssignmentUseTheFittingCapacity)
{
    struct Case
    {
        int Count;
        int Capacity;
    };
    for (Case c : {Case{0, 0}, Case{2, 2}, Case{3, 4}, Case{5, 8}, Case{16, 16}, Case{17, 32}})
    {
        MStaticList<int> source;
        for (int i = 0; i < c.Count; ++i)
            source.Add(i);
        MStaticList<int> copy(source);
        EXPECT_EQ(copy.Capacity, c.Capacity) << c.Count;
        EXPECT_EQ(Values(copy), Values(source));
        if (c.Count == 0)
        {
            EXPECT_EQ(copy.Items, nullptr);
        }

        MStaticList<int> assigned;
        // Forty items leave a capacity well above every case, so the assignment has to bring it
        // down to what the source's count needs, for example 32 for 17 items.
        for (int i = 0; i < 40; ++i)
            assigned.Add(-i);
        assigned = source;
        EXPECT_EQ(assigned.Capacity, c.Capacity) << c.Count;
        EXPECT_EQ(Values(assigned), Values(source));
    }
    MStaticList<int, 32> inlineCopy;
    for (int i = 0; i < 33; ++i)
        inlineCopy.Add(i);
    const MStaticList<int, 32> inlineCopied(inlineCopy);
    EXPECT_EQ(inlineCopied.Capacity, 64);

    MStaticList<int> self;
    self.Add(1);
    self.Add(2);
    // Going through the address avoids compiler warnings about plain self-assignment. An
    // assignment that released its items before reading the source would lose both here.
    self = *&self;
    EXPECT_EQ(Values(self), (std::vector<int>{1, 2}));
}

TEST_F(ListTest, InsertClampsTheIndex)
{
    MStaticList<int> list;
    for (int i : {1, 2, 3})
        list.Add(i);
    // Insert returns the position really used: 100 is cut to the count, 3, and -5 is raised to 0.
    EXPECT_EQ(list.Insert(100, 4), 3);
    EXPECT_EQ(list.Insert(-5, 0), 0);
    EXPECT_EQ(list.Insert(2, 9), 2);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 9, 2, 3, 4}));
}

TEST_F(ListTest, DeleteIndexIgnoresBadIndicesAndShrinksByTheFitRule)
{
    MStaticList<int> list;
    for (int i = 0; i < 5; ++i)
        list.Add(i);
    // Index 5 equals the count, so it is the first one out of range.
    list.DeleteIndex(5, 0, 1);
    list.DeleteIndex(-1, 0, 1);
    EXPECT_EQ(list.Count, 5);
    EXPECT_EQ(list.Capacity, 8);

    list.DeleteIndex(0, 0, 1);
    EXPECT_EQ(list.Capacity, 4);
    // Three items still need a capacity of 4, so nothing shrinks until the count reaches 2.
    list.DeleteIndex(3, 0, 1);
    EXPECT_EQ(list.Capacity, 4);
    list.DeleteIndex(1, 0, 1);
    EXPECT_EQ(list.Capacity, 2);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    // With 0 as the last argument the capacity stays at 2, although one item would fit in 1.
    list.DeleteIndex(0, 0, 0);
    EXPECT_EQ(list.Capacity, 2);
}

TEST_F(ListTest, DeleteAllFromHandlesOutOfRangeIndices)
{
    MStaticList<int> list;
    for (int i = 0; i < 5; ++i)
        list.Add(i);
    list.DeleteAllFrom(7);
    EXPECT_EQ(list.Count, 5);
    EXPECT_EQ(list.Capacity, 8);
    list.DeleteAllFrom(5);
    EXPECT_EQ(list.Capacity, 8);
    // A negative index counts as the start: every item goes and the storage with it.
    list.DeleteAllFrom(-3);
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.Capacity, 0);
    EXPECT_EQ(list.Items, nullptr);
}

TEST_F(ListTest, ObjectsInPlaceAreConstructedCopiedAndDestroyed)
{
    {
        MStaticListC<Tracked> list;
        for (int i = 0; i < 10; ++i)
            list.Add(Tracked(i));
        EXPECT_EQ(Tracked::Alive, 10);

        // The items become 0, 1, 2, 100, 3 and so on; deleting the first then moves 100 to index
        // 2.
        list.Insert(3, Tracked(100));
        list.DeleteIndex(0);
        EXPECT_EQ(Tracked::Alive, 10);
        EXPECT_EQ(list[2].Value, 100);
        EXPECT_EQ(list[2].Text, std::string(40, char('a' + 100 % 26)));

        MStaticListC<Tracked> copy(list);
        EXPECT_EQ(Tracked::Alive, 20);
        copy = list;
        EXPECT_EQ(Tracked::Alive, 20);

        // An item of the list itself survives the move of the storage while it is copied.
        while (list.Count < list.Capacity)
            list.Add(Tracked(7));
        // The list is full here, so this Add must move to a capacity of 32 while its argument
        // still refers to an item in the old storage.
        list.Add(list[0]);
        // The argument is the last item, which the insertion itself shifts by one place.
        list.Insert(0, list[list.Count - 1]);
        EXPECT_EQ(list[list.Count - 1].Value, 1);
        EXPECT_EQ(list[0].Value, 1);

        // Drops the entries left by temporaries and earlier deletions, so that only those made by
        // Clear are counted.
        Tracked::Destroyed.clear();
        const int count = list.Count;
        list.Clear(0, 0);
        EXPECT_EQ(int(Tracked::Destroyed.size()), count);
        EXPECT_NE(list.Items, nullptr);
        EXPECT_EQ(list.Capacity, 32);
    }
}

TEST_F(ListTest, OwnedObjectsAreDeletedUnlessDetached)
{
    MList<Tracked> list;
    for (int i = 0; i < 5; ++i)
        list.Add(new Tracked(i));
    Tracked* kept = list[1];
    // The second argument detaches: the pointer leaves the list but its object lives on, and the
    // test must delete it through kept.
    list.DeleteIndex(1, 1);
    EXPECT_EQ(Tracked::Alive, 5);
    list.DeleteIndex(0);
    EXPECT_EQ(Tracked::Alive, 4);

    {
        MList<Tracked> copy(list);
        // Three objects in the list plus the detached one make 4; the copy clones the three, which
        // gives 7.
        EXPECT_EQ(Tracked::Alive, 7);
        EXPECT_NE(copy[0], list[0]);
        EXPECT_EQ(copy[0]->Value, list[0]->Value);
    }
    EXPECT_EQ(Tracked::Alive, 4);

    // Clear(1, 0) forgets the pointers without deleting the objects, so they are saved first for
    // the loop below to delete.
    std::vector<Tracked*> held(list.begin(), list.end());
    list.Clear(1, 0);
    EXPECT_EQ(Tracked::Alive, 4);
    EXPECT_EQ(list.Count, 0);
    EXPECT_NE(list.Items, nullptr);
    EXPECT_EQ(list.Capacity, 8);
    for (Tracked* item : held)
        delete item;
    delete kept;

    MPointerList<Tracked> borrowed;
    Tracked local(1);
    borrowed.Add(&local);
    // The list must not delete what it points to, since local lives on the stack.
    borrowed.Clear();
    EXPECT_EQ(Tracked::Alive, 1);
}

TEST_F(ListTest, DeleteAllFromReleasesTheTail)
{
    MList<Tracked> list;
    for (int i = 0; i < 6; ++i)
        list.Add(new Tracked(i));
    list.DeleteAllFrom(2);
    EXPECT_EQ(Tracked::Destroyed, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(list.Capacity, 2);
    list.DeleteAllFrom(0);
    EXPECT_EQ(Tracked::Alive, 0);
}

TEST_F(ListTest, MoveToAppendsOrHandsOverTheStorage)
{
    MPointerList<int, 2> source;
    int values[6] = {0, 1, 2, 3, 4, 5};
    source.Add(&values[0]);
    source.Add(&values[1]);
    MPointerList<int, 2> target;
    source.MoveTo(target);
    EXPECT_EQ(source.Count, 0);
    EXPECT_EQ(source.Items, nullptr);
    ASSERT_EQ(target.Count, 2);
    // The pointers were in the source's own inline area, so the target has to hold them in its own
    // rather than take over the address.
    EXPECT_TRUE(UsesInlineArea(target));
    EXPECT_EQ(target[1], &values[1]);

    for (int i = 2; i < 6; ++i)
        source.Add(&values[i]);
    target.MoveTo(source); // non-empty target: capacity becomes exactly the combined count
    EXPECT_EQ(source.Capacity, 6);
    ASSERT_EQ(source.Count, 6);
    // The four items already present come first, then the two moved ones: index 0 holds &values[2]
    // and index 4 holds &values[0].
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(source[i], &values[i < 4 ? i + 2 : i - 4]);
}

TEST_F(ListTest, ListsWithInlineAreasSurviveMovesOfTheirContainer)
{
    // Each inner list keeps its items in its own inline area, so the outer list's byte moves must
    // re-aim them (the hash map's buckets depend on this).
    MStaticListC<MStaticListC<Tracked, 4>> outer;
    for (int i = 0; i < 20; ++i)
    {
        MStaticListC<Tracked, 4> inner;
        inner.Add(Tracked(i));
        inner.Add(Tracked(i + 1000));
        // Inserting at the front shifts all earlier inner lists on each round, so their addresses
        // keep changing.
        outer.Insert(0, std::move(inner));
    }
    outer.DeleteIndex(5, 0, 1);
    outer.AllocateUpOrDown(1);
    MStaticListC<MStaticListC<Tracked, 4>> copy(outer);
    ASSERT_EQ(outer.Count, 19);
    for (int i = 0; i < outer.Count; ++i)
    {
        // An inner list whose Items still pointed to its former place would fail this check.
        EXPECT_TRUE(UsesInlineArea(outer[i]));
        EXPECT_EQ(outer[i][1].Value, outer[i][0].Value + 1000);
        EXPECT_EQ(copy[i][0].Value, outer[i][0].Value);
    }
}

TEST_F(ListTest, AddMultipleAndAddEmpty)
{
    MStaticList<int> list;
    list.AddMultiple(0, 5);
    list.AddMultiple(-1, 5);
    EXPECT_EQ(list.Items, nullptr);
    list.Add(1);
    list.AddMultiple(4, 7);
    EXPECT_EQ(list.Capacity, 8);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 7, 7, 7, 7}));
    *list.AddEmpty() = 9;
    EXPECT_EQ(list[5], 9);
    // Search gives the first of several equal items, and -1 when there is none.
    EXPECT_EQ(list.Search(7), 1);
    EXPECT_EQ(list.Search(3), -1);
}

TEST_F(ListTest, ACountNoCapacityCanHoldIsRefusedAndLeavesTheListAsItWas)
{
    using List = MListT<int, MItemType::Plain, 0, 64>;
    struct Case
    {
        int Present;
        int Added;
    };
    // Just past 2^30, the largest capacity; a sum that overflows int; an empty list asked for too many.
    for (const Case c : {Case{3, (1 << 30) - 2}, Case{3, 2147483647}, Case{0, 1073741825}})
    {
        List list;
        list.AddMultiple(c.Present, 5);
        const int capacity = list.Capacity;
        // After the exception, count, capacity and contents must all be unchanged.
        EXPECT_THROW(list.AddMultiple(c.Added, 7), std::bad_alloc) << c.Present << " + " << c.Added;
        EXPECT_EQ(list.Count, c.Present);
        EXPECT_EQ(list.Capacity, capacity);
        EXPECT_EQ(Values(list), std::vector<int>(c.Present, 5));
    }
}

TEST_F(ListTest, PolygonKeepsUpTo32PointsInside)
{
    struct Point
    {
        int X, Y;
    };
    MPolygonT<Point> polygon;
    for (int i = 0; i < 32; ++i)
        polygon.Add(Point{i, -i});
    EXPECT_TRUE(UsesInlineArea(polygon));
    EXPECT_EQ(polygon.Capacity, 32);
    for (int i = 32; i < 40; ++i)
        polygon.Add(Point{i, -i});
    EXPECT_FALSE(UsesInlineArea(polygon));
    EXPECT_EQ(polygon.Capacity, 64);
    EXPECT_EQ(polygon[39].Y, -39);
}

TEST_F(ListTest, FixedArrayConstructsInOrderAndDestroysInReverse)
{
    // Static because a local struct cannot use the function's automatic variables; it therefore
    // keeps its contents between runs and is cleared below.
    static std::vector<int> order;
    struct Numbered
    {
        int Index;
        Numbered() : Index(int(order.size())) { order.push_back(Index); }
        // The offset of one keeps index 0 distinct: its construction logs 0, its destruction -1.
        ~Numbered() { order.push_back(-Index - 1); }
    };
    order.clear();
    {
        MArray<Numbered, 3> array;
        EXPECT_EQ(array[2].Index, 2);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -3, -2, -1}));
}
