#include "kernel/MString.h"

#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// A long text's block is shared by reference count: copies made and dropped on many threads
// at once must leave the count exact.
TEST(MStringConcurrency, CopiesInManyThreadsKeepTheCountExact)
{
    MStringT<60> original;
    original.AppendCharacters(MChar('t'), 200);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&original, t] {
            for (int i = 0; i < 2000; ++i)
            {
                MStringT<60> copy(original);
                MStringT<24> other(copy);
                if ((i + t) % 3 == 0)
                    copy << MChar('!'); // un-shares: copies, then drops its reference
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(original.GetReferenceCount(), 1);
    EXPECT_EQ(Chars(original), std::u16string(200, u't'));
}
