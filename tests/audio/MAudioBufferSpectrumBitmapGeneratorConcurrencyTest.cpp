#include "audio/MAudioBufferSpectrumBitmapGenerator.h"

#include "SpectrumTestSupport.h"
#include "graphics/MBitmap.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using SpectrumTest::Buffer;
using Generator = MAudioBufferSpectrumBitmapGenerator;

/** Makes `pool` the shared pool for the life of the object. */
struct SharedPool
{
    MThreadPool Pool;

    explicit SharedPool(int workers)
    {
        Pool.Start(0, workers);
        MThreadPool::SetFirstPool(&Pool);
    }
    ~SharedPool() { MThreadPool::SetFirstPool(nullptr); }
};

/** A chirp-like picture source: three tones entering one after another, plus a click. */
Buffer MakeSignal()
{
    Buffer buffer(1, 24000);
    buffer.AddSine(220, 0.5, 0, 24000);
    buffer.AddSine(3000, 0.25, 8000, 24000);
    buffer.AddSine(9000, 0.125, 16000, 24000);
    buffer.Data[0][12000] += 1.0f;
    return buffer;
}

TEST(MAudioBufferSpectrumBitmapGeneratorConcurrency, SamePixelsWithOneTaskAndOnePerPoolThread)
{
    SharedPool shared(1);
    Buffer buffer = MakeSignal();
    Generator pooled, single;
    pooled.LastSample = single.LastSample = 23999;
    single.Tasks.push_back(std::make_unique<Generator::MProcessingTask>(&single));
    MBitmap pictures[2];
    for (MBitmap& picture : pictures)
        picture.Create({37, 41});
    pooled.GenerateBitmap(buffer, pictures[0], true);
    // The first generation starts the pool with its largest number of workers, one task each.
    EXPECT_EQ(shared.Pool.GetThreadCount(), MThreadPool::GetMaxThreads());
    EXPECT_EQ(static_cast<int>(pooled.Tasks.size()), MThreadPool::GetMaxThreads());
    // A second generation reuses the tasks and their set-up.
    pooled.GenerateBitmap(buffer, pictures[0], true);
    single.GenerateBitmap(buffer, pictures[1], true);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(pictures[0].Pixel(x, y), pictures[1].Pixel(x, y)) << x << ", " << y;
}

TEST(MAudioBufferSpectrumBitmapGeneratorConcurrency, LinesAreSplitEvenlyAmongTasks)
{
    // Eight tasks over ten columns: 1, 1, 1, 2, 1, 1, 1, 2 lines.
    SharedPool shared(2);
    Buffer buffer = MakeSignal();
    Generator generator;
    for (int k = 0; k < 8; ++k)
        generator.Tasks.push_back(std::make_unique<Generator::MProcessingTask>(&generator));
    MBitmap picture({10, 16}), alone({10, 16});
    generator.GenerateBitmap(buffer, picture, false);
    const int ends[8] = {1, 2, 3, 5, 6, 7, 8, 10};
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(generator.Tasks[k]->FirstLine, k == 0 ? 0 : ends[k - 1]) << "task " << k;
        EXPECT_EQ(generator.Tasks[k]->EndLine, ends[k]) << "task " << k;
    }

    // More tasks than lines: only the first ones run, one line each.
    MBitmap narrow({3, 16});
    generator.GenerateBitmap(buffer, narrow, false);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(generator.Tasks[k]->EndLine - generator.Tasks[k]->FirstLine, 1);

    Generator single;
    single.Tasks.push_back(std::make_unique<Generator::MProcessingTask>(&single));
    single.GenerateBitmap(buffer, alone, false);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(picture.Pixel(x, y), alone.Pixel(x, y)) << x << ", " << y;
}
} // namespace
