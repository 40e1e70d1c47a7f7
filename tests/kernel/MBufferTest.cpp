/*
 * Checks the range rules of MBuffer and how MMemoryPoolT hands out and takes back slots.
 * ThrownMessage turns an exception into its text and a normal return into an empty string, so
 * accepted and refused calls are compared in the same way. The pool tests rely on exact addresses
 * and order: where the first slot lies, the step between slots, when a second block starts and
 * which returned slot comes back first. Since new and delete on an MBuffer go through such a pool,
 * a released address is reused by the next new.
 */
#include "kernel/MBuffer.h"

#include "kernel/MException.h"
#include "kernel/MMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string MessageOf(const MException& exception)
{
    std::string narrow;
    // Each character is cut to one byte, which is enough for the ASCII messages compared here.
    for (int i = 0; i < exception.GetMessage().GetLength(); ++i)
        narrow += static_cast<char>(exception.GetMessage().GetAt(i).Code);
    return narrow;
}

template <class Call>
std::string ThrownMessage(Call call)
{
    try
    {
        call();
    }
    catch (MException& exception)
    {
        EXPECT_EQ(exception.GetCode(), 0);
        return MessageOf(exception);
    }
    return "";
}
} // namespace

//==================================================================================================
// Range checks

TEST(MBuffer, EnsureAvailableChecksTheRange)
{
    // An empty range is available even in a buffer that was never allocated.
    MBuffer empty;
    EXPECT_EQ(ThrownMessage([&] { empty.EnsureAvailable(0, 0); }), "");

    MBuffer five;
    five.Allocate(5);
    struct Case
    {
        int64_t position, count;
        bool available;
    };
    // The position may equal the size as long as the count is 0, so {5, 0} passes and {6, 0} does
    // not. The INT64_MAX rows would overflow a check that adds position and count.
    const Case cases[] = {
        {0, 5, true},  {5, 0, true},   {4, 1, true},  {5, 1, false}, {-1, 1, false}, {0, -1, false},
        {0, 6, false}, {6, 0, false}, {1, INT64_MAX, false}, {INT64_MAX, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage([&] { five.EnsureAvailable(c.position, c.count); }),
                  c.available ? "" : "Data range not available.")
            << c.position << "+" << c.count;
}

TEST(MBuffer, GetStringLengthNeedsATerminatorInside)
{
    MBuffer terminated;
    // Size 3 includes the terminator of the literal, so offset 2 is a valid empty string and
    // offset 3 is outside.
    terminated.Attach("ab", 3);
    EXPECT_EQ(terminated.GetStringLength(0), 2);
    EXPECT_EQ(terminated.GetStringLength(2), 0);
    EXPECT_EQ(ThrownMessage([&] { terminated.GetStringLength(3); }), "Invalid buffer GetStringLength call.");
    EXPECT_EQ(ThrownMessage([&] { terminated.GetStringLength(-1); }), "Invalid buffer GetStringLength call.");

    MBuffer open;
    // The literal still has its zero right behind these two bytes, but the search must stop at the
    // size and not find it.
    open.Attach("ab", 2);
    EXPECT_EQ(ThrownMessage([&] { open.GetStringLength(0); }), "Not a terminated string for GetStringLength.");
}

TEST(MBuffer, ClearOnAttachedBufferForgetsTheReference)
{
    const char bytes[] = "xyz";
    MBuffer buffer;
    buffer.Attach(bytes, 3);
    // The buffer only refers to the bytes, so clearing drops the pointer and leaves the caller's
    // array as it was.
    buffer.Clear(0);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_FALSE(buffer.IsAttached());
    EXPECT_STREQ(bytes, "xyz");
}

//==================================================================================================
// Pools

TEST(MMemoryPool, BufferPoolBlockHolds162Slots)
{
    using Pool = MMemoryPoolT<MBuffer, 1, 4096>;
    // The figures below follow from this size: the first slot lies 8 * 24 = 192 bytes into the
    // block, and (4096 - 192) / 24 gives 162 whole slots.
    static_assert(sizeof(MBuffer) == 24);
    auto pool = std::make_unique<Pool>();
    std::vector<uint8_t*> slots;
    for (int i = 0; i < 163; ++i)
        slots.push_back(static_cast<uint8_t*>(pool->Alloc()));
    uint8_t* block = slots[0] - 192;
    for (int i = 0; i < 162; ++i)
        EXPECT_EQ(slots[i], block + 192 + 24 * i) << i;
    EXPECT_EQ(pool->GetBlockCount(), 2);
    EXPECT_TRUE(slots[162] < block || slots[162] >= block + 4096) << "the 163rd slot starts a second block";

    // Returned slots come back last in, first out, before any fresh slot.
    pool->Free(slots[5]);
    pool->Free(slots[9]);
    EXPECT_EQ(pool->Alloc(), slots[9]);
    EXPECT_EQ(pool->Alloc(), slots[5]);
    // With both returned slots used up, the pool goes on with the second slot of the second block.
    EXPECT_EQ(pool->Alloc(), slots[162] + 24);
}

TEST(MMemoryPool, XmlSizedPoolStartsEightSlotsIntoItsBlock)
{
    struct Item
    {
        char Bytes[200];
    };
    auto pool = std::make_unique<MMemoryPoolT<Item, 1, 1048576>>();
    auto* first = static_cast<uint8_t*>(pool->Alloc());
    auto* second = static_cast<uint8_t*>(pool->Alloc());
    EXPECT_EQ(second - first, 200);
    // (1,048,576 - 1,600) / 200 slots fit after the eight-slot head.
    for (int i = 2; i < (1048576 - 1600) / 200; ++i)
        pool->Alloc();
    // 5234 slots fit, two taken above and 5232 in the loop. The 176 bytes left over are too few
    // for another, so the next Alloc needs a new block.
    EXPECT_EQ(pool->GetBlockCount(), 1);
    pool->Alloc();
    EXPECT_EQ(pool->GetBlockCount(), 2);
}

TEST(MMemoryPool, NewBufferComesFromTheProcessPoolAndReturnsToIt)
{
    // No other MBuffer may be created or released between the delete and the second new, or a
    // different slot would come first.
    auto* buffer = new MBuffer;
    buffer->Allocate(10);
    delete buffer;
    auto* again = new MBuffer;
    EXPECT_EQ(again, buffer) << "a released buffer is the next one handed out";
    EXPECT_EQ(again->GetSize(), 0);
    delete again;
}

TEST(MMemoryPool, SlotsReturnedInRunsLeaveTheFreeListAsReturnedOneByOne)
{
    // Two pools get the same slots back, one slot at a time and in runs (more than one run, so a
    // run is handed back while gathering goes on); both then hand them out in the same order.
    using Pool = MMemoryPoolT<MBuffer, 1, 4096>;
    // Two full runs and 37 slots more, so a run that is not full has to be handed back as well.
    constexpr int Count = Pool::Returns::RunLength * 2 + 37;
    auto single = std::make_unique<Pool>();
    auto runs = std::make_unique<Pool>();
    std::vector<uint8_t*> fromSingle, fromRuns;
    for (int i = 0; i < Count; ++i)
    {
        fromSingle.push_back(static_cast<uint8_t*>(single->Alloc()));
        fromRuns.push_back(static_cast<uint8_t*>(runs->Alloc()));
    }
    // A scattered order of return, the same for both.
    std::vector<int> order;
    // 97 is prime, so this visits each slot exactly once unless Count is a multiple of 97.
    for (int i = 0; i < Count; ++i)
        order.push_back((i * 97) % Count);
    {
        // The inner scope ends the life of returns before the slots are drawn again below, so that
        // the last, partly filled run is back in the pool by then.
        Pool::Returns returns(*runs);
        for (const int i : order)
        {
            single->Free(fromSingle[i]);
            returns.Add(fromRuns[i]);
        }
        // A null pointer is accepted and must not add a slot to the free list.
        returns.Add(nullptr);
    }
    // The two pools have different addresses, so slots are compared by their place in the order of
    // allocation.
    const auto index = [](const std::vector<uint8_t*>& slots, void* slot) {
        return std::find(slots.begin(), slots.end(), slot) - slots.begin();
    };
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(index(fromSingle, single->Alloc()), index(fromRuns, runs->Alloc())) << i;
    EXPECT_EQ(single->GetBlockCount(), runs->GetBlockCount());
}
