#include "graphics/MFontProcessor.h"

#include "MFontTestSupport.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace MFontFixture;

using MFontProcessorConcurrency = MFontTestBase;

// Glyph records are made on first look-up: threads asking for the same codes at once must all
// get the one record per code.
TEST_F(MFontProcessorConcurrency, ConcurrentLookupsShareOneRecordPerCode)
{
    MFontProcessor processor;
    processor.Load(Text(Regular()));
    processor.SetSize(14, 14);
    constexpr int first = 32;
    constexpr int count = 668;
    std::vector<std::vector<MFontCharacter*>> seen(4, std::vector<MFontCharacter*>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            // Each thread visits every code once, in an order of its own.
            for (int i = 0; i < count; ++i)
            {
                const int index = (i * 7 + t * 13) % count;
                seen[t][index] = processor.GetCharacter(first + index);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int index = 0; index < count; ++index)
    {
        MFontCharacter* record = processor.GetCharacter(first + index);
        EXPECT_EQ(record->Grabbed, 1);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(seen[t][index], record) << index;
    }
    EXPECT_EQ(processor.Characters.GetCount(), first + count - 256);
}
