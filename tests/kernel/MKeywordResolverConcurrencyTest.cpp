#include "kernel/MKeywordResolver.h"

#include "kernel/MLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

// Threads that reach an unbuilt resolver together: one builds it, the others wait for the
// build, and every lookup gives the right index.
TEST(MKeywordResolverConcurrencyTest, FirstLookupsFromManyThreadsBuildOnce)
{
    constexpr int Threads = 8;
    for (int round = 0; round < 20; ++round)
    {
        MKeywordResolver<MLocale::Country::Count, 2, int> resolver(MLocale::Country::Names);
        std::latch start(Threads);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
        {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int k = 0; k < MLocale::Country::Count; ++k)
                {
                    const int i = (k + t * 31) % MLocale::Country::Count;
                    if (resolver.Get(MStringT<60>::FromStaticText(MLocale::Country::Names[i])) != i)
                        ++wrong;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}
