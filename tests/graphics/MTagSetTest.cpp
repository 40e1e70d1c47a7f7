/*
 * Checks a fixed-size hash table from 32-bit tags to pointers, some of which it owns. A tag's home
 * slot is the exclusive-or of its four bytes modulo the slot count, and occupied slots send it on
 * to the next one, wrapping at the end. The tests choose tags by that rule so exact slots can be
 * asserted, and count destructor calls to see who owns an object.
 */
#include "graphics/MTagSet.h"

#include "graphics/MBitmap.h"
#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Holds a reference, so the counter must be declared before whatever owns the object and thus
// outlive it.
struct Counted : MTaggedObject
{
    explicit Counted(int& deleted) : Deleted(deleted) {}
    ~Counted() override { ++Deleted; }
    int& Deleted;
};

/** A tag whose four bytes exclusive-or to value (bytes value, 0, 0, 0 plus a varying pair). */
std::uint32_t TagWithHome(unsigned value, unsigned salt)
{
    // The salt sits in two bytes and cancels itself out, so tags with different salts share a
    // home: value 7 with salt 1 gives 0x00010107, whose bytes combine to 7. Both arguments must
    // stay below 256.
    return value | salt << 8 | salt << 16;
}
}

TEST(MTagSetTest, TagsAreTheirCharactersInMemoryOrder)
{
    // The first character is the lowest byte: W, 3, W, D are 0x57, 0x33, 0x57, 0x44.
    EXPECT_EQ(MTagSet<16>::MakeTag("W3WD"), 0x44573357u);
    EXPECT_EQ(MTagSet<16>::MakeTag("MBCP"), 0x5043424du);
    EXPECT_EQ(MTagSet<16>::MakeTag("PARA"), 0x41524150u);
    EXPECT_EQ(MTagSet<8>::HomeSlot(0x01020304u), (1 ^ 2 ^ 3 ^ 4) % 8);
}

TEST(MTagSetTest, CollidingTagsTakeTheFollowingSlots)
{
    MTagSet<16> set;
    int first = 0, second = 0;
    set.SetPointer(TagWithHome(7, 1), &first);
    set.SetPointer(TagWithHome(7, 2), &second);
    EXPECT_EQ(set.Find(TagWithHome(7, 1)), 7) << "the byte exclusive-or 7 lands in slot 7";
    EXPECT_EQ(set.Find(TagWithHome(7, 2)), 8) << "the next free slot after it";
    EXPECT_EQ(set.GetPointer(TagWithHome(7, 1)), &first);
    EXPECT_EQ(set.GetPointer(TagWithHome(7, 2)), &second);
    EXPECT_EQ(set.GetObject(TagWithHome(7, 1)), nullptr) << "a plain pointer is no object";
    EXPECT_FALSE(set.Contains(TagWithHome(7, 3)));

    // A home slot at the end wraps around to slot 0.
    MTagSet<4> small;
    small.SetPointer(TagWithHome(3, 1), &first);
    small.SetPointer(TagWithHome(3, 2), &second);
    EXPECT_EQ(small.Find(TagWithHome(3, 2)), 0);
}

TEST(MTagSetTest, OwnedObjectsAreDeletedOnceOnReplaceAndWithTheSet)
{
    int deleted = 0, unowned = 0;
    // Lives outside the inner block, so its own destructor runs only after the last check has read
    // the counter.
    Counted kept(unowned);
    {
        MTagSet<8> set;
        set.SetObject(1, std::make_unique<Counted>(deleted));
        set.SetObject(1, std::make_unique<Counted>(deleted));
        EXPECT_EQ(deleted, 1) << "storing over an owned object deletes it";
        set.SetObject(2, std::make_unique<Counted>(deleted));
        set.SetPointer(2, nullptr);
        EXPECT_EQ(deleted, 2);
        set.SetUnownedObject(3, &kept);
        EXPECT_EQ(set.GetObject(3), &kept);
    }
    EXPECT_EQ(deleted, 3) << "the set deletes what it still owns";
    EXPECT_EQ(unowned, 0) << "and never what it does not own";
}

TEST(MTagSetTest, AFullSetAnswersInsteadOfSearchingForever)
{
    int deleted = 0;
    MTagSet<4> set;
    // Tags 0 to 3 each take their own home slot. A null pointer still occupies its slot, so the
    // set is full afterwards.
    for (std::uint32_t tag = 0; tag < 4; ++tag)
        set.SetPointer(tag, nullptr);
    // 99 has home slot 3, and the search meets no free slot to stop at, so it must end after one
    // round.
    EXPECT_FALSE(set.Contains(99));
    EXPECT_EQ(set.GetPointer(99), nullptr);
    EXPECT_THROW(set.SetPointer(99, nullptr), MException);
    EXPECT_THROW(set.SetObject(99, std::make_unique<Counted>(deleted)), MException);
    EXPECT_EQ(deleted, 1) << "an object that could not be stored is not leaked";
    EXPECT_NO_THROW(set.SetPointer(2, &deleted)) << "a tag already present can still be replaced";
    EXPECT_EQ(set.GetPointer(2), &deleted);
}

TEST(MTagSetTest, BitmapCopiesKeepTheTargetsTags)
{
    int deleted = 0;
    MBitmap source(MVector2DT<int>(2, 2)), target(MVector2DT<int>(1, 1));
    source.Tags.SetObject(MTagSet<8>::MakeTag("SRCE"), std::make_unique<Counted>(deleted));
    target.Tags.SetObject(MTagSet<8>::MakeTag("TRGT"), std::make_unique<Counted>(deleted));
    // Assignment leaves each bitmap's tags where they were; the zero count below shows that the
    // target's object was not deleted either.
    target = source;
    EXPECT_TRUE(target.Tags.Contains(MTagSet<8>::MakeTag("TRGT")));
    EXPECT_FALSE(target.Tags.Contains(MTagSet<8>::MakeTag("SRCE")));
    MBitmap copy(source);
    EXPECT_FALSE(copy.Tags.Contains(MTagSet<8>::MakeTag("SRCE")));
    EXPECT_EQ(deleted, 0);
}

TEST(MTagSetTest, RemovingAnEntryKeepsTheTagsBehindItOnTheProbePathReachable)
{
    // Tags 0x01, 0x02 and 0x03 have home slots 1, 2 and 3 of 4; 0x05 also starts at 1 and so
    // lands behind the others (slot 0 after wrapping). Removing 0x01 must move 0x05 back.
    int deleted = 0;
    MTagSet<4> set;
    set.SetPointer(0x01, nullptr);
    set.SetPointer(0x02, nullptr);
    set.SetPointer(0x03, nullptr);
    set.SetObject(0x05, std::make_unique<Counted>(deleted));
    ASSERT_EQ(set.Find(0x05), 0);
    set.Remove(0x01);
    EXPECT_FALSE(set.Contains(0x01));
    EXPECT_TRUE(set.Contains(0x02));
    EXPECT_TRUE(set.Contains(0x03));
    // Without this move, a lookup of 0x05 would start at the empty slot 1 and stop there.
    EXPECT_EQ(set.Find(0x05), 1) << "the wrapped entry moves into the freed home slot";
    EXPECT_EQ(deleted, 0);
    set.Remove(0x05);
    EXPECT_EQ(deleted, 1) << "removing an owned object deletes it";
    // Removing an absent tag changes nothing.
    set.Remove(0x77);
    EXPECT_TRUE(set.Contains(0x02));
    set.Clear();
    EXPECT_FALSE(set.Contains(0x02));
    EXPECT_FALSE(set.Contains(0x03));
}
