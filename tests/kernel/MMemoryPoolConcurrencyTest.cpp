#include "kernel/MMemoryPool.h"

#include "kernel/MBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Buffers come from the process pool: threads taking and returning slots at once must never be
// handed the same slot.
TEST(MMemoryPoolConcurrency, ThreadsAllocateAndFreeDistinctSlots)
{
    std::vector<std::thread> threads;
    std::atomic<int> collisions{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&collisions, t] {
            std::vector<MBuffer*> mine;
            for (int round = 0; round < 200; ++round)
            {
                for (int i = 0; i < 50; ++i)
                {
                    auto* buffer = new MBuffer;
                    buffer->Allocate(1);
                    buffer->GetData()[0] = static_cast<uint8_t>(t);
                    mine.push_back(buffer);
                }
                for (MBuffer* buffer : mine)
                {
                    if (buffer->GetData()[0] != t)
                        ++collisions;
                    delete buffer;
                }
                mine.clear();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(collisions, 0);
}

// A loader takes its slots a run at a time (Takings) while other threads allocate and free one
// by one and other loaders take runs of their own: no slot is ever held by two of them, whether
// it came from the free list taken whole, from fresh slots of a block, or back from a loader
// that did not hand it out. Small blocks make the runs reach across blocks.
TEST(MMemoryPoolConcurrency, RunsTakenAtOnceAndSingleSlotsNeverMeet)
{
    // A free slot's first bytes link it into the free list; its holder's mark stands after them.
    struct Slot
    {
        void* Link;
        int Holder;
        int Padding[5];
    };
    using Pool = MMemoryPoolT<Slot, 1, 8192>;
    static Pool pool;
    std::atomic<int> collisions{0};
    const auto hold = [](void* memory, int holder) {
        auto* slot = static_cast<Slot*>(memory);
        slot->Holder = holder;
        return slot;
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 6; ++t)
        threads.emplace_back([&, t] {
            std::vector<Slot*> mine;
            for (int round = 0; round < 300; ++round)
            {
                if (t % 2 == 0)
                {
                    // Takes some slots of a run and leaves the rest to go back when it ends.
                    Pool::Takings takings(pool);
                    const int count = 1 + (round * 7 + t) % 150;
                    for (int i = 0; i < count; ++i)
                        mine.push_back(hold(takings.Alloc(), t));
                }
                else
                    for (int i = 0; i < 40; ++i)
                        mine.push_back(hold(pool.Alloc(), t));
                std::this_thread::yield();
                for (Slot* slot : mine)
                {
                    if (slot->Holder != t)
                        ++collisions;
                    pool.Free(slot);
                }
                mine.clear();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(collisions, 0);
}
