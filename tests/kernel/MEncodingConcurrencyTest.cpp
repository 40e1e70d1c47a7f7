#include "kernel/MEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
MStringT<60> ConcurrencyText(const std::u16string& units)
{
    return MStringT<60>(units.data(), static_cast<int>(units.size()));
}

std::vector<uint8_t> ConcurrencyBytes(const MBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}
} // namespace

// The codec table is built on first use: threads looking a codec up at once after it was
// cleared must all get a working one.
TEST(MEncodingConcurrency, ThreadsLookUpAndEncodeAtOnce)
{
    MEncoding::Clear();
    std::vector<std::thread> threads;
    std::vector<std::vector<uint8_t>> results(8);
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back([i, &results] {
            MEncoding::Codec* codec = MEncoding::GetCodec("windows-1251");
            for (int k = 0; k < 100; ++k)
                results[i] = ConcurrencyBytes(codec->Encode(ConcurrencyText(u"\u0416\u0436x"), 0));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, (std::vector<uint8_t>{0xC6, 0xE6, 'x'}));
}
