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

// Texts of every block size made on some threads and dropped on others, as a loaded tree's
// values are when the tree is handed on: every block goes back to where it came from once.
TEST(MStringConcurrency, BlocksMadeOnOneThreadAndDroppedOnAnotherKeepTheirTexts)
{
    constexpr int Makers = 4;
    constexpr int Count = 3000;
    const auto repeat = [](char c, int count) {
        MStringT<24> text;
        text.AppendCharacters(MChar(c), count);
        return text;
    };
    std::vector<std::vector<MStringT<24>>> made(Makers);
    std::vector<std::thread> threads;
    for (int t = 0; t < Makers; ++t)
        threads.emplace_back([&made, &repeat, t] {
            for (int i = 0; i < Count; ++i)
                made[static_cast<size_t>(t)].push_back(repeat(static_cast<char>('a' + t), 20 + (i % 120)));
        });
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    for (int t = 0; t < Makers; ++t)
        threads.emplace_back([&made, &repeat, t] {
            // Each thread drops another's texts, checking them first, and makes new ones meanwhile.
            std::vector<MStringT<24>>& texts = made[static_cast<size_t>((t + 1) % Makers)];
            const char letter = static_cast<char>('a' + (t + 1) % Makers);
            for (size_t i = 0; i < texts.size(); ++i)
            {
                ASSERT_EQ(Chars(texts[i]), std::u16string(20 + i % 120, static_cast<char16_t>(letter)));
                texts[i] = MStringT<24>();
                const MStringT<24> fresh = repeat('z', 24 + static_cast<int>(i % 40));
                ASSERT_EQ(fresh.GetLength(), 24 + static_cast<int>(i % 40));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}
