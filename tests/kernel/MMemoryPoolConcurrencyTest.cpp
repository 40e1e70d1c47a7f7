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
