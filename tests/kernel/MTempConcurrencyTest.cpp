/*
 * Checks how MTemp lends out memory blocks and takes them back. Requests up to 65536 bytes are
 * rounded up to one of five capacities, each four times the last, while larger ones report class
 * -1. A block goes back when its MTemp is destroyed, so the tests use inner scopes to decide when
 * it can be borrowed again.
 */
#include "kernel/MTemp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

TEST(MTemp, RequestsRoundUpToTheirSizeClass)
{
    struct Case
    {
        int size, capacity, sizeClass;
    };
    const Case cases[] = {
        {1, 256, 0},      {256, 256, 0},     {257, 1024, 1},    {300, 1024, 1},    {1024, 1024, 1},
        {1025, 4096, 2},  {4096, 4096, 2},   {16384, 16384, 3}, {16385, 65536, 4}, {65536, 65536, 4},
    };
    for (const Case& c : cases)
    {
        MTemp temp = MTemp::GetBuffer(c.size);
        EXPECT_EQ(temp.GetCapacity(), c.capacity) << c.size;
        EXPECT_EQ(temp.GetClass(), c.sizeClass) << c.size;
        ASSERT_NE(temp.GetData(), nullptr);
        std::memset(temp.GetData(), 0xA5, static_cast<size_t>(c.size));
    }
    MTemp large = MTemp::GetBuffer(70000);
    // Only a lower bound is checked, since a reused large block may exceed the request.
    EXPECT_GE(large.GetCapacity(), 70000);
    EXPECT_EQ(large.GetClass(), -1);
}

TEST(MTemp, ReturnedBlockIsHandedOutAgain)
{
    void* first;
    {
        MTemp temp = MTemp::GetBuffer(3000);
        first = temp.GetData();
    }
    // 3000 and 4096 both round to a capacity of 4096, so the block just returned fits this
    // request.
    MTemp again = MTemp::GetBuffer(4096);
    EXPECT_EQ(again.GetData(), first);
    MTemp other = MTemp::GetBuffer(4000);
    EXPECT_NE(other.GetData(), first) << "a borrowed block is not handed out twice";
}

TEST(MTemp, UnlimitedListReusesOrGrowsItsBlocks)
{
    // Large blocks left by earlier tests could change which block is reused, so the test closes
    // the cache first.
    MTemp::Close();
    void* data;
    {
        MTemp temp = MTemp::GetBuffer(100000);
        data = temp.GetData();
    }
    {
        MTemp smaller = MTemp::GetBuffer(80000);
        EXPECT_EQ(smaller.GetData(), data);
        // The reused block keeps its full capacity, not the 80000 asked for.
        EXPECT_EQ(smaller.GetCapacity(), 100000);
    }
    MTemp larger = MTemp::GetBuffer(200000);
    EXPECT_EQ(larger.GetCapacity(), 200000) << "the largest cached block grows to the request";
    std::memset(larger.GetData(), 0, 200000);
}

TEST(MTempConcurrency, ThreadsBorrowAndReturn)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i)
            {
                // The shift runs from 0 to 8, giving 256 to 65536 and so reaching all five
                // classes; 512, for example, rounds up to 1024.
                MTemp temp = MTemp::GetBuffer(256 << (i % 9));
                static_cast<unsigned char*>(temp.GetData())[0] = static_cast<unsigned char>(t);
                // If two threads held the same block, one could read the other's number here.
                EXPECT_EQ(static_cast<unsigned char*>(temp.GetData())[0], t);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}
